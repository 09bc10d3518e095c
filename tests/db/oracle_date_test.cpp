/*
 * Pins down how text is converted to a date through a picture and how a date is written back as
 * text. A table drives the conversion: each row runs against the same fixed clock and expects
 * either a date text or a negative Oracle error number. Further tests repeat conversions with
 * varying pictures and check the output format by itself.
 */
#include "db/oracle_date.h"

#include <gtest/gtest.h>

#include <string>

namespace dralun {

namespace {

struct Case {
  const char* input;
  const char* picture;
  std::int32_t code;
  const char* date;  // on success
};

// `now` for pictures that leave year and month open: 2024-03-15 10:20:30.
std::tm march2024() {
  std::tm now{};
  // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  now.tm_year = 124;
  now.tm_mon = 2;
  // Day and time differ from the defaults 1 and 00:00:00, so a conversion that wrongly took them
  // from the clock would show: "05" with "dd" must give 2024-03-05 00:00:00.
  now.tm_mday = 15;
  now.tm_hour = 10;
  now.tm_min = 20;
  now.tm_sec = 30;
  return now;
}

TEST(OracleToDate, ConvertsAndFailsAsOracleDoes) {
  const Case cases[] = {
      {"010224", "ddmmyy", 0, "2024-02-01 00:00:00"},
      {"290224", "DDMMYY", 0, "2024-02-29 00:00:00"},
      {"20231231", "yyyymmdd", 0, "2023-12-31 00:00:00"},
      {"235959", "hh24miss", 0, "2024-03-01 23:59:59"},
      {"0712", "HH24mi", 0, "2024-03-01 07:12:00"},
      {"0224", "mmyy", 0, "2024-02-01 00:00:00"},
      {"05", "dd", 0, "2024-03-05 00:00:00"},
      {"290223", "ddmmyy", -1847, nullptr},    // no 29 February in 2023
      {"310424", "ddmmyy", -1847, nullptr},    // 30 days in April
      {"001224", "ddmmyy", -1847, nullptr},    // day 0
      {"011324", "ddmmyy", -1843, nullptr},    // month 13
      {"240000", "hh24miss", -1850, nullptr},  // hour 24
      {"236000", "hh24miss", -1851, nullptr},
      {"235960", "hh24miss", -1852, nullptr},
      {"00000101", "yyyymmdd", -1841, nullptr},  // year 0
      {"01022", "ddmmyy", -1840, nullptr},       // too short
      {"0102245", "ddmmyy", -1830, nullptr},     // picture ends first
      {"01a224", "ddmmyy", -1858, nullptr},
      {"01.02.24", "dd.mm.yy", -1821, nullptr},  // the picture fails once reached
      {"0a.02.24", "dd.mm.yy", -1858, nullptr},  // the input fails before that
      {"", "xx", -1821, nullptr},
      {"", "", 0, "2024-03-01 00:00:00"},
  };
  for (const Case& c : cases) {
    // Fresh strings for each row keep an earlier row's message from satisfying the check below.
    std::string date, message;
    const std::int32_t code = oracleToDate(c.input, c.picture, march2024(), date, message);
    EXPECT_EQ(code, c.code) << c.input << " / " << c.picture << ": " << message;
    // Failing rows hold a null date, which must not reach the string comparison.
    if (c.code == 0) {
      EXPECT_EQ(date, c.date) << c.input << " / " << c.picture;
    } else {
      EXPECT_FALSE(message.empty()) << c.input << " / " << c.picture;
    }
  }
}

TEST(OracleToDate, ManyDifferentPicturesGiveTheSameAnswersAsFew) {
  // More pictures than are remembered, asked twice round.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string picture = std::string(static_cast<std::size_t>(i % 3), ' ') + "ddmmyy";
      std::string date, message;
      const std::int32_t code = oracleToDate("010224", picture, march2024(), date, message);
      // A leading blank is no valid picture element: i = 3 gives "ddmmyy" and succeeds, i = 4
      // gives " ddmmyy" and fails.
      if (i % 3 == 0) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(date, "2024-02-01 00:00:00");
      } else {
        EXPECT_EQ(code, -1821) << "'" << picture << "'";
      }
    }
  }
}

TEST(OracleDateText, WritesAnyTimeAsFourDigitYearAndTwoDigitParts) {
  EXPECT_EQ(oracleDateText(march2024()), "2024-03-15 10:20:30");
  std::tm early{};
  early.tm_year = -1890;  // year 10
  // A zeroed std::tm has month 0, which is January, but day 0, so the day needs setting.
  early.tm_mday = 1;
  EXPECT_EQ(oracleDateText(early), "0010-01-01 00:00:00");
}

}  // namespace

}  // namespace dralun
