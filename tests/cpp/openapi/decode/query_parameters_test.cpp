/*
 * Checks that parse_query_parameters and parse_query_string split, percent-decode and group query
 * pairs, both against table cases and against url::parse_form_urlencoded. Each parse fills a
 * QueryParameters, which values_of and groups_of flatten into std::map copies, so comparisons
 * ignore listing order. While flattening, they also check that no name or group key is listed
 * twice and that the lookups values() and group() agree with the listings. Later tests cover
 * single-name lookups, moving, clear() followed by reuse, and a second parse appending to the
 * first.
 */
#include "openapi/decode/query_parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "url/form_urlencoded.h"
#include "url/url.h"

namespace lumivore::openapi {
namespace {

using Values = std::map<std::string, std::vector<std::string>>;
using Groups = std::map<std::string, Values>;

Values values_of(const QueryParameters& query) {
  Values out;
  for (const QueryName& name : query.names()) {
    auto& list = out[std::string(name.name)];
    // out[...] creates an empty list on first sight of a name, so a non-empty list here means
    // names() repeated the name.
    EXPECT_TRUE(list.empty()) << "name listed twice: " << name.name;
    for (std::string_view v : name.values) list.emplace_back(v);
    // values() finds the same list.
    EXPECT_EQ(query.values(name.name).size(), name.values.size());
  }
  return out;
}

Groups groups_of(const QueryParameters& query) {
  Groups out;
  for (const QueryGroup& group : query.groups()) {
    // Groups are keyed by their base (the text before "["), then by the bracketed key, each
    // holding that key's decoded values.
    Values& keys = out[std::string(group.base)];
    for (const QueryGroupKey& key : group.keys) {
      auto& list = keys[std::string(key.key)];
      EXPECT_TRUE(list.empty()) << "key listed twice: " << key.key;
      for (std::string_view v : key.values) list.emplace_back(v);
    }
    // group() must hand back a pointer to the very entry that groups() lists, not an equal copy.
    EXPECT_EQ(query.group(group.base), &group);
  }
  return out;
}

// Only the URL matters for query parsing; the other Interaction fields are left empty or zero. A
// URL that fails to parse is reported through EXPECT_TRUE.
Interaction interaction_for(std::string_view url) {
  url::UrlParseResult parsed = url::parse_url(url);
  EXPECT_TRUE(parsed.ok()) << url;
  return Interaction{http::Method::GET, std::move(parsed).value(), std::nullopt, {}, std::nullopt, 0};
}

// deep_object is passed straight to the parse; groups are expected only when it is true and a name
// has the form base[key] with a non-empty base and key.
struct Case {
  const char* url;
  bool deep_object;
  Values values;
  Groups groups;
};

TEST(QueryParametersTest, SplitsDecodesAndGroups) {
  const Case cases[] = {
      {"http://h/p?a=1&a=2&b", false, {{"a", {"1", "2"}}, {"b", {""}}}, {}},
      {"http://h/p?a=b=c", false, {{"a", {"b=c"}}}, {}},
      {"http://h/p?&&", false, {}, {}},
      {"http://h/p?", false, {}, {}},
      {"http://h/p", false, {}, {}},
      {"http://h/p?q=a+b%21", false, {{"q", {"a b!"}}}, {}},
      {"http://h/p?%2B=%zz&x=%F", false, {{"+", {"%zz"}}, {"x", {"%F"}}}, {}},
      {"http://h/p?bad=%FF%C3", false, {{"bad", {"\xEF\xBF\xBD\xEF\xBF\xBD"}}}, {}},
      {"http://h/p?=1", false, {{"", {"1"}}}, {}},
      // The fragment never contributes.
      {"http://h/p?a=1#?x=1&y=2", false, {{"a", {"1"}}}, {}},
      {"http://h/p#?x=1", false, {}, {}},
      {"http://h/p?filter[x]=1&filter[y]=2&filter[y]=3",
       true,
       {{"filter[x]", {"1"}}, {"filter[y]", {"2", "3"}}},
       {{"filter", {{"x", {"1"}}, {"y", {"2", "3"}}}}}},
      // Decoding comes first.
      {"http://h/p?filter%5Bx%5D=1", true, {{"filter[x]", {"1"}}}, {{"filter", {{"x", {"1"}}}}}},
      {"http://h/p?a[b][c]=1", true, {{"a[b][c]", {"1"}}}, {{"a", {{"b][c", {"1"}}}}}},
      {"http://h/p?[x]=1&a[]=1&a[x=1&a]=1&a[=1",
       true,
       {{"[x]", {"1"}}, {"a[]", {"1"}}, {"a[x", {"1"}}, {"a]", {"1"}}, {"a[", {"1"}}},
       {}},
      {"http://h/p?filter[x]=1", false, {{"filter[x]", {"1"}}}, {}},
      {"http://h/p?a[x]=1&b[x]=2&a[y]=3&a[x]=4",
       true,
       {{"a[x]", {"1", "4"}}, {"b[x]", {"2"}}, {"a[y]", {"3"}}},
       {{"a", {{"x", {"1", "4"}}, {"y", {"3"}}}}, {"b", {{"x", {"2"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A fresh QueryParameters per case, because parsing appends to whatever the object already
    // holds.
    QueryParameters query;
    parse_query_parameters(query, interaction_for(c.url), c.deep_object);
    EXPECT_EQ(values_of(query), c.values);
    EXPECT_EQ(groups_of(query), c.groups);
  }
}

TEST(QueryParametersTest, LookupsAndAbsentNames) {
  QueryParameters query;
  parse_query_string(query, "limit=5&limit=7&q=", false);
  EXPECT_EQ(query.first("limit"), std::optional<std::string_view>("5"));
  EXPECT_EQ(query.first("q"), std::optional<std::string_view>(""));
  EXPECT_FALSE(query.first("Limit"));  // byte-wise names
  EXPECT_TRUE(query.values("missing").empty());
  EXPECT_TRUE(query.contains("q"));
  EXPECT_EQ(query.group("limit"), nullptr);
  // Counts every pair, repeats included: limit twice plus q gives 3.
  EXPECT_EQ(query.pair_count(), 3u);
}

// The same pairs as the platform's form-urlencoded parser, past the size where lookups switch from
// scanning to hashing; views survive a move; clear() leaves nothing behind.
TEST(QueryParametersTest, AgreesWithFormParserAtEverySize) {
  for (int names : {1, 5, 16, 17, 40, 500}) {
    SCOPED_TRACE(names);
    std::string text;
    // Each of the `names` distinct names gets three values. For names=5, "n0%20x" decodes to "n0
    // x" and takes "v 0", "v 5" and "v 10" from i = 0, 5 and 10.
    for (int i = 0; i < names * 3; ++i) {
      text += "n" + std::to_string(i % names) + "%20x=v+" + std::to_string(i) + "&";
      // Every seventh pair also adds a bracketed name d{i%5}[k{i%3}]; for example, i=7 gives
      // d2[k1]=7.
      if (i % 7 == 0)
        text += "d" + std::to_string(i % 5) + "[k" + std::to_string(i % 3) + "]=" + std::to_string(i) + "&";
    }
    QueryParameters parsed;
    parse_query_string(parsed, text, true);
    // Parsing into one object and moving it into another checks that the views held in names and
    // values still read correctly after the move.
    QueryParameters query = std::move(parsed);
    Values expected;
    Groups expected_groups;
    for (const url::FormPair& pair : url::parse_form_urlencoded(text)) {
      expected[pair.name].push_back(pair.value);
      // Only the bracketed names start with 'd', and their indices are single digits, so
      // substr(0,2) is the base "dN" and substr(3,2) is the key "kM".
      if (pair.name[0] == 'd') expected_groups[pair.name.substr(0, 2)][pair.name.substr(3, 2)].push_back(pair.value);
    }
    EXPECT_EQ(values_of(query), expected);
    EXPECT_EQ(groups_of(query), expected_groups);
    for (const auto& [name, list] : expected) ASSERT_EQ(query.values(name).size(), list.size()) << name;
    // After clear(), no names, groups or values from the earlier parse remain, and the object
    // accepts a new parse on its own.
    query.clear();
    EXPECT_TRUE(query.names().empty());
    EXPECT_TRUE(query.groups().empty());
    EXPECT_TRUE(query.values("n0 x").empty());
    parse_query_string(query, "z=1", false);
    EXPECT_EQ(values_of(query), (Values{{"z", {"1"}}}));
  }
}

// Parsing appends; grouping applies to the pairs of the parse that asked for it.
TEST(QueryParametersTest, SecondParseAppends) {
  QueryParameters query;
  parse_query_string(query, "a=1&f[x]=1", false);
  // Grouping is requested only on this second call, so f[y] is grouped while f[x] from the first
  // call is not.
  parse_query_string(query, "a=2&f[y]=2", true);
  EXPECT_EQ(values_of(query), (Values{{"a", {"1", "2"}}, {"f[x]", {"1"}}, {"f[y]", {"2"}}}));
  EXPECT_EQ(groups_of(query), (Groups{{"f", {{"y", {"2"}}}}}));
}

}  // namespace
}  // namespace lumivore::openapi
