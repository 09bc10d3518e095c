/*
 * Splits the service text at the prefix, the first '?' and each '&', and checks parameters from
 * left to right, stopping at the first bad one. The result is reset first, so an omitted timeout
 * keeps its default, while a failure may leave the directory already filled in.
 */
#include "db/sqlite/sqlite_service.h"

#include <cstdint>
#include <limits>

namespace dralun {

namespace {

constexpr std::string_view kPrefix = "sqlite:";
constexpr std::string_view kBusyTimeout = "busy_timeout";

// Plain decimal digits, no sign, no blanks, within an int.
bool parseMilliseconds(std::string_view text, int& value) {
  if (text.empty()) return false;
  std::int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    // Checked after each digit, so `number` stays below about ten times the int limit and cannot
    // overflow its 64 bits: 2147483647 passes, 2147483648 fails.
    if (number > std::numeric_limits<int>::max()) return false;
  }
  value = static_cast<int>(number);
  return true;
}

}  // namespace

bool parseSqliteService(std::string_view service, SqliteService& parsed, std::string& reason) {
  parsed = SqliteService{};
  if (service.substr(0, kPrefix.size()) != kPrefix) {
    reason = "not an sqlite: service";
    return false;
  }
  service.remove_prefix(kPrefix.size());
  const size_t query = service.find('?');
  // Without a '?', `query` is npos and the whole rest is the directory.
  parsed.directory = std::string(service.substr(0, query));
  if (query == std::string_view::npos) return true;

  std::string_view parameters = service.substr(query + 1);
  bool busyTimeoutGiven = false;
  while (true) {
    const size_t end = parameters.find('&');
    const std::string_view parameter = parameters.substr(0, end);
    const size_t equals = parameter.find('=');
    const std::string_view name = parameter.substr(0, equals);
    if (name != kBusyTimeout) {
      reason = "unknown service parameter: only busy_timeout=MS";
      return false;
    }
    if (busyTimeoutGiven) {
      reason = "busy_timeout given twice in the service";
      return false;
    }
    busyTimeoutGiven = true;
    if (equals == std::string_view::npos ||
        !parseMilliseconds(parameter.substr(equals + 1), parsed.busyTimeoutMilliseconds)) {
      reason = "busy_timeout must be milliseconds, 0 to 2147483647";
      return false;
    }
    if (end == std::string_view::npos) return true;
    // After a trailing '&' nothing is left; the next round then sees an empty name and fails it as
    // unknown.
    parameters.remove_prefix(end + 1);
  }
}

}  // namespace dralun
