// Router: radix tree insertion and backtracking lookup.
//
// Tree layout. Literal text is radix-compressed: every node is entered through a literal edge (its
// prefix) and its literal children start with distinct bytes. A node may also have one parameter
// position (Param) and one catch-all. A parameter always runs to the end of its segment, so what
// follows it is fixed by its segment's literal suffix: each distinct suffix ("" for a whole-segment
// parameter, ".json", ...) is a Tail whose node is matched from the segment's end, where the route
// continues with "/" or ends. Parameters are stored by position only; a route keeps its own names
// and they are attached to the captures when that route's end is reached. This is what makes
// "/a/{id}/x" and "/a/{name}/y" share a node while "/a/{id}" and "/a/{name}" collide: their shapes
// (the routes with parameters numbered by position) are equal.
//
// Nodes, parameter positions and routes live in flat vectors addressed by index, so growing the tree
// never invalidates a link, and releasing it is flat.
//
// Lookup is a depth-first search with an explicit stack: each frame is one node entered at a fixed
// offset of the path and walks its alternatives in priority order (literal child, parameter tails,
// catch-all). Since a node is reachable by one chain of edges only and every edge consumes a length
// fixed by the path, no node is entered twice in one lookup.
#include "openapi/routing/router.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumivore::openapi {

namespace {

struct RouteItem {
  enum class Kind : std::uint8_t { literal, param, catch_all };
  Kind kind;
  std::string text;  // literal: its unescaped text; param: the literal suffix of its segment
};

// Splits a route text into literal runs, parameters (each with the rest of its segment) and a final
// catch-all, collecting the parameter names in order; or gives the reason for refusing it.
Router::InsertStatus parse_route(std::string_view route, std::vector<RouteItem>& items,
                                 std::vector<std::string>& names) {
  using Status = Router::InsertStatus;
  std::string literal;
  bool segment_has_wildcard = false;
  bool in_suffix = false;  // `literal` collects the suffix of the last parameter
  std::size_t params = 0;

  const auto end_suffix = [&] {
    if (in_suffix) {
      items.back().text = std::move(literal);
      literal.clear();
      in_suffix = false;
    }
  };
  const auto flush_literal = [&] {
    if (!literal.empty()) items.push_back({RouteItem::Kind::literal, std::exchange(literal, {})});
  };

  const std::size_t n = route.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = route[i];
    if (c == '}') {
      if (i + 1 < n && route[i + 1] == '}') {
        literal.push_back('}');
        i += 2;
        continue;
      }
      return Status::invalid_param;  // closes nothing
    }
    if (c == '/') {
      end_suffix();
      segment_has_wildcard = false;
      literal.push_back('/');
      ++i;
      continue;
    }
    if (c != '{') {
      literal.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < n && route[i + 1] == '{') {
      literal.push_back('{');
      i += 2;
      continue;
    }
    // A parameter or catch-all: up to the first "}".
    if (i + 1 < n && route[i + 1] == '}') return Status::invalid_param;
    std::size_t close = i + 1;
    for (; close < n && route[close] != '}'; ++close) {
      if ((route[close] == '*' || route[close] == '/') && close != i + 1) return Status::invalid_param;
    }
    if (close >= n) return Status::invalid_param;
    std::string_view name = route.substr(i + 1, close - i - 1);
    const bool catch_all = name.front() == '*';
    if (catch_all) {
      name.remove_prefix(1);
      if (name.empty()) return Status::invalid_param;
    }
    if (segment_has_wildcard) return Status::invalid_param_segment;
    segment_has_wildcard = true;
    if (catch_all) {
      if (close + 1 < n) return Status::invalid_catch_all;
      flush_literal();
      items.push_back({RouteItem::Kind::catch_all, {}});
      names.emplace_back(name);
      return Status::registered;
    }
    if (++params > Router::kMaxParams) return Status::invalid_param;
    flush_literal();
    items.push_back({RouteItem::Kind::param, {}});
    names.emplace_back(name);
    in_suffix = true;
    i = close + 1;
  }
  end_suffix();
  flush_literal();
  return Status::registered;
}

// A stack that holds its first N frames inline.
template <typename T, std::size_t N>
class InlineStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  T& back() noexcept { return at(size_ - 1); }
  void pop_back() noexcept { --size_; }
  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else if (size_ - N < heap_.size()) {
      heap_[size_ - N] = value;
    } else {
      heap_.push_back(value);
    }
    ++size_;
  }

 private:
  T& at(std::size_t i) noexcept { return i < N ? inline_[i] : heap_[i - N]; }
  std::array<T, N> inline_;
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

// Whether `path` holds `text` at offset `pos`. Prefixes are a few bytes long: a plain loop beats a
// library call here.
inline bool starts_with_at(std::string_view path, std::size_t pos, const std::string& text) noexcept {
  if (path.size() - pos < text.size()) return false;
  const char* p = path.data() + pos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (p[i] != text[i]) return false;
  }
  return true;
}

}  // namespace

std::uint32_t Router::literal_child(const Node& node, char first) noexcept {
  const std::string& bytes = node.first_bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == first) return node.children[i];
  }
  return kNone;
}

Router::Router() { nodes_.emplace_back(); }

std::uint32_t Router::new_node(std::string prefix) {
  nodes_.emplace_back();
  nodes_.back().prefix = std::move(prefix);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t Router::insert_literal(std::uint32_t node, std::string_view text) {
  while (!text.empty()) {
    const std::size_t slot = nodes_[node].first_bytes.find(text.front());
    if (slot == std::string::npos) {
      const std::uint32_t child = new_node(std::string(text));
      nodes_[node].first_bytes.push_back(text.front());
      nodes_[node].children.push_back(child);
      return child;
    }
    std::uint32_t child = nodes_[node].children[slot];
    const std::string& prefix = nodes_[child].prefix;
    const std::size_t limit = std::min(prefix.size(), text.size());
    std::size_t common = 0;
    while (common < limit && prefix[common] == text[common]) ++common;
    if (common < prefix.size()) {
      // Split the edge: a new node takes the shared part, the old child keeps the rest.
      const std::uint32_t middle = new_node(prefix.substr(0, common));
      Node& old_child = nodes_[child];
      old_child.prefix.erase(0, common);
      nodes_[middle].first_bytes.push_back(old_child.prefix.front());
      nodes_[middle].children.push_back(child);
      nodes_[node].children[slot] = middle;
      child = middle;
    }
    node = child;
    text.remove_prefix(common);
  }
  return node;
}

std::uint32_t Router::tail_node(std::uint32_t node, std::string_view suffix) {
  if (nodes_[node].param == kNone) {
    params_.emplace_back();
    nodes_[node].param = static_cast<std::uint32_t>(params_.size() - 1);
  }
  const std::uint32_t param = nodes_[node].param;
  for (const Tail& tail : params_[param].tails) {
    if (tail.suffix == suffix) return tail.node;
  }
  const std::uint32_t tail_root = new_node({});
  std::vector<Tail>& tails = params_[param].tails;
  const auto place =
      std::find_if(tails.begin(), tails.end(), [&](const Tail& t) { return t.suffix.size() < suffix.size(); });
  tails.insert(place, Tail{std::string(suffix), tail_root});
  return tail_root;
}

Router::InsertResult Router::insert(std::string_view route, std::string value) {
  std::vector<RouteItem> items;
  std::vector<std::string> names;
  const InsertStatus status = parse_route(route, items, names);
  if (status != InsertStatus::registered) return {status, {}, {}};

  const auto conflict = [&](std::uint32_t other) {
    return InsertResult{InsertStatus::conflict, routes_[other].text, routes_[other].value};
  };
  // A conflict is only found where the whole chain of the route already exists, so refusing one
  // never leaves new nodes behind.
  std::uint32_t node = 0;
  bool catch_all = false;
  for (const RouteItem& item : items) {
    switch (item.kind) {
      case RouteItem::Kind::literal:
        node = insert_literal(node, item.text);
        break;
      case RouteItem::Kind::param:
        node = tail_node(node, item.text);
        break;
      case RouteItem::Kind::catch_all:
        catch_all = true;
        break;
    }
  }
  const std::uint32_t index = static_cast<std::uint32_t>(routes_.size());
  std::uint32_t& slot = catch_all ? nodes_[node].catch_all : nodes_[node].route;
  if (slot != kNone) return conflict(slot);
  slot = index;
  routes_.push_back(Route{std::string(route), std::move(value), std::move(names)});
  return {};
}

const std::string* Router::match(std::string_view path, PathCaptures& captures) const {
  struct Frame {
    std::uint32_t node;
    std::uint32_t stage;   // 0: literal child; 1..tails: a parameter tail; then the catch-all
    std::size_t pos;       // offset just after the node's prefix
    std::size_t captures;  // capture count on entering the node
  };
  const std::size_t base = captures.size();
  const auto finish = [&](std::uint32_t route) {
    const Route& r = routes_[route];
    for (std::size_t k = 0; k < r.names.size(); ++k) captures[base + k].name = r.names[k];
    return &r.value;
  };

  InlineStack<Frame, 32> frames;
  frames.push_back({0, 0, 0, base});
  while (!frames.empty()) {
    Frame& f = frames.back();
    const Node& n = nodes_[f.node];
    captures.truncate(f.captures);
    if (f.stage == 0) {
      f.stage = 1;
      if (f.pos == path.size()) {
        // Every alternative but ending here needs at least one more byte.
        if (n.route != kNone) return finish(n.route);
        frames.pop_back();
        continue;
      }
      const std::uint32_t child = literal_child(n, path[f.pos]);
      if (child != kNone) {
        const std::string& prefix = nodes_[child].prefix;
        if (starts_with_at(path, f.pos, prefix)) {
          const Frame next{child, 0, f.pos + prefix.size(), f.captures};
          // A node without wildcards has nothing left to try: its frame is reused.
          if (n.param == kNone && n.catch_all == kNone)
            f = next;
          else
            frames.push_back(next);
        }
      }
      continue;
    }
    const std::size_t tail_count = n.param == kNone ? 0 : params_[n.param].tails.size();
    if (f.stage <= tail_count) {
      const Tail& tail = params_[n.param].tails[f.stage - 1];
      ++f.stage;
      std::size_t segment_end = path.find('/', f.pos);
      if (segment_end == std::string_view::npos) segment_end = path.size();
      const std::string_view segment = path.substr(f.pos, segment_end - f.pos);
      if (segment.size() > tail.suffix.size() && segment.ends_with(tail.suffix)) {
        captures.push_back({{}, segment.substr(0, segment.size() - tail.suffix.size())});
        const Frame next{tail.node, 0, segment_end, captures.size()};
        frames.push_back(next);
      }
      continue;
    }
    if (f.stage == tail_count + 1 && n.catch_all != kNone) {
      // f.pos < path.size() here, so the rest is not empty.
      captures.push_back({{}, path.substr(f.pos)});
      return finish(n.catch_all);
    }
    frames.pop_back();
  }
  captures.truncate(base);
  return nullptr;
}

}  // namespace lumivore::openapi
