// OpenAPI's keywords and "format".
//
// "nullable" / "x-nullable" (booleans; anything else fails the compile with "`nullable` value should be
// boolean"): the instance counts as null when it is null or the string "null" (raw parameter text);
// with false such an instance is invalid. Reports valid or invalid, never not_applicable.
// "example" / "default": reports whether the instance equals the value (JSON equality); never makes the
// instance invalid.
// "format": formats/format_checks.h decides; an instance outside the format's domain is
// not_applicable and passes; a name the validator does not check compiles to nothing.
#include <fmt/format.h>

#include "jsonschema/formats/format_checks.h"
#include "jsonschema/keywords/keywords.h"

namespace lumivore::jsonschema {
namespace {

class Nullable final : public KeywordOf<Nullable> {
 public:
  Nullable(std::string_view location, bool allowed) : location_(location), allowed_(allowed) {}
  bool plain_skips() const override { return allowed_; }
  bool fold_into(PlainPrecheck& precheck) const override {
    precheck.refuses_null = precheck.refuses_null || !allowed_;
    return true;
  }
  void describe_trace(TraceStep& step) const override {
    step.kind = allowed_ ? TraceStep::Kind::always_valid : TraceStep::Kind::refuses_null;
    step.location = location_;
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    bool valid = allowed_ || !counts_as_null(instance);
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid) ctx.fail(at, location_, [] { return std::string("instance is null but nullable=false"); });
    }
    return valid;
  }

 private:
  std::string_view location_;
  bool allowed_;
};

class Example final : public KeywordOf<Example> {
 public:
  // `expected` is the schema's own value (the compiled schema keeps its documents).
  Example(std::string_view location, const JsonValue& expected) : location_(location), expected_(expected) {}
  bool plain_skips() const override { return true; }
  // Most examples are strings or numbers, which the node compares itself: the kinds and lengths of two
  // texts mostly decide without reading the example's node. Others stay a call.
  void describe_trace(TraceStep& step) const override {
    if (expected_.is_string()) {
      step.kind = TraceStep::Kind::example;
      step.text = expected_.as_string();
    } else if (expected_.is_number()) {
      step.kind = TraceStep::Kind::example_number;
      step.text = expected_.number_text();
    } else {
      return;
    }
    step.location = location_;
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    if constexpr (kTrace) ctx.emit(at, location_, outcome_of(json_equal(instance, expected_)), instance);
    (void)ctx;
    (void)at;
    return true;  // an annotation: a differing instance is counted, never refused
  }

 private:
  std::string_view location_;
  const JsonValue& expected_;
};

class Format final : public KeywordOf<Format> {
 public:
  Format(std::string_view location, const FormatCheck* check) : location_(location), check_(check) {}
  // The node checks an accepted value itself; a paid check stays a call (it spends as it goes).
  void describe_trace(TraceStep& step) const override {
    if (check_->paid_check != nullptr) return;
    step.kind = TraceStep::Kind::format;
    step.format = check_;
    step.location = location_;
  }

  template <bool kTrace>
  bool eval(EvalContext& ctx, const JsonValue& instance, const InstanceLocation* at) const {
    bool applies;
    std::string_view text;
    if (check_->domain == FormatDomain::string) {
      applies = instance.is_string();
      if (applies) text = instance.as_string();
    } else {
      applies = instance.is_number();
      if (applies) text = instance.number_text();
    }
    if (!applies) return not_applicable<kTrace>(ctx, at, location_, instance);
    ctx.spend_bytes(text.size());
    bool valid;
    if (check_->paid_check != nullptr) {
      std::int64_t units = 0;
      valid = check_->paid_check(text, units);
      ctx.spend(units);
    } else {
      valid = check_->check(text);
    }
    if constexpr (kTrace) {
      ctx.emit(at, location_, outcome_of(valid), instance);
      if (!valid)
        ctx.fail(at, location_,
                 [&] { return fmt::format("{} is not a \"{}\"", describe_kind(instance), check_->name); });
    }
    return valid;
  }

 private:
  std::string_view location_;
  const FormatCheck* check_;
};

void make_nullable(KeywordBuild& build) {
  if (!build.value().is_bool()) {
    build.fail(build.location(), "`nullable` value should be boolean");
    return;
  }
  build.add<Nullable>(build.location(), build.value().as_bool());
}

void make_example(KeywordBuild& build) { build.add<Example>(build.location(), build.value()); }

void make_format(KeywordBuild& build) {
  if (!build.value().is_string()) return;
  const FormatCheck* check = find_format_check(build.value().as_string());
  if (check != nullptr) build.add<Format>(build.location(), check);
}

}  // namespace

void add_openapi_factories(KeywordFactories& factories) {
  factories.add(SchemaKeyword::nullable, &make_nullable);
  factories.add(SchemaKeyword::x_nullable, &make_nullable);
  factories.add(SchemaKeyword::example, &make_example);
  factories.add(SchemaKeyword::default_, &make_example);
  factories.add(SchemaKeyword::format, &make_format);
}

}  // namespace lumivore::jsonschema
