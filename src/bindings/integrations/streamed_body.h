// The body of a streamed response as a recorder sees it pass on its way to the test.
//
// A recorder never reads a response further than the test does: it copies each chunk the test's own
// iteration takes, once, into one native buffer, and only when the exchange could count a body at all
// (its request routes to an operation with a response body model). Past kMaxKeptBody the buffer is
// dropped and the exchange is recorded without a body, so an endless stream read for a while does not
// grow the process without bound.
#pragma once

#include "bindings/coverage_map/python_readers.h"
#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"

#include <cstddef>
#include <string>

namespace lumivore::bindings {

// The most a recorder keeps of one body, before and after decoding its Content-Encoding.
inline constexpr std::size_t kMaxKeptBody = 64 * 1024 * 1024;

class StreamedBody {
 public:
  // `keep` false: nothing is kept, the body is none.
  explicit StreamedBody(bool keep) noexcept : keeping_(keep) {}

  // Room for a body of `size` bytes (a Content-Length), so that the buffer is not copied as it grows;
  // a size past the cap reserves nothing.
  void expect(std::size_t size);
  // Copies `chunk` when it is bytes (or another bytes-like object, or a str as UTF-8) and the body is
  // still kept; a chunk of another kind leaves the body none.
  void append(PyObject* chunk);
  // The stream reached its end: the body is whole.
  void mark_complete() noexcept { complete_ = true; }

  // The raw bytes kept, when the stream was read whole within the cap; none otherwise. Leaves the
  // buffer empty.
  Body take_whole();

 private:
  std::string bytes_;
  bool keeping_;
  bool complete_ = false;
};

// Whether a recorder of `coverage` (a CoverageMap) keeps the body of a response to `request`
// (ApiCoverage::routes_to_response_model). A map held by this thread is answered with true.
bool keeps_response_body(PyObject* coverage, const openapi::Interaction& request);

}  // namespace lumivore::bindings
