// The program's Oracle SQL as SQLite runs it.
//
// Oracle schema S lives in the file DIR/S.db, S trimmed and upper-cased. A
// statement runs on the connection of one schema file, whose tables SQLite
// calls "main"; so the schema qualifiers of its table references become
// "main" there. A statement reaches no other schema file: a qualifier naming
// another schema stays as written, and SQLite finds no such table (-942).
// The bare word sysdate becomes a call of the connection's function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"

namespace dralun {

// The file name (without ".db") of Oracle schema `oracleName`: trimmed of
// blanks, tabs, carriage returns and line feeds, ASCII letters upper-cased.
std::string sqliteSchemaName(std::string_view oracleName);

// The schema of each table reference of the statement (the name after FROM,
// JOIN, INTO and UPDATE, and the further items of a FROM list), normalised;
// std::nullopt for an unqualified one.
std::vector<std::optional<std::string>> sqliteTableSchemas(const ParsedStatement& statement);

// The statement's SQL for the connection of schema `mainSchema`: placeholders
// ?1, ?2, ..., qualifiers naming mainSchema written as main.
std::string sqliteStatementSql(const ParsedStatement& statement, std::string_view mainSchema);

}  // namespace dralun
