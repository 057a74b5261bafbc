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

}  // namespace
}  // namespace lumivore::url
