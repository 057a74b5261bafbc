#include "bindings/coverage_map/coverage_map_recording.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "bindings/coverage_map/coverage_map.h"

#include <malloc.h>
#include "bindings/coverage_map/exchange_reading.h"
#include "bindings/python/boundary.h"
#include "bindings/python/method_entry.h"
#include "bindings/python/python_calls.h"
#include "bindings/python/python_names.h"
#include "core/internal_stop.h"
#include "kwtally/count_plan.h"
#include "openapi/record/recording_plan.h"

namespace lumivore::bindings {

// The parameters of CoverageMap.record: its binding and its docstring's signature line.
constexpr Parameter kRecordParameters[] = {
    {"request", ParameterKind::positional_or_keyword, true},
    {"response", ParameterKind::positional_or_keyword, true},
    {"timestamp", ParameterKind::positional_or_keyword, false},
};
constexpr Signature kCoverageMapRecord{"record", kRecordParameters};

namespace {

// How a recording says that the map is held by its own thread (or that waiting would deadlock).
enum class Refusal : bool { runtime_error, internal_stop };

// A map left behind by a fork is refused with RuntimeError either way: no call made it busy.
[[noreturn, gnu::cold]] void refuse(const Borrow& borrow, Refusal refusal) {
  if (refusal == Refusal::runtime_error || borrow.refused_after_fork()) refuse_borrow(borrow, kAlreadyBorrowed);
  internal_stop(kRecordingRefused);
}

// Tells that an exchange ran out of its work budget (RecordingPlan::apply): a RuntimeWarning. Where
// the warning filters make it an exception, CoverageMap.record raises it (the caller asked for the
// recording); a hook or wrapper drops it, since it would surface inside a client library's call as a
// failure the same test without tracking never sees.
[[gnu::cold, gnu::noinline]] void warn_ran_out(const std::string& notice, Refusal refusal) {
  const std::string text = "lumivore_plainfold: " + notice;
  if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) == 0) return;
  if (refusal == Refusal::runtime_error) throw PythonErrorSet{};
  discard_python_error();
}

// The plan of this thread's recordings: its scratch space grows once and is reused. A plan left to be
// applied gives its place to the storage of one applied before.
LUMIVORE_RECORDING_PATH std::unique_ptr<openapi::RecordingPlan>& thread_plan() {
  thread_local std::unique_ptr<openapi::RecordingPlan> plan = std::make_unique<openapi::RecordingPlan>();
  return plan;
}

// Applies the plans left when a batch of them waits and the map is free to take at once (a few rounds
// at most, so that a call does not go on applying for threads that keep leaving plans). Run by the
// thread that left the batch's last plan, and by a holder that lets the map go (it looks for a batch
// left meanwhile, since the threads that left it saw the map held). Plans left when another call
// holds the map are applied by the next call that takes it.
LUMIVORE_RECORDING_PATH void apply_left_plans(CoverageMapObject& map) {
  for (int round = 0; round < 4; ++round) {
    // Pairs with the ordering of HandedOffPlans::hand_off: plans left, then a look at the map; the map
    // let go, then a look at the plans.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!map.fields.handed_off->batch_waits()) return;
    const Borrow borrow(map.borrow, Borrow::Mode::exclusive, Borrow::Try{});
    if (!borrow.held()) return;
    apply_handed_off(map);
  }
}

// Leaves `plan` to be applied with others (handed_off_plans.h); when it may not be left or there is
// no room, waits for the map and applies the plans left and then `plan`. Returns the work-budget
// notice to tell.
LUMIVORE_RECORDING_PATH std::optional<std::string> apply_or_hand_off(CoverageMapObject& map,
                                                                     std::unique_ptr<openapi::RecordingPlan>& plan,
                                                                     Refusal refusal) {
  // A map left behind by a fork refuses the recording (it is waited for below, which refuses it).
  if (!map.borrow.forked_mid_call() && map.fields.handed_off->hand_off(plan) != 0) [[likely]] {
    apply_left_plans(map);
    return std::nullopt;
  }
  std::optional<std::string> notice;
  {
    const Borrow borrow(map.borrow, Borrow::Mode::exclusive, detached_sleep);
    if (!borrow.held()) refuse(borrow, refusal);
    apply_handed_off(map);
    notice = plan->apply(map.fields.coverage.spec());
  }
  apply_left_plans(map);
  return notice;
}

// A buffering map (pytest-xdist workers) takes the interaction into its buffer; out of line, since the
// maps of most runs record.
[[gnu::cold, gnu::noinline]] void buffer_into(CoverageMapObject& map, openapi::Interaction& interaction,
                                              Refusal refusal) {
  Borrow borrow(map.borrow, Borrow::Mode::exclusive, detached_sleep);
  if (!borrow.held()) refuse(borrow, refusal);
  map.fields.coverage.record_or_buffer_interaction(std::move(interaction));
}

// Records (or buffers) `interaction` in the map `coverage` (see the header). By reference: the caller's
// interaction is used in place (a buffering map takes it over), not moved into a copy first.
LUMIVORE_RECORDING_PATH void record_into(PyObject* coverage, openapi::Interaction& interaction, Refusal refusal) {
  CoverageMapObject& map = *CoverageMapObject::from(coverage);
  openapi::ApiCoverage& state = map.fields.coverage;
  if (state.buffering()) [[unlikely]]
    return buffer_into(map, interaction, refusal);
  if (const Borrow mark(map.borrow, Borrow::Mark{}); !mark.held()) refuse(mark, refusal);
  // Planning reads the map detached: the map must not go with the frames that finalization clears.
  const PyRef kept = PyRef::borrow(coverage);
  std::unique_ptr<openapi::RecordingPlan>& plan = thread_plan();
  // A large exchange leaves its decoded values, traces and plan in the C library's free lists of this
  // thread; they go back to the system with the plan's storage instead of staying with the thread.
  // (A plan left to be applied is another one by then: this thread's plan is the storage it got back.)
  struct Cleared {
    std::unique_ptr<openapi::RecordingPlan>& plan;
    ~Cleared() {
      if (plan->clear()) [[unlikely]] {
        ReleasedInterpreter released;
        ::malloc_trim(0);
      }
    }
  } cleared{plan};
  std::optional<std::string> notice;
  kwtally::plan_then_apply(
      [&] {
        ReleasedInterpreter released;
        state.plan_interaction(interaction, *plan);
      },
      [&] { notice = apply_or_hand_off(map, plan, refusal); });
  // Told with the map released: a warning runs the warning filters and showwarning, Python code
  // that may use this map.
  if (notice) warn_ran_out(*notice, refusal);
}

// ---- CoverageMap.record: any object with method, url, headers and body

constexpr ExchangeSource kGeneric{
    [](PyObject* request) { return text_attribute(request, names().url); },
    &read_headers_attribute,
    &read_body_attribute,
    [](PyObject* response, float) { return read_elapsed_attribute(response); },
    &read_body_attribute,
};

// Holds the map for this thread for the whole call, reads included: Python code run by the reads cannot
// use the map. Other threads are not held up by the reads; the recording waits for them like any other.
LUMIVORE_RECORDING_PATH PyRef coverage_record(PyObject* self, PyObject** values) {
  CoverageMapObject& map = coverage_map_self(self);
  std::optional<openapi::Interaction> interaction =
      read_marked(map.borrow, [&] { return read_exchange(kGeneric, values[0], values[1], values[2], 0.0f); });
  record_into(self, *interaction, Refusal::runtime_error);
  return PyRef::borrow(Py_None);
}

}  // namespace

void hand_over(PyObject* coverage, openapi::Interaction& interaction) {
  record_into(coverage, interaction, Refusal::internal_stop);
}

void hand_over(PyObject* coverage, std::optional<openapi::Interaction>&& interaction) {
  if (interaction) record_into(coverage, *interaction, Refusal::internal_stop);
}

LUMIVORE_RECORDING_PATH PyObject* coverage_map_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                      PyObject* kwnames) {
  return fast_call_entry<kCoverageMapRecord, &coverage_record>(self, args, nargsf, kwnames);
}

}  // namespace lumivore::bindings
