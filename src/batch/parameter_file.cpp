#include "batch/parameter_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "batch/booking_order.h"
#include "batch/run_report.h"
#include "common/file_replace.h"

namespace dralun {

namespace {

constexpr std::size_t kLineWidth = 64;  // room for "%-20s,%-8s,%s" of any record

bool isIncomplete(const BookingRecord& record) {
  return record.personnelNumber[0] == '\0' || record.bookingDate[0] == '\0';
}

// PLQ wants one line per employee and day; the records are sorted by both,
// so a repeat can only follow its first record directly.
bool repeatsPrevious(const BookingRecord& record, const BookingRecord& previous) {
  return std::strcmp(record.personnelNumber, previous.personnelNumber) == 0 &&
         std::strcmp(record.bookingDate, previous.bookingDate) == 0;
}

// A file written in text mode by an installation on its original platform
// has CR LF line ends; new lines must not mix LF into it. The file's last
// two bytes tell. A file that cannot be read for this gets LF.
const char* lineEndOf(const char* path, off_t size) {
  if (size < 2) return "\n";
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return "\n";
  char last[2];
  const bool crLf =
      pread(descriptor, last, sizeof last, size - 2) == 2 && last[0] == '\r' && last[1] == '\n';
  close(descriptor);
  return crLf ? "\r\n" : "\n";
}

// A device or pipe named as the parameter file cannot be synced, and has
// nothing to lose by it.
bool syncToDisk(int descriptor) {
  return fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
}

off_t sizeOf(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return status.st_size;
}

// Whether `lines` stand in the file at `offset`, byte for byte.
bool standAt(const char* path, off_t offset, const std::string& lines) {
  if (offset < 0) return false;
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::string found(lines.size(), '\0');
  std::size_t got = 0;
  while (got < found.size()) {
    const ssize_t read =
        pread(descriptor, &found[got], found.size() - got, offset + static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  close(descriptor);
  return got == found.size() && found == lines;
}

}  // namespace

std::string parameterLines(const std::vector<BookingRecord>& bookings, const char* lineEnd) {
  std::string lines;
  char line[kLineWidth];
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    const BookingRecord& record = bookings[i];
    if (isIncomplete(record)) continue;
    if (i > 0 && repeatsPrevious(record, bookings[i - 1])) continue;
    std::snprintf(line, sizeof line, "%-20s,%-8s,%s%s", record.schema(), record.personnelNumber,
                  formatBookingDate(record.bookingDate), lineEnd);
    lines += line;
  }
  return lines;
}

ParameterFile::~ParameterFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

// The lines are written with write(2), not through a stdio buffer: after a
// failed write and the cut back, no buffered rest may reach the file later.
ParameterFileResult ParameterFile::append(const std::vector<BookingRecord>& bookings,
                                          const char* path, std::optional<off_t> earlierOffset) {
  descriptor_ = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  struct stat status;
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) return ParameterFileResult::OpenFailed;
  sizeBefore_ = S_ISREG(status.st_mode) ? status.st_size : 0;
  const std::string lines = parameterLines(bookings, lineEndOf(path, sizeBefore_));
  if (earlierOffset && !lines.empty() && standAt(path, *earlierOffset, lines)) {
    sizeBefore_ = *earlierOffset;
    sizeAfter_ = *earlierOffset + static_cast<off_t>(lines.size());
    report_.noteParameterLines(0);
    return ParameterFileResult::Written;
  }
  const bool written = writeAll(descriptor_, lines) && syncToDisk(descriptor_);
  // Another writer's bytes after sizeBefore_ make the count differ: then
  // nothing after sizeBefore_ is known to be this run's alone.
  sizeAfter_ = sizeOf(descriptor_);
  appended_ = sizeAfter_ >= sizeBefore_ &&
              sizeAfter_ - sizeBefore_ <= static_cast<off_t>(lines.size()) &&
              (!written || sizeAfter_ - sizeBefore_ == static_cast<off_t>(lines.size()));
  if (written) {
    report_.noteParameterLines(
        static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
    return ParameterFileResult::Written;
  }
  takeBack();
  return ParameterFileResult::WriteFailed;
}

// Never below another writer's bytes: a line someone appended after the
// run's own keeps them all.
void ParameterFile::takeBack() {
  if (descriptor_ < 0) return;
  report_.noteParameterLines(0);
  if (!appended_ || sizeOf(descriptor_) != sizeAfter_) return;
  appended_ = false;
  // A device has no size to go back to; there is nothing else to do.
  if (ftruncate(descriptor_, sizeBefore_) == 0) syncToDisk(descriptor_);
}

}  // namespace dralun
