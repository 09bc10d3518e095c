#include <sys/stat.h>

#include <new>

#include "batch/booking_record.h"

namespace dralun {

namespace {

constexpr long long kRecordBytes = 32;
// Above this the file's size is no guide (a device, a pipe's fiction).
constexpr long long kMostRecordsReserved = 1LL << 26;

}  // namespace

void reserveForSourceFile(std::vector<BookingRecord>& bookings, std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return;
  // The text-mode translation only ever shortens the input.
  const long long records = static_cast<long long>(status.st_size) / kRecordBytes;
  if (records <= 0 || records > kMostRecordsReserved) return;
  try {
    bookings.reserve(static_cast<std::size_t>(records));
  } catch (const std::bad_alloc&) {
    // The records then grow the array one by one, until memory runs out.
  }
}

}  // namespace dralun
