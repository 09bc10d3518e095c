/*
 * Converts text between code page 1252 and UTF-16 and assembles or picks apart connection strings.
 * Both directions share one table for the bytes 0x80 to 0x9F; the other bytes have the same number
 * in Unicode. The functions on attributes go through one scanner that knows braces. Building a
 * connection text first drops the service's own credentials, then widens what is left and appends
 * the login and password; the buffer must be wiped once it has been used.
 */
#include "db/odbc/odbc_text.h"

#include <string.h>

#include "common/secret_wipe.h"
#include "db/statement.h"

namespace dralun {

namespace {

// Code page 1252's characters for the bytes 0x80 to 0x9F; 0 where it
// defines none.
const char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

SQLWCHAR wideOf(unsigned char byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const char16_t mapped = kHighControls[byte - 0x80];
  return mapped != 0 ? mapped : byte;
}

// The table is searched backwards: U+20AC stands at index 0 and gives byte 0x80. Characters from
// U+0080 to U+009F are no entries of the table, so they are refused, among them those wideOf makes
// from undefined bytes.
bool narrowOf(SQLWCHAR character, char& out) {
  if (character < 0x80 || (character > 0x9F && character <= 0xFF)) {
    out = static_cast<char>(character);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == character && character != 0) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// The plain cast is right for ASCII only: where char is signed, a byte from 0x80 up would be
// sign-extended. Other text goes through appendWide.
void appendAscii(const char* text, WideText& out) {
  for (; *text != '\0'; ++text) out.push_back(static_cast<SQLWCHAR>(*text));
}

// The value a}b becomes {a}}b}, so a reader that takes }} for one brace finds the end only at the
// last one.
void appendBraced(std::string_view value, WideText& out) {
  out.push_back('{');
  for (const char c : value) {
    out.push_back(wideOf(static_cast<unsigned char>(c)));
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
}

// Nothing in it could end the value or be read as braces.
bool isPlainValue(std::string_view value) {
  for (const char c : value) {
    if (c == ';' || c == '{' || c == '}' || c == '=') return false;
  }
  // The test for empty comes first because front() and back() need a character.
  return !value.empty() && value.front() != ' ' && value.back() != ' ';
}

void appendCredentials(std::string_view login, std::string_view password, WideText& out) {
  // PostgreSQL's driver takes braces around UID as part of the name (it
  // removes them from PWD only), so a plain login goes without.
  if (!login.empty()) {
    appendAscii("UID=", out);
    if (isPlainValue(login)) {
      appendWide(login, out);
    } else {
      appendBraced(login, out);
    }
    out.push_back(';');
  }
  // PWD is written for an empty password too, as PWD={}, so the text is never empty when its last
  // semicolon is removed.
  appendAscii("PWD=", out);
  appendBraced(password, out);
  out.push_back(';');
}

// One '=' is enough to tell the two forms apart, as isDataSourceName accepts no name that holds
// it.
bool namesAttributes(std::string_view attributes) {
  return attributes.find('=') != std::string_view::npos;
}

}  // namespace

bool isDataSourceName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  return name.find_first_of("[]{}(),;?*=!@\\") == std::string_view::npos;
}

void appendWide(std::string_view text, WideText& out) {
  for (const char c : text) out.push_back(wideOf(static_cast<unsigned char>(c)));
}

bool hasUndefinedCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F && kHighControls[byte - 0x80] == 0) return true;
  }
  return false;
}

bool appendNarrow(const SQLWCHAR* text, size_t length, std::string& out) {
  for (size_t i = 0; i < length; ++i) {
    char c;
    if (!narrowOf(text[i], c)) return false;
    out += c;
  }
  return true;
}

namespace {

// The result is a view into the caller's text and lives no longer than that.
std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Calls visit(key, attribute) for each attribute of a connection string.
template <typename Visit>
void forEachAttribute(std::string_view attributes, Visit visit) {
  size_t start = 0;
  while (start < attributes.size()) {
    // An attribute ends at the first ';' outside braces ("}}" inside stands for '}').
    size_t end = start;
    bool braced = false;
    while (end < attributes.size() && (braced || attributes[end] != ';')) {
      if (!braced && attributes[end] == '{') {
        braced = true;
      } else if (braced && attributes[end] == '}') {
        if (end + 1 < attributes.size() && attributes[end + 1] == '}') {
          // Steps over the second brace of a pair, which would otherwise be taken for the closing
          // one.
          ++end;
        } else {
          braced = false;
        }
      }
      ++end;
    }
    const std::string_view attribute = attributes.substr(start, end - start);
    if (!attribute.empty())
      visit(trimmedBlanks(attribute.substr(0, attribute.find('='))), attribute);
    start = end + 1;
  }
}

}  // namespace

// Keys are compared whole and without their blanks: DSN=zeit;pwd=x;Port=5 gives DSN=zeit;Port=5;
// with the order kept.
std::string withoutCredentials(std::string_view attributes) {
  static const char* const kCredentialKeys[] = {"UID",      "PWD",    "USER",
                                                "USERNAME", "USERID", "PASSWORD"};
  std::string kept;
  forEachAttribute(attributes, [&](std::string_view key, std::string_view attribute) {
    bool isCredential = false;
    for (const char* credential : kCredentialKeys) {
      isCredential = isCredential || equalsIgnoreCase(key, credential);
    }
    if (!isCredential) {
      kept += attribute;
      kept += ';';
    }
  });
  return kept;
}

std::optional<std::string> attributeValue(std::string_view attributes, std::string_view key) {
  std::optional<std::string> value;
  forEachAttribute(attributes, [&](std::string_view name, std::string_view attribute) {
    // The first attribute of that name wins; later ones are passed over.
    if (value || !equalsIgnoreCase(name, key)) return;
    const size_t equals = attribute.find('=');
    std::string_view text =
        equals == std::string_view::npos ? std::string_view() : attribute.substr(equals + 1);
    text = trimmedBlanks(text);
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
      text = text.substr(1, text.size() - 2);
    }
    value = std::string(text);
  });
  return value;
}

std::string withoutAttribute(std::string_view attributes, std::string_view key) {
  std::string kept;
  forEachAttribute(attributes, [&](std::string_view name, std::string_view attribute) {
    if (equalsIgnoreCase(name, key)) return;
    kept += attribute;
    kept += ';';
  });
  return kept;
}

void buildConnectionText(std::string_view attributes, std::string_view login,
                         std::string_view password, WideText& out) {
  const std::string kept = withoutCredentials(attributes);
  // Every credential character may be doubled; the fixed parts are short.
  const size_t credentials = 2 * login.size() + 2 * password.size() + 16;
  out.clear();
  out.reserve(credentials + kept.size() + attributes.size() + 16);
  if (namesAttributes(attributes)) {
    appendWide(kept, out);
  } else if (isDataSourceName(attributes)) {
    // Unbraced: PostgreSQL's driver would look for "{zeit}" and, finding no
    // such data source, connect to its defaults.
    appendAscii("DSN=", out);
    appendWide(attributes, out);
    out.push_back(';');
  }
  appendCredentials(login, password, out);
  out.pop_back();  // the last ';'
}

void wipeConnectionText(WideText& text) {
  // Growing to the capacity allocates nothing and brings characters beyond the current size, such
  // as the removed semicolon, into the range that is wiped.
  text.resize(text.capacity());
  wipeSecret(text.data(), text.size() * sizeof(SQLWCHAR));
  text.clear();
}

std::string narrowConnectionText(const WideText& text) {
  std::string narrow;
  // A partial text is never returned: one character without a byte in the code page makes the
  // result empty.
  if (!appendNarrow(text.data(), text.size(), narrow)) return "";
  return narrow;
}

}  // namespace dralun
