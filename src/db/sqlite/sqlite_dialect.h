// The program's Oracle SQL as SQLite runs it.
//
// Oracle schema S lives in the file DIR/S.db, S trimmed and upper-cased. A
// statement runs on the connection of one schema file, whose tables SQLite
// calls "main"; so the schema qualifiers of its table references become
// "main" there, and any other schema it names is attached under its own
// name. The bare word sysdate becomes a call of the connection's function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"

// The file name (without ".db") of Oracle schema `oracleName`: trimmed of
// blanks, tabs, carriage returns and line feeds, ASCII letters upper-cased.
std::string sqliteSchemaName(std::string_view oracleName);

// Whether a normalised name can be a schema at all: a letter followed by
// letters, digits, '_', '$' or '#'. Nothing else may reach a file path.
bool isSqliteSchemaName(std::string_view name);

// The schema of each table reference of the statement (the name after FROM,
// JOIN, INTO and UPDATE, and the further items of a FROM list), normalised;
// std::nullopt for an unqualified one.
std::vector<std::optional<std::string>> sqliteTableSchemas(const ParsedStatement& statement);

// The statement's SQL for the connection of schema `mainSchema`: placeholders
// ?1, ?2, ..., qualifiers naming mainSchema written as main, every other
// qualifier as its normalised name (appended to `otherSchemas` once each, to
// be attached under that name).
std::string sqliteStatementSql(const ParsedStatement& statement, std::string_view mainSchema,
                               std::vector<std::string>& otherSchemas);
