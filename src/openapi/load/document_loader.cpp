#include "openapi/load/document_loader.h"

#include <span>
#include <string>

#include "openapi/load/named_format.h"
#include "openapi/load/operation_builder.h"
#include "openapi/load/reference_resolver.h"
#include "openapi/load/schema_compile_cache.h"
#include "openapi/routing/route_table.h"
#include "openapi/routing/segment_template.h"
#include "url/url.h"

namespace lumivore::openapi {

namespace {

// The base path given by an expanded server url.
std::optional<std::string> base_path_of_server_url(std::string_view url) {
  if (url.starts_with("//")) {
    const std::string_view rest = url.substr(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(slash));
  }
  if (url.starts_with("/")) return std::string(url);
  if (url::UrlParseResult parsed = url::parse_url(url)) {
    const url::Url& absolute = parsed.value();
    if (absolute.scheme() == "http" || absolute.scheme() == "https") return std::string(absolute.path());
  }
  const std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(url.substr(slash));
}

std::optional<std::string> server_base_path(const JsonValue& document) {
  const JsonValue* servers = document.find("servers");
  if (servers == nullptr || !servers->is_array() || servers->empty()) return std::nullopt;
  const JsonValue& server = (*servers)[0];
  const JsonValue* url = server.find("url");
  if (url == nullptr || !url->is_string()) return std::nullopt;

  const JsonValue* variables = server.find("variables");
  auto lookup = [variables](std::string_view name) -> std::optional<std::string_view> {
    if (variables == nullptr) return std::nullopt;
    const JsonValue* variable = variables->find(name);
    if (variable == nullptr) return std::nullopt;
    const JsonValue* fallback = variable->find("default");
    if (fallback == nullptr || !fallback->is_string()) return std::nullopt;
    return fallback->as_string();
  };
  std::optional<std::string> expanded = format_named(url->as_string(), lookup);
  if (!expanded) return std::nullopt;
  return base_path_of_server_url(*expanded);
}

// A parameter text no literal of a template holds in practice, so that a sample path of a refused
// template reaches the routes of its shape rather than some literal route.
constexpr std::string_view kSampleParameter = "\x01";

// Marks every operation of a refused template that no request can reach. A conflicting template:
// the router gives the requests of its shape to the registered template, which passes a method on
// to its conflict partners only when it lacks the method itself, and then to the first partner that
// has it. An unroutable template: a path of its form is routed as recording routes it, and the
// operation is shadowed when another template's operation takes that request.
void mark_shadowed(ApiSpec& spec) {
  for (const auto& [key, conflict] : spec.routes.conflicts) {
    PathItem* shadowed = spec.find_item(key);
    if (shadowed == nullptr || spec.find_item(conflict.with_key) == nullptr) continue;
    for (auto entry : *shadowed) {
      const RoutedOperation taker = spec.route_operation(conflict.with_key, entry.method);
      if (taker.operation != nullptr && taker.operation != &entry.operation) {
        entry.operation.shadowed_by = std::string(taker.key);
      }
    }
  }
  if (spec.routes.unroutable.empty()) return;
  for (const SegmentTemplate& refused : spec.routes.segment_templates) {
    if (!spec.routes.unroutable.contains(refused.template_text)) continue;
    PathItem* shadowed = spec.find_item(refused.template_text);
    if (shadowed == nullptr) continue;
    const std::string path = sample_path(refused.segments, kSampleParameter);
    PathCaptures captures;
    const std::string* key = spec.routes.match(path, captures);
    if (key == nullptr) continue;
    for (auto entry : *shadowed) {
      PathCaptures taken = captures;
      const RoutedOperation taker = spec.route_request(*key, entry.method, path, taken);
      if (taker.operation != nullptr && taker.operation != &entry.operation) {
        entry.operation.shadowed_by = std::string(taker.key);
      }
    }
  }
}

}  // namespace

SchemaDialect document_dialect(const JsonValue& document) {
  if (document.contains("swagger")) return SchemaDialect::swagger2;
  const JsonValue* version = document.find("openapi");
  if (version != nullptr && version->is_string() && version->as_string().starts_with("3.1")) {
    return SchemaDialect::openapi31;
  }
  return SchemaDialect::openapi30;
}

std::optional<std::string> document_base_path(const JsonValue& document) {
  const JsonValue* swagger = document.find("swagger");
  if (swagger != nullptr && swagger->is_string() && swagger->as_string() == "2.0") {
    const JsonValue* base = document.find("basePath");
    if (base != nullptr && base->is_string()) return std::string(base->as_string());
    return std::nullopt;
  }
  return server_base_path(document);
}

ApiSpec load_api_document(const JsonValue& document, std::optional<std::string_view> base_path,
                          std::optional<std::string_view> location, http::NetworkBudget* network) {
  const JsonValue* paths = document.find("paths");
  if (paths == nullptr || !paths->is_object()) return ApiSpec(0, base_path, location);

  std::optional<std::string> declared;
  if (!base_path) {
    declared = document_base_path(document);
    if (declared) base_path = *declared;
  }
  ApiSpec spec(paths->size(), base_path, location);
  const SchemaDialect dialect = document_dialect(document);
  http::NetworkBudget own_network;  // before the resolver, whose retriever refers to it
  ReferenceResolver resolver(document, dialect, location);
  resolver.schema_cache =
      std::make_shared<SchemaCache>(jsonschema::make_load_retriever(network != nullptr ? *network : own_network));
  auto build = dialect == SchemaDialect::swagger2 ? build_operation_swagger2 : build_operation_openapi3;

  for (const JsonMember& path : paths->members()) {
    const JsonValue& item_value = path.value;
    if (!item_value.is_object()) continue;
    std::span<const JsonValue> path_parameters;
    if (const JsonValue* parameters = item_value.find("parameters"); parameters != nullptr && parameters->is_array()) {
      path_parameters = parameters->elements();
    }
    const std::string key = insert_path_template(spec.routes, spec.base_path(), path.key);
    PathItem& item = spec.insert_path(key);

    for (const JsonMember& member : item_value.members()) {
      if (member.key == "$ref") {
        LoadResult<const JsonValue*> target = resolver.resolve(member.value, true);
        if (!target || !target.value()->is_object()) continue;
        for (const JsonMember& referenced : target.value()->members()) {
          build(item, referenced.key, path.key, referenced.value, resolver, path_parameters);
        }
      } else if (member.value.is_object()) {
        build(item, member.key, path.key, member.value, resolver, path_parameters);
      }
    }
    resolver.restore_base();
  }

  mark_shadowed(spec);
  return spec;
}

}  // namespace lumivore::openapi
