/*
 * Cuts SQL text into tokens and builds from them a ParsedStatement that the render functions turn
 * back into SQL. The tokens cover the text without gaps, so joining them gives back what was
 * written, comments and literals included. parseStatement first finds the INTO list, then splits
 * the rest at its placeholders and numbers them; both renderers only walk the resulting pieces.
 * Host variables inside literals, quoted names or comments are left alone, because the lexer takes
 * those as whole tokens.
 */
#include "db/statement.h"

#include <cctype>
#include <unordered_map>

#include "db/schema_name.h"

namespace dralun {

namespace {

// An unquoted word may start with '_' too, though a schema name may not.
bool isWordStart(char c) {
  return isSqlLetter(c) || c == '_';
}

bool isWordChar(char c) {
  return isSqlNameChar(c);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the quoted piece starting at sql[pos] (a doubled quote stands for
// one); an unterminated one runs to the end.
size_t quotedLength(std::string_view sql, size_t pos) {
  // The character at pos is the quote to match, so one loop serves literals and quoted names. For
  // 'it''s' the doubled quote is skipped as a pair and the length is 7.
  const char quote = sql[pos];
  size_t i = pos + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1 - pos;
    }
    ++i;
  }
  return sql.size() - pos;
}

// Takes blanks and comments in one run, so neighbouring ones form a single token. A line comment
// stops before its newline, which the next round takes as white space.
size_t spaceLength(std::string_view sql, size_t pos) {
  size_t i = pos;
  while (i < sql.size()) {
    if (isSpace(sql[i])) {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  return i - pos;
}

// Needs pos < sql.size(). Each branch yields at least one character, which is what lets
// tokenizeSql advance. Comments are tested before punctuation, or their '-' and '/' would come out
// as single characters.
SqlToken nextToken(std::string_view sql, size_t pos) {
  const char c = sql[pos];
  auto token = [&](SqlTokenKind kind, size_t length) {
    return SqlToken{kind, sql.substr(pos, length)};
  };
  if (isSpace(c) || sql.compare(pos, 2, "--") == 0 || sql.compare(pos, 2, "/*") == 0) {
    return token(SqlTokenKind::Space, spaceLength(sql, pos));
  }
  if (c == '\'') return token(SqlTokenKind::String, quotedLength(sql, pos));
  if (c == '"') return token(SqlTokenKind::QuotedName, quotedLength(sql, pos));
  if (isWordStart(c)) {
    size_t i = pos + 1;
    while (i < sql.size() && isWordChar(sql[i])) ++i;
    return token(SqlTokenKind::Word, i - pos);
  }
  if (isDigit(c)) {
    size_t i = pos + 1;
    while (i < sql.size() && (isDigit(sql[i]) || sql[i] == '.')) ++i;
    return token(SqlTokenKind::Number, i - pos);
  }
  // ":name" is a host variable; "::" (a cast) and ":=" are not.
  const bool afterColon = pos > 0 && sql[pos - 1] == ':';
  // In "a::text" the first colon has no name character after it and the second has a colon before
  // it, so both become punctuation and "text" a plain word.
  if (c == ':' && !afterColon && pos + 1 < sql.size() &&
      (isWordChar(sql[pos + 1]) || isDigit(sql[pos + 1]))) {
    size_t i = pos + 1;
    while (i < sql.size() && isWordChar(sql[i])) ++i;
    return token(SqlTokenKind::Placeholder, i - pos);
  }
  return token(SqlTokenKind::Punctuation, 1);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Index of the next token at or after `i` that is not white space.
size_t skipSpace(const std::vector<SqlToken>& tokens, size_t i) {
  while (i < tokens.size() && tokens[i].kind == SqlTokenKind::Space) ++i;
  return i;
}

// An index past the end is simply no match, so callers can pass what skipSpace returns without a
// bounds check.
bool isWord(const std::vector<SqlToken>& tokens, size_t i, std::string_view word) {
  return i < tokens.size() && tokens[i].kind == SqlTokenKind::Word &&
         equalsIgnoreCase(tokens[i].text, word);
}

// Takes the host-variable list after INTO ("[:v [[INDICATOR] :i]] , ...") and
// returns the index of the first token after it, or 0 when it is malformed.
size_t parseIntoList(const std::vector<SqlToken>& tokens, size_t i, ParsedStatement& out) {
  // Each round takes one variable with its optional indicator and goes on only after a comma. Zero
  // can serve as the failure value because INTO itself stands before the list, so a valid result
  // is greater. On failure `out` may already hold some of the variables.
  for (;;) {
    i = skipSpace(tokens, i);
    if (i >= tokens.size() || tokens[i].kind != SqlTokenKind::Placeholder) return 0;
    // In ":v:i" the two placeholders are neighbouring tokens, with no space token between them.
    size_t next = i + 1;  // an indicator follows its variable directly...
    bool hasIndicator = next < tokens.size() && tokens[next].kind == SqlTokenKind::Placeholder;
    if (!hasIndicator) {  // ...or after the word INDICATOR
      const size_t word = skipSpace(tokens, next);
      if (isWord(tokens, word, "indicator")) {
        next = skipSpace(tokens, word + 1);
        if (next >= tokens.size() || tokens[next].kind != SqlTokenKind::Placeholder) return 0;
        hasIndicator = true;
      }
    }
    if (hasIndicator) ++next;
    out.outputHasIndicator.push_back(hasIndicator);
    ++out.outputCount;
    const size_t comma = skipSpace(tokens, next);
    if (comma < tokens.size() && tokens[comma].kind == SqlTokenKind::Punctuation &&
        tokens[comma].text == ",") {
      i = comma + 1;
      continue;
    }
    // Returns `next`, not `comma`, so that white space after the list stays in the SQL.
    return next;
  }
}

// A closing ';' alone does not count, but a second ';' does: "commit;" gives false, "commit;;"
// true.
bool holdsSeveralStatements(const std::vector<SqlToken>& tokens) {
  bool afterSemicolon = false;
  for (const SqlToken& token : tokens) {
    if (token.kind == SqlTokenKind::Space) continue;
    if (afterSemicolon) return true;
    afterSemicolon = token.kind == SqlTokenKind::Punctuation && token.text == ";";
  }
  return false;
}

}  // namespace

// The tokens are views into `sql`, so its characters must outlive them.
std::vector<SqlToken> tokenizeSql(std::string_view sql) {
  std::vector<SqlToken> tokens;
  size_t pos = 0;
  while (pos < sql.size()) {
    tokens.push_back(nextToken(sql, pos));
    pos += tokens.back().text.size();
  }
  return tokens;
}

// Only A to Z are folded; other bytes must match exactly, whatever the locale.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool parseStatement(std::string_view text, ParsedStatement& out, std::string& error) {
  out = ParsedStatement{};
  out.text = std::string(text);
  // Tokenizes the copy in `out`, not the caller's text; the tokens are used only within this call.
  const std::vector<SqlToken> tokens = tokenizeSql(out.text);
  const size_t first = skipSpace(tokens, 0);
  if (first >= tokens.size()) {
    error = "empty statement";
    return false;
  }
  out.isPlainSelect = isWord(tokens, first, "select");
  out.isQuery = out.isPlainSelect || isWord(tokens, first, "with");
  out.holdsSeveralStatements = holdsSeveralStatements(tokens);

  // In a query, INTO followed by host variables is the output list; it is cut
  // out of the SQL the database sees. (INSERT INTO names a table instead.)
  size_t intoBegin = tokens.size(), intoEnd = tokens.size();
  if (out.isQuery) {
    // Only an INTO outside parentheses counts, so "with x as (insert into t ...)" keeps its table
    // name. Comparing the text alone is enough, as a literal '(' still carries its quotes.
    int depth = 0;
    for (size_t i = first; i < tokens.size(); ++i) {
      if (tokens[i].text == "(") ++depth;
      if (tokens[i].text == ")") --depth;
      if (depth == 0 && isWord(tokens, i, "into")) {
        const size_t end = parseIntoList(tokens, i + 1, out);
        if (end == 0) {
          error = "malformed host variable list after INTO";
          return false;
        }
        // In "select a into :x from t" the tokens 4 to 6 are dropped, leaving "select a  from t"
        // with both blanks around the list.
        intoBegin = i;
        intoEnd = end;
        break;
      }
    }
  }

  std::unordered_map<std::string_view, int> inputNumbers;
  ParsedStatement::Piece piece{"", 0};
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i >= intoBegin && i < intoEnd) continue;
    if (tokens[i].kind != SqlTokenKind::Placeholder) {
      piece.sql += tokens[i].text;
      continue;
    }
    // Names are compared exactly, colon included, so :a and :A are two inputs. ":a, :b, :a" gives
    // the numbers 1, 2, 1 and an inputCount of 2.
    auto found = inputNumbers.find(tokens[i].text);
    if (found == inputNumbers.end()) {
      found = inputNumbers.emplace(tokens[i].text, ++out.inputCount).first;
    }
    piece.input = found->second;
    out.pieces.push_back(std::move(piece));
    piece = ParsedStatement::Piece{"", 0};
  }
  // Added even when its text is empty, so there is one piece more than placeholders and the last
  // one carries input 0.
  out.pieces.push_back(std::move(piece));
  return true;
}

std::string renderSql(const ParsedStatement& statement, const char* prefix) {
  std::string sql;
  // The 16 extra bytes are only a head start for longer placeholders; the string still grows if
  // they do not suffice.
  sql.reserve(statement.text.size() + 16);
  for (const ParsedStatement::Piece& piece : statement.pieces) {
    sql += piece.sql;
    if (piece.input != 0) {
      sql += prefix;
      sql += std::to_string(piece.input);
    }
  }
  return sql;
}

// For "a = :x or b = :y or c = :x" the SQL gets three marks and markerInputs becomes 1, 2, 1.
std::string renderSqlWithMarkers(const ParsedStatement& statement, std::vector<int>& markerInputs) {
  markerInputs.clear();
  std::string sql;
  sql.reserve(statement.text.size());
  for (const ParsedStatement::Piece& piece : statement.pieces) {
    sql += piece.sql;
    if (piece.input != 0) {
      sql += '?';
      markerInputs.push_back(piece.input);
    }
  }
  return sql;
}

// Matching tokens instead of characters lets letter case, blanks and comments between the words
// vary. schemaName is left untouched when the result is false.
bool parseSchemaSwitch(std::string_view text, std::string& schemaName) {
  static const char* const kWords[] = {"alter", "session", "set", "current_schema"};
  const std::vector<SqlToken> tokens = tokenizeSql(text);
  size_t i = 0;
  for (const char* word : kWords) {
    i = skipSpace(tokens, i);
    if (!isWord(tokens, i, word)) return false;
    ++i;
  }
  i = skipSpace(tokens, i);
  if (i >= tokens.size() || tokens[i].text != "=") return false;
  // The token is a view into `text`, so the pointer difference is the offset of '='. In "alter
  // session set current_schema=abc" that is 32, and the name starts at 33. The rest is not
  // checked: an empty name still returns true.
  const size_t nameStart = static_cast<size_t>(tokens[i].text.data() - text.data()) + 1;
  schemaName = std::string(text.substr(nameStart));
  return true;
}

}  // namespace dralun
