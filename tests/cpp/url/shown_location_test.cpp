// Locations as reports and error messages show them: no user information, no query.
#include <gtest/gtest.h>

#include "url/shown_location.h"

namespace lumivore::url {
namespace {

TEST(ShownLocation, DropsUserInformationAndQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://alice:s3cret@host/doc.json", "http://host/doc.json"},
      {"https://token@Example.COM:8443/a/b.yaml?x=1#f", "https://Example.COM:8443/a/b.yaml#f"},
      {"http://host/doc.json?access_token=abc&v=2", "http://host/doc.json"},
      {"http://a@b:c@host/x", "http://host/x"},                                // the last "@" of the authority
      {"http://host/path/with@sign.json", "http://host/path/with@sign.json"},  // not in the authority
      {"http://host?q=a@b", "http://host"},
      {"http://u:p@host?q#frag?not-a-query", "http://host#frag?not-a-query"},
      {"http://host/a#f?g", "http://host/a#f?g"},  // "?" inside the fragment
      {"http://host/a?", "http://host/a"},
      {"git+ssh://u@host/r?x", "git+ssh://host/r"},
      {"three words here", "three words here"},
      {"/srv/specs/user@host/api.json?v=1", "/srv/specs/user@host/api.json?v=1"},  // file names keep "?"
      {"C:\\specs\\a@b.json", "C:\\specs\\a@b.json"},
      {"1http://u@host/", "1http://u@host/"},
      {"", ""},
  };
  for (const auto& [location, shown] : cases) EXPECT_EQ(shown_location(location), shown) << location;
}

// Whatever spelling the URL parser reads user information from is shown without it; a text it
// refuses shows nothing before its last "@" past the scheme, where user information could be.
TEST(ShownLocation, OddSpellingsShowNoUserInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"http:/alice:pw@host/doc.json", "http://host/doc.json"},  // read as the parser reads them
      {"http:alice:pw@host/doc.json", "http://host/doc.json"},
      {"http:\\\\alice:pw@host\\doc.json", "http://host/doc.json"},
      {" http://alice:pw@host/doc.json", "http://host/doc.json"},
      {"\thttp://alice:pw@host/doc.json?t=1", "http://host/doc.json"},
      {"http://ali\nce:pw@host/doc.json", "http://host/doc.json"},
      {"http:////alice:pw@host/doc.json", "http://host/doc.json"},
      {"HTTP://alice:pw@Host/doc.json", "HTTP://Host/doc.json"},  // as written where that is safe
      {"//alice:pw@host/doc.json", "//host/doc.json"},            // refused by the parser
      {"http://alice:p/w@host/doc.json", "http://host/doc.json"},
      {"http://alice:p#w@host/doc.json", "http://host/doc.json"},
      {"http://alice:p?w@host/a@b", "http://b"},
      {"http://host:bad/doc.json?token=1#f", "http://host:bad/doc.json#f"},
      {"mailto:alice:pw@host", "mailto:alice:pw@host"},  // an opaque path holds no user information
  };
  for (const auto& [location, shown] : cases) EXPECT_EQ(shown_location(location), shown) << location;
}

}  // namespace
}  // namespace lumivore::url
