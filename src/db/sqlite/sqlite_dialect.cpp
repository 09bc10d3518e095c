#include "db/sqlite/sqlite_dialect.h"

#include <algorithm>

#include "db/schema_name.h"

namespace dralun {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The statement's tokens, with the indices of those that are not white space.
struct Tokens {
  std::vector<SqlToken> all;
  std::vector<size_t> significant;

  explicit Tokens(std::string_view sql) : all(tokenizeSql(sql)) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].kind != SqlTokenKind::Space) significant.push_back(i);
    }
  }
  size_t size() const { return significant.size(); }
  const SqlToken& operator[](size_t i) const { return all[significant[i]]; }
  bool isPunctuation(size_t i, char c) const {
    return i < size() && (*this)[i].kind == SqlTokenKind::Punctuation && (*this)[i].text[0] == c;
  }
  bool isWord(size_t i) const { return i < size() && (*this)[i].kind == SqlTokenKind::Word; }
  bool isWord(size_t i, std::string_view word) const {
    return isWord(i) && equalsIgnoreCase((*this)[i].text, word);
  }
  bool isName(size_t i) const {
    return isWord(i) || (i < size() && (*this)[i].kind == SqlTokenKind::QuotedName);
  }
  // A word after a '.' is a column or member name, never a keyword.
  bool followsDot(size_t i) const { return i > 0 && isPunctuation(i - 1, '.'); }
};

// Significant-token indices of one table reference.
struct TableReference {
  size_t qualifier;  // kNone when unqualified
  size_t name;
};

bool startsTableReference(const Tokens& tokens, size_t i) {
  if (tokens.followsDot(i)) return false;
  return tokens.isWord(i, "from") || tokens.isWord(i, "join") || tokens.isWord(i, "into") ||
         tokens.isWord(i, "update");
}

// Words that can follow those keywords without naming a table
// ("do update set", "insert into t default values").
bool isKeywordNotTable(const Tokens& tokens, size_t i) {
  return tokens.isWord(i, "set") || tokens.isWord(i, "select") || tokens.isWord(i, "values") ||
         tokens.isWord(i, "default");
}

size_t afterParentheses(const Tokens& tokens, size_t i) {
  int depth = 0;
  for (; i < tokens.size(); ++i) {
    if (tokens.isPunctuation(i, '(')) ++depth;
    if (tokens.isPunctuation(i, ')') && --depth == 0) return i + 1;
  }
  return i;
}

// Reads one FROM item at `i` (a table name or a parenthesised subquery,
// whose own references are found by the outer scan); returns the index after it.
size_t readFromItem(const Tokens& tokens, size_t i, std::vector<TableReference>& references) {
  if (tokens.isPunctuation(i, '(')) return afterParentheses(tokens, i);
  if (!tokens.isName(i) || isKeywordNotTable(tokens, i)) return i;
  if (tokens.isPunctuation(i + 1, '.') && tokens.isName(i + 2)) {
    references.push_back({i, i + 2});
    return i + 3;
  }
  references.push_back({kNone, i});
  return i + 1;
}

// The index of the next item of a FROM list after an item ending at `i`
// ("t1 a, t2", "t1 as a, t2", "t1, t2"), or kNone when the list ends.
size_t nextFromItem(const Tokens& tokens, size_t i) {
  if (tokens.isWord(i, "as")) ++i;
  if (tokens.isName(i) && tokens.isPunctuation(i + 1, ',')) ++i;
  return tokens.isPunctuation(i, ',') ? i + 1 : kNone;
}

std::vector<TableReference> tableReferences(const Tokens& tokens) {
  std::vector<TableReference> references;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!startsTableReference(tokens, i)) continue;
    size_t item = i + 1;
    const bool isFromList = tokens.isWord(i, "from");
    for (;;) {
      const size_t end = readFromItem(tokens, item, references);
      if (!isFromList || end == item) break;
      item = nextFromItem(tokens, end);
      if (item == kNone) break;
    }
  }
  return references;
}

std::string qualifierSchema(const Tokens& tokens, size_t qualifier) {
  const SqlToken& token = tokens[qualifier];
  if (token.kind == SqlTokenKind::QuotedName) {
    return std::string(token.text.substr(1, token.text.size() >= 2 ? token.text.size() - 2 : 0));
  }
  return sqliteSchemaName(token.text);
}

// sysdate as Oracle writes it: a bare word, neither called nor a member.
bool isBareSysdate(const Tokens& tokens, size_t i) {
  return tokens.isWord(i, "sysdate") && !tokens.followsDot(i) && !tokens.isPunctuation(i + 1, '(');
}

// schema.table.column naming `schema`.
bool isColumnSchemaQualifier(const Tokens& tokens, size_t i, std::string_view schema) {
  if (!tokens.isWord(i) || tokens.followsDot(i)) return false;
  if (!(tokens.isPunctuation(i + 1, '.') && tokens.isName(i + 2) &&
        tokens.isPunctuation(i + 3, '.') && tokens.isName(i + 4))) {
    return false;
  }
  return sqliteSchemaName(tokens[i].text) == schema;
}

}  // namespace

std::string sqliteSchemaName(std::string_view oracleName) {
  return upperSchemaName(oracleName);
}

std::vector<std::optional<std::string>> sqliteTableSchemas(const ParsedStatement& statement) {
  const std::string sql = renderSql(statement, "?");
  const Tokens tokens(sql);
  std::vector<std::optional<std::string>> schemas;
  for (const TableReference& reference : tableReferences(tokens)) {
    if (reference.qualifier == kNone) {
      schemas.emplace_back(std::nullopt);
    } else {
      schemas.emplace_back(qualifierSchema(tokens, reference.qualifier));
    }
  }
  return schemas;
}

std::string sqliteStatementSql(const ParsedStatement& statement, std::string_view mainSchema) {
  const std::string sql = renderSql(statement, "?");
  const Tokens tokens(sql);
  std::vector<std::string> replacement(tokens.size());
  bool namesMainSchema = false;
  for (const TableReference& reference : tableReferences(tokens)) {
    if (reference.qualifier == kNone) continue;
    if (qualifierSchema(tokens, reference.qualifier) != mainSchema) continue;
    replacement[reference.qualifier] = "main";
    namesMainSchema = true;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (isBareSysdate(tokens, i)) replacement[i] = "sysdate()";
    if (namesMainSchema && isColumnSchemaQualifier(tokens, i, mainSchema)) replacement[i] = "main";
  }
  std::string out;
  out.reserve(sql.size() + 16);
  size_t next = 0;  // next significant token
  for (size_t i = 0; i < tokens.all.size(); ++i) {
    const bool isSignificant = next < tokens.size() && tokens.significant[next] == i;
    if (isSignificant && !replacement[next].empty()) {
      out += replacement[next];
    } else {
      out += tokens.all[i].text;
    }
    if (isSignificant) ++next;
  }
  return out;
}

}  // namespace dralun
