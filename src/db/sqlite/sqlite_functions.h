// Oracle's to_date and sysdate as SQLite application functions.
//
// Dates are TEXT 'YYYY-MM-DD HH:MM:SS' in local time. to_date reads the
// pictures built from yyyy, yy, mm, dd, hh24, mi and ss without separators
// (the program uses ddmmyy, hh24miss and yyyymmdd) by Oracle's rules: yy is
// 20yy, a picture without a date gives the first day of the current month,
// and an impossible date fails the statement with Oracle's error number.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace dralun {

// A function cannot hand an Oracle number through SQLite: the failing
// function leaves it here, and the backend takes it when the statement fails.
struct SqliteFunctionError {
  std::int32_t code = 0;
  std::string message;
};

// Registers to_date(input, picture) and sysdate() on the connection; returns
// an SQLite result code.
int registerOracleFunctions(sqlite3* connection, SqliteFunctionError* error);

}  // namespace dralun
