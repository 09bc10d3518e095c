// The service text of the SQLite backend: "sqlite:DIR", optionally with
// parameters after a '?': "sqlite:DIR?busy_timeout=MS".
//
// busy_timeout is how long, in milliseconds, the whole session may wait in
// all for locks that other programs hold on its schema files; once it is
// used up, a lock that is not free fails at once. 0 means never wait.
#pragma once

#include <string>
#include <string_view>

namespace dralun {

constexpr int kSqliteDefaultBusyTimeoutMilliseconds = 60000;

struct SqliteService {
  std::string directory;
  int busyTimeoutMilliseconds = kSqliteDefaultBusyTimeoutMilliseconds;
};

// Takes `service` apart (its "sqlite:" prefix included). A parameter that is
// unknown, given twice or malformed fails it: false, with `reason` saying
// why in at most 59 characters. Whether the directory exists is not checked
// here.
bool parseSqliteService(std::string_view service, SqliteService& parsed, std::string& reason);

}  // namespace dralun
