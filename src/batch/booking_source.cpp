#include <cstring>

#include "batch/booking_record.h"
#include "log/console_line.h"
#include "log/debug_level.h"

namespace {

constexpr int kCarriageReturn = '\r';
constexpr int kLineFeed = '\n';
// Ctrl-Z: the end of a text file for the Windows runtime the files come from.
constexpr int kEndOfText = 0x1A;

constexpr int kRecordSize = 32;

// Fixed ASCII classes: the fields come from Windows Latin-1 files, and
// bytes 0x80 to 0xFF must count as neither letters nor blanks whatever the
// locale says.
bool isAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAsciiSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one field as a whole item: the bytes go into `field` and are
// terminated; a NUL among them ends the text early. Returns the number of
// bytes that count towards the record, which is 0 for a short field.
int readField(BookingSource& source, char* field, int size) {
  const int got = source.read(field, size);
  field[got] = '\0';
  return got == size ? size : 0;
}

}  // namespace

int BookingSource::nextByte() {
  if (ended_) return EOF;
  int c;
  if (pending_ != kNothingPending) {
    c = pending_;
    pending_ = kNothingPending;
  } else {
    c = std::getc(file_);
  }
  if (c == EOF || c == kEndOfText) {
    ended_ = true;
    return EOF;
  }
  if (c == kCarriageReturn) {
    const int next = std::getc(file_);
    if (next == kLineFeed) return kLineFeed;
    pending_ = next;
  }
  return c;
}

int BookingSource::read(char* out, int size) {
  int count = 0;
  while (count < size) {
    const int c = nextByte();
    if (c == EOF) break;
    out[count++] = static_cast<char>(c);
  }
  return count;
}

bool readBookingRecord(BookingSource& source, BookingRecord& record) {
  record = BookingRecord{};
  // All four reads are made even after a short one, as the record size test
  // below decides alone whether the record counts.
  int total = readField(source, record.bookingDate, kBookingDateWidth - 1);
  total += readField(source, record.bookingTime, kBookingTimeWidth - 1);
  total += readField(source, record.badgeNumber, kBadgeNumberWidth - 1);
  total += readField(source, record.workplace, kWorkplaceWidth - 1);
  if (total != kRecordSize) return false;

  trimAfterLastAlnum(record.badgeNumber);
  trimAfterLastAlnum(record.workplace);
  stripLeadingZeros(record.workplace);
  return true;
}

void echoBookingRecord(std::size_t number, const BookingRecord& record) {
  if (debugLevel >= 1) {
    char digits[24];
    printPieces({"[", decimalText(number, digits), "]: <", record.bookingDate, ">, <",
                 record.bookingTime, ">, <", record.badgeNumber, ">, <", record.workplace,
                 "> eingelesen.\n"});
  }
}

void trimAfterLastAlnum(char* text) {
  for (std::size_t i = std::strlen(text); i > 0; --i) {
    const auto c = static_cast<unsigned char>(text[i - 1]);
    if (isAsciiAlnum(c)) return;
    if (isAsciiSpace(c)) text[i - 1] = '\0';
  }
}

void stripLeadingZeros(char* text) {
  std::size_t zeros = 0;
  while (text[zeros] == '0') ++zeros;
  if (zeros > 0) std::memmove(text, text + zeros, std::strlen(text + zeros) + 1);
}
