// ApiSpec: the loaded API.
//
// What loading produces and every later step works on: the route table (router, refused templates
// with their reasons, "#" aliases), the path table from template key to PathItem, the base path and
// the document's location. A template key is the document's path key with the base path in front
// when there is one, kept exactly ("#" part and trailing "/" included).
//
// The path table keeps insertion order (the loader inserts in byte order of the "paths" keys, which
// is the order reports and statistics follow) and finds entries by key too. Created once per load by
// the loader, then moved into the coverage state; afterwards its shape never changes. Not
// thread-safe, except that copy_for_reading only reads.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "openapi/model/operation.h"
#include "openapi/routing/route_table.h"

namespace lumivore::openapi {

// Where an operation sits: its position in the path table and its method. Routing reads the const
// model and gives a place; whoever holds the model for changes finds the same operation again by it
// (operation_at), so reading never hands out mutable access.
struct OperationPlace {
  std::size_t path = 0;
  http::Method method = http::Method::GET;
};

// The operation that a request routed to a template takes, and how to read its path parameters.
struct [[nodiscard]] RoutedOperation {
  const Operation* operation = nullptr;  // nullptr: neither the template nor a partner has the method
  OperationPlace place;                  // where `operation` sits, when there is one
  std::string_view key;                  // the template key of `operation`
  // Set when `operation` belongs to a conflict partner: the request's path parameters carry the
  // registered template's names, and this maps the partner's names to them.
  const ParameterRemap* remap = nullptr;
};

struct PathEntry {
  std::string key;  // template key
  PathItem item;
};

class ApiSpec {
 public:
  // An empty model with room for `capacity` path entries. The base path loses every trailing "/"
  // (one made only of "/" becomes present and empty); an absent one stays absent.
  ApiSpec(std::size_t capacity, std::optional<std::string_view> base_path, std::optional<std::string_view> location);

  ApiSpec(ApiSpec&&) = default;
  ApiSpec& operator=(ApiSpec&&) = default;
  ApiSpec(const ApiSpec&) = delete;
  ApiSpec& operator=(const ApiSpec&) = delete;

  RouteTable routes;

  // A copy of the path table as it is now, counters included, for reports to read while this model
  // counts on: keyword maps copied within a KeywordMap::ReadingCopy (so this model is only read, and
  // several threads may copy it at once), the refused templates' reasons that reports name, the base
  // path and the location. The copy routes nothing: its route table holds only those reasons.
  [[nodiscard]] ApiSpec copy_for_reading() const;

  // ---- path table
  // Position of `key`, or nullopt.
  [[nodiscard]] std::optional<std::size_t> find_path(std::string_view key) const;
  // The item of `key`, or nullptr.
  [[nodiscard]] PathItem* find_item(std::string_view key);
  [[nodiscard]] const PathItem* find_item(std::string_view key) const;
  // The item of `key`, inserted empty at the end unless present. References to items stay valid
  // while the table grows within the capacity given at construction.
  PathItem& insert_path(std::string_view key);
  std::span<PathEntry> paths() noexcept { return paths_; }
  std::span<const PathEntry> paths() const noexcept { return paths_; }
  std::size_t path_count() const noexcept { return paths_.size(); }
  // The operation for a request of `method` that routing gave to the template `key`: the template's
  // own when it has the method, else that of the first conflict partner (RouteTable::
  // conflict_partners) that has it. Two templates of one shape may split the methods between them;
  // a request reaches whichever declares its method.
  RoutedOperation route_operation(std::string_view key, http::Method method) const;
  // The operation a request of `method` for `path` takes once routing gave it to the template `key`:
  // route_operation, and when neither the template nor a partner has the method, the first template
  // the route table refused as unroutable (in refusal order, `key` itself not again) whose segments
  // match `path` and that has the method; its captures then replace `captures`. Such a template
  // can be reached no other way when a registered template of a wider shape takes its paths.
  RoutedOperation route_request(std::string_view key, http::Method method, std::string_view path,
                                PathCaptures& captures) const;
  // The operation at `place`, for changes. REQUIRES: a place that routing gave for this model (else
  // an internal stop).
  [[nodiscard]] Operation& operation_at(OperationPlace place);
  // Number of operations over all path items.
  std::size_t operation_count() const noexcept;

  const std::optional<std::string>& base_path() const noexcept { return base_path_; }
  const std::optional<std::string>& location() const noexcept { return location_; }

 private:
  RoutedOperation operation_of(std::string_view key, http::Method method) const;

  std::vector<PathEntry> paths_;
  // Looked up by string_view without building a std::string.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> path_index_;
  std::optional<std::string> base_path_;
  std::optional<std::string> location_;
};

}  // namespace lumivore::openapi
