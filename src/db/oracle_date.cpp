/*
 * Turns digit strings into date text under a picture, and names the date fields a picture reads.
 * The picture is split into elements once and kept in a cache that both public picture functions
 * share. Conversion starts from defaults taken from the caller's clock, overwrites them element by
 * element as the input is consumed, and formats the result only when every check has passed.
 * Errors travel inside as pointers to constants, with null for success.
 */
#include "db/oracle_date.h"

#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "db/calendar.h"
#include "db/oracle_codes.h"

namespace dralun {

namespace {

struct DateError {
  std::int32_t code;
  const char* message;
};

constexpr DateError kFormatNotRecognized{kOraDateFormatNotRecognized, "date format not recognized"};
constexpr DateError kPictureEndsBeforeInput{
    kOraDatePictureEnds, "date format picture ends before converting entire input string"};
constexpr DateError kInputTooShort{kOraDateInputTooShort,
                                   "input value not long enough for date format"};
constexpr DateError kYearZero{kOraYearOutOfRange,
                              "(full) year must be between -4713 and +9999, and not be 0"};
constexpr DateError kInvalidMonth{kOraInvalidMonth, "not a valid month"};
constexpr DateError kInvalidDay{kOraInvalidDay,
                                "day of month must be between 1 and last day of month"};
constexpr DateError kInvalidHour{kOraInvalidHour, "hour must be between 0 and 23"};
constexpr DateError kInvalidMinute{kOraInvalidMinute, "minutes must be between 0 and 59"};
constexpr DateError kInvalidSecond{kOraInvalidSecond, "seconds must be between 0 and 59"};
constexpr DateError kNotNumeric{kOraNotNumeric,
                                "a non-numeric character was found where a numeric was expected"};

// Calendar values as written, not as in std::tm: the full year, and months from 1.
struct DateParts {
  int year, month, day, hour, minute, second;
};

enum class Element { None, FullYear, Hour, Year, Month, Day, Minute, Second };

struct ElementText {
  const char* text;
  std::size_t size;
  Element element;
};

// In the order they are tried: "yyyy" before "yy".
constexpr ElementText kElements[] = {
    {"yyyy", 4, Element::FullYear}, {"hh24", 4, Element::Hour}, {"yy", 2, Element::Year},
    {"mm", 2, Element::Month},      {"dd", 2, Element::Day},    {"mi", 2, Element::Minute},
    {"ss", 2, Element::Second},
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The picture element at `pos`, in any case; its text's size in `size`.
Element pictureElement(const std::string& picture, std::size_t pos, std::size_t& size) {
  for (const ElementText& candidate : kElements) {
    // `pos` must not exceed the picture's size, or this unsigned subtraction wraps. The test also
    // keeps the comparison below inside the string.
    if (picture.size() - pos < candidate.size) continue;
    std::size_t i = 0;
    while (i < candidate.size && lower(picture[pos + i]) == candidate.text[i]) ++i;
    if (i == candidate.size) {
      size = candidate.size;
      return candidate.element;
    }
  }
  return Element::None;
}

// Stores one element's value in `parts`; returns its range error, if any.
const DateError* storeElement(Element element, int value, DateParts& parts) {
  // `value` comes from digits and is never negative, so the time fields need only an upper limit.
  // The default case is Second, as readPicture() never stores None.
  switch (element) {
    case Element::FullYear:
      if (value == 0) return &kYearZero;
      parts.year = value;
      break;
    case Element::Year:
      // "24" gives 2024 and "00" gives 2000, so unlike yyyy a zero is valid here.
      parts.year = 2000 + value;
      break;
    case Element::Month:
      if (value < 1 || value > 12) return &kInvalidMonth;
      parts.month = value;
      break;
    case Element::Day:
      // Only a coarse limit, as the month may still follow: with ddmmyy, "310224" passes here and
      // fails in readDate(), where February 2024 has 29 days.
      if (value < 1 || value > 31) return &kInvalidDay;
      parts.day = value;
      break;
    case Element::Hour:
      if (value > 23) return &kInvalidHour;
      parts.hour = value;
      break;
    case Element::Minute:
      if (value > 59) return &kInvalidMinute;
      parts.minute = value;
      break;
    default:
      if (value > 59) return &kInvalidSecond;
      parts.second = value;
      break;
  }
  return nullptr;
}

// A picture read once: its elements up to the first text that is none.
struct PictureElements {
  std::vector<Element> elements;
  bool endsInOther = false;  // to_date fails there, once the input got that far
};

PictureElements readPicture(const std::string& picture) {
  PictureElements read;
  for (size_t pos = 0; pos < picture.size();) {
    std::size_t size = 0;
    const Element element = pictureElement(picture, pos, size);
    if (element == Element::None) {
      read.endsInOther = true;
      break;
    }
    read.elements.push_back(element);
    pos += size;
  }
  return read;
}

// A run converts with the same few pictures millions of times.
const PictureElements& pictureElements(const std::string& picture) {
  constexpr std::size_t kPicturesKept = 16;
  static std::vector<std::pair<std::string, PictureElements>> known;
  for (const auto& entry : known) {
    if (entry.first == picture) return entry.second;
  }
  if (known.size() < kPicturesKept) {
    known.emplace_back(picture, readPicture(picture));
    return known.back().second;
  }
  static PictureElements other;
  other = readPicture(picture);
  return other;
}

const DateError* readDate(const std::string& input, const std::string& picture, DateParts& parts) {
  const PictureElements& read = pictureElements(picture);
  size_t inputPos = 0;
  for (const Element element : read.elements) {
    // Digits in the input, not letters in the picture: hh24 takes four letters there but reads two
    // digits.
    const size_t width = element == Element::FullYear ? 4 : 2;
    // `inputPos` never passes the input's end, so the subtraction can't wrap. "2024123" under
    // yyyymmdd has one digit left for dd and fails here.
    if (input.size() - inputPos < width) return &kInputTooShort;
    int value = 0;
    for (size_t i = inputPos; i < inputPos + width; ++i) {
      if (input[i] < '0' || input[i] > '9') return &kNotNumeric;
      value = value * 10 + (input[i] - '0');
    }
    inputPos += width;
    if (const DateError* error = storeElement(element, value, parts)) return error;
  }
  // Comes after the elements, so that an error in the input before the unknown text is reported
  // first.
  if (read.endsInOther) return &kFormatNotRecognized;
  if (inputPos < input.size()) return &kPictureEndsBeforeInput;
  // Has to wait until all elements are read, as year and month may follow the day. Without a dd
  // the day is the default 1, which fits every month.
  if (parts.day > daysInMonth(parts.year, parts.month)) return &kInvalidDay;
  return nullptr;
}

bool inRange(int value, int last) {
  return value >= 0 && value <= last;
}

void putDigits(char* out, int value, int count) {
  // Fills from the right with leading zeros: 7 in two places gives "07". Higher digits that don't
  // fit would be dropped, hence the range test in formatDate().
  for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// Into `date`, reusing its room: the conversions run for every record.
void formatDate(const DateParts& parts, std::string& date) {
  // The limits are what fits the fixed width, not calendar limits. Other values, such as a
  // negative year, go through snprintf, which widens the field.
  if (inRange(parts.year, 9999) && inRange(parts.month, 99) && inRange(parts.day, 99) &&
      inRange(parts.hour, 99) && inRange(parts.minute, 99) && inRange(parts.second, 99)) {
    char text[] = "YYYY-MM-DD HH:MM:SS";
    putDigits(text, parts.year, 4);
    putDigits(text + 5, parts.month, 2);
    putDigits(text + 8, parts.day, 2);
    putDigits(text + 11, parts.hour, 2);
    putDigits(text + 14, parts.minute, 2);
    putDigits(text + 17, parts.second, 2);
    // Leaves out the terminating null: 19 characters.
    date.assign(text, sizeof text - 1);
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second);
  date.assign(text);
}

}  // namespace

std::int32_t oracleToDate(const std::string& input, const std::string& picture, const std::tm& now,
                          std::string& date, std::string& message) {
  // tm counts years from 1900 and months from 0. With tm_year 124 and tm_mon 1, "1530" under
  // hh24mi gives 2024-02-01 15:30:00. On failure `date` stays untouched.
  DateParts parts{now.tm_year + 1900, now.tm_mon + 1, 1, 0, 0, 0};
  if (const DateError* error = readDate(input, picture, parts)) {
    message = error->message;
    return error->code;
  }
  formatDate(parts, date);
  return 0;
}

bool oraclePictureFields(const std::string& picture, OraclePictureFields& fields) {
  fields = OraclePictureFields{};
  const PictureElements& read = pictureElements(picture);
  // The fields are all false here, even if known elements came before the unknown text.
  if (read.endsInOther) return false;
  for (const Element element : read.elements) {
    fields.year = fields.year || element == Element::FullYear || element == Element::Year;
    fields.month = fields.month || element == Element::Month;
    fields.day = fields.day || element == Element::Day;
  }
  return true;
}

std::string oracleDateText(const std::tm& time) {
  std::string date;
  formatDate(
      {time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec},
      date);
  return date;
}

}  // namespace dralun
