// to_date of a host variable, converted before the statement runs.
//
// The program's statements read their dates with to_date(:b1,'ddmmyy') and
// the like; as an SQL function that is one call per value and per row
// compared, back into the program (SQLite) or into a procedural function
// (PostgreSQL). A statement's date-input form replaces to_date(<marker>N,
// 'picture') by a parameter of its own, bound to what to_date gives for that
// input. A conversion that fails runs the statement as written instead, so
// that the database decides, as before, whether and with which error the
// function fails (a query that finds no row never calls it).
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "db/backend.h"

namespace dralun {

struct DateInput {
  int input;            // 0-based input whose text is converted
  std::string picture;  // the literal, as written
  // Bound as 'HH:MM:SS' only: the database supplies the rest of the date.
  bool timeOfDay = false;
};

// How the backend writes the date parameter `number` (1-based) that stands
// for `date`, which it may mark timeOfDay; an empty text leaves that to_date
// as written.
using DateParameter = std::function<std::string(DateInput& date, int number)>;

// `sql` with <marker>1 ... <marker>n placeholders ('?' or '$'). Returns false
// when no to_date(<marker>N,'picture') is replaced; otherwise `rewritten`
// gets parameters n+1, n+2, ... for the distinct conversions, listed in
// `dates` in that order.
bool dateInputForm(const std::string& sql, char marker, int inputCount,
                   const DateParameter& parameter, std::string& rewritten,
                   std::vector<DateInput>& dates);

// The inputs with the converted dates appended; false when a conversion
// fails (the statement must then run as written). `texts` holds the
// converted values that `converted` points into.
bool convertDateInputs(const std::vector<InputValue>& inputs, const std::vector<DateInput>& dates,
                       const std::tm& now, std::vector<std::string>& texts,
                       std::vector<InputValue>& converted);

}  // namespace dralun
