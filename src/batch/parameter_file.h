// The parameter file for PLQ: one line per distinct personnel number and
// booking day, appended once the bookings are inserted.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/booking_record.h"
#include "batch/run_report.h"

namespace dralun {

enum class ParameterFileResult { Written, OpenFailed, WriteFailed };

// The parameter file for PLQ while its new lines wait for the final commit.
// PLQ must find either all of them or none: no torn line, no lines of
// bookings the database does not hold, no lines twice after a repeated run.
class ParameterFile {
 public:
  // The lines it got are noted in `report`.
  explicit ParameterFile(RunReport& report) : report_(report) {}
  ParameterFile(const ParameterFile&) = delete;
  ParameterFile& operator=(const ParameterFile&) = delete;
  ~ParameterFile();

  // Appends one line per distinct personnel number and booking date to the
  // file at `path` (created when missing) and syncs it to disk. The lines end
  // in CR LF when the file's last line does, else in LF. A write that fails
  // leaves the file as it was. When the same lines stand at `earlierOffset`
  // already (an earlier run of the same file wrote them), nothing is
  // written.
  ParameterFileResult append(const std::vector<BookingRecord>& bookings, const char* path,
                             std::optional<off_t> earlierOffset = std::nullopt);
  // Cuts the file back to what it held before the append: only the run's
  // own lines, and only while nothing follows them.
  void takeBack();
  // Where the run's lines begin and end in the file.
  off_t sizeBefore() const { return sizeBefore_; }
  off_t sizeAfter() const { return sizeAfter_; }

 private:
  RunReport& report_;
  int descriptor_ = -1;
  off_t sizeBefore_ = 0;
  off_t sizeAfter_ = 0;
  bool appended_ = false;  // the bytes from sizeBefore_ to sizeAfter_ are this run's
};

// The lines for `bookings`, each ended by `lineEnd`.
std::string parameterLines(const std::vector<BookingRecord>& bookings, const char* lineEnd);

}  // namespace dralun
