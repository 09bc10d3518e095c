#include "log/run_log.h"

#include <cstring>
#include <ctime>
#include <string>

#include "db/text_buffer.h"

namespace dralun {

namespace {

// Only the backslash separates: the program's installations name it with
// Windows paths, and a path without one leaves the name empty.
const char* programFileName(const char* programPath) {
  const char* lastBackslash = std::strrchr(programPath, '\\');
  return lastBackslash != nullptr ? lastBackslash + 1 : "";
}

std::string joinArguments(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    joined += argv[i];
    if (i + 1 < argc) joined += ' ';
  }
  return joined;
}

void formatStartTime(char (&stamp)[15]) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local) == 0) {
    stamp[0] = '\0';
  }
}

}  // namespace

void initRunLog(int argc, char** argv, const char* moduleName, RunLogRecord& record) {
  std::memset(&record, 0, sizeof record);
  if (argc > 0 && argv[0] != nullptr) copyText(record.LogPrg, programFileName(argv[0]));
  copyText(record.LogPrm, joinArguments(argc, argv).c_str());
  formatStartTime(record.LogStz);
  copyText(record.LogMod, moduleName);
}

}  // namespace dralun
