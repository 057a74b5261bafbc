// PathCaptures: the path parameters found while matching one request path.
//
// A list of (name, value) pairs in capture order. Both texts are views: the name into the structure
// that matched (the router's registered route, or a SegmentTemplate), the value into the request
// path, exactly as it stands there (no percent-decoding). So the list is only valid while the router
// or template and the path text it was matched against are alive and unchanged.
//
// Matching runs inside every recorded HTTP call, so the first kInline pairs live inside the object
// and only a path with more parameters than that touches the heap. A lookup by name takes the first
// pair with that name, compared byte for byte.
//
// Not thread-safe; one list per recording.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumivore::openapi {

struct PathCapture {
  std::string_view name;
  std::string_view value;

  bool operator==(const PathCapture&) const = default;
};

// From the parameter names of one template to the names the same segments carry in the template whose
// captures are read, where they differ: a request routed to a registered template reaches a partner
// refused as conflicting with it (RouteConflict::param_names), and the partner's path parameters are
// found in the registered template's captures under these names.
using ParameterRemap = std::unordered_map<std::string, std::string>;

class PathCaptures {
 public:
  // Pairs held without allocating.
  static constexpr std::size_t kInline = 8;

  PathCaptures() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // REQUIRES: index < size().
  const PathCapture& operator[](std::size_t index) const noexcept {
    return index < kInline ? inline_[index] : overflow_[index - kInline];
  }
  PathCapture& operator[](std::size_t index) noexcept {
    return index < kInline ? inline_[index] : overflow_[index - kInline];
  }

  void push_back(PathCapture capture) {
    if (size_ < kInline) {
      inline_[size_] = capture;
    } else if (size_ - kInline < overflow_.size()) {
      overflow_[size_ - kInline] = capture;  // room left behind by an earlier truncate
    } else {
      overflow_.push_back(capture);
    }
    ++size_;
  }

  // Drops every pair from position `count` on (used to undo the captures of a failed attempt).
  // Keeps any heap room for reuse.
  void truncate(std::size_t count) noexcept {
    if (count < size_) size_ = count;
  }
  void clear() noexcept { size_ = 0; }

  // The value of the first pair named `name`, or nullopt.
  std::optional<std::string_view> find(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < size_; ++i) {
      const PathCapture& c = (*this)[i];
      if (c.name == name) return c.value;
    }
    return std::nullopt;
  }

 private:
  std::array<PathCapture, kInline> inline_{};
  std::vector<PathCapture> overflow_;
  std::size_t size_ = 0;
};

}  // namespace lumivore::openapi
