// Month lengths of the Gregorian calendar, for the dates the program checks
// itself rather than leaving them to a database.
#pragma once

namespace dralun {

inline bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The number of days of `month` (1 to 12) in `year`.
inline int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace dralun
