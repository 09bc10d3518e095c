// Oracle's to_date, for the pictures built from yyyy, yy, mm, dd, hh24, mi
// and ss without separators (the program uses ddmmyy, hh24miss and
// yyyymmdd), by Oracle's rules: yy is 20yy, a picture without a date gives
// the first day of the current month, and an impossible date fails with
// Oracle's error number. Dates are text 'YYYY-MM-DD HH:MM:SS'.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace dralun {

// 0 and the date in `date`, or the Oracle error number and `message`. `now`
// supplies the year and month a picture leaves open.
std::int32_t oracleToDate(const std::string& input, const std::string& picture, const std::tm& now,
                          std::string& date, std::string& message);

// Which date fields a picture reads; false when it is not one to_date
// takes (it then fails with -1821 whatever the input).
struct OraclePictureFields {
  bool year = false, month = false, day = false;
};
bool oraclePictureFields(const std::string& picture, OraclePictureFields& fields);

// `time` as 'YYYY-MM-DD HH:MM:SS'.
std::string oracleDateText(const std::tm& time);

}  // namespace dralun
