/*
 * Holds the out-of-line parts of compiled schema nodes. It gathers what a node's keywords
 * evaluated, for the "unevaluated*" keywords. It turns an instance location, a chain of parent
 * links, into path segments and a JSON pointer. It also walks such a chain from the root value
 * down to the value it names.
 */
#include "jsonschema/schema_node.h"

#include "core/json_pointer.h"
#include "jsonschema/trace_loop.h"

namespace lumivore::jsonschema {

// Trace-loop entries for the KeywordEventSink sink. The node entries are ordered non-flat then
// flat, because eval indexes them with `trace_flat`.
const TraceLoops kAnySinkLoops{{&trace_node<KeywordEventSink, false>, &trace_node<KeywordEventSink, true>},
                               &trace_declared<KeywordEventSink>,
                               &trace_items<KeywordEventSink>};

void SchemaNode::collect(EvalContext& ctx, const JsonValue& instance, Evaluated& out) const {
  // A false schema, or a node with nothing to ask, adds nothing and is charged no work.
  if (is_false || (keywords.empty() && annotations.empty())) return;
  ctx.spend(1);
  // Depth is raised before the cap check, so past the cap the node contributes nothing, and
  // DepthEntry restores the depth on return.
  detail::DepthEntry depth(ctx);
  if (ctx.depth > kMaxEvaluationDepth) return;
  detail::ScopeEntry scope(ctx, resource);
  collect_except(nullptr, ctx, instance, out);
}

void SchemaNode::collect_except(const Keyword* skip, EvalContext& ctx, const JsonValue& instance,
                                Evaluated& out) const {
  for (const Keyword* keyword : keywords) {
    if (keyword != skip) keyword->collect(ctx, instance, out);
  }
  for (const Keyword* keyword : annotations) keyword->collect(ctx, instance, out);
}

std::vector<std::string> InstanceLocation::segments() const {
  std::vector<std::string> out;
  // Walks leaf to root, so segments arrive reversed. For example, /a/0 yields "0" then "a", which
  // is flipped to ["a", "0"] on return.
  for (const InstanceLocation* at = this; at != nullptr && !at->is_root(); at = at->parent) {
    out.push_back(at->is_index ? std::to_string(at->index) : std::string(at->property));
  }
  return {out.rbegin(), out.rend()};
}

std::string InstanceLocation::to_pointer() const {
  std::string out;
  for (const std::string& segment : segments()) append_pointer_segment(out, segment);
  return out;
}

const JsonValue* find_instance_value(const JsonValue& root, const InstanceLocation& location) {
  std::vector<const InstanceLocation*> chain;
  // The chain is gathered leaf first and then walked in reverse, root first. The walk gives null
  // for an index on a non-array, an index past the end, or a missing property.
  for (const InstanceLocation* at = &location; at != nullptr && !at->is_root(); at = at->parent) chain.push_back(at);
  const JsonValue* value = &root;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const InstanceLocation& step = **it;
    if (step.is_index) {
      if (!value->is_array() || step.index >= value->size()) return nullptr;
      value = &(*value)[step.index];
    } else {
      value = value->find(step.property);
      if (value == nullptr) return nullptr;
    }
  }
  return value;
}

}  // namespace lumivore::jsonschema
