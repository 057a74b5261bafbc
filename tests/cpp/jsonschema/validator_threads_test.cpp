// One compiled Validator evaluated from many threads at once (the free-threaded interpreter makes
// this the normal case): every thread must see the verdicts and events of a single-threaded run.
#include <gtest/gtest.h>

#include <thread>

#include "jsonschema/validator.h"
#include "testing/json_literal.h"

using namespace lumivore;
using namespace lumivore::jsonschema;

namespace {

using lumivore::testing::json;

class Counter : public KeywordEventSink {
 public:
  void on_keyword_event(const KeywordEvent&) override { ++events; }
  int events = 0;
};

// Counts the keyword events of one traced validation; every run gets a fresh Counter, so counts
// never carry over between runs or between threads.
TEST(ValidatorThreads, SharedValidatorGivesTheSameAnswers) {
  JsonValue schema = json(R"({
    "$defs": {"node": {"$dynamicAnchor": "node", "type": "object",
                       "properties": {"name": {"type": "string", "pattern": "^[a-z]+$", "format": "hostname"},
                                      "kids": {"type": "array", "items": {"$dynamicRef": "#node"}}},
                       "required": ["name"], "unevaluatedProperties": false}},
    "$ref": "#/$defs/node"})");
  CompileResult compiled = compile_validator(schema);
  ASSERT_TRUE(compiled.ok()) << compiled.error().message;
  std::vector<JsonValue> instances = {
      json(R"({"name": "root", "kids": [{"name": "a"}, {"name": "b", "kids": []}]})"),
      json(R"({"name": "Root", "kids": [{"name": "a", "extra": 1}]})"),
      json(R"({"kids": [{"name": 5}]})"),
  };
  std::vector<bool> expected_valid;
  std::vector<int> expected_events;
  // The single-threaded baseline is a verdict and an event count per instance, recorded before any
  // thread starts, so the threads only read these vectors.
  for (const JsonValue& instance : instances) {
    Counter counter;
    expected_valid.push_back(compiled.value().validate_traced(instance, counter));
    expected_events.push_back(counter.events);
  }
  EXPECT_EQ(expected_valid, (std::vector<bool>{true, false, false}));

  // Atomic because all eight threads may increment it at the same time.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        // Offsetting the round by the thread index spreads the threads over different instances in
        // the same round: in round 0, thread 0 takes instance 0, thread 1 takes instance 1 and
        // thread 2 takes instance 2.
        std::size_t i = static_cast<std::size_t>(round + t) % instances.size();
        Counter counter;
        bool traced = compiled.value().validate_traced(instances[i], counter);
        // The plain entry point runs right after the traced one on the same shared validator, so
        // both paths are exercised concurrently against the same expectation.
        bool plain = compiled.value().is_valid(instances[i]);
        if (traced != expected_valid[i] || plain != expected_valid[i] || counter.events != expected_events[i]) {
          ++mismatches;
        }
      }
    });
  }
  // All threads are joined before mismatches is read, so every increment is counted.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
