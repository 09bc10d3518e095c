#include "db/postgresql/postgres_dialect.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/oracle_date.h"
#include "db/schema_name.h"

namespace dralun {

namespace {

// The session's settings (DateStyle ISO: timestamps come back as
// 'YYYY-MM-DD HH:MM:SS') and its to_date.
//
// Oracle's to_date for the pictures the program uses (ddmmyy, hh24miss,
// yyyymmdd) and any other made of yyyy, yy, mm, dd, hh24, mi and ss without
// separators. Unlike PostgreSQL's own to_date it refuses impossible dates,
// reads yy as 20yy (PostgreSQL would take the nearest century), and a picture
// without a date gives the first day of the current month, as Oracle does.
// Its errors carry the states "O1xxx" that postgres_errors.cpp maps to the
// Oracle numbers; their messages are Oracle's.
// Functions in pg_temp are only found when named with the schema, so no
// object of the installation can take its place.
//
// The function is the session's own, no data of the installation: it is
// made in a read-write transaction of its own, even where the database or
// the login defaults to read-only transactions (default_transaction_read_only),
// so that such a database stops the run at its first change (-16000), with
// what the last commit held, as a read-only file does. A standby refuses
// even this transaction: there the connect fails with -16000.
const char kSessionSetup[] = R"sql(
BEGIN READ WRITE;
SET DateStyle TO ISO;
CREATE FUNCTION pg_temp.dralun_to_date(input text, picture text)
RETURNS timestamp(0) LANGUAGE plpgsql STABLE SET search_path = pg_catalog AS $body$
DECLARE
  fmt text := lower(picture);
  fmt_pos int := 1;
  in_pos int := 1;
  field text;
  width int;
  digits text;
  n int;
  now_local timestamp := statement_timestamp()::timestamp;
  v_year int := date_part('year', now_local)::int;
  v_month int := date_part('month', now_local)::int;
  v_day int := 1;
  v_hour int := 0;
  v_minute int := 0;
  v_second int := 0;
BEGIN
  IF input IS NULL OR picture IS NULL THEN
    RETURN NULL;
  END IF;
  WHILE fmt_pos <= length(fmt) LOOP
    IF substr(fmt, fmt_pos, 4) IN ('yyyy', 'hh24') THEN
      field := substr(fmt, fmt_pos, 4);
    ELSIF substr(fmt, fmt_pos, 2) IN ('yy', 'mm', 'dd', 'mi', 'ss') THEN
      field := substr(fmt, fmt_pos, 2);
    ELSE
      RAISE EXCEPTION USING ERRCODE = 'O1821', MESSAGE = 'date format not recognized';
    END IF;
    fmt_pos := fmt_pos + length(field);
    width := CASE field WHEN 'yyyy' THEN 4 ELSE 2 END;
    digits := substr(input, in_pos, width);
    in_pos := in_pos + width;
    IF length(digits) < width THEN
      RAISE EXCEPTION USING ERRCODE = 'O1840',
        MESSAGE = 'input value not long enough for date format';
    END IF;
    IF digits !~ '^[0-9]+$' THEN
      RAISE EXCEPTION USING ERRCODE = 'O1858',
        MESSAGE = 'a non-numeric character was found where a numeric was expected';
    END IF;
    n := digits::int;
    CASE field
      WHEN 'yyyy' THEN
        IF n = 0 THEN
          RAISE EXCEPTION USING ERRCODE = 'O1841',
            MESSAGE = '(full) year must be between -4713 and +9999, and not be 0';
        END IF;
        v_year := n;
      WHEN 'yy' THEN
        v_year := 2000 + n;
      WHEN 'mm' THEN
        IF n NOT BETWEEN 1 AND 12 THEN
          RAISE EXCEPTION USING ERRCODE = 'O1843', MESSAGE = 'not a valid month';
        END IF;
        v_month := n;
      WHEN 'dd' THEN
        IF n NOT BETWEEN 1 AND 31 THEN
          RAISE EXCEPTION USING ERRCODE = 'O1847',
            MESSAGE = 'day of month must be between 1 and last day of month';
        END IF;
        v_day := n;
      WHEN 'hh24' THEN
        IF n > 23 THEN
          RAISE EXCEPTION USING ERRCODE = 'O1850', MESSAGE = 'hour must be between 0 and 23';
        END IF;
        v_hour := n;
      WHEN 'mi' THEN
        IF n > 59 THEN
          RAISE EXCEPTION USING ERRCODE = 'O1851', MESSAGE = 'minutes must be between 0 and 59';
        END IF;
        v_minute := n;
      ELSE
        IF n > 59 THEN
          RAISE EXCEPTION USING ERRCODE = 'O1852', MESSAGE = 'seconds must be between 0 and 59';
        END IF;
        v_second := n;
    END CASE;
  END LOOP;
  IF in_pos <= length(input) THEN
    RAISE EXCEPTION USING ERRCODE = 'O1830',
      MESSAGE = 'date format picture ends before converting entire input string';
  END IF;
  IF v_day > date_part('day', make_date(v_year, v_month, 1) + interval '1 month - 1 day') THEN
    RAISE EXCEPTION USING ERRCODE = 'O1847',
      MESSAGE = 'day of month must be between 1 and last day of month';
  END IF;
  RETURN make_timestamp(v_year, v_month, v_day, v_hour, v_minute, v_second);
END
$body$;
COMMIT;
)sql";

// A lock not granted within a minute fails the statement (-54) rather than
// hang an unattended run; unless the installation has set lock_timeout
// itself, anywhere (options in the service, PGOPTIONS, ALTER ROLE or ALTER
// DATABASE, the server's configuration).
const char kDefaultLockTimeout[] =
    "SELECT pg_catalog.set_config('lock_timeout', '60s', false) FROM pg_catalog.pg_settings "
    "WHERE name = 'lock_timeout' AND source = 'default'";

// Oracle's sysdate is the time of the statement, cut to the second;
// localtimestamp would be the start of the transaction, rounded.
const char kSysdate[] = "date_trunc('second', statement_timestamp())::timestamp(0)";
const char kToDate[] = "pg_temp.dralun_to_date";

const SqlToken* neighbour(const std::vector<SqlToken>& tokens, size_t index, int step) {
  for (long i = static_cast<long>(index) + step; i >= 0 && i < static_cast<long>(tokens.size());
       i += step) {
    if (tokens[static_cast<size_t>(i)].kind != SqlTokenKind::Space) {
      return &tokens[static_cast<size_t>(i)];
    }
  }
  return nullptr;
}

bool isPunctuation(const SqlToken* token, char c) {
  return token != nullptr && token->kind == SqlTokenKind::Punctuation && token->text.size() == 1 &&
         token->text[0] == c;
}

// What to_date's answer for a picture takes from the clock: nothing (year
// and month are read), the date (the time of day alone is read: the first
// day of the current month), or something else.
enum class PictureDependence { None, TimeOfDay, Other };

PictureDependence pictureDependence(const std::string& picture) {
  OraclePictureFields fields;
  if (!oraclePictureFields(picture, fields)) return PictureDependence::Other;
  if (fields.year && fields.month) return PictureDependence::None;
  if (!fields.year && !fields.month && !fields.day) return PictureDependence::TimeOfDay;
  return PictureDependence::Other;
}

// Whether tokens[i] and tokens[i + 1] are a $N placeholder.
bool isPlaceholderAt(const std::vector<SqlToken>& tokens, std::size_t i) {
  return i + 1 < tokens.size() && isPunctuation(&tokens[i], '$') &&
         tokens[i + 1].kind == SqlTokenKind::Number && tokens[i + 1].text.size() <= 4 &&
         tokens[i + 1].text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The numbers of the $N placeholders in `sql`.
std::vector<int> placeholderNumbers(const std::string& sql) {
  const std::vector<SqlToken> tokens = tokenizeSql(sql);
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (isPlaceholderAt(tokens, i)) numbers.push_back(std::stoi(std::string(tokens[i + 1].text)));
  }
  return numbers;
}

}  // namespace

const char* postgresSessionSetup() {
  return kSessionSetup;
}

const char* postgresDefaultLockTimeout() {
  return kDefaultLockTimeout;
}

std::string postgresStatementSql(const ParsedStatement& statement) {
  return postgresFunctionsSql(renderSql(statement, "$"));
}

std::string postgresFunctionsSql(std::string_view rendered) {
  const std::vector<SqlToken> tokens = tokenizeSql(rendered);
  std::string sql;
  sql.reserve(rendered.size() + 64);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const SqlToken& token = tokens[i];
    // A qualified name (x.to_date, t.sysdate) is the installation's own.
    const bool qualified = isPunctuation(neighbour(tokens, i, -1), '.');
    if (token.kind == SqlTokenKind::Word && !qualified) {
      const bool called = isPunctuation(neighbour(tokens, i, +1), '(');
      if (called && equalsIgnoreCase(token.text, "to_date")) {
        sql += kToDate;
        continue;
      }
      if (!called && equalsIgnoreCase(token.text, "sysdate")) {
        sql += kSysdate;
        continue;
      }
    }
    sql += token.text;
  }
  return sql;
}

bool postgresDateInputSql(const ParsedStatement& statement, std::string& sql,
                          std::vector<DateInput>& dates, std::vector<int>& unreferenced) {
  const auto parameter = [](DateInput& date, int number) -> std::string {
    const std::string placeholder = "$" + std::to_string(number);
    switch (pictureDependence(date.picture)) {
      case PictureDependence::None:
        return "CAST(" + placeholder + " AS timestamp(0))";
      case PictureDependence::TimeOfDay:
        date.timeOfDay = true;
        return std::string("(date_trunc('month', statement_timestamp()::timestamp) + CAST(") +
               placeholder + " AS interval))::timestamp(0)";
      case PictureDependence::Other:
        break;
    }
    return "";
  };
  std::string rewritten;
  if (!dateInputForm(renderSql(statement, "$"), '$', statement.inputCount, parameter, rewritten,
                     dates)) {
    return false;
  }
  sql = postgresFunctionsSql(rewritten);
  unreferenced.clear();
  const std::vector<int> referenced = placeholderNumbers(sql);
  for (int input = 0; input < statement.inputCount; ++input) {
    if (std::find(referenced.begin(), referenced.end(), input + 1) == referenced.end()) {
      unreferenced.push_back(input);
    }
  }
  return true;
}

std::string postgresPositionalMarkers(const std::string& numbered, std::vector<int>& markerInputs) {
  const std::vector<SqlToken> tokens = tokenizeSql(numbered);
  markerInputs.clear();
  std::string sql;
  sql.reserve(numbered.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (isPlaceholderAt(tokens, i)) {
      sql += '?';
      markerInputs.push_back(std::stoi(std::string(tokens[++i].text)));
    } else {
      sql += tokens[i].text;
    }
  }
  return sql;
}

namespace {

// Where the one row of VALUES of a single-row INSERT stands: the VALUES
// word and the row's parentheses, [rowBegin, rowEnd). False for any other
// statement (a query, INSERT ... SELECT, a clause after the row, a value
// outside the row).
struct SingleRowInsert {
  std::size_t values = 0, rowBegin = 0, rowEnd = 0;
};

bool findSingleRowInsert(const std::vector<SqlToken>& tokens, SingleRowInsert& found) {
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < tokens.size() && tokens[at].kind == SqlTokenKind::Space) ++at;
  };
  const auto wordAt = [&](const char* word) {
    return at < tokens.size() && tokens[at].kind == SqlTokenKind::Word &&
           equalsIgnoreCase(tokens[at].text, word);
  };
  skipSpace();
  if (!wordAt("insert")) return false;
  // The one VALUES at the top level, with one row that ends the statement.
  std::size_t values = tokens.size();
  int depth = 0;
  for (; at < tokens.size(); ++at) {
    if (isPunctuation(&tokens[at], '(')) ++depth;
    if (isPunctuation(&tokens[at], ')')) --depth;
    if (depth == 0 && wordAt("values")) {
      if (values != tokens.size()) return false;
      values = at;
    }
  }
  if (values == tokens.size()) return false;
  at = values + 1;
  skipSpace();
  const std::size_t rowBegin = at;
  if (!isPunctuation(at < tokens.size() ? &tokens[at] : nullptr, '(')) return false;
  depth = 0;
  for (; at < tokens.size(); ++at) {
    if (isPunctuation(&tokens[at], '(')) ++depth;
    if (isPunctuation(&tokens[at], ')') && --depth == 0) break;
  }
  if (at == tokens.size()) return false;
  const std::size_t rowEnd = ++at;
  skipSpace();
  if (at != tokens.size()) return false;
  for (std::size_t i = 0; i < rowBegin; ++i) {
    if (isPlaceholderAt(tokens, i)) return false;
  }
  found = {values, rowBegin, rowEnd};
  return true;
}

// A type name as the server's format_type writes it, fit to be written
// into a statement as the element type of an array: a built-in type or a
// plain name, not an array itself (unnest would take that apart too).
bool isPlainElementType(const std::string& type) {
  if (type.empty() || type == "unknown") return false;
  return std::all_of(type.begin(), type.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ' ' || c == '.';
  });
}

}  // namespace

std::string postgresMultiRowInsertSql(const std::string& numbered, int parametersPerRow, int rows) {
  const std::vector<SqlToken> tokens = tokenizeSql(numbered);
  SingleRowInsert insert;
  if (!findSingleRowInsert(tokens, insert)) return "";
  std::string sql;
  for (std::size_t i = 0; i < insert.rowBegin; ++i) sql += tokens[i].text;
  for (int row = 0; row < rows; ++row) {
    if (row > 0) sql += ',';
    for (std::size_t i = insert.rowBegin; i < insert.rowEnd; ++i) {
      if (!isPlaceholderAt(tokens, i)) {
        sql += tokens[i].text;
        continue;
      }
      const int number = std::stoi(std::string(tokens[++i].text));
      if (number < 1 || number > parametersPerRow) return "";
      sql += '$';
      sql += std::to_string(number + row * parametersPerRow);
    }
  }
  return sql;
}

std::string postgresSetInsertSql(const std::string& numbered,
                                 const std::vector<std::string>& parameterTypes) {
  const std::vector<SqlToken> tokens = tokenizeSql(numbered);
  SingleRowInsert insert;
  if (parameterTypes.empty() || !findSingleRowInsert(tokens, insert)) return "";
  for (const std::string& type : parameterTypes) {
    if (!isPlainElementType(type)) return "";
  }
  std::string sql;
  for (std::size_t i = 0; i < insert.values; ++i) sql += tokens[i].text;
  sql += "SELECT ";
  // The row's values without its parentheses, each $N read from column vN.
  for (std::size_t i = insert.rowBegin + 1; i + 1 < insert.rowEnd; ++i) {
    if (!isPlaceholderAt(tokens, i)) {
      sql += tokens[i].text;
      continue;
    }
    const int number = std::stoi(std::string(tokens[++i].text));
    if (number < 1 || number > static_cast<int>(parameterTypes.size())) return "";
    sql += "dralun_sets.v" + std::to_string(number);
  }
  sql += " FROM unnest(";
  std::string columns;
  for (std::size_t k = 1; k <= parameterTypes.size(); ++k) {
    if (k > 1) {
      sql += ", ";
      columns += ", ";
    }
    sql += "CAST($" + std::to_string(k) + " AS " + parameterTypes[k - 1] + "[])";
    columns += "v" + std::to_string(k);
  }
  sql += ") AS dralun_sets(" + columns + ")";
  return sql;
}

void appendPostgresArrayElement(std::string& literal, const InputValue& value) {
  if (literal.size() > 1) literal += ',';
  switch (value.kind) {
    case InputValue::Kind::Null:
      literal += "NULL";
      return;
    case InputValue::Kind::Integer:
      literal += std::to_string(value.integer);
      return;
    case InputValue::Kind::Text:
      literal += '"';
      for (const char c : value.text) {
        if (c == '"' || c == '\\') literal += '\\';
        literal += c;
      }
      literal += '"';
      return;
  }
}

bool postgresNumberedMarkers(const std::string& sql, std::string& numbered, int& markers) {
  numbered.clear();
  markers = 0;
  bool statement = false;
  for (const SqlToken& token : tokenizeSql(sql)) {
    if (isPunctuation(&token, ';')) return false;
    if (token.kind != SqlTokenKind::Space) statement = true;
    if (isPunctuation(&token, '?')) {
      numbered += '$' + std::to_string(++markers);
    } else {
      numbered += token.text;
    }
  }
  return statement;
}

void postgresPrepareAndExecute(const std::string& name, const std::string& numbered, int markers,
                               std::string& prepare, std::string& execute) {
  prepare = "PREPARE " + name + " AS " + numbered;
  execute = "EXECUTE " + name;
  for (int marker = 0; marker < markers; ++marker) execute += marker == 0 ? "(?" : ",?";
  if (markers > 0) execute += ')';
}

bool postgresServerPrepared(const std::string& sql, const std::string& name, std::string& prepare,
                            std::string& execute) {
  std::string numbered;
  int markers = 0;
  if (!postgresNumberedMarkers(sql, numbered, markers)) return false;
  postgresPrepareAndExecute(name, numbered, markers, prepare, execute);
  return true;
}

std::string postgresSchemaName(std::string_view oracleName) {
  return lowerSchemaName(oracleName);
}

}  // namespace dralun
