/*
 * Tests the ordering of bookings, the two date conversions, the printed list and the parameter
 * file. The records come from booking(), which fixes the fields a test does not care about. The
 * first tests compare results in memory; those on ParameterFileTest write real files in a fresh
 * directory and compare them byte by byte, line ends included. The last one fills a small file
 * system, which takes root rights, and is skipped without them.
 */
#include "batch/booking_order.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/insert_pass.h"
#include "batch/parameter_file.h"
#include "support/temp_directory.h"

namespace dralun {

namespace {

// The record starts zeroed and the texts are copied without a length check, so arguments must fit
// their fields.
BookingRecord booking(const char* personnelNumber, const char* bookingDate,
                      const char* schema = "KUNDE_NORD") {
  BookingRecord record{};
  std::strcpy(record.personnelNumber, personnelNumber);
  std::strcpy(record.bookingDate, bookingDate);
  record.setSchema(schema);
  std::strcpy(record.bookingTime, "123456");
  return record;
}

// compareBookings promises a sign, not a size, so results are reduced to -1, 0 or 1 before they
// are compared.
int sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(CompareBookingsTest, OrdersByPersonnelNumberTextThenDateText) {
  struct Case {
    BookingRecord first, second;
    int expected;
  };
  // The dates are compared as DDMMYY text: "020124" comes before "151223" although it is the later
  // day. The byte 0xE4 must count as 228, above 'Z' (90); as a signed char it would be negative
  // and sort first.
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
    // Swapping the two must turn the sign round, or sorting with this comparison would not be
    // reliable.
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
  // "10" comes before "9" as text, and within "10" the day decides before the year.
  const char* expected[][2] = {{"", "010101"}, {"10", "020124"}, {"10", "151223"}, {"9", "150324"}};
  ASSERT_EQ(bookings.size(), 4u);
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    EXPECT_STREQ(bookings[i].personnelNumber, expected[i][0]);
    EXPECT_STREQ(bookings[i].bookingDate, expected[i][1]);
  }
}

TEST(FormatBookingDateTest, WritesDayMonthAndCenturyTwenty) {
  // The text is cut by position, and missing digits leave gaps while the dots and the "20" stay.
  // "15032" gives day 15, month 03 and the single year digit 2, hence "15.03.202".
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
  // An empty list still prints its heading, so the heading appears twice in the expected text.
  printSortedList({});
  printSortedList({booking("", "150324"), booking("4711", "311299")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Sortierte Liste:\n"
            "Sortierte Liste:\n,15.03.2024\n4711,31.12.2099\n");
}

TEST(ReportDateNumberTest, UsesBookingDateOnlyWhenItIsARealDate) {
  // Its first eight digits, 20240617, are the expected number wherever the booking date is
  // unusable.
  const char* runStart = "20240617081500";
  struct Case {
    const char* bookingDate;
    std::int32_t expected;
  };
  // Days that do not exist fall back as well: 290223 is no leap day and April has no 31st, while
  // 290224 and 300424 are real dates.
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

// Binary mode, here and in writeBytes, keeps CR LF as it stands, which the comparisons depend on.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class ParameterFileTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = makeTempDirectory(testing::TempDir() + "dralun_parameter_file_");
    ASSERT_FALSE(directory_.empty());
  }
  void TearDown() override {
    // A mounted file system has to go before its directory can be removed.
    if (mounted_) umount(directory_.c_str());
    removeDirectory(directory_);
  }

  std::string path() const { return directory_ + "/plq.parm"; }

  RunReport report_;

  std::string directory_;
  bool mounted_ = false;
};

TEST(ParameterLinesTest, OneLinePerPersonAndDayInSortOrder) {
  std::vector<BookingRecord> bookings = {
      booking("", "150324"),               // failed person lookup: no line
      booking("4711", ""),                 // no date: no line
      booking("4711", "150324"),           // follows one without a line: written
      booking("4711", "150324", "OTHER"),  // same person and day: skipped
      booking("4711", "160324"),           // another day: written
      booking("4712", "160324", ""),       // failed client lookup: blank schema
      booking("4712", "160324", "KUNDE_SUED"),
  };
  // The schema is padded to 20 characters and the personnel number to 8. Of two records for the
  // same person and day the first one counts, even when its schema is blank, so KUNDE_SUED does
  // not appear.
  EXPECT_EQ(parameterLines(bookings, "\n"),
            "KUNDE_NORD          ,4711    ,15.03.2024\n"
            "KUNDE_NORD          ,4711    ,16.03.2024\n"
            "                    ,4712    ,16.03.2024\n");
  EXPECT_EQ(parameterLines({booking("4711", "311299")}, "\r\n"),
            "KUNDE_NORD          ,4711    ,31.12.2099\r\n");
}

// Files an installation wrote in text mode on its original platform end
// their lines in CR LF, and the new lines follow them.
TEST_F(ParameterFileTest, AppendsWithTheLineEndOfTheLastLine) {
  // nullopt stands for no file at all, as distinct from an existing empty one.
  const std::optional<std::string> earlierContents[] = {
      std::nullopt, "", "\n", "earlier line\n", "earlier line\r\n", "earlier line\r", "earlier"};
  for (const std::optional<std::string>& earlier : earlierContents) {
    SCOPED_TRACE(earlier ? "file holds \"" + *earlier + "\"" : "no file");
    // Removes what the round before has written, or the case without a file would not be tested.
    std::remove(path().c_str());
    if (earlier) writeBytes(path(), *earlier);
    ParameterFile file(report_);
    ASSERT_EQ(file.append({booking("4711", "150324"), booking("4712", "150324")}, path().c_str()),
              ParameterFileResult::Written);
    // Just a complete CR LF at the very end selects CR LF; a lone "\r" or an unfinished line gives
    // "\n".
    const bool crLf =
        earlier && earlier->size() >= 2 && earlier->compare(earlier->size() - 2, 2, "\r\n") == 0;
    const std::string end = crLf ? "\r\n" : "\n";
    // The new text follows the old directly, so after "earlier" the first new line continues that
    // unfinished line.
    EXPECT_EQ(readBytes(path()), earlier.value_or("") + "KUNDE_NORD          ,4711    ,15.03.2024" +
                                     end + "KUNDE_NORD          ,4712    ,15.03.2024" + end);
  }
}

TEST_F(ParameterFileTest, TakeBackRestoresTheFileAsItWas) {
  const std::string earlier = "earlier line\r\nsecond\r\n";
  writeBytes(path(), earlier);
  ParameterFile file(report_);
  ASSERT_EQ(file.append({booking("4711", "150324")}, path().c_str()), ParameterFileResult::Written);
  // Shows that the append changed the file; otherwise the comparison after takeBack would prove
  // nothing.
  ASSERT_NE(readBytes(path()), earlier);
  file.takeBack();
  EXPECT_EQ(readBytes(path()), earlier);

  // Nothing appended to an empty source: the file is only created.
  std::remove(path().c_str());
  ParameterFile created(report_);
  ASSERT_EQ(created.append({}, path().c_str()), ParameterFileResult::Written);
  EXPECT_TRUE(std::filesystem::exists(path()));
  EXPECT_EQ(readBytes(path()), "");
}

TEST_F(ParameterFileTest, ReportsFilesThatCannotBeOpenedOrWritten) {
  ParameterFile missingDirectory(report_);
  EXPECT_EQ(missingDirectory.append({booking("4711", "150324")},
                                    (directory_ + "/no/such/dir/parm.txt").c_str()),
            ParameterFileResult::OpenFailed);
  ParameterFile isDirectory(report_);
  EXPECT_EQ(isDirectory.append({booking("4711", "150324")}, directory_.c_str()),
            ParameterFileResult::OpenFailed);
  // /dev/full opens, then refuses every write as a full disk does.
  ParameterFile full(report_);
  EXPECT_EQ(full.append({booking("4711", "150324")}, "/dev/full"),
            ParameterFileResult::WriteFailed);
  // With no lines there is nothing for the full device to refuse, so the result is still Written.
  ParameterFile fullButNothingToWrite(report_);
  EXPECT_EQ(fullButNothingToWrite.append({}, "/dev/full"), ParameterFileResult::Written);
}

// A file system that fills up half-way through the append: the lines that
// fitted, the torn last one among them, are cut away again.
TEST_F(ParameterFileTest, FileSystemFillingUpDuringTheAppendLeavesTheFileAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  if (mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Set at once, so that TearDown unmounts even when a later assertion ends the test early.
  mounted_ = true;
  const std::string earlier = "WERK_NORD           ,1000    ,21.05.2024\r\n";
  writeBytes(path(), earlier);
  // Fill every free block; the parameter file keeps the rest of its block.
  {
    const int filler = open((directory_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    // Stops at the first write that fails, when no free block is left.
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  std::vector<BookingRecord> bookings;
  for (int day = 1; day <= 28; ++day) {
    for (int person = 1001; person <= 1010; ++person) {
      // Six digits and the terminator.
      char date[7];
      std::snprintf(date, sizeof date, "%02d0524", day);
      bookings.push_back(booking(std::to_string(person).c_str(), date, "WERK_NORD"));
    }
  }
  // The loops produce the records day by day, whereas the file is written by person and then by
  // day.
  std::sort(bookings.begin(), bookings.end(), [](const BookingRecord& a, const BookingRecord& b) {
    return compareBookings(a, b) < 0;
  });
  // The 280 lines of 42 bytes make 11760 bytes, more than one 4096-byte block can take, so the
  // append is bound to run out of space part of the way through.
  ASSERT_GT(parameterLines(bookings, "\r\n").size(), 4096u);

  ParameterFile file(report_);
  EXPECT_EQ(file.append(bookings, path().c_str()), ParameterFileResult::WriteFailed);
  // takeBack is not called here: append itself has to restore the file when it fails.
  EXPECT_EQ(readBytes(path()), earlier);
}

}  // namespace

}  // namespace dralun
