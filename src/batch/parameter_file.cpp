#include <cstring>

#include "batch/batch_passes.h"

namespace {

bool isIncomplete(const BookingRecord& record) {
  return record.personnelNumber[0] == '\0' || record.bookingDate[0] == '\0';
}

// PLQ wants one line per employee and day; the records are sorted by both,
// so a repeat can only follow its first record directly.
bool repeatsPrevious(const BookingRecord& record, const BookingRecord& previous) {
  return std::strcmp(record.personnelNumber, previous.personnelNumber) == 0 &&
         std::strcmp(record.bookingDate, previous.bookingDate) == 0;
}

}  // namespace

void writeParameterLines(std::FILE* file, const std::vector<BookingRecord>& bookings) {
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    const BookingRecord& record = bookings[i];
    if (isIncomplete(record)) continue;
    if (i > 0 && repeatsPrevious(record, bookings[i - 1])) continue;
    std::fprintf(file, "%-20s,%-8s,%s\n", record.schema, record.personnelNumber,
                 formatBookingDate(record.bookingDate));
  }
}

ParameterFileResult appendParameterFile(const std::vector<BookingRecord>& bookings,
                                        const char* path) {
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return ParameterFileResult::OpenFailed;
  writeParameterLines(file, bookings);
  // A full disk shows only here, when the buffered lines are written out;
  // PLQ would otherwise miss employees and days without anyone knowing.
  const bool written = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && closed ? ParameterFileResult::Written : ParameterFileResult::WriteFailed;
}
