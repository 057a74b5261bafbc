// The state of one evaluation, shared by every keyword it reaches (internal to the validator).
//
// Keywords are written once as templates over kTrace: the plain instantiation (kTrace false) builds
// no instance locations, reports nothing, collects no errors and stops at the first failure; the
// traced one evaluates everything, reports every event to the sink and collects errors (when asked
// to). So plain validation pays nothing for tracing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "jsonschema/keyword_event.h"
#include "jsonschema/validation_error.h"
#include "jsonschema/work_budget.h"

namespace lumivore::jsonschema {

struct Resource;
class SchemaNode;
struct EvalContext;
struct Property;

// The traced loops instantiated for one sink class (trace_loop.h): a node's, node[0] for a node with
// chains and node[1] for a flat one (SchemaNode::trace_flat), the walk of declared properties
// (keywords/declared_properties.h), where most of an object's events are, and the items of an array
// from `first` on against one node (trace_items), where most of an array's events are.
struct TraceLoops {
  using Loop = bool (*)(const SchemaNode&, EvalContext&, const JsonValue&, const InstanceLocation*);
  using Declared = bool (*)(EvalContext&, const JsonValue&, const InstanceLocation*, std::span<const Property>,
                            std::string_view, std::uint32_t, std::uint64_t*);
  using Items = bool (*)(EvalContext&, std::span<const JsonValue>, std::size_t, const InstanceLocation*,
                         const SchemaNode&);
  Loop node[2];
  Declared declared;
  Items items;
};
// The loops for any sink: each event a virtual call (schema_node.cpp).
extern const TraceLoops kAnySinkLoops;

// Nested schema evaluations allowed before a branch counts as failed. Each level costs about 300
// bytes of stack when traced, so this keeps one evaluation within about 300 KiB, well inside a
// 1 MiB thread stack; a recursive schema over the deepest body the readers accept (128 levels)
// needs a few hundred. (Reference loops that never advance in the instance, such as {"$ref": "#"},
// are ended sooner, at their first repetition: keywords_reference.cpp.)
inline constexpr unsigned kMaxEvaluationDepth = 1000;

// Reports every event below `prefix` to `base` (the events of a "$dynamicRef" target; the prefix
// holds the locations of every dynamic reference entered).
class PrefixingSink final : public KeywordEventSink {
 public:
  PrefixingSink(KeywordEventSink& base, std::string prefix) : base_(base), prefix_(std::move(prefix)) {}
  const std::string& prefix() const noexcept { return prefix_; }
  KeywordEventSink& base() const noexcept { return base_; }
  void on_keyword_event(const KeywordEvent& event) override {
    scratch_.assign(prefix_);
    std::string_view location = event.keyword_location;
    scratch_.append(location.starts_with('/') ? location.substr(1) : location);
    base_.on_keyword_event(KeywordEvent{event.instance_location, scratch_, event.outcome, event.value, event.member});
  }

 private:
  KeywordEventSink& base_;
  std::string prefix_;
  std::string scratch_;
};

// The sink of a traced evaluation that only collects errors.
class IgnoringSink final : public KeywordEventSink {
 public:
  void on_keyword_event(const KeywordEvent&) override {}
};

// Thrown by EvalContext::spend when the evaluation's work budget ran out; the validator catches it
// where the evaluation began (work_budget.h).
struct OutOfWork {};

struct EvalContext {
  // Units of the work budget left (work_budget.h); below zero the evaluation stops.
  std::int64_t work_left = std::numeric_limits<std::int64_t>::max();
  // Traced evaluation reports every event here (never null there), so that an event costs one call.
  KeywordEventSink* sink = nullptr;
  // The nodes' loops made for the class of `sink`: kAnySinkLoops, or a final sink's own
  // (validate_traced_direct).
  const TraceLoops* trace_loops = &kAnySinkLoops;
  std::vector<ValidationError>* errors = nullptr;
  // Dynamic scope for "$dynamicRef": the schema resources entered, outermost first. Kept only when
  // the compiled schema has a dynamic reference.
  bool track_scope = false;
  std::vector<const Resource*> scope;
  unsigned depth = 0;
  // The (target, instance) pairs of the reference loops being followed, outermost first (see
  // LoopEntry in keywords_reference.cpp).
  std::vector<std::pair<const void*, const JsonValue*>> loops;
  // Inside a "$dynamicRef": the sink that prefixes every keyword location (`sink` is it there).
  const PrefixingSink* prefixing = nullptr;

  // Takes `units` from the budget; throws OutOfWork past its end.
  void spend(std::int64_t units) {
    work_left -= units;
    if (work_left < 0) [[unlikely]] {
      throw OutOfWork{};
    }
  }

  void emit(const InstanceLocation* at, std::string_view keyword_location, EvaluationOutcome outcome,
            const JsonValue& value, std::uint32_t member = kNoMember) {
    spend(1);
    sink->on_keyword_event(KeywordEvent{at, keyword_location, outcome, &value, member});
  }

  // Reports `event` at `keyword_location` with `outcome`: for a keyword that reports many events about
  // one place and value, which fills the rest of the event once.
  void emit(KeywordEvent& event, std::string_view keyword_location, EvaluationOutcome outcome) {
    spend(1);
    event.keyword_location = keyword_location;
    event.outcome = outcome;
    sink->on_keyword_event(event);
  }

  // Pays for reading `bytes` bytes of a value (hashing it, checking a format), which costs work
  // however many nodes the evaluation entered.
  void spend_bytes(std::size_t bytes) { spend(static_cast<std::int64_t>(bytes / kBytesPerWorkUnit)); }

  // Records an error when errors are collected; `message` is a callable giving the text.
  template <class Message>
  void fail(const InstanceLocation* at, std::string_view keyword_location, Message&& message) {
    if (errors == nullptr) return;
    errors->push_back(ValidationError{at ? at->to_pointer() : std::string(), std::string(keyword_location),
                                      std::forward<Message>(message)()});
  }

  // The same for a fixed text, kept out of line: evaluation recurses once per nesting level of the
  // instance, and an error built in the caller's frame would grow every level's stack frame.
  [[gnu::noinline, gnu::cold]] void fail_text(const InstanceLocation* at, std::string_view keyword_location,
                                              const char* text) {
    fail(at, keyword_location, [text] { return std::string(text); });
  }

  std::size_t error_mark() const { return errors ? errors->size() : 0; }
  void drop_errors(std::size_t mark) {
    if (errors && errors->size() > mark) errors->resize(mark);
  }
};

// Reports `event` at `keyword_location` with `outcome` to the context's sink, as a `Sink` (the sink's
// own final class, called directly, or KeywordEventSink, called virtually): EvalContext::emit for the
// traced loops written over the sink's class (trace_loop.h). A sink class that can use the location's
// number (kNoLocationNumber when it has none) is given it, with the location and the outcome, to fill
// into the event only where it reads the event.
template <class Sink>
inline void emit_to(EvalContext& ctx, KeywordEvent& event, std::string_view keyword_location, EvaluationOutcome outcome,
                    std::uint32_t location_number) {
  ctx.spend(1);
  Sink& sink = static_cast<Sink&>(*ctx.sink);
  if constexpr (requires { sink.on_numbered_event(event, keyword_location, outcome, location_number); }) {
    sink.on_numbered_event(event, keyword_location, outcome, location_number);
  } else {
    event.keyword_location = keyword_location;
    event.outcome = outcome;
    sink.on_keyword_event(event);
  }
}

}  // namespace lumivore::jsonschema
