/*
 * Runs short scripts of puts and finds on a small map and checks which keys survive once it is
 * full, then that a repeated put replaces the value without adding an entry.
 */
#include "batch/recently_used_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dralun {

namespace {

// Each step uses or adds one key of a map with room for three; then the
// keys it keeps.
TEST(RecentlyUsedMap, DropsAnEntryNotUsedSinceTheHandPassedIt) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "+k" keeps k, "?k" uses it
    std::vector<std::string> kept;
  };
  // In the last case b is marked as used; d replaces a, then e passes b, taking its mark, and
  // replaces c. f replaces d, and g finds b unmarked and replaces it, leaving e, f and g.
  const Case cases[] = {
      {"room left", {"+a", "+b", "+c"}, {"a", "b", "c"}},
      {"oldest goes", {"+a", "+b", "+c", "+d"}, {"b", "c", "d"}},
      {"a use keeps it", {"+a", "+b", "+c", "?a", "+d"}, {"a", "c", "d"}},
      {"a miss changes nothing", {"+a", "+b", "+c", "?x", "+d"}, {"b", "c", "d"}},
      {"kept again counts as use", {"+a", "+b", "+c", "+a", "+d", "+e"}, {"a", "d", "e"}},
      {"one at a time", {"+a", "+b", "+c", "+d", "+e", "+f", "?e", "+g"}, {"e", "f", "g"}},
      {"all used: the hand comes round",
       {"+a", "+b", "+c", "?a", "?b", "?c", "+d"},
       {"b", "c", "d"}},
      {"a use is one second chance",
       {"+a", "+b", "+c", "?b", "+d", "+e", "+f", "+g"},
       {"e", "f", "g"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecentlyUsedMap<int> map(3);
    int value = 0;
    for (const std::string& step : c.steps) {
      if (step[0] == '+') {
        // Values count up, so a put that returned an older value would show.
        EXPECT_EQ(map.put(step.substr(1), ++value), value);
      } else {
        map.find(step.substr(1));
      }
    }
    // Equal size and every expected key present together rule out extra keys.
    EXPECT_EQ(map.size(), c.kept.size());
    for (const std::string& key : c.kept) EXPECT_TRUE(map.contains(key)) << key;
  }
}

TEST(RecentlyUsedMap, FindsTheLastValueKept) {
  RecentlyUsedMap<std::string> map(2);
  EXPECT_EQ(map.find("a"), nullptr);
  map.put("a", "first");
  map.put("a", "second");
  ASSERT_NE(map.find("a"), nullptr);
  EXPECT_EQ(*map.find("a"), "second");
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace

}  // namespace dralun
