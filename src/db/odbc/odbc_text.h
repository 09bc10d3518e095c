// Text between the program and an ODBC driver.
//
// The program's text is Windows Latin-1 (code page 1252); the backend talks
// to drivers through ODBC's wide-character calls, in UTF-16, so that every
// Unicode driver stores the characters, whatever the database's encoding,
// and no driver guesses a code page from the process locale. The connection
// text is built here too, with LOGIN and PASS as values of their own.
#pragma once

#include <sqltypes.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dralun {

using WideText = std::vector<SQLWCHAR>;

// Appends `text` as UTF-16. The five bytes code page 1252 leaves undefined
// become the control characters of the same number, as Windows does.
void appendWide(std::string_view text, WideText& out);

// Whether `text` holds a byte code page 1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D): it has no character a database could store.
bool hasUndefinedCharacter(std::string_view text);

// Appends UTF-16 text as code page 1252; false when a character has no byte
// there (the text is then incomplete).
bool appendNarrow(const SQLWCHAR* text, size_t length, std::string& out);

// Whether `name` can be a data source name: ODBC allows none of
// []{}(),;?*=!@\ in one, and unixODBC's files no blank at either end.
bool isDataSourceName(std::string_view name);

// The connection text for SQLDriverConnect: `attributes` (the service after
// "odbc:": a connection string, or a bare data source name, which
// isDataSourceName must have accepted) with UID and PWD
// from LOGIN and PASS. PWD is one braced value with '}' doubled, so no
// character in it can end the value and add an attribute; so is UID unless
// it holds none of ";{}=" and no surrounding blank. Credentials in the
// service (UID, PWD and their synonyms) are dropped, so LOGIN and PASS win
// whether a driver takes the first or the last of a repeated keyword. An
// empty LOGIN is left out (the data source's or driver's default user
// applies).
//
// The text is built in place, never reallocated, so that wipeConnectionText
// leaves no copy of the password behind.
void buildConnectionText(std::string_view attributes, std::string_view login,
                         std::string_view password, WideText& out);
void wipeConnectionText(WideText& text);

// The service's attributes without UID, PWD, User, UserName, UserID and
// Password, each kept attribute followed by ';'.
std::string withoutCredentials(std::string_view attributes);

// The value of the attribute `key` (in any case) of a connection string,
// without surrounding blanks and braces; none when it has no such attribute.
std::optional<std::string> attributeValue(std::string_view attributes, std::string_view key);

// The attributes without those named `key`, each kept one followed by ';'.
std::string withoutAttribute(std::string_view attributes, std::string_view key);

// The same text in code page 1252, for tests and messages of this layer
// only: it holds the password.
std::string narrowConnectionText(const WideText& text);

}  // namespace dralun
