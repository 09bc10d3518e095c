// Schema names as the program writes them.
//
// A schema name is pasted into statements unquoted and, on SQLite, into a
// file path, so only a plain SQL name may get there: an ASCII letter
// followed by letters, digits, '_', '$' or '#'. Blanks, tabs, carriage
// returns and line feeds around it are not part of it (the settings file and
// the client table keep them). The classes are ASCII whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace dralun {

bool isSqlLetter(char c);
// A letter, a digit, '_', '$' or '#'.
bool isSqlNameChar(char c);

// A letter followed by name characters; nothing around it.
bool isPlainSqlName(std::string_view name);

// The name without the blanks, tabs, carriage returns and line feeds around it.
std::string_view trimSchemaName(std::string_view name);

// Trimmed, ASCII letters upper-cased: how Oracle reads an unquoted name.
std::string upperSchemaName(std::string_view name);
// Trimmed, ASCII letters lower-cased: how PostgreSQL reads an unquoted name.
std::string lowerSchemaName(std::string_view name);

}  // namespace dralun
