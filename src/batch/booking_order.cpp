#include "batch/booking_order.h"

#include <algorithm>
#include <cstring>

#include "log/console_line.h"

namespace dralun {

namespace {

constexpr std::size_t kFormattedDateWidth = 32;

// Up to two characters of the date from `start` on; nothing once the text
// has ended, so a short date gives what it has.
void appendDatePiece(char*& out, const char* bookingDate, std::size_t start) {
  const std::size_t length = std::strlen(bookingDate);
  for (std::size_t i = start; i < start + 2 && i < length; ++i) *out++ = bookingDate[i];
}

}  // namespace

int compareBookings(const BookingRecord& first, const BookingRecord& second) {
  // strcmp compares as unsigned char, so personnel numbers sort as text and
  // dates by their day first, which the parameter file's grouping relies on.
  const int byPerson = std::strcmp(first.personnelNumber, second.personnelNumber);
  if (byPerson != 0) return byPerson;
  return std::strcmp(first.bookingDate, second.bookingDate);
}

void sortBookings(std::vector<BookingRecord>& bookings) {
  std::sort(bookings.begin(), bookings.end(),
            [](const BookingRecord& first, const BookingRecord& second) {
              return compareBookings(first, second) < 0;
            });
}

void printSortedList(const std::vector<BookingRecord>& bookings) {
  std::printf("Sortierte Liste:\n");
  for (const BookingRecord& record : bookings) {
    printPieces({record.personnelNumber, ",", formatBookingDate(record.bookingDate), "\n"});
  }
}

const char* formatBookingDate(const char* bookingDate) {
  static char formatted[kFormattedDateWidth];
  char* out = formatted;
  appendDatePiece(out, bookingDate, 0);
  *out++ = '.';
  appendDatePiece(out, bookingDate, 2);
  for (const char c : {'.', '2', '0'}) *out++ = c;
  appendDatePiece(out, bookingDate, 4);
  *out = '\0';
  return formatted;
}

}  // namespace dralun
