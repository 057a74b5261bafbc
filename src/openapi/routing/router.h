// Router: a radix tree of path templates whose parameters stand in braces.
//
// Route texts: literal text with parameters. "{name}" is a parameter, "{*name}" a catch-all,
// "{{" and "}}" stand for a literal "{" and "}". A parameter may have literal text before and after
// it within its "/"-separated segment ("rev{major}", "{name}.json"); a segment holds at most one
// parameter; a catch-all ends the route ("/files/{*path}").
//
// Insertion refuses (and leaves the tree unchanged):
//   invalid_param           a "}" that closes nothing; "{}"; a "{" without its "}"; a "*" or "/"
//                           between the braces anywhere but directly after the "{"; "{*}"; more
//                           than kMaxParams parameters other than catch-alls in one route
//   invalid_catch_all       anything after a catch-all's closing brace
//   invalid_param_segment   a second parameter (or catch-all) in one segment
//   conflict                a route of the same shape is registered (shape: parameters renamed by
//                           position, so "/a/{id}" and "/a/{name}" are one shape; catch-alls keep
//                           their names), or a catch-all already sits at the same place (the two
//                           catch-alls differ only in name). The result names the registered route.
// Checks run left to right and the first fault met decides. Everything else can stand side by side:
// literals, one parameter position with any number of suffixes, and a catch-all at one place.
//
// Lookup of a concrete path: at each place literal text is tried first, then the parameter (its
// variants with a literal suffix, longest suffix first, then the whole-segment one), then the
// catch-all, backtracking to the next alternative when the rest of the path matches nothing. A
// parameter takes a non-empty text up to the next "/"; one with a literal suffix takes the segment's
// text before that suffix, and the suffix must end the segment. A catch-all takes the non-empty rest
// of the path, "/" included. A path matches only when it is used up exactly at the end of a route.
// Every tree node is reached by one way only and the place in the path at which it is reached is
// fixed by the path, so a lookup visits each node at most once: no crafted path makes it slow.
//
// A lookup allocates nothing unless the route has more than PathCaptures::kInline parameters or
// the tree is deeper than a small inline backtracking stack.
//
// Not thread-safe for insertion; concurrent lookups on an unchanging router are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/routing/path_captures.h"

namespace lumivore::openapi {

class Router {
 public:
  // Parameters other than catch-alls that one route may hold.
  static constexpr std::size_t kMaxParams = 25;

  enum class InsertStatus : std::uint8_t {
    registered,
    conflict,
    invalid_param_segment,
    invalid_param,
    invalid_catch_all,
  };

  struct InsertResult {
    InsertStatus status = InsertStatus::registered;
    // For a conflict: the registered route in the way, as it was inserted (its own parameter
    // names), and the value registered with it. Empty otherwise.
    std::string conflict_route;
    std::string conflict_value;
  };

  Router();

  // Registers `route` with `value`, or says why not.
  InsertResult insert(std::string_view route, std::string value);

  // The value of the route that `path` matches, or nullptr. On a match the route's parameters are
  // appended to `captures` (names as that route registered them, values viewing `path`); on no
  // match `captures` is left as it was. The pointer and the names stay valid until the next insert.
  const std::string* match(std::string_view path, PathCaptures& captures) const;

  // Number of registered routes.
  std::size_t size() const noexcept { return routes_.size(); }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Route {
    std::string text;
    std::string value;
    std::vector<std::string> names;  // parameters and catch-all in order
  };

  // A literal edge leads into each node; its text is `prefix`. The roots of a parameter's tails
  // (see Tail) have an empty prefix.
  struct Node {
    std::string prefix;
    std::string first_bytes;              // first byte of each literal child, same order
    std::vector<std::uint32_t> children;  // literal children
    std::uint32_t param = kNone;          // index into params_
    std::uint32_t catch_all = kNone;      // route whose catch-all starts here
    std::uint32_t route = kNone;          // route that ends here
  };

  // What may follow a parameter: the literal rest of its segment (empty for a whole-segment
  // parameter), then a node matched from the segment's end.
  struct Tail {
    std::string suffix;
    std::uint32_t node;
  };
  struct Param {
    std::vector<Tail> tails;  // longest suffix first
  };

  static std::uint32_t literal_child(const Node& node, char first) noexcept;
  std::uint32_t new_node(std::string prefix);
  std::uint32_t insert_literal(std::uint32_t node, std::string_view text);
  std::uint32_t tail_node(std::uint32_t node, std::string_view suffix);

  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<Param> params_;
  std::vector<Route> routes_;
};

}  // namespace lumivore::openapi
