#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_passes.h"

namespace {

BookingRecord booking(const char* personnelNumber, const char* bookingDate,
                      const char* schema = "KUNDE_NORD") {
  BookingRecord record{};
  std::strcpy(record.personnelNumber, personnelNumber);
  std::strcpy(record.bookingDate, bookingDate);
  std::strcpy(record.schema, schema);
  std::strcpy(record.bookingTime, "123456");
  return record;
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(CompareBookingsTest, OrdersByPersonnelNumberTextThenDateText) {
  struct Case {
    BookingRecord first, second;
    int expected;
  };
  const Case cases[] = {
      {booking("10", "150324"), booking("9", "150324"), -1},       // text, not number
      {booking("", "150324"), booking("0", "010101"), -1},         // empty first
      {booking("4711", "020124"), booking("4711", "151223"), -1},  // day first
      {booking("4711", "150324"), booking("4711", "150324"), 0},
      {booking("4711", "150324"), booking("4711", ""), 1},
      // Unsigned bytes: Latin-1 letters sort after ASCII.
      {booking("\xE4", "150324"), booking("Z", "150324"), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compareBookings(c.first, c.second)), c.expected)
        << c.first.personnelNumber << "/" << c.first.bookingDate << " vs "
        << c.second.personnelNumber << "/" << c.second.bookingDate;
    EXPECT_EQ(sign(compareBookings(c.second, c.first)), -c.expected);
  }
}

TEST(CompareBookingsTest, TimeTakesNoPart) {
  BookingRecord early = booking("4711", "150324");
  BookingRecord late = booking("4711", "150324");
  std::strcpy(late.bookingTime, "235959");
  EXPECT_EQ(compareBookings(early, late), 0);
}

TEST(SortBookingsTest, SortsWholeArrayWithCompareBookings) {
  std::vector<BookingRecord> bookings = {booking("9", "150324"), booking("10", "020124"),
                                         booking("", "010101"), booking("10", "151223")};
  sortBookings(bookings);
  const char* expected[][2] = {{"", "010101"}, {"10", "020124"}, {"10", "151223"}, {"9", "150324"}};
  ASSERT_EQ(bookings.size(), 4u);
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    EXPECT_STREQ(bookings[i].personnelNumber, expected[i][0]);
    EXPECT_STREQ(bookings[i].bookingDate, expected[i][1]);
  }
}

TEST(FormatBookingDateTest, WritesDayMonthAndCenturyTwenty) {
  const char* cases[][2] = {{"150324", "15.03.2024"},
                            {"311299", "31.12.2099"},
                            {"1503", "15.03.20"},
                            {"15", "15..20"},
                            {"", "..20"},
                            {"15032", "15.03.202"}};
  for (const auto& c : cases) EXPECT_STREQ(formatBookingDate(c[0]), c[1]) << c[0];
}

TEST(PrintSortedListTest, PrintsHeadingAndOneLinePerRecord) {
  testing::internal::CaptureStdout();
  printSortedList({});
  printSortedList({booking("", "150324"), booking("4711", "311299")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Sortierte Liste:\n"
            "Sortierte Liste:\n,15.03.2024\n4711,31.12.2099\n");
}

TEST(ReportDateNumberTest, UsesBookingDateOnlyWhenItIsARealDate) {
  const char* runStart = "20240617081500";
  struct Case {
    const char* bookingDate;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"150324", 20240315}, {"311299", 20991231}, {"290224", 20240229},  // leap year
      {"290223", 20240617}, {"310299", 20240617}, {"000124", 20240617}, {"011324", 20240617},
      {"1503", 20240617},   {"", 20240617},       {"15 324", 20240617}, {"31042A", 20240617},
      {"310424", 20240617}, {"300424", 20240430},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reportDateNumber(c.bookingDate, runStart), c.expected) << c.bookingDate;
  }
}

std::string parameterLines(const std::vector<BookingRecord>& bookings) {
  std::FILE* file = std::tmpfile();
  writeParameterLines(file, bookings);
  std::rewind(file);
  std::string text;
  char buffer[256];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

TEST(ParameterFileTest, WritesOneLinePerPersonAndDayInSortOrder) {
  std::vector<BookingRecord> bookings = {
      booking("", "150324"),               // failed person lookup: no line
      booking("4711", ""),                 // no date: no line
      booking("4711", "150324"),           // follows one without a line: written
      booking("4711", "150324", "OTHER"),  // same person and day: skipped
      booking("4711", "160324"),           // another day: written
      booking("4712", "160324", ""),       // failed client lookup: blank schema
      booking("4712", "160324", "KUNDE_SUED"),
  };
  EXPECT_EQ(parameterLines(bookings),
            "KUNDE_NORD          ,4711    ,15.03.2024\n"
            "KUNDE_NORD          ,4711    ,16.03.2024\n"
            "                    ,4712    ,16.03.2024\n");
}

TEST(ParameterFileTest, AppendsToExistingFileAndReportsUnopenableFile) {
  const std::string path = testing::TempDir() + "dralun_parameter_file_test.txt";
  {
    std::ofstream earlier(path, std::ios::binary | std::ios::trunc);
    earlier << "earlier line\n";
  }
  ASSERT_EQ(appendParameterFile({booking("4711", "150324")}, path.c_str()),
            ParameterFileResult::Written);
  ASSERT_EQ(appendParameterFile({}, path.c_str()), ParameterFileResult::Written);
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "earlier line\nKUNDE_NORD          ,4711    ,15.03.2024\n");
  std::remove(path.c_str());

  EXPECT_EQ(appendParameterFile({booking("4711", "150324")},
                                (testing::TempDir() + "no/such/dir/parm.txt").c_str()),
            ParameterFileResult::OpenFailed);
  // /dev/full opens, then refuses every write as a full disk does.
  EXPECT_EQ(appendParameterFile({booking("4711", "150324")}, "/dev/full"),
            ParameterFileResult::WriteFailed);
  EXPECT_EQ(appendParameterFile({}, "/dev/full"), ParameterFileResult::Written);
}

}  // namespace
