/*
 * Adds two SQL functions to an SQLite connection. One passes its two arguments as text, with the
 * current local time, to oracleToDate; the other formats the current local time. A failed
 * conversion leaves its code and message in the SqliteFunctionError given at registration, so that
 * object must outlive the functions' use.
 */
#include "db/sqlite/sqlite_functions.h"

#include <cstdio>
#include <ctime>

#include "db/oracle_date.h"

namespace dralun {

namespace {

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void toDateFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL ||
      sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // An integer input reads as its decimal digits, as Oracle converts it.
  const auto text = [](sqlite3_value* value) {
    // The text call comes before the byte count: it may convert the value, and the count is that
    // of the converted text.
    const unsigned char* bytes = sqlite3_value_text(value);
    return bytes == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(bytes),
                                          static_cast<size_t>(sqlite3_value_bytes(value)));
  };
  std::string date, message;
  const std::int32_t code =
      oracleToDate(text(arguments[0]), text(arguments[1]), localNow(), date, message);
  if (code != 0) {
    // This is the `error` pointer handed over at registration. A later success does not clear it.
    auto* error = static_cast<SqliteFunctionError*>(sqlite3_user_data(context));
    error->code = code;
    error->message = message;
    sqlite3_result_error(context, message.c_str(), -1);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, since `date` is gone when this function
  // returns.
  sqlite3_result_text(context, date.c_str(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
}

void sysdateFunction(sqlite3_context* context, int, sqlite3_value**) {
  const std::tm now = localNow();
  const std::string date = oracleDateText(now);
  sqlite3_result_text(context, date.c_str(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
}

}  // namespace

int registerOracleFunctions(sqlite3* connection, SqliteFunctionError* error) {
  // Neither is deterministic: both may read the clock.
  const int flags = SQLITE_UTF8;
  int rc = sqlite3_create_function_v2(connection, "to_date", 2, flags, error, toDateFunction,
                                      nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(connection, "sysdate", 0, flags, nullptr, sysdateFunction,
                                    nullptr, nullptr, nullptr);
}

}  // namespace dralun
