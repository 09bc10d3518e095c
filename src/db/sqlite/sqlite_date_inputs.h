// to_date of a host variable, converted before the statement runs.
//
// The program's statements read their dates with to_date(:b1,'ddmmyy') and
// the like; as an SQL function that is one call back into the program per
// value and per row compared. The statement's date-input form replaces each
// to_date(?N,'picture') by a parameter of its own, bound to what to_date
// gives for that input. A conversion that fails runs the statement as
// written instead, so that the database decides, as before, whether and
// with which error the function fails (a query that finds no row never
// calls it).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "db/backend.h"

struct SqliteDateInput {
  int input;            // 0-based input whose text is converted
  std::string picture;  // the literal, as written
};

// `sql` with ?1 ... ?n placeholders. Returns false when it holds no
// to_date(?N,'picture'); otherwise `rewritten` gets parameters ?n+1, ?n+2,
// ... for the distinct conversions, listed in `dates` in that order.
bool sqliteDateInputForm(const std::string& sql, int inputCount, std::string& rewritten,
                         std::vector<SqliteDateInput>& dates);

// The inputs with the converted dates appended; false when a conversion
// fails (the statement must then run as written). `texts` holds the
// converted values that `inputs` points into.
bool sqliteConvertDateInputs(const std::vector<InputValue>& inputs,
                             const std::vector<SqliteDateInput>& dates, const std::tm& now,
                             std::vector<std::string>& texts, std::vector<InputValue>& converted);
