#include <cstring>

#include "batch/booking_record.h"
#include "log/console_line.h"

namespace dralun {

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
// bytes read, fewer than `size` only at the end of the input.
int readField(BookingSource& source, char* field, int size) {
  const int got = source.read(field, size);
  field[got] = '\0';
  return got;
}

bool holdsLineEnd(const char* bytes, int size) {
  return std::memchr(bytes, '\n', static_cast<std::size_t>(size)) != nullptr ||
         std::memchr(bytes, '\r', static_cast<std::size_t>(size)) != nullptr;
}

// Whether the first 31 bytes of the fields (all read whole but for the last
// byte of the workplace) hold a line end.
bool holdsLineEndBeforeLastByte(const BookingRecord& record) {
  return holdsLineEnd(record.bookingDate, kBookingDateWidth - 1) ||
         holdsLineEnd(record.bookingTime, kBookingTimeWidth - 1) ||
         holdsLineEnd(record.badgeNumber, kBadgeNumberWidth - 1) ||
         holdsLineEnd(record.workplace, kWorkplaceWidth - 2);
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
    if (next == kLineFeed) {
      ++crLfPairs_;
      return kLineFeed;
    }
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
  delivered_ += static_cast<std::uint64_t>(count);
  return count;
}

// Files written as lines (31 characters and a line end) often lack the last
// line's end, and the record size alone would drop that booking. The bytes
// can only mean a missing line end when every record before it is such a
// line, all with the same line end (CR LF, or LF), and the last record is a
// line of 31 characters without one: then it is read with the line end it
// lacks. A file of a single short line, a record with a line end elsewhere,
// or a tail of any other length stays an incomplete record and is dropped.
bool readBookingRecord(BookingSource& source, BookingRecord& record) {
  record = BookingRecord{};
  const std::uint64_t crLfPairsBefore = source.crLfPairs_;
  source.suppliedLineEnd_ = nullptr;
  // All four reads are made even after a short one; the input ends at the
  // first short one, so the record is whole when the sizes add up to 32.
  int total = readField(source, record.bookingDate, kBookingDateWidth - 1);
  total += readField(source, record.bookingTime, kBookingTimeWidth - 1);
  total += readField(source, record.badgeNumber, kBadgeNumberWidth - 1);
  total += readField(source, record.workplace, kWorkplaceWidth - 1);
  using Lines = BookingSource::Lines;
  const bool lineWithoutEnd = total == kRecordSize - 1 && !holdsLineEndBeforeLastByte(record);
  if (total == kRecordSize) {
    Lines shape = Lines::NoLines;
    if (record.workplace[kWorkplaceWidth - 2] == kLineFeed && !holdsLineEndBeforeLastByte(record)) {
      shape = source.crLfPairs_ > crLfPairsBefore ? Lines::CrLf : Lines::Lf;
    }
    if (source.lines_ == Lines::NoneYet) source.lines_ = shape;
    if (source.lines_ != shape) source.lines_ = Lines::NoLines;
  } else if (lineWithoutEnd && (source.lines_ == Lines::CrLf || source.lines_ == Lines::Lf)) {
    record.workplace[kWorkplaceWidth - 2] = static_cast<char>(kLineFeed);
    source.suppliedLineEnd_ = source.lines_ == Lines::CrLf ? "\r\n" : "\n";
  } else {
    if (total > 0) source.incompleteLength_ = total;
    return false;
  }

  trimAfterLastAlnum(record.badgeNumber);
  trimAfterLastAlnum(record.workplace);
  stripLeadingZeros(record.workplace);
  return true;
}

bool reportIncompleteRecord(const BookingSource& source, std::size_t recordsRead) {
  if (source.incompleteLength() == 0) return false;
  std::printf("[%zu]: Unvollstaendige Buchung am Dateiende (%d Bytes) verworfen.\n",
              recordsRead + 1, source.incompleteLength());
  return true;
}

void echoBookingRecord(std::size_t number, const BookingRecord& record) {
  char digits[24];
  printPieces({"[", decimalText(number, digits), "]: <", record.bookingDate, ">, <",
               record.bookingTime, ">, <", record.badgeNumber, ">, <", record.workplace,
               "> eingelesen.\n"});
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

}  // namespace dralun
