/*
 * Readies an ODBC connection text in two independent passes: one takes out the runtime's own time
 * limit, the other adds savepoint options when the text leads to PostgreSQL's driver. The second
 * looks settings up in the text first and then in the named data source, so an installation's
 * choice counts wherever it is made.
 */
#include "db/odbc/odbc_connect_options.h"

#include <odbcinst.h>

#include <optional>
#include <string_view>

#include "db/odbc/odbc_text.h"

namespace dralun {

namespace {

const char kAnswerTimeout[] = "answer_timeout";

// The value of `key` in the connection text or, failing that, in the data
// source it names (unixODBC's odbc.ini files).
std::optional<std::string> settingOf(std::string_view attributes, const char* key) {
  // A key in the text wins even with an empty value, while an empty entry in the data source
  // counts as not set.
  if (std::optional<std::string> value = attributeValue(attributes, key)) return value;
  const std::optional<std::string> dataSource = attributeValue(attributes, "DSN");
  if (!dataSource || dataSource->empty()) return std::nullopt;
  char value[256] = "";
  if (SQLGetPrivateProfileString(dataSource->c_str(), key, "", value, sizeof value, "odbc.ini") <=
          0 ||
      value[0] == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

// Whether the connection text reaches PostgreSQL's driver: its driver (or
// its data source's), by library file or by its entry in odbcinst.ini.
bool reachesPostgresDriver(std::string_view attributes) {
  const std::optional<std::string> driver = settingOf(attributes, "Driver");
  if (!driver) return false;
  std::string library = *driver;
  char path[1024] = "";
  if (library.find('/') == std::string::npos &&
      SQLGetPrivateProfileString(library.c_str(), "Driver", "", path, sizeof path, "odbcinst.ini") >
          0 &&
      path[0] != '\0') {
    library = path;
  }
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept;
  // "/usr/lib/psqlodbcw.so" gives "psqlodbcw.so".
  const std::string file = library.substr(library.find_last_of('/') + 1);
  return file.compare(0, 8, "psqlodbc") == 0;
}

}  // namespace

bool takeAnswerTimeout(std::string& attributes, std::chrono::seconds& limit) {
  limit = std::chrono::seconds(kOdbcDefaultAnswerTimeoutSeconds);
  const std::optional<std::string> value = attributeValue(attributes, kAnswerTimeout);
  if (!value) return true;
  attributes = withoutAttribute(attributes, kAnswerTimeout);
  // Six digits at most keep std::stoi within int: "999999" passes, as does "0", but "-5" and
  // "1000000" are refused. On refusal the attribute is already gone and `limit` holds the default.
  if (value->empty() || value->size() > 6 ||
      value->find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  limit = std::chrono::seconds(std::stoi(*value));
  return true;
}

OdbcDriverOptions withDriverOptions(std::string attributes) {
  OdbcDriverOptions options;
  if (!reachesPostgresDriver(attributes)) {
    options.attributes = std::move(attributes);
    return options;
  }
  const bool ownProtocol = settingOf(attributes, "Protocol") || settingOf(attributes, "A1");
  const bool ownSending =
      settingOf(attributes, "UseServerSidePrepare") || settingOf(attributes, "BatchSize");
  std::string added;
  if (!ownProtocol && !ownSending) {
    added =
        "Protocol=7.4-2;UseServerSidePrepare=0;BatchSize=" + std::to_string(kOdbcDriverGuardedSets);
    // Set only in this branch, where all three options are the backend's own; with any of them
    // preset the flag stays false.
    options.driverGuardsStatements = true;
  } else if (!ownProtocol) {
    added = "Protocol=7.4-0";
  }
  // "DSN=zeit" needs the separator, or the first added option would run into its value.
  if (!added.empty() && !attributes.empty() && attributes.back() != ';') attributes += ';';
  options.attributes = attributes + added;
  return options;
}

}  // namespace dralun
