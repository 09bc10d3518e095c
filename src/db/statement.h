// Statement texts as the program writes them, taken apart for a backend.
//
// parseStatement splits the INTO list off as output host variables (with
// their indicators) and numbers the input placeholders in order of first
// appearance; renderSql gives the remaining SQL with the backend's
// placeholder form. The lexer is shared by the backends' dialect rewrites.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace dralun {

// --- Lexer --------------------------------------------------------------------

enum class SqlTokenKind {
  Word,        // identifier or keyword, unquoted
  QuotedName,  // "identifier"
  String,      // 'literal', quotes included
  Number,
  Placeholder,  // :name (one host variable; an indicator is a second one)
  Space,        // white space and comments
  Punctuation,  // any other single character
};

struct SqlToken {
  SqlTokenKind kind;
  std::string_view text;
};

std::vector<SqlToken> tokenizeSql(std::string_view sql);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// --- Parsed statement -----------------------------------------------------------

struct ParsedStatement {
  std::string text;  // as the program wrote it
  bool isQuery = false;
  // Starts with SELECT: reads only (a WITH may hold an INSERT or DELETE).
  bool isPlainSelect = false;
  // Something other than white space and comments follows a ';': a second
  // statement, which must be refused rather than run or dropped.
  bool holdsSeveralStatements = false;
  int outputCount = 0;  // host variables of the INTO list (indicators not counted)
  std::vector<bool> outputHasIndicator;
  int inputCount = 0;  // distinct input placeholders
  // The SQL without the INTO list, as pieces of text with the 1-based input
  // number of a placeholder after each piece (0 after the last piece).
  struct Piece {
    std::string sql;
    int input;
  };
  std::vector<Piece> pieces;
};

// What a backend made of one statement on its session: its prepared forms
// (per schema where a schema changes them) and whatever else it keeps for
// the statement. Each backend derives its own.
class BackendStatement {
 public:
  virtual ~BackendStatement() = default;
};

// One statement of the program on a session, as SOCI's statement or
// libpqxx's prepared statement holds it: the statement taken apart and what
// the session's backend prepared for it, which lives exactly as long as the
// handle or until the backend that made it goes (dropBackendState).
class StatementHandle {
 public:
  explicit StatementHandle(ParsedStatement parsed) : parsed_(std::move(parsed)) {}
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  const ParsedStatement& parsed() const { return parsed_; }

  // The backend's own object for this statement, made at the first call.
  // Another backend's object (left by a session opened again) is replaced.
  template <class T>
  T& backendState() {
    if (backendState_) {
      BackendStatement& current = *backendState_;
      if (typeid(current) == typeid(T)) return static_cast<T&>(current);
    }
    backendState_ = std::make_unique<T>();
    return static_cast<T&>(*backendState_);
  }

  // Before the backend that made the state goes: prepared forms refer to
  // its connection.
  void dropBackendState() { backendState_.reset(); }

 private:
  ParsedStatement parsed_;
  std::unique_ptr<BackendStatement> backendState_;
};

// Returns false when the text cannot be taken apart (an INTO list without
// FROM, a malformed host variable); `error` then says why.
bool parseStatement(std::string_view text, ParsedStatement& out, std::string& error);

// The SQL with each input placeholder written as prefix + number: "?" gives
// SQLite's ?1, "$" PostgreSQL's $1.
std::string renderSql(const ParsedStatement& statement, const char* prefix);

// The SQL with each input placeholder written as ODBC's bare ?, which is
// positional: `markerInputs` gets the 1-based input of each ? in order, so
// an input used twice is bound to both of its markers.
std::string renderSqlWithMarkers(const ParsedStatement& statement, std::vector<int>& markerInputs);

// "ALTER SESSION SET CURRENT_SCHEMA=name": returns true and the name as
// written (surrounding white space kept) when the text is that statement.
bool parseSchemaSwitch(std::string_view text, std::string& schemaName);

}  // namespace dralun
