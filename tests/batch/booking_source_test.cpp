/*
 * Feeds hand-built bytes through BookingSource and readBookingRecord and compares the records,
 * their raw file bytes and the length of a dropped remainder with expected values.
 * readWithFileBytes is the path the reader tests share: it writes the bytes to a temporary file,
 * reads until no record comes and keeps the slice of the input behind each record, which the
 * parameterised test then reads once more. The trimming, zero-stripping and echo functions are
 * also called directly, on small texts with known results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/booking_record.h"

namespace dralun {

namespace {

struct ReadFields {
  std::string date, time, badge, workplace;
  // Lets EXPECT_EQ compare whole vectors of records, in order and in length.
  bool operator==(const ReadFields& other) const {
    return date == other.date && time == other.time && badge == other.badge &&
           workplace == other.workplace;
  }
};

// gtest prints a failed comparison with this; the angle brackets and bars make leading and
// trailing blanks visible.
std::ostream& operator<<(std::ostream& out, const ReadFields& f) {
  return out << "<" << f.date << "|" << f.time << "|" << f.badge << "|" << f.workplace << ">";
}

struct ReadResult {
  std::vector<ReadFields> records;
  // Each record's own bytes in the file, with the line end it was given.
  std::vector<std::string> fileBytes;
  int incompleteLength = 0;
};

ReadResult readWithFileBytes(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Besides going back to the first byte, this is the repositioning C demands between writing and
  // reading one stream.
  std::rewind(file);
  BookingSource source(file);
  ReadResult result;
  BookingRecord record;
  std::uint64_t offset = 0;
  while (readBookingRecord(source, record)) {
    // The strings are built from character arrays, so each ends at its first NUL: a date field
    // starting with a NUL byte arrives here as an empty text.
    result.records.push_back(
        {record.bookingDate, record.bookingTime, record.badgeNumber, record.workplace});
    // Slices the input between two file offsets, so the bytes are those before line ends are
    // shortened: a CRLF line gives 33 bytes although it is read as 32. A last line of 31 bytes
    // gets the supplied line end appended, without which it could not be read alone; a null
    // pointer means none was supplied.
    result.fileBytes.push_back(bytes.substr(offset, source.fileOffset() - offset) +
                               (source.suppliedLineEnd() ? source.suppliedLineEnd() : ""));
    offset = source.fileOffset();
    // The same record object is filled again in each round, so what the lookups fill in later must
    // be empty after every read.
    EXPECT_STREQ(record.schema(), "");
    EXPECT_STREQ(record.personnelNumber, "");
    EXPECT_STREQ(record.costCentre(), "");
  }
  result.incompleteLength = source.incompleteLength();
  std::fclose(file);
  return result;
}

std::vector<ReadFields> readAll(const std::string& bytes) {
  return readWithFileBytes(bytes).records;
}

// One record of 32 bytes: date, time, badge (13) and workplace (7) as given.
std::string record(const std::string& badge, const std::string& workplace,
                   const std::string& date = "150324", const std::string& time = "123456") {
  // Nothing is padded or cut here, so the caller decides the length: six digits and CRLF as
  // workplace make 33 bytes in the file, six digits alone make 31.
  return date + time + badge + workplace;
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<ReadFields> expected;
  // Cases that leave this out expect that nothing was left over after the last record.
  int incompleteLength = 0;  // of the record dropped at the end
};

class BookingReaderTest : public testing::TestWithParam<ReaderCase> {};

// Each record's own bytes, written alone or in any selection, read as the
// same records again: what the rejects file relies on.
TEST_P(BookingReaderTest, ReadsRecordsWithTextModeRulesAndCleanup) {
  const ReadResult read = readWithFileBytes(GetParam().bytes);
  EXPECT_EQ(read.records, GetParam().expected);
  EXPECT_EQ(read.incompleteLength, GetParam().incompleteLength);
  // A record must not depend on its neighbours: its bytes alone, in a file of their own, have to
  // give the same four fields.
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    EXPECT_EQ(readAll(read.fileBytes[i]), std::vector<ReadFields>{read.records[i]}) << i;
  }
  std::string everyOther;
  std::vector<ReadFields> expected;
  for (std::size_t i = 0; i < read.records.size(); i += 2) {
    everyOther += read.fileBytes[i];
    expected.push_back(read.records[i]);
  }
  EXPECT_EQ(readAll(everyOther), expected);
}

// Date, time and badge take 25 bytes, the workplace seven. CRLF counts as one byte, so "000012"
// and its line end fill the seven, and cleanup leaves "12". A last line of 31 bytes is completed
// only if the records before it ended in one and the same kind of line end and it has none inside;
// otherwise it is dropped with length 31. Ctrl-Z ends the input wherever it stands: after "150324"
// it leaves an incomplete length of 6.
const ReaderCase kReaderCases[] = {
    {"EmptyFile", "", {}},
    {"ShortFileHasNoRecord", std::string(31, '1'), {}, 31},
    {"ByteAfterRecordIgnored",
     record("4711         ", "0000012") + "9",
     {{"150324", "123456", "4711", "12"}},
     1},
    // The last line of a file of lines, its line end missing, is read whole.
    {"CrLfLastLineWithoutItsEnd",
     record("4711         ", "000012\r\n") + record("4712         ", "000013"),
     {{"150324", "123456", "4711", "12"}, {"150324", "123456", "4712", "13"}}},
    {"LfLastLineWithoutItsEnd",
     record("4711         ", "000012\n") + record("4712         ", "000013"),
     {{"150324", "123456", "4711", "12"}, {"150324", "123456", "4712", "13"}}},
    {"CrLfLastLineThenCtrlZ",
     record("4711         ", "000012\r\n") + record("4712         ", "000013") + "\x1A",
     {{"150324", "123456", "4711", "12"}, {"150324", "123456", "4712", "13"}}},
    {"ShortLastLineIsDropped",
     record("4711         ", "000012\r\n") + "15032412",
     {{"150324", "123456", "4711", "12"}},
     8},
    {"LastLineWithLineEndInsideIsDropped",
     record("4711         ", "000012\r\n") + record("47\n2         ", "000013"),
     {{"150324", "123456", "4711", "12"}},
     31},
    {"MixedLineEndsDropTheLastLine",
     record("4711         ", "000012\n") + record("4712         ", "000013\r\n") +
         record("4713         ", "000014"),
     {{"150324", "123456", "4711", "12"}, {"150324", "123456", "4712", "13"}},
     31},
    {"RecordsWithoutLineEndsDropTheShortLast",
     record("4711         ", "0000012") + record("4712         ", "000013"),
     {{"150324", "123456", "4711", "12"}},
     31},
    {"LineEndInsideARecordDropsTheShortLast",
     record("4\n11         ", "000012\n") + record("4712         ", "000013"),
     {{"150324", "123456", "4\n11", "12"}},
     31},
    {"TwoRecordsInOrder",
     record("A1           ", "0000001") + record("B2           ", "0000002", "010124", "000000"),
     {{"150324", "123456", "A1", "1"}, {"010124", "000000", "B2", "2"}}},
    {"CrLfLinesReadAsOneRecordEach",
     record("4711         ", "000012\r\n") + record("4712         ", "000013\r\n"),
     {{"150324", "123456", "4711", "12"}, {"150324", "123456", "4712", "13"}}},
    {"LoneCarriageReturnIsKept",
     record("47\r1         ", "0000012"),
     {{"150324", "123456", "47\r1", "12"}}},
    {"CtrlZEndsInput",
     record("4711         ", "0000012") + "\x1A" + record("4712         ", "0000013"),
     {{"150324", "123456", "4711", "12"}}},
    {"CtrlZInsideRecordDropsIt",
     record("4711         ", "0000012") + std::string("150324\x1A") +
         record("4712         ", "0000013"),
     {{"150324", "123456", "4711", "12"}},
     6},
    {"ZerosOnlyWorkplaceBecomesEmpty",
     record("4711         ", "0000000"),
     {{"150324", "123456", "4711", ""}}},
    {"WorkplaceLosesBlanksThenZeros",
     record("4711         ", "00120  "),
     {{"150324", "123456", "4711", "120"}}},
    {"BadgeKeepsLeadingZeros",
     record("000471       ", "0000012"),
     {{"150324", "123456", "000471", "12"}}},
    {"BadgeEndsAtBlankAfterLastAlnum",
     record("12-A .       ", "0000012"),
     {{"150324", "123456", "12-A", "12"}}},
    {"BadgeOfBlanksBecomesEmpty",
     record("             ", "0000012"),
     {{"150324", "123456", "", "12"}}},
    {"NulEndsFieldText",
     record("47           ", "0000012",
            std::string("\0"
                        "50324",
                        6)),
     {{"", "123456", "47", "12"}}},
    {"WorkplaceWithLeadingBlankKeepsZeros",
     record("4711         ", " 001200"),
     {{"150324", "123456", "4711", " 001200"}}},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, BookingReaderTest, testing::ValuesIn(kReaderCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct CleanupCase {
  const char* input;
  const char* trimmed;
};

class TrimAfterLastAlnumTest : public testing::TestWithParam<CleanupCase> {};

TEST_P(TrimAfterLastAlnumTest, EndsTextAtFirstWhitespaceAfterLastAlnum) {
  // The function shortens the text in place, so the literal is copied to a writable buffer; inputs
  // may have up to 31 characters.
  char text[32];
  std::strcpy(text, GetParam().input);
  trimAfterLastAlnum(text);
  EXPECT_STREQ(text, GetParam().trimmed);
}

// In "AB12-  " the last letter or digit is the 2, and the first whitespace after it follows the
// hyphen, so the hyphen stays; in "AB12 -" the blank comes first and the hyphen goes. Without any
// letter or digit the search starts at the beginning: "- -" becomes "-" and " --" becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimAfterLastAlnumTest,
    testing::Values(CleanupCase{"", ""}, CleanupCase{"AB12 -", "AB12"},
                    CleanupCase{"AB12-  ", "AB12-"}, CleanupCase{"---", "---"},
                    CleanupCase{"- -", "-"}, CleanupCase{" --", ""},
                    CleanupCase{" A B\t\n", " A B"}, CleanupCase{"4711\v\f\r", "4711"},
                    // Latin-1 letters are no letters here, whatever the locale.
                    CleanupCase{"AB\xE4 ", "AB\xE4"}, CleanupCase{"AB \xE4", "AB"},
                    CleanupCase{"AB \xA0\xE4 ", "AB"}));

// Only zeros at the very start go: " 012" begins with a blank and stays whole, and "0A0" keeps its
// last zero.
TEST(StripLeadingZerosTest, RemovesOnlyTheLeadingRunOfZeros) {
  const CleanupCase cases[] = {{"0000012", "12"}, {"0000000", ""},  {"", ""},
                               {"120", "120"},    {" 012", " 012"}, {"0A0", "A0"}};
  for (const CleanupCase& c : cases) {
    char text[16];
    std::strcpy(text, c.input);
    stripLeadingZeros(text);
    EXPECT_STREQ(text, c.trimmed) << "input <" << c.input << ">";
  }
}

TEST(EchoBookingRecordTest, ShowsNumberDateTimeAndCleanedFields) {
  BookingRecord record{};
  std::strcpy(record.bookingDate, "150324");
  std::strcpy(record.bookingTime, "123456");
  std::strcpy(record.badgeNumber, "4711");
  std::strcpy(record.workplace, "12");
  testing::internal::CaptureStdout();
  echoBookingRecord(3, record);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[3]: <150324>, <123456>, <4711>, <12> eingelesen.\n");
}

// The parameterised suite is registered with the prefix "Cases/", so this plain test of the same
// name does not clash with it.
TEST(BookingReaderTest, ReadsManyRecordsInOrder) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) {
    char badge[14];
    // Left-aligned and filled with blanks to 13 characters, which with the terminator fills the
    // buffer; 100000 records make 3,200,000 bytes without a line end.
    std::snprintf(badge, sizeof badge, "%-13d", i);
    bytes += record(badge, "0000001");
  }
  const std::vector<ReadFields> records = readAll(bytes);
  // Stops the test here on a wrong count, since back() on an empty vector is undefined.
  ASSERT_EQ(records.size(), 100000u);
  EXPECT_EQ(records.back().badge, "99999");
}

}  // namespace

}  // namespace dralun
