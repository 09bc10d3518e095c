/*
 * Checks, trims and case-folds schema names by plain character comparisons; both case conversions
 * trim first, but the plain-name check does not, so a padded name fails it.
 */
#include "db/schema_name.h"

#include <algorithm>

namespace dralun {

namespace {

bool isNameSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool isSqlLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isSqlNameChar(char c) {
  return isSqlLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#';
}

bool isPlainSqlName(std::string_view name) {
  // The empty test comes first because name[0] must not be read on an empty view.
  return !name.empty() && isSqlLetter(name[0]) &&
         std::all_of(name.begin(), name.end(), isSqlNameChar);
}

std::string_view trimSchemaName(std::string_view name) {
  size_t begin = 0, end = name.size();
  while (begin < end && isNameSpace(name[begin])) ++begin;
  while (end > begin && isNameSpace(name[end - 1])) --end;
  // The result points into the caller's characters and must not outlive them; an all-blank name
  // gives an empty view.
  return name.substr(begin, end - begin);
}

std::string upperSchemaName(std::string_view name) {
  std::string upper(trimSchemaName(name));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string lowerSchemaName(std::string_view name) {
  std::string lower(trimSchemaName(name));
  for (char& c : lower) {
    // Digits, signs and non-ASCII bytes pass unchanged: " Ab_1 " gives "ab_1".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace dralun
