/*
 * Checks MethodMap over a fake operation type. insert returns a reference to a newly constructed
 * value stored in that method's slot. Iteration follows the order in which each method was first
 * inserted. Inserting a method again replaces its value but keeps its place, so nine methods never
 * make more than nine entries. A value that is not a method code throws InternalStop and leaves
 * the map unchanged.
 */
#include "http/method_map.h"

#include "core/internal_stop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumivore::http {
namespace {

// Stands in for the API model's Operation: a default that is not all zero bytes shows whether a slot
// really holds a freshly constructed value.
struct FakeOperation {
  std::string description = "fresh";
  // Every test tags a slot through this id, and 0 shows the slot was just constructed.
  int id = 0;
};

using Map = MethodMap<FakeOperation>;

// Collects each entry's method and id in iteration order, so one comparison checks both order and
// contents.
std::vector<std::pair<Method, int>> walk(const Map& map) {
  std::vector<std::pair<Method, int>> out;
  for (auto entry : map) out.emplace_back(entry.method, entry.operation.id);
  return out;
}

TEST(MethodMap, KeepsInsertionOrder) {
  Map map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.size(), 0u);
  EXPECT_TRUE(walk(map).empty());

  // insert hands back a reference into the map, so assigning through it changes the stored
  // operation.
  map.insert(Method::POST).id = 1;
  map.insert(Method::GET).id = 2;
  map.insert(Method::DELETE).id = 3;

  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(walk(map), (std::vector<std::pair<Method, int>>{{Method::POST, 1}, {Method::GET, 2}, {Method::DELETE, 3}}));
  ASSERT_NE(map.get(Method::GET), nullptr);
  EXPECT_EQ(map.get(Method::GET)->id, 2);
  EXPECT_EQ(map.get(Method::PUT), nullptr);
  EXPECT_FALSE(map.contains(Method::TRACE));
}

TEST(MethodMap, HoldsAllNineMethods) {
  const Method order[] = {Method::TRACE, Method::QUERY, Method::GET,  Method::PATCH, Method::OPTIONS,
                          Method::PUT,   Method::HEAD,  Method::POST, Method::DELETE};
  Map map;
  int id = 0;
  for (Method m : order) {
    FakeOperation& op = map.insert(m);
    EXPECT_EQ(op.description, "fresh");
    EXPECT_EQ(op.id, 0);
    op.id = ++id;
  }
  EXPECT_EQ(map.size(), 9u);
  auto pairs = walk(map);
  ASSERT_EQ(pairs.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(pairs[i].first, order[i]);
    EXPECT_EQ(pairs[i].second, i + 1);
    EXPECT_EQ(map.get(order[i])->id, i + 1);
  }
}

TEST(MethodMap, ALaterDefinitionReplacesTheEarlierInItsLane) {
  Map map;
  map.insert(Method::GET).id = 1;
  map.insert(Method::POST).id = 2;
  // Inserting GET again gives a fresh value, and GET keeps its first position ahead of POST.
  FakeOperation& again = map.insert(Method::GET);
  EXPECT_EQ(again.id, 0) << "the slot must hold a new operation, not the earlier one";
  EXPECT_EQ(again.description, "fresh");
  again.id = 3;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(walk(map), (std::vector<std::pair<Method, int>>{{Method::GET, 3}, {Method::POST, 2}}));

  // Repeating every method stays within nine lanes and keeps the first order.
  const Method rest[] = {Method::PUT,  Method::QUERY, Method::DELETE, Method::OPTIONS,
                         Method::HEAD, Method::PATCH, Method::TRACE};
  // The first loop adds the seven remaining methods; the second inserts each one again and tags
  // the replacement with 9.
  for (Method m : rest) map.insert(m);
  for (Method m : rest) map.insert(m).id = 9;
  // POST is replaced in place, so it stays second instead of moving to the end.
  map.insert(Method::POST).id = 7;
  EXPECT_EQ(map.size(), 9u);
  auto pairs = walk(map);
  ASSERT_EQ(pairs.size(), 9u);
  EXPECT_EQ(pairs[0], (std::pair<Method, int>{Method::GET, 3}));
  EXPECT_EQ(pairs[1], (std::pair<Method, int>{Method::POST, 7}));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(pairs[2 + i], (std::pair<Method, int>{rest[i], 9}));
}

TEST(MethodMap, MutableIterationReachesTheStoredOperations) {
  Map map;
  map.insert(Method::HEAD);
  map.insert(Method::PATCH);
  for (auto entry : map) entry.operation.id = static_cast<int>(entry.method);
  // The casts of HEAD and PATCH are 32 and 64, so each id now records its own method's code.
  EXPECT_EQ(map.get(Method::HEAD)->id, 32);
  EXPECT_EQ(map.get(Method::PATCH)->id, 64);

  // A copy must iterate the same pairs in the same order as the original.
  const Map copy = map;
  EXPECT_EQ(walk(copy), walk(map));
}

TEST(MethodMap, InsertingANonCodeIsABrokenInvariant) {
  Map map;
  // Neither 0 nor 7 is a method code, so insert throws InternalStop, and both failed calls leave
  // the map empty.
  EXPECT_THROW(map.insert(static_cast<Method>(0)), InternalStop);
  EXPECT_THROW(map.insert(static_cast<Method>(7)), InternalStop);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace lumivore::http
