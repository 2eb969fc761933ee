/*
 * Pins down the accounting that decides which images to release when their pixels take too much
 * memory. Byte counts are held under string keys in the order of last showing, and to_release
 * answers with the oldest keys that have to go. Asking changes nothing: the bytes stay counted
 * until drop or clear takes them off.
 */
#include "store/pixel_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace store {
namespace {

using Keys = std::vector<std::string>;

TEST(PixelBudget, DefaultIsAQuarterOfTheMemoryButAtLeastOneGibibyte) {
  constexpr std::uint64_t gib = 1ull << 30;
  struct Case {
    std::uint64_t memory, limit;
  };
  // Four gibibytes is where the quarter meets the floor; the last case gives 16 GiB + 1, so the
  // quarter is exact to the byte.
  for (const Case& c : {Case{0, gib}, Case{2 * gib, gib}, Case{4 * gib, gib},
                        Case{16 * gib, 4 * gib}, Case{64 * gib + 4, 16 * gib + 1}}) {
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(PixelBudget::default_limit(c.memory), c.limit);
  }
}

TEST(PixelBudget, LeastRecentlyShownGoFirstUntilTheRestFits) {
  PixelBudget budget(300);
  budget.hold("a", 100);
  budget.hold("b", 100);
  budget.hold("c", 100);
  EXPECT_EQ(budget.held(), 300u);
  EXPECT_EQ(budget.to_release(0, {}), Keys{}) << "exactly the limit fits";
  budget.touch("a");  // shown again: now b is the oldest
  budget.hold("d", 100);
  EXPECT_EQ(budget.to_release(0, {"d"}), Keys{"b"});
  // Held 400 plus 50 elsewhere make 450: without b it is 350, still over 300, so c goes too.
  EXPECT_EQ(budget.to_release(50, {"d"}), (Keys{"b", "c"}))
      << "pixels held elsewhere (an export's) count too";
}

TEST(PixelBudget, KeptImagesAreNeverChosenEvenWhenNothingElseMakesRoom) {
  PixelBudget budget(100);
  budget.hold("current", 250);
  budget.hold("other", 50);
  EXPECT_EQ(budget.to_release(0, {"current"}), Keys{"other"});
  EXPECT_EQ(budget.to_release(0, {"current", "other"}), Keys{});
  EXPECT_FALSE(budget.could_fit(1, 0, {"current"}));
}

TEST(PixelBudget, DroppedAndHeldAgainTracksBytesAndOrder) {
  PixelBudget budget(1000);
  budget.hold("a", 400);
  budget.hold("b", 300);
  budget.drop("a");
  budget.drop("missing");
  EXPECT_FALSE(budget.holds("a"));
  EXPECT_TRUE(budget.holds("b"));
  EXPECT_EQ(budget.held(), 300u);
  budget.hold("b", 200);  // decoded again at another size
  budget.hold("a", 700);
  // Holding b again replaced its 300 bytes, so 200 + 700 are held.
  EXPECT_EQ(budget.held(), 900u);
  budget.set_limit(800);
  EXPECT_EQ(budget.to_release(0, {}), Keys{"b"}) << "b was shown before a";
  budget.touch("b");
  EXPECT_EQ(budget.to_release(0, {}), Keys{"a"});
  budget.clear();
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(budget.to_release(900, {}), Keys{});
}

TEST(PixelBudget, CouldFitCountsOnlyWhatCannotBeReleased) {
  PixelBudget budget(1000);
  budget.hold("old", 600);
  budget.hold("current", 300);
  EXPECT_TRUE(budget.could_fit(700, 0, {"current"}));
  // The kept 300 leave room for exactly 700; old's 600 don't count, as they can be released.
  EXPECT_FALSE(budget.could_fit(701, 0, {"current"}));
  EXPECT_FALSE(budget.could_fit(600, 200, {"current"}));
  EXPECT_FALSE(budget.could_fit(200, 0, {"current", "old"}));
}

}  // namespace
}  // namespace store
