// The JSON Schema validator: draft 4 and draft 2020-12, compiled once and evaluated many times.
//
// compile_validator checks the schema against its draft's meta-schema (skipped for booleans and the
// empty object), then compiles it into a tree of keyword nodes whose locations are JSON pointers into
// the schema as given. The schema's own "$schema" does not choose the draft; the caller does. The
// base URI is the root's identifier ("$id", "id" in draft 4) without trailing "#", or
// "json-schema:///". References are resolved at compile time, remote ones fetched then (each once).
//
// Formats: the names of known_formats.h are checked in both drafts (format assertion on); other names
// compile to nothing. "int32", "int64" and "double" apply to numbers only; the others to strings.
// OpenAPI keywords: "nullable" and "x-nullable" (booleans; true also lets "type" accept null, false
// refuses null and the string "null"); "example" and "default" are compared with the instance and
// reported, but never make an instance invalid.
//
// Three ways to evaluate: is_valid (plain, stops at the first failure, reports nothing),
// validate_traced (every keyword reports a KeywordEvent, see keyword_event.h, and one last event at
// the empty location gives the result), and validation_errors (the reasons, for messages). The first
// two also come with a work budget (work_budget.h), which recording gives every exchange.
//
// Thread safety: a Validator is immutable; copies share the compiled tree; any number of threads may
// evaluate one at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/text_pool.h"
#include "jsonschema/draft.h"
#include "jsonschema/keyword_event.h"
#include "jsonschema/remote_retrieval.h"
#include "jsonschema/validation_error.h"
#include "jsonschema/work_budget.h"

namespace lumivore::jsonschema {

struct TraceLoops;

struct CompiledSchema;
class SharedNodes;

struct ValidatorOptions {
  Draft draft = Draft::draft2020_12;  // only draft4 and draft2020_12 compile
  bool check_meta_schema = true;
  // Fetches remote documents; empty means fetch_remote_document.
  DocumentRetriever retriever;
  // Where the compiled schema keeps its keyword and node locations: a pool that the other compiles
  // and keyword maps of a load share, so that a location recurring across them (a definition that
  // many schemas reach) is stored once. Filled from the compiling thread, so a pool may be given to
  // compiles of one thread only. Empty: the compiled schema keeps its own.
  std::shared_ptr<TextPool> location_pool;
  // The compiled definitions that the compiles of a load share (shared_nodes.h), given with the
  // load's location pool to compiles of one thread. Empty: every compile compiles all its nodes.
  std::shared_ptr<SharedNodes> shared_nodes;
};

// Why a compile failed. `location` is a JSON pointer into the schema being compiled: for a
// meta-schema violation the place of the offending value (ending in "/pattern" when a "pattern" value
// is not a string), for a keyword that fails to compile (a refused regular expression, a reference
// that cannot be resolved, a "nullable" that is not a boolean) the location of that keyword.
struct CompileError {
  std::string location;
  std::string message;
};

// The end of an evaluation with a work budget: a verdict, or the budget ran out first.
enum class Verdict : std::uint8_t { valid, invalid, out_of_work };

class Validator {
 public:
  bool is_valid(const JsonValue& instance) const;
  // The same within `budget` (what is left of it is written back; work_budget.h).
  Verdict is_valid(const JsonValue& instance, WorkBudget& budget) const;

  // Reports every evaluated keyword to `sink`, then the root event (empty keyword location, valid
  // when the instance is valid). Returns the instance's validity.
  bool validate_traced(const JsonValue& instance, KeywordEventSink& sink) const;
  // The same within `budget`. When it runs out, the events reported so far are all there is (no root
  // event): the caller drops them.
  Verdict validate_traced(const JsonValue& instance, KeywordEventSink& sink, WorkBudget& budget) const;
  // The same with the nodes' loops `loops`. REQUIRES: they were made for the class of `sink`
  // (validate_traced_direct in trace_loop.h makes them so).
  Verdict validate_traced(const JsonValue& instance, KeywordEventSink& sink, WorkBudget& budget,
                          const TraceLoops& loops) const;

  // The errors of an invalid instance (empty when it is valid).
  std::vector<ValidationError> validation_errors(const JsonValue& instance) const;

  Draft draft() const;
  // The pool that numbers its keyword locations (ValidatorOptions::location_pool; keyword_event.h), or
  // nullptr: then its events carry no numbers.
  const TextPool* location_numbering() const;

 private:
  friend struct ValidatorAccess;
  explicit Validator(std::shared_ptr<const CompiledSchema> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const CompiledSchema> compiled_;
};

using CompileResult = Result<Validator, CompileError>;

CompileResult compile_validator(const JsonValue& schema, const ValidatorOptions& options = {});

}  // namespace lumivore::jsonschema
