#include "kwtally/count_plan.h"

namespace lumivore::kwtally {

void CountPlan::open(CountTarget target, const TraceBinding& binding, double timestamp) {
  add(Code::open, EntryIndex(targets_.size()));
  targets_.push_back(Target{target, &binding, timestamp});
}

void CountPlan::apply(const CountTargets& targets) const {
  KeywordMap* map = nullptr;
  const TraceBinding* binding = nullptr;
  double timestamp = 0;
  bool was_all_complete = false;
  // The block of the open check's map, taken at its first event alone (an index beyond it takes it
  // again, which stops on an index beyond the map).
  std::span<KeywordEntry> block;
  // Events alone ask the all-complete rule once their run ends (before any other op, at the end, and
  // before a stop): the count of incomplete keywords only falls, and nothing reads the flag inside
  // the run, so asking after each of them would set it the same.
  bool ask_rule = false;
  const Op* next = ops_.data();
  const Op* const end = next + ops_.size();
  while (next != end) {
    // Most ops: valid events alone on entries counted valid before, which complete nothing; their runs
    // are counted here.
    const Op* run = next;
    for (; run != end && run->code == Code::event_alone && run->outcome == EvaluationOutcome::valid &&
           run->index < block.size();
         ++run) {
      if (!KeywordMap::count_valid_again(block[run->index])) break;
    }
    if (run != next) {
      ask_rule = true;
      next = run;
      if (next == end) break;
    }
    const Op& op = *next++;
    // The other events alone: the event part of the case below, without credits to look at.
    if (op.code == Code::event_alone) {
      if (op.index >= block.size()) [[unlikely]] {
        if (ask_rule) map->update_all_complete();
        block = map->counted_block(op.index);
      }
      if (map->count_entry(block[op.index], op.outcome)) map->set_entry_completed_at(op.index, timestamp);
      ask_rule = true;
      continue;
    }
    if (ask_rule) {
      map->update_all_complete();
      ask_rule = false;
    }
    switch (op.code) {
      case Code::open: {
        const Target& target = targets_[op.index];
        map = &targets.map(target.target);
        block = {};
        binding = target.binding;
        timestamp = target.timestamp;
        was_all_complete = map->all_complete();
        break;
      }
      case Code::enum_member:
        map->count(op.index, EvaluationOutcome::valid);
        break;
      case Code::type_member:
        map->count(op.index, EvaluationOutcome::valid);
        map->count(op.index, EvaluationOutcome::invalid);
        break;
      case Code::event_alone:
      case Code::event: {
        // The members of this event precede it; counts on other entries do not change whether this
        // one was complete before.
        const bool completed = map->count_one(op.index, op.outcome);
        // The ten-keyword rule credits incomplete keyword entries only: none left, nothing to look at.
        if (op.outcome == EvaluationOutcome::valid && map->incomplete_keyword_count() != 0) {
          for (EntryIndex credited : binding->credits(op.index)) {
            if (map->entry(credited).valid != 0) continue;
            map->count(credited, EvaluationOutcome::valid);
            map->set_entry_completed_at(credited, timestamp);
          }
        }
        if (completed) map->set_entry_completed_at(op.index, timestamp);
        map->update_all_complete();
        break;
      }
      case Code::file_marker:
        // Like an event, it stamps the entry's completion time only at the count that completes it.
        if (map->count_one(op.index, EvaluationOutcome::valid)) map->set_entry_completed_at(op.index, timestamp);
        break;
      case Code::recheck:
        map->update_all_complete();
        break;
      case Code::close:
        if (!was_all_complete && map->all_complete()) map->set_completed_at(timestamp);
        map->add_hit();
        break;
    }
  }
  if (ask_rule) map->update_all_complete();
}

}  // namespace lumivore::kwtally
