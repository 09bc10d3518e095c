#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/person_lookup.h"

namespace dralun {

namespace {

const std::optional<std::string> kNull;

SqlRowValues assignment(std::optional<std::string> personnelNumber,
                        std::optional<std::string> licence, std::optional<std::string> client,
                        std::optional<std::string> from, std::optional<std::string> until) {
  return {std::move(personnelNumber), std::move(licence), std::move(client), std::move(from),
          std::move(until)};
}

// Unpacked, the rows for a date are those the statement's condition finds,
// NULLs and empty texts kept apart.
TEST(PackedAssignments, GivesTheRowsOfADateAsTheStatementFindsThem) {
  const std::vector<SqlRowValues> rows = {
      assignment("00000001", "L1", "01", "2024-01-01 00:00:00", "2024-01-31 00:00:00"),
      assignment("00000002", kNull, "", "2024-02-01 00:00:00", kNull),
      assignment(kNull, "L3", kNull, "2024-01-15 00:00:00", "2024-02-15 00:00:00"),
  };
  PackedAssignments packed;
  ASSERT_TRUE(packed.pack(rows));
  struct Case {
    const char* date;
    std::vector<SqlRowValues> found;
  };
  const Case cases[] = {
      {"2023-12-31 00:00:00", {}},
      {"2024-01-01 00:00:00", {{"00000001", "L1", "01"}}},
      {"2024-01-20 00:00:00", {{"00000001", "L1", "01"}, {kNull, "L3", kNull}}},
      {"2024-02-15 00:00:00", {{"00000002", kNull, ""}, {kNull, "L3", kNull}}},
      {"2030-01-01 00:00:00", {{"00000002", kNull, ""}}},
  };
  // One vector for all dates, as the lookups fill it again for each record.
  std::vector<SqlRowValues> found;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    packed.holding(c.date, found);
    EXPECT_EQ(found, c.found);
  }
}

// What cannot be compared as the database compares, or packed whole, is not
// kept: the statement answers those badges.
TEST(PackedAssignments, RefusesRowsItCannotAnswerFrom) {
  const std::string longest(254, 'x');
  const std::string tooLong(255, 'x');
  PackedAssignments packed;
  std::vector<SqlRowValues> found;
  EXPECT_TRUE(packed.pack({assignment(longest, "L", "01", "2024-01-01 00:00:00", kNull)}));
  packed.holding("2024-06-01 00:00:00", found);
  EXPECT_EQ(found, (std::vector<SqlRowValues>{{longest, "L", "01"}}));
  EXPECT_FALSE(packed.pack({assignment(tooLong, "L", "01", "2024-01-01 00:00:00", kNull)}));
  EXPECT_FALSE(packed.pack({assignment("1", "L", "01", "2024-01-01", kNull)}));
  EXPECT_FALSE(packed.pack({{"1", "L", "01", "2024-01-01 00:00:00"}}));
  packed.holding("2024-06-01 00:00:00", found);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(packed.pack({}));
  packed.holding("2024-06-01 00:00:00", found);
  EXPECT_TRUE(found.empty());
}

}  // namespace

}  // namespace dralun
