// Parameter arrays: many sets of inputs bound to one statement and sent
// with one SQLExecute (SQL_ATTR_PARAMSET_SIZE), column-wise.
//
// What a driver leaves behind when a set fails differs, and ODBC allows
// each of these (SQLExecute, "Using Arrays of Parameters"):
// - it stops at the failed set: that set's status is SQL_PARAM_ERROR, the
//   ones after it SQL_PARAM_UNUSED (or beyond SQL_ATTR_PARAMS_PROCESSED_PTR);
// - it goes on with the sets after the failed one, each with its own status;
// - it treats the array as one unit and gives no status of its own to the
//   sets (SQL_PARAM_DIAG_UNAVAILABLE), or none at all;
// - it sends the sets in batches and marks every set of the batch that
//   failed SQL_PARAM_ERROR (PostgreSQL's driver, BatchSize sets a batch):
//   which one failed is not said. (A driver that goes on after a failure in
//   an aborted PostgreSQL transaction gives the same shape.)
// Which sets the database then still holds is the server's matter: a
// PostgreSQL transaction is aborted by the failure (or, under the driver's
// own savepoint, the whole array is undone), whereas Oracle undoes only the
// failed set's own statement and keeps the sets before it (its statement-
// level rollback, which Oracle documents for array DML as for single
// statements).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/odbc/odbc_text.h"

namespace dralun {

struct OdbcArrayShape {
  enum class Kind {
    AllDone,       // every set went through
    FailedAt,      // `failedAt` is the first set that failed, the sets before it went through
    FailedWithin,  // so did the sets before `failedAt`; one of [failedAt, failedEnd) failed
    Unknown,       // the driver did not say which set failed
  } kind = Kind::Unknown;
  std::size_t failedAt = 0;
  std::size_t failedEnd = 0;
  // FailedAt only: no set after the failed one was run, so that a server
  // that undoes the failed set alone holds exactly the sets before it.
  bool nothingRunAfter = false;
};

// The shape of an executed array of `count` sets from SQLExecute's return
// code, the status array and the number of sets processed.
OdbcArrayShape odbcArrayShape(SQLRETURN rc, const SQLUSMALLINT* statuses, std::size_t count,
                              SQLULEN processed);

// The bound values of an array, column-wise: every marker a column of
// `count` values. They must stay put until the execution is over.
class OdbcParameterArrays {
 public:
  // How many of sets [first, end) of `inputSets` from `first` on can be
  // bound for the markers (1-based input numbers); the first that cannot
  // (an input missing, a byte Windows-1252 leaves undefined) ends them,
  // with its failure in `refused`.
  static std::size_t bindableSets(const std::vector<std::vector<InputValue>>& inputSets,
                                  std::size_t first, std::size_t end,
                                  const std::vector<int>& markerInputs, SqlResult& refused);

  // Prepares the columns of sets [first, end), every one bindable, for the
  // markers. `integersAsText`: integers go as text, as for a single
  // statement.
  void fill(const std::vector<std::vector<InputValue>>& inputSets, std::size_t first,
            std::size_t end, const std::vector<int>& markerInputs, bool integersAsText);

  // Binds the columns to the statement; false when the driver refuses one.
  bool bind(SQLHSTMT handle);

  std::size_t count() const { return count_; }

 private:
  struct Column {
    bool integers = false;
    std::size_t width = 1;  // characters of a text value, its terminator included
    std::vector<SQLWCHAR> texts;
    std::vector<SQLINTEGER> numbers;
    std::vector<SQLLEN> lengths;
  };
  std::vector<Column> columns_;
  std::size_t count_ = 0;
};

}  // namespace dralun
