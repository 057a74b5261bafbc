// CountPlan: the keyword counts of traced validations, written down first and applied later.
//
// Tracing an exchange (routing it, decoding its values, validating them) reads nothing that counting
// changes, so it can run on many threads at once; only applying the counts needs the coverage map
// for itself. The tracer (keyword_tracer.h) appends one op per event to a plan; apply() then does,
// op by op and in the same order, exactly what counting at once would have done: raise the entry's
// counter, count "enum" and "type" members, credit the vacuous keywords of a valid schema node,
// stamp the entries that the event completed and the map that became all-complete, and close each
// check (the map's completed_at and hits). Every decision that depends on counters (is the entry
// complete, is a credited keyword still at 0, is the map all-complete) is taken in apply(), so the
// result equals counting at once, whatever else was applied in between.
//
// A plan may end inside a check (the tracer stopped midway): apply() then applies the events that were
// planned and leaves that check unclosed, as counting at once would have.
//
// A plan also holds the work budget of the validations it plans (jsonschema/work_budget.h): recording
// gives it one per exchange (reset_work), and a check whose validation runs out of it drops its
// events (truncate) and closes like a check without a value. As every event is paid for, the ops
// never outgrow the budget.
//
// Planning changes nothing and holds no way to: a plan names the maps it counts into by a CountTarget
// of the planner's choosing, and apply() asks its caller (CountTargets) for the map of each, so the
// caller's mutable access is the only one. The bindings a plan holds must outlive it. Not
// thread-safe: one thread fills a plan, and apply() runs where the maps may be changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "jsonschema/work_budget.h"
#include "kwtally/keyword_map.h"
#include "kwtally/trace_binding.h"

namespace lumivore::kwtally {

// A map a plan counts into, named by two numbers the planner chooses (a group and a place in it).
struct CountTarget {
  std::uint32_t group = 0;
  std::uint32_t index = 0;
};

// Where apply() finds the map of each target: the one holder of mutable access to the maps.
class CountTargets {
 public:
  [[nodiscard]] virtual KeywordMap& map(CountTarget target) const = 0;

 protected:
  ~CountTargets() = default;
};

// The targets of a plan that counts into one map, whatever the target.
class OneMap final : public CountTargets {
 public:
  explicit OneMap(KeywordMap& map) noexcept : map_(map) {}
  [[nodiscard]] KeywordMap& map(CountTarget) const override { return map_; }

 private:
  KeywordMap& map_;
};

class CountPlan {
 public:
  enum class Code : std::uint8_t {
    open,         // a check into the target `index` begins
    event,        // one evaluation with `outcome` at `index`
    event_alone,  // the same, known to change that entry only (TraceBinding::counts_alone)
    enum_member,  // the "enum" member at `index` was hit: valid + 1
    type_member,  // the "type" member at `index` was hit: valid + 1 and invalid + 1
    file_marker,  // the "/type" entry of a "type": "file" form parameter takes a valid evaluation
    recheck,      // the all-complete rule is asked again (after counts made outside the tracer)
    close,        // the check ends: stamp the map if it completed, hits + 1
  };
  struct Op {
    EntryIndex index = 0;
    Code code = Code::event;
    EvaluationOutcome outcome = EvaluationOutcome::valid;
  };

  // Begins a check (or a bare trace) into the map of `target`, the events of which follow.
  void open(CountTarget target, const TraceBinding& binding, double timestamp);
  void add(Code code, EntryIndex index, EvaluationOutcome outcome = EvaluationOutcome::valid) {
    ops_.push_back(Op{index, code, outcome});
  }
  // Adds the op when the plan has room for it without growing; returns whether it did.
  [[nodiscard]] bool add_within_capacity(Code code, EntryIndex index, EvaluationOutcome outcome) {
    if (ops_.size() == ops_.capacity()) return false;
    ops_.push_back(Op{index, code, outcome});
    return true;
  }
  // Ends the check opened last.
  void close() { add(Code::close, 0); }

  // Applies every op in order to the maps `targets` gives. REQUIRES: the caller may change them.
  void apply(const CountTargets& targets) const;
  void clear() noexcept {
    ops_.clear();
    targets_.clear();
  }
  // The storage clear() keeps, in bytes.
  [[nodiscard]] std::size_t kept_bytes() const noexcept {
    return ops_.capacity() * sizeof(Op) + targets_.capacity() * sizeof(Target);
  }
  // Forgets the ops and gives their storage back.
  void release() noexcept {
    std::vector<Op>().swap(ops_);
    std::vector<Target>().swap(targets_);
  }
  [[nodiscard]] bool empty() const noexcept { return ops_.empty(); }
  // The number of ops planned, and a return to an earlier number.
  [[nodiscard]] std::size_t size() const noexcept { return ops_.size(); }
  void truncate(std::size_t size) noexcept { ops_.resize(std::min(size, ops_.size())); }

  // The budget of the validations planned from now on: jsonschema::WorkBudget::for_input(bytes).
  // clear() keeps it, so that the checks of one exchange share it.
  void reset_work(std::size_t bytes) noexcept {
    work_ = jsonschema::WorkBudget::for_input(bytes);
    ran_out_in_.reset();
  }
  [[nodiscard]] jsonschema::WorkBudget& work() noexcept { return work_; }
  // The check opened last ran out of the budget; the first such check since reset_work is kept.
  void note_ran_out() noexcept {
    if (!ran_out_in_ && !targets_.empty()) ran_out_in_ = targets_.back().target;
  }
  // The target of the first check that ran out of the budget since reset_work, if one did.
  [[nodiscard]] const std::optional<CountTarget>& ran_out_in() const noexcept { return ran_out_in_; }

 private:
  struct Target {
    CountTarget target;
    const TraceBinding* binding;
    double timestamp;
  };

  std::vector<Op> ops_;
  std::vector<Target> targets_;
  jsonschema::WorkBudget work_ = jsonschema::WorkBudget::for_input(0);
  std::optional<CountTarget> ran_out_in_;
};

// Runs `plan`, then `apply`, also when planning stops midway (an internal stop, a failed allocation):
// what was planned before the stop is what counting at once would have counted, so it is applied
// before the stop goes on. Every recording that plans and applies goes through here.
template <typename Plan, typename Apply>
void plan_then_apply(Plan&& plan, Apply&& apply) {
  try {
    plan();
  } catch (...) {
    apply();
    throw;
  }
  apply();
}

}  // namespace lumivore::kwtally
