#include "db/oracle_date.h"

#include <cstdio>

#include "db/calendar.h"

namespace {

struct DateError {
  std::int32_t code;
  const char* message;
};

constexpr DateError kFormatNotRecognized{-1821, "date format not recognized"};
constexpr DateError kPictureEndsBeforeInput{
    -1830, "date format picture ends before converting entire input string"};
constexpr DateError kInputTooShort{-1840, "input value not long enough for date format"};
constexpr DateError kYearZero{-1841, "(full) year must be between -4713 and +9999, and not be 0"};
constexpr DateError kInvalidMonth{-1843, "not a valid month"};
constexpr DateError kInvalidDay{-1847, "day of month must be between 1 and last day of month"};
constexpr DateError kInvalidHour{-1850, "hour must be between 0 and 23"};
constexpr DateError kInvalidMinute{-1851, "minutes must be between 0 and 59"};
constexpr DateError kInvalidSecond{-1852, "seconds must be between 0 and 59"};
constexpr DateError kNotNumeric{-1858,
                                "a non-numeric character was found where a numeric was expected"};

struct DateParts {
  int year, month, day, hour, minute, second;
};

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The picture element at `pos` ("yyyy", "hh24", "yy", "mm", "dd", "mi",
// "ss"), or "" for anything else.
std::string pictureElement(const std::string& picture, size_t pos) {
  for (const char* element : {"yyyy", "hh24", "yy", "mm", "dd", "mi", "ss"}) {
    if (picture.compare(pos, std::char_traits<char>::length(element), element) == 0) {
      return element;
    }
  }
  return "";
}

// Stores one element's value in `parts`; returns its range error, if any.
const DateError* storeElement(const std::string& element, int value, DateParts& parts) {
  if (element == "yyyy") {
    if (value == 0) return &kYearZero;
    parts.year = value;
  } else if (element == "yy") {
    parts.year = 2000 + value;
  } else if (element == "mm") {
    if (value < 1 || value > 12) return &kInvalidMonth;
    parts.month = value;
  } else if (element == "dd") {
    if (value < 1 || value > 31) return &kInvalidDay;
    parts.day = value;
  } else if (element == "hh24") {
    if (value > 23) return &kInvalidHour;
    parts.hour = value;
  } else if (element == "mi") {
    if (value > 59) return &kInvalidMinute;
    parts.minute = value;
  } else {
    if (value > 59) return &kInvalidSecond;
    parts.second = value;
  }
  return nullptr;
}

const DateError* readDate(const std::string& input, const std::string& picture, DateParts& parts) {
  size_t inputPos = 0;
  for (size_t pos = 0; pos < picture.size();) {
    const std::string element = pictureElement(picture, pos);
    if (element.empty()) return &kFormatNotRecognized;
    pos += element.size();
    const size_t width = element == "yyyy" ? 4 : 2;
    if (input.size() - inputPos < width) return &kInputTooShort;
    int value = 0;
    for (size_t i = inputPos; i < inputPos + width; ++i) {
      if (input[i] < '0' || input[i] > '9') return &kNotNumeric;
      value = value * 10 + (input[i] - '0');
    }
    inputPos += width;
    if (const DateError* error = storeElement(element, value, parts)) return error;
  }
  if (inputPos < input.size()) return &kPictureEndsBeforeInput;
  if (parts.day > daysInMonth(parts.year, parts.month)) return &kInvalidDay;
  return nullptr;
}

std::string formatDate(const DateParts& parts) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second);
  return text;
}

}  // namespace

std::int32_t oracleToDate(const std::string& input, const std::string& picture, const std::tm& now,
                          std::string& date, std::string& message) {
  DateParts parts{now.tm_year + 1900, now.tm_mon + 1, 1, 0, 0, 0};
  if (const DateError* error = readDate(input, lowerCase(picture), parts)) {
    message = error->message;
    return error->code;
  }
  date = formatDate(parts);
  return 0;
}

bool oraclePictureFields(const std::string& picture, OraclePictureFields& fields) {
  const std::string lower = lowerCase(picture);
  fields = OraclePictureFields{};
  for (size_t pos = 0; pos < lower.size();) {
    const std::string element = pictureElement(lower, pos);
    if (element.empty()) return false;
    fields.year = fields.year || element == "yyyy" || element == "yy";
    fields.month = fields.month || element == "mm";
    fields.day = fields.day || element == "dd";
    pos += element.size();
  }
  return true;
}

std::string oracleDateText(const std::tm& time) {
  return formatDate(
      {time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec});
}
