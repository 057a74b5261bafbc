// WorkBudget: how much work the evaluations that share it may do before they stop.
//
// A schema can apply one subschema twice to the same value ({"anyOf": [S, S]}) and so double the
// work per level; many keys times many "patternProperties" patterns multiply. Depth caps bound
// none of that, so an evaluation given a budget counts what it does, in units:
//   - one per schema node entered (also inside plain branches of a traced run),
//   - one per keyword event reported (so a trace's event list never grows past the budget),
//   - one per pattern search, and one per kSearchStepsPerUnit backtracking steps the search was
//     allowed (see PatternMatcher::search: a search starts with a small step limit and is charged
//     the limit it finished within, so its real steps never exceed what it paid for),
//   - one per kBytesPerWorkUnit bytes of a value that a keyword reads whole beyond its node: hashed
//     for a large "enum", checked by a "format"; kRegexCompileUnitsPerByte per byte of a text that the
//     "regex" format compiles and one per kRegexCodeBytesPerUnit bytes of the code it made,
//   - one per member of a large "enum" compared in vain (values of equal hashes, or containers).
// When the units run out the evaluation stops where it is and reports that instead of a verdict;
// the events it reported before are to be dropped by whoever kept them.
//
// Recording gives each exchange one budget (kwtally::CountPlan holds it): kBaseWorkUnits and
// kWorkUnitsPerByte for each byte of the exchange's bodies, since ordinary validation grows with the
// value, up to kMaxWorkUnits. No example value of the corpus documents takes more than some ten
// thousand units, nor more than 10 units per byte once it has 100 bytes or more; the hostile
// documents and bodies of the tests run out of it in some tens of milliseconds.
//
// Cost: spending is a decrement and a compare on a counter the evaluation keeps in its context; no
// allocation. Not thread-safe: one evaluation at a time uses a budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace lumivore::jsonschema {

// A unit is about the time of one schema node entered in a traced run (some 15 ns).
inline constexpr std::int64_t kBaseWorkUnits = std::int64_t{1} << 21;
inline constexpr std::int64_t kWorkUnitsPerByte = 32;
// The most any exchange gets, however large its bodies: about half a second, and a plan of at most
// some 300 MB (every event is paid for).
inline constexpr std::int64_t kMaxWorkUnits = std::int64_t{1} << 25;
// A value's bytes read per unit (a hash or a format check reads some 64 bytes in a unit's time).
inline constexpr std::size_t kBytesPerWorkUnit = 64;
// Compiling a pattern costs some 40 ns per byte of its text (a 10 KB text some 0.4 ms), and some 4 ns
// per byte of the code it makes.
inline constexpr std::int64_t kRegexCompileUnitsPerByte = 3;
inline constexpr std::size_t kRegexCodeBytesPerUnit = 4;
// Backtracking steps of a JIT-compiled pattern search per unit; the interpreter runs some four
// times slower per step, so each of its steps is a unit.
inline constexpr std::uint32_t kSearchStepsPerUnit = 4;
inline constexpr std::uint32_t kInterpreterSearchStepsPerUnit = 1;

class WorkBudget {
 public:
  // No bound: what the evaluations without a budget get.
  static WorkBudget unlimited() noexcept { return WorkBudget(std::numeric_limits<std::int64_t>::max()); }
  // kBaseWorkUnits and kWorkUnitsPerByte for each of `bytes`, up to kMaxWorkUnits.
  static WorkBudget for_input(std::size_t bytes) noexcept {
    constexpr std::size_t kCountedBytes = (kMaxWorkUnits - kBaseWorkUnits) / kWorkUnitsPerByte;
    const std::size_t counted = bytes < kCountedBytes ? bytes : kCountedBytes;
    return WorkBudget(kBaseWorkUnits + std::int64_t(counted) * kWorkUnitsPerByte);
  }

  explicit WorkBudget(std::int64_t units) noexcept : left_(units) {}

  // Units left; negative once an evaluation ran out.
  std::int64_t left() const noexcept { return left_; }
  bool exhausted() const noexcept { return left_ < 0; }
  // Evaluations write back what they left (Validator).
  void set_left(std::int64_t units) noexcept { left_ = units; }

 private:
  std::int64_t left_;
};

}  // namespace lumivore::jsonschema
