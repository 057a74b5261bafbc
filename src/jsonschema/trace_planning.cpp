#include "jsonschema/trace_planning.h"

#include <cstddef>
#include <span>
#include <vector>

#include "core/internal_stop.h"

namespace lumivore::jsonschema {
namespace {

// A node keeps at most this many steps; a chain keyword whose steps would pass it stays a step of
// its own (shared subgraphs cannot multiply the steps).
constexpr std::size_t kMaxTraceSteps = 64;

class TracePlanner {
 public:
  explicit TracePlanner(std::vector<TraceStep>& out) : out_(out) {}

  // Appends the steps of `chain`, met `depth` chained nodes below the planned node inside the
  // node or group open at nesting `level`; false when the steps passed kMaxTraceSteps (what was
  // appended is to be dropped).
  bool append_chain(const TraceChain& chain, unsigned depth, unsigned level) {
    if (chain.parts.size() == 1) {
      return append_part(*chain.parts[0].node, depth + 1, level + 1, chain.location, chain.also_location);
    }
    add(TraceStep::Kind::group).level = static_cast<std::uint8_t>(level + 1);
    for (const TraceChain::Part& part : chain.parts) {
      if (!append_part(*part.node, depth + 1, level + 2, part.location, {})) return false;
    }
    TraceStep& close = add(TraceStep::Kind::close, chain.location, chain.also_location);
    close.level = static_cast<std::uint8_t>(level + 1);
    return out_.size() <= kMaxTraceSteps;
  }

 private:
  // The steps of entering `node` `depth` nodes below the planned one, opened at nesting `level`,
  // and of reporting its result at `location` (and `also_location`).
  bool append_part(const SchemaNode& node, unsigned depth, unsigned level, std::string_view location,
                   std::string_view also_location) {
    if (node.is_false) {
      add(TraceStep::Kind::false_node, node.location);
      add(TraceStep::Kind::report_invalid, location, also_location);
      return true;
    }
    if (node.keywords.empty()) {
      add(TraceStep::Kind::empty_part, location, also_location);
      return true;
    }
    const std::size_t enter = out_.size();
    TraceStep& step = add(TraceStep::Kind::enter, node.location);
    step.depth = static_cast<std::uint8_t>(depth);
    step.level = static_cast<std::uint8_t>(level);
    for (const Keyword* keyword : node.keywords) {
      TraceChain chain;
      if (depth < kMaxTraceChain && keyword->describe_chain(chain)) {
        if (!append_chain(chain, depth, level)) return false;
      } else {
        out_.push_back(keyword_trace_step(*keyword, depth));
      }
      if (out_.size() > kMaxTraceSteps) return false;
    }
    out_[enter].skip = static_cast<std::uint16_t>(out_.size());
    add(TraceStep::Kind::close, location, also_location).level = static_cast<std::uint8_t>(level);
    return true;
  }

  TraceStep& add(TraceStep::Kind kind, std::string_view location = {}, std::string_view text = {}) {
    TraceStep& step = out_.emplace_back();
    step.kind = kind;
    step.location = location;
    step.text = text;
    return step;
  }

  std::vector<TraceStep>& out_;
};

// What the traced loop trusts without looking (SchemaNode::eval): every mark's level indexes its
// marks, and an enter step's `skip` lands on a later step, the close of its node.
void check_trace_steps(std::span<const TraceStep> steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TraceStep& step = steps[i];
    if (step.level > kMaxTraceNesting) internal_stop("Trace step nested past the marks");
    if (step.kind == TraceStep::Kind::enter &&
        (step.skip <= i || step.skip >= steps.size() || steps[step.skip].kind != TraceStep::Kind::close)) {
      internal_stop("Trace step skips outside its node");
    }
  }
}

// Whether the node's own steps can run without chain bookkeeping (SchemaNode::trace_flat_node):
// there are some, and each is a keyword's at the node's own depth.
bool is_flat(std::span<const TraceStep> steps) {
  if (steps.empty()) return false;
  for (const TraceStep& step : steps) {
    if (step.kind >= TraceStep::Kind::enter || step.depth != 0) return false;
  }
  return true;
}

// Gives the nodes and their steps the numbers of their locations in the compile's pool, when it has
// one (a location's number names it to a sink without its text: keyword_event.h).
void number_locations(CompiledSchema& compiled) {
  const TextPool* pool = compiled.location_pool.get();
  if (pool == nullptr) return;
  for (SchemaNode* node : compiled.nodes) {
    node->location_number = pool->number_of(node->location);
    for (TraceStep& step : node->trace_steps) {
      step.location_number = pool->number_of(step.location);
      const bool text_is_location = step.kind == TraceStep::Kind::close || step.kind == TraceStep::Kind::empty_part ||
                                    step.kind == TraceStep::Kind::report_invalid;
      if (text_is_location && !step.text.empty()) step.text_number = pool->number_of(step.text);
    }
  }
}

}  // namespace

void plan_trace_steps(CompiledSchema& compiled) {
  if (compiled.has_dynamic_refs) return;
  std::vector<TraceStep> steps;  // reused: most nodes have no chain and keep their steps as compiled
  for (const auto& node : compiled.nodes) {
    bool chains = false;
    steps.clear();
    for (const Keyword* keyword : node->keywords) {
      TraceChain chain;
      const std::size_t before = steps.size();
      if (keyword->describe_chain(chain)) {
        if (TracePlanner(steps).append_chain(chain, 0, 0)) {
          chains = true;
          continue;
        }
        steps.resize(before);
      }
      steps.push_back(keyword_trace_step(*keyword, 0));
    }
    if (chains) {
      check_trace_steps(steps);
      node->trace_steps = compiled.arena.take(std::span<TraceStep>(steps));
    } else {
      node->trace_flat = is_flat(node->trace_steps);
      node->trace_type_leaf =
          node->trace_flat && node->trace_steps.size() == 1 && node->trace_steps.front().kind == TraceStep::Kind::type;
    }
  }
  number_locations(compiled);
}

}  // namespace lumivore::jsonschema
