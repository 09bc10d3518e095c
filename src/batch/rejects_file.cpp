#include "batch/rejects_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "batch/run_report.h"
#include "common/file_replace.h"

namespace dralun {

namespace {

constexpr std::size_t kWriteBufferSize = 1 << 16;
// A record of 32 bytes whose every line end came as CR LF.
constexpr std::size_t kLongestRecordBytes = 64;

const char* rejectedLookup(const BookingRecord& record, bool switchFailed) {
  for (int failure = 0; failure < 4; ++failure) {
    if ((record.failedLookups & (1u << failure)) != 0) {
      return lookupFailureName(static_cast<LookupFailure>(failure));
    }
  }
  return switchFailed ? lookupFailureName(LookupFailure::SchemaSwitch) : "insert";
}

// One line a booking: a line end inside the message would start another.
std::string oneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

bool readAt(int descriptor, char* out, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t result =
        ::pread(descriptor, out + got, size - got, static_cast<off_t>(offset + got));
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    got += static_cast<std::size_t>(result);
  }
  return true;
}

}  // namespace

std::uint32_t RejectsFile::messageNumber(const std::string& message) {
  const auto known = messageNumbers_.find(message);
  if (known != messageNumbers_.end()) return known->second;
  const auto number = static_cast<std::uint32_t>(messages_.size());
  messages_.push_back(message);
  messageNumbers_.emplace(message, number);
  return number;
}

RejectsFile::~RejectsFile() {
  for (Staged* staged : {&records_, &reasons_}) {
    if (staged->file != nullptr) std::fclose(staged->file);
    if (!staged->temporary.empty()) ::unlink(staged->temporary.c_str());
  }
  if (source_ >= 0) ::close(source_);
}

// Checked before the first booking is read, so that a mistyped name does
// not cost the whole run.
bool RejectsFile::open(std::FILE* source) {
  const char* path = std::getenv("DRALUN_REJECTS");
  if (path == nullptr || path[0] == '\0') return true;
  path_ = path;
  struct stat status;
  const bool isDirectory = ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
  if (isDirectory || ::access(directoryOf(path_).c_str(), W_OK | X_OK) != 0) {
    std::printf("Fehler beim oeffnen der Datei: %s\n", path);
    report_.noteEarlyStop("Fehler beim oeffnen der Datei: %s", path);
    return false;
  }
  // Its own descriptor: the source is read again after the run closed it.
  source_ = ::dup(fileno(source));
  wanted_ = source_ >= 0;
  if (wanted_) return true;
  std::printf("Fehler beim oeffnen der Datei: %s\n", path);
  report_.noteEarlyStop("Fehler beim oeffnen der Datei: %s", path);
  return false;
}

bool RejectsFile::failed(const std::string& path) {
  std::printf("Fehler beim Schreiben der Datei: %s\n", path.c_str());
  report_.noteEarlyStop("Fehler beim Schreiben der Datei: %s", path.c_str());
  return false;
}

// A new file keeps the mode of the one it replaces; a first one is the
// run's alone (0600): it holds badge numbers.
bool RejectsFile::stage(Staged& staged) {
  std::string pattern = staged.target + ".dralun.XXXXXX";
  const int descriptor = ::mkstemp(&pattern[0]);
  if (descriptor < 0) return false;
  staged.temporary = pattern;
  struct stat status;
  if (::stat(staged.target.c_str(), &status) == 0) ::fchmod(descriptor, status.st_mode & 07777);
  staged.file = ::fdopen(descriptor, "w");
  if (staged.file == nullptr) {
    ::close(descriptor);
    return false;
  }
  std::setvbuf(staged.file, nullptr, _IOFBF, kWriteBufferSize);
  return true;
}

bool RejectsFile::finish(Staged& staged) {
  const bool written = std::fflush(staged.file) == 0 && std::ferror(staged.file) == 0 &&
                       ::fsync(fileno(staged.file)) == 0;
  const bool closed = std::fclose(staged.file) == 0;
  staged.file = nullptr;
  return written && closed;
}

// The source is read again, record by record as the run read it, and each
// rejected record is copied from the file's own bytes: before the cleanup,
// with its CR LF, so that the new file reads as the same records.
bool RejectsFile::writeRecords() {
  const int descriptor = ::dup(source_);
  if (descriptor < 0) return false;
  std::FILE* file = ::fdopen(descriptor, "r");
  if (file == nullptr) {
    ::close(descriptor);
    return false;
  }
  bool complete = std::fseek(file, 0, SEEK_SET) == 0;
  BookingSource source(file);
  BookingRecord record;
  std::uint32_t recordNumber = 0;
  char bytes[kLongestRecordBytes];
  for (const Rejected& booking : bookings_) {
    std::uint64_t start = 0;
    while (complete && recordNumber < booking.recordNumber) {
      start = source.fileOffset();
      complete = readBookingRecord(source, record);
      ++recordNumber;
    }
    const std::uint64_t size = source.fileOffset() - start;
    complete = complete && size <= sizeof bytes && readAt(source_, bytes, size, start);
    if (!complete) break;
    std::fwrite(bytes, 1, size, records_.file);
    if (source.suppliedLineEnd() != nullptr) std::fputs(source.suppliedLineEnd(), records_.file);
    std::fprintf(reasons_.file, "%u;%d;%s;%s\n", booking.recordNumber, booking.status,
                 booking.lookup, messages_[booking.message].c_str());
  }
  std::fclose(file);
  return complete;
}

bool RejectsFile::prepare() {
  if (!wanted_) return true;
  std::sort(bookings_.begin(), bookings_.end(),
            [](const Rejected& a, const Rejected& b) { return a.recordNumber < b.recordNumber; });
  records_.target = path_;
  reasons_.target = path_ + ".reasons";
  if (!stage(records_)) return failed(records_.target);
  if (!stage(reasons_)) return failed(reasons_.target);
  if (!writeRecords() || !finish(records_)) return failed(records_.target);
  if (!finish(reasons_)) return failed(reasons_.target);
  return true;
}

// The reasons first: the file, once there, always has its own beside it.
bool RejectsFile::putInPlace() {
  if (!wanted_) return true;
  for (Staged* staged : {&reasons_, &records_}) {
    if (::rename(staged->temporary.c_str(), staged->target.c_str()) != 0) {
      return failed(staged->target);
    }
    staged->temporary.clear();
  }
  syncDirectory(directoryOf(path_));
  return true;
}

void RejectsFile::noteRejectedBooking(const SqlSession& session, const BookingRecord& record,
                                      const SqlStatus& failure, bool switchFailed) {
  if (!wanted_) return;
  std::string message;
  const auto kept = switchMessages_.find(record.switchFailure);
  if (switchFailed && kept != switchMessages_.end()) {
    message = kept->second;
  } else if (session.status().code == failure.code) {
    message = session.wholeMessage();
  } else {
    message = failure.message;
  }
  bookings_.push_back({record.recordNumber, failure.code, messageNumber(oneLine(message)),
                       rejectedLookup(record, switchFailed)});
}

void RejectsFile::keepSwitchFailureMessage(const SqlSession& session, const SqlStatus* failure) {
  if (wanted_) switchMessages_[failure] = session.wholeMessage();
}

}  // namespace dralun
