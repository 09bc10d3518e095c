/*
 * Lays many sets of inputs out as one contiguous buffer per marker, binds those buffers to a
 * statement, and reads back from the driver's statuses what became of the sets. The order is
 * bindableSets, fill, bind, the caller's SQLExecute, then odbcArrayShape. fill indexes the inputs
 * unchecked, so it relies on bindableSets having passed the same range. The driver reads straight
 * from the columns, so no other fill may come between bind and the execution.
 */
#include "db/odbc/odbc_arrays.h"

#include <algorithm>

namespace dralun {

namespace {

bool wentThrough(SQLUSMALLINT status) {
  return status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO;
}

// A failed set counts as run; unused and unavailable ones do not.
bool wasRun(SQLUSMALLINT status) {
  return wentThrough(status) || status == SQL_PARAM_ERROR;
}

}  // namespace

OdbcArrayShape odbcArrayShape(SQLRETURN rc, const SQLUSMALLINT* statuses, std::size_t count,
                              SQLULEN processed) {
  OdbcArrayShape shape;
  std::size_t first = 0;
  while (first < count && wentThrough(statuses[first])) ++first;
  if (first == count) {
    // Success claimed by every set counts only with a success of the call.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
      shape.kind = OdbcArrayShape::Kind::AllDone;
    return shape;
  }
  if (statuses[first] != SQL_PARAM_ERROR) return shape;  // unused, unavailable: no set named
  // Two or more adjacent errors are taken as a batch: success, error, error, unused gives failedAt
  // 1 and failedEnd 3. A lone error names its set, even if another error follows after a gap.
  std::size_t end = first + 1;
  while (end < count && statuses[end] == SQL_PARAM_ERROR) ++end;
  shape.failedAt = first;
  if (end - first > 1) {
    shape.kind = OdbcArrayShape::Kind::FailedWithin;
    shape.failedEnd = end;
    return shape;
  }
  shape.kind = OdbcArrayShape::Kind::FailedAt;
  // The processed count and the later statuses must both agree. With failedAt 2, a count of 3
  // passes and 4 does not.
  shape.nothingRunAfter = processed <= first + 1;
  for (std::size_t set = first + 1; set < count; ++set) {
    if (wasRun(statuses[set])) shape.nothingRunAfter = false;
  }
  return shape;
}

// The result counts from `first`, and `refused` is left untouched when the whole range can be
// bound.
std::size_t OdbcParameterArrays::bindableSets(const std::vector<std::vector<InputValue>>& allSets,
                                              std::size_t first, std::size_t end,
                                              const std::vector<int>& markerInputs,
                                              SqlResult& refused) {
  for (std::size_t set = first; set < end; ++set) {
    const std::vector<InputValue>& inputs = allSets[set];
    for (const int marker : markerInputs) {
      const std::size_t input = static_cast<std::size_t>(marker - 1);
      if (input >= inputs.size()) {
        refused = {kOraNotAllVariablesBound, "not all variables bound"};
        return set - first;
      }
      if (inputs[input].kind == InputValue::Kind::Text &&
          hasUndefinedCharacter(inputs[input].text)) {
        refused = {kOraCharacterSetMismatch, "character set mismatch"};
        return set - first;
      }
    }
  }
  return end - first;
}

void OdbcParameterArrays::fill(const std::vector<std::vector<InputValue>>& allSets,
                               std::size_t first, std::size_t end,
                               const std::vector<int>& markerInputs, bool integersAsText) {
  const std::vector<InputValue>* inputSets = allSets.data() + first;
  count_ = end - first;
  columns_.resize(markerInputs.size());
  WideText wide;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    const std::size_t input = static_cast<std::size_t>(markerInputs[i] - 1);
    // A column has one C type for all its sets, so a single text value turns its integers into
    // text too.
    column.integers = !integersAsText;
    column.width = 1;
    for (std::size_t set = 0; set < count_; ++set) {
      const InputValue& value = inputSets[set][input];
      if (value.kind == InputValue::Kind::Text) {
        column.integers = false;
        column.width = std::max(column.width, value.text.size() + 1);
      } else if (value.kind == InputValue::Kind::Integer) {
        // Room for -2147483648, 11 characters, and the terminator.
        column.width = std::max<std::size_t>(column.width, 12);
      }
    }
    // Null until a value is stored, so the loop below can simply skip null inputs.
    column.lengths.assign(count_, SQL_NULL_DATA);
    if (column.integers) {
      column.numbers.assign(count_, 0);
    } else {
      // Zero filling also terminates each value, since only its characters are copied in.
      column.texts.assign(count_ * column.width, 0);
    }
    for (std::size_t set = 0; set < count_; ++set) {
      const InputValue& value = inputSets[set][input];
      if (value.kind == InputValue::Kind::Null) continue;
      if (column.integers) {
        column.numbers[set] = value.integer;
        column.lengths[set] = 0;
        continue;
      }
      wide.clear();
      appendWide(value.kind == InputValue::Kind::Text ? std::string(value.text)
                                                      : std::to_string(value.integer),
                 wide);
      // Each set owns a slot of `width` characters: with width 5, set 2 starts at 10.
      std::copy(wide.begin(), wide.end(),
                column.texts.begin() + static_cast<std::ptrdiff_t>(set * column.width));
      // In bytes, without the terminator.
      column.lengths[set] = static_cast<SQLLEN>(wide.size() * sizeof(SQLWCHAR));
    }
  }
}

bool OdbcParameterArrays::bind(SQLHSTMT handle) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (column.integers) {
      rc = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                            column.numbers.data(), 0, column.lengths.data());
    } else {
      // The buffer length is also the driver's step from one set's text to the next, so it must
      // equal the slot size used in fill. A column of nulls has width 1, hence the minimum column
      // size of 1.
      rc = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                            std::max<SQLULEN>(column.width - 1, 1), 0, column.texts.data(),
                            static_cast<SQLLEN>(column.width * sizeof(SQLWCHAR)),
                            column.lengths.data());
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
  }
  return true;
}

}  // namespace dralun
