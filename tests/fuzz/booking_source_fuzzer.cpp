// The booking source reader over arbitrary file contents. Checks that every
// field stays terminated within its width, that the record count and the
// field texts follow from the bytes after the text-mode translation (and
// the line end a last line lacks), and that the cleaned fields obey the
// cleanup rule.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "batch/booking_record.h"
#include "fuzz/fuzz_support.h"
#include "settings/stdio_file.h"

using namespace dralun;

namespace {

constexpr std::size_t kRecordSize = 32;

// The bytes as the reader sees them: CR LF counts as LF, Ctrl-Z ends the input.
std::string translated(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1A') break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// The text with the line end that the last line of a file of lines lacks:
// every whole record a line of 31 characters and one line end, all of one
// kind (CR LF or LF), and a last line of 31 characters without one.
std::string completed(const std::string& bytes, const std::string& text) {
  const std::size_t records = text.size() / kRecordSize;
  if (records == 0 || text.size() % kRecordSize != kRecordSize - 1) return text;
  for (std::size_t i = 0; i < records; ++i) {
    if (text.find_first_of("\r\n", i * kRecordSize) != i * kRecordSize + kRecordSize - 1 ||
        text[i * kRecordSize + kRecordSize - 1] != '\n') {
      return text;
    }
  }
  if (text.find_first_of("\r\n", records * kRecordSize) != std::string::npos) return text;
  std::size_t crLfPairs = 0;
  for (std::size_t i = 0; i + 1 < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++crLfPairs;
  }
  return crLfPairs == 0 || crLfPairs == records ? text + "\n" : text;
}

// A field's bytes as stored: up to its first NUL.
std::string fieldText(const std::string& record, std::size_t offset, std::size_t size) {
  const std::string bytes = record.substr(offset, size);
  return bytes.substr(0, bytes.find('\0'));
}

// The cleanup rule stated as a cut: the text ends at the first whitespace
// after its last letter or digit, or at its first whitespace when it has none.
std::string trimmed(const std::string& text) {
  std::size_t from = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (isAsciiAlnumByte(static_cast<unsigned char>(text[i - 1]))) {
      from = i;
      break;
    }
  }
  for (std::size_t i = from; i < text.size(); ++i) {
    if (isAsciiSpaceByte(static_cast<unsigned char>(text[i]))) return text.substr(0, i);
  }
  return text;
}

std::string withoutLeadingZeros(const std::string& text) {
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

bool terminatedWithin(const char* field, std::size_t width) {
  return std::memchr(field, '\0', width) != nullptr;
}

bool noSpaceAfterLastAlnum(const char* text) {
  bool spaceSeen = false;
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (isAsciiAlnumByte(byte)) spaceSeen = false;
    if (isAsciiSpaceByte(byte)) spaceSeen = true;
  }
  return !spaceSeen;
}

void checkRecord(const BookingRecord& record, const std::string& bytes) {
  fuzzCheck(terminatedWithin(record.bookingDate, kBookingDateWidth), "date unterminated");
  fuzzCheck(terminatedWithin(record.bookingTime, kBookingTimeWidth), "time unterminated");
  fuzzCheck(terminatedWithin(record.badgeNumber, kBadgeNumberWidth), "badge unterminated");
  fuzzCheck(terminatedWithin(record.workplace, kWorkplaceWidth), "workplace unterminated");
  fuzzCheck(record.schemaId == kEmptyText && record.personnelNumber[0] == '\0' &&
                record.costCentre()[0] == '\0' && record.lookupSchemaId == kEmptyText,
            "lookup fields filled by the reader");

  fuzzCheck(fieldText(bytes, 0, 6) == record.bookingDate, "date differs from the file");
  fuzzCheck(fieldText(bytes, 6, 6) == record.bookingTime, "time differs from the file");
  fuzzCheck(trimmed(fieldText(bytes, 12, 13)) == record.badgeNumber, "badge cleanup");
  fuzzCheck(withoutLeadingZeros(trimmed(fieldText(bytes, 25, 7))) == record.workplace,
            "workplace cleanup");
  fuzzCheck(noSpaceAfterLastAlnum(record.badgeNumber), "badge ends in whitespace");
  fuzzCheck(noSpaceAfterLastAlnum(record.workplace), "workplace ends in whitespace");
  fuzzCheck(record.workplace[0] != '0', "workplace keeps a leading zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  StdioFile file(std::tmpfile());
  fuzzCheck(file != nullptr, "no temporary file");
  if (size > 0) fuzzCheck(std::fwrite(data, 1, size, file.get()) == size, "short write");
  std::rewind(file.get());

  const std::string text = completed(bytes, translated(bytes));
  BookingSource source(file.get());
  BookingRecord record;
  std::size_t count = 0;
  while (readBookingRecord(source, record)) {
    fuzzCheck((count + 1) * kRecordSize <= text.size(), "a record more than the file holds");
    checkRecord(record, text.substr(count * kRecordSize, kRecordSize));
    ++count;
  }
  fuzzCheck(count == text.size() / kRecordSize, "a whole record was not read");
  return 0;
}
