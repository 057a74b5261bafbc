#include "bindings/coverage_map/coverage_map_recording.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    const PyRef kept = PyRef::borrow(map.object());  // it is waited for detached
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
  const PyRef kept = PyRef::borrow(map.object());  // it is waited for detached
  Borrow borrow(map.borrow, Borrow::Mode::exclusive, detached_sleep);
  if (!borrow.held()) refuse(borrow, refusal);
  map.fields.coverage.record_or_buffer_interaction(std::move(interaction));
}

// How an exchange is planned. Detached, a stop-the-world pause (the collector's, the interpreter's end)
// need not wait for the planning, but the map must be kept alive by a reference of the recording's
// own: finalization frees what the frames of daemon threads held. Threads that share a map all write
// its reference count, one cache line, so a short exchange is planned attached, where its
// caller's frame keeps the map and a pause waits for the rest of that planning (usually some
// microseconds; an exchange's work budget bounds it).
enum class Planning : bool {
  by_size,   // detached, with a reference of its own, only past kAttachedPlanningBytes
  detached,  // the caller keeps the map alive
};

// Exchanges up to this size (openapi::exchange_bytes) are planned attached: some tens of microseconds of
// planning at most for ordinary schemas.
constexpr std::size_t kAttachedPlanningBytes = std::size_t{16} << 10;

// Plans and applies `interaction` in the map now; returns the work-budget notice to tell. REQUIRES: the
// caller checked that this thread does not hold the map, and keeps it alive for Planning::detached.
LUMIVORE_RECORDING_PATH std::optional<std::string> record_now(CoverageMapObject& map, openapi::Interaction& interaction,
                                                              Refusal refusal, Planning planning) {
  const bool detach = planning == Planning::detached || openapi::exchange_bytes(interaction) > kAttachedPlanningBytes;
  const PyRef kept = planning == Planning::by_size && detach ? PyRef::borrow(map.object()) : PyRef();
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
        if (!detach) return map.fields.coverage.plan_interaction(interaction, *plan);
        ReleasedInterpreter released;
        map.fields.coverage.plan_interaction(interaction, *plan);
      },
      [&] { notice = apply_or_hand_off(map, plan, refusal); });
  return notice;
}

// Takes the exchanges that hooks left and records them, oldest first, as a hook records (a refusal is
// an internal stop, a warning raised as an exception is dropped). The notices are told once the take
// is done with: a warning runs Python code, which may read this map and wait for the take.
LUMIVORE_RECORDING_PATH void record_left(CoverageMapObject& map) {
  std::vector<std::string> notices;
  {
    // A batch is planned detached, one exchange at a time, so that a pause waits for one at most.
    const PyRef kept = PyRef::borrow(map.object());
    openapi::LeftExchanges::Taken taken = map.fields.left_exchanges->take();
    while (openapi::Interaction* exchange = taken.next()) {
      if (std::optional<std::string> notice = record_now(map, *exchange, Refusal::internal_stop, Planning::detached))
          [[unlikely]]
        notices.push_back(std::move(*notice));
    }
  }
  for (const std::string& notice : notices) warn_ran_out(notice, Refusal::internal_stop);
}

// What follows a hook's leave: nothing more once its exchange waits, the batch once one waits (true);
// false when it was refused, for the caller to record it now.
LUMIVORE_RECORDING_PATH bool settle_leave(CoverageMapObject& map, openapi::LeftExchanges::Leave outcome) {
  switch (outcome) {
    case openapi::LeftExchanges::Leave::left:
      return true;
    case openapi::LeftExchanges::Leave::batch_waits:
      record_left(map);
      return true;
    case openapi::LeftExchanges::Leave::refused:
      break;
  }
  return false;
}

// Records (or buffers) `interaction` in the map `coverage` (see the header). By reference: the caller's
// interaction is used in place (a buffering map takes it over, a hook may leave it), not moved into a
// copy first.
LUMIVORE_RECORDING_PATH void record_into(PyObject* coverage, openapi::Interaction& interaction, Refusal refusal) {
  CoverageMapObject& map = *CoverageMapObject::from(coverage);
  if (map.fields.coverage.buffering()) [[unlikely]]
    return buffer_into(map, interaction, refusal);
  if (const Borrow mark(map.borrow, Borrow::Mark{}); !mark.held()) refuse(mark, refusal);
  openapi::LeftExchanges& left = *map.fields.left_exchanges;
  // A hook's exchange waits to be recorded with the next ones. CoverageMap.record's is recorded now,
  // since a warning it gives is the caller's to raise, and so is every exchange of a map left half
  // changed by a fork, which refuses it (apply_or_hand_off) instead of leaving it for good.
  if (refusal == Refusal::internal_stop && !map.borrow.forked_mid_call() && settle_leave(map, left.leave(interaction)))
    return;
  if (left.any()) [[unlikely]]
    record_left(map);
  const std::optional<std::string> notice = record_now(map, interaction, refusal, Planning::by_size);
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

void record_left_exchanges(CoverageMapObject& map) {
  openapi::LeftExchanges& left = *map.fields.left_exchanges;
  // Looked at in this order: a take counts itself in flight before it empties the list, and a take
  // that gives up puts what it did not reach back before it stops counting.
  if (!left.any() && !left.in_flight_elsewhere() && !left.any()) [[likely]]
    return;
  // A call made from inside one that holds the map is refused by its own borrow, as before.
  if (const Borrow mark(map.borrow, Borrow::Mark{}); !mark.held()) return;
  const openapi::LeftExchanges::Reading reading(left);
  for (int round = 0;;) {
    if (left.any()) {
      record_left(map);
      continue;
    }
    if (!left.in_flight_elsewhere()) {
      if (!left.any()) return;
      continue;
    }
    // Another thread records a batch: a few exchanges' work, so it is waited for by polling, with
    // the signal handlers run now and then as any wait of a call does.
    {
      ReleasedInterpreter released;
      if (round++ < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (round % 64 == 0 && PyErr_CheckSignals() < 0) throw PythonErrorSet{};
  }
}

void hand_over(PyObject* coverage, openapi::Interaction& interaction) {
  record_into(coverage, interaction, Refusal::internal_stop);
}

void hand_over(PyObject* coverage, std::optional<openapi::Interaction>&& interaction) {
  if (interaction) record_into(coverage, *interaction, Refusal::internal_stop);
}

LUMIVORE_RECORDING_PATH void hand_over(PyObject* coverage, std::unique_ptr<openapi::DeferredExchange> exchange) {
  CoverageMapObject& map = *CoverageMapObject::from(coverage);
  // Left on the terms record_into leaves a finished exchange on; any other way, it is read now and
  // goes the way of a finished one (the map's buffer, a refusal, a record at once).
  if (!map.fields.coverage.buffering() && !map.borrow.forked_mid_call() && Borrow(map.borrow, Borrow::Mark{}).held())
      [[likely]] {
    if (settle_leave(map, map.fields.left_exchanges->leave(exchange))) return;
  }
  if (std::optional<openapi::Interaction> interaction = exchange->read())
    record_into(coverage, *interaction, Refusal::internal_stop);
}

LUMIVORE_RECORDING_PATH PyObject* coverage_map_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                                      PyObject* kwnames) {
  return fast_call_entry<kCoverageMapRecord, &coverage_record>(self, args, nargsf, kwnames);
}

}  // namespace lumivore::bindings
