// How an exchange enters a coverage map: the one protocol behind CoverageMap.record and every hook,
// wrapper, awaitable and plugin `record` call.
//
// The caller reads every Python object first and holds nothing of the map meanwhile, so Python code
// run by the reads may itself use the map. Then, without buffering, three steps:
//  1. Borrow: the map is looked at, not held: a hold by the recording thread itself is refused now.
//     A hook's exchange is then left to be recorded with the next ones (openapi/record/left_exchanges.h):
//     the hook that completes a batch records it, steps 2 and 3 for each exchange in the order left,
//     and every call that reads or changes the counters records what is left first
//     (record_left_exchanges). CoverageMap.record's exchange, and one that may not be left, is
//     recorded now, after what is left.
//  2. Plan: the exchange is routed, decoded and validated (ApiCoverage::plan_interaction) without the
//     map; detached from the interpreter unless the exchange is short (16 KB in all). Planning
//     changes nothing, so threads sharing a map plan side by side (recording_plan.h).
//  3. Apply: the plan is left to be applied with others (openapi/record/handed_off_plans.h): a batch
//     of them is applied under the map's exclusive borrow by a thread that finds it free, and every
//     call that reads or changes the counters applies the plans left first, so no call made after the
//     recording returned can tell. A plan that may not be left (it has a work-budget notice to tell)
//     or finds no room waits for the map (detached, woken on release) and is applied after the plans
//     left; a wait that gives up (KeyboardInterrupt) applies nothing. A stop while planning applies
//     what was planned before it and then goes on, as recording at once would have counted it.
// A buffering map (pytest-xdist workers) takes the interaction into its buffer under the exclusive
// borrow instead.
//
// Refusals. The borrow covers only the native hand-over (no Python code runs under it): another thread
// that holds the map is waited for, so a test suite that sends requests from several threads through
// one tracked client has every one recorded. A hold by the recording thread itself (a hook fired by
// Python code that runs inside a call holding the map) would wait for itself; it is refused. For
// CoverageMap.record that is RuntimeError "Already borrowed"; for the others an internal stop (the
// internal-failure exception, which `except Exception` does not catch): such recordings run inside a
// client library's call, far from the test code that could handle a RuntimeError, and a map that is
// busy at that moment means two calls overlapped that must not.
#pragma once

#include <memory>
#include <optional>

#include "bindings/python/python_ref.h"
#include "openapi/model/interaction.h"
#include "openapi/record/deferred_exchange.h"

namespace lumivore::bindings {

inline constexpr const char* kRecordingRefused =
    "Already borrowed: the coverage map is in use by another call while recording";

// Hands a finished interaction to the map behind `coverage` (a CoverageMap object) by the protocol
// above, a refusal being an internal stop; none: nothing. The interaction is taken by reference and
// may be left moved from: the caller's own object goes in, without a move of the whole into a
// parameter.
void hand_over(PyObject* coverage, openapi::Interaction& interaction);
void hand_over(PyObject* coverage, std::optional<openapi::Interaction>&& interaction);
// A hook's exchange whose reading is deferred (openapi/record/deferred_exchange.h): left as it is when
// it may be left, else read now and handed over as above. Its reading runs Python's C API: the
// exchange is read, and released, on a thread attached to the interpreter.
void hand_over(PyObject* coverage, std::unique_ptr<openapi::DeferredExchange> exchange);

}  // namespace lumivore::bindings
