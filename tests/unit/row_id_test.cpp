/*
 * Checks that a row's id, a prefix followed by its index, is turned back into the index only when
 * it fits that form exactly.
 */
#include "ui/row_id.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(RowId, IndexComesBackOnlyFromAnIdOfItsPrefix) {
  EXPECT_EQ(row_id("line", 3), "line3");
  EXPECT_EQ(row_index("image", row_id("image", 120)), 120u);
  const struct {
    const char* id;
    std::optional<std::size_t> index;
  } cases[] = {
      {"line0", 0},
      {"line42", 42},
      {"line", std::nullopt},
      {"image4", std::nullopt},
      {"line4x", std::nullopt},
      {"line-1", std::nullopt},
      {"line+1", std::nullopt},
      {"", std::nullopt},
      {"line99999999999999999999999", std::nullopt},
      {"lin", std::nullopt},
  };
  // The long run of nines does not fit 64 bits and must give no index, not a wrapped one.
  for (const auto& c : cases) EXPECT_EQ(row_index("line", c.id), c.index) << c.id;
}

}  // namespace
}  // namespace app
