#include "db/date_inputs.h"

#include "db/oracle_date.h"
#include "db/statement.h"

namespace dralun {

namespace {

// The index of the next token that is not white space, from `i` on.
std::size_t skipSpace(const std::vector<SqlToken>& tokens, std::size_t i) {
  while (i < tokens.size() && tokens[i].kind == SqlTokenKind::Space) ++i;
  return i;
}

bool isPunctuation(const std::vector<SqlToken>& tokens, std::size_t i, char c) {
  return i < tokens.size() && tokens[i].kind == SqlTokenKind::Punctuation &&
         tokens[i].text.size() == 1 && tokens[i].text[0] == c;
}

// to_date ( <marker>N , 'picture' ) from token `i` on: the index after its
// ')' and the input and picture, or 0.
std::size_t matchToDate(const std::vector<SqlToken>& tokens, std::size_t i, char marker,
                        int inputCount, DateInput& date) {
  if (tokens[i].kind != SqlTokenKind::Word || !equalsIgnoreCase(tokens[i].text, "to_date")) {
    return 0;
  }
  i = skipSpace(tokens, i + 1);
  if (!isPunctuation(tokens, i, '(')) return 0;
  i = skipSpace(tokens, i + 1);
  if (!isPunctuation(tokens, i, marker) || i + 1 >= tokens.size() ||
      tokens[i + 1].kind != SqlTokenKind::Number) {
    return 0;
  }
  const std::string number(tokens[i + 1].text);
  if (number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos) return 0;
  date.input = std::stoi(number) - 1;
  if (date.input < 0 || date.input >= inputCount) return 0;
  i = skipSpace(tokens, i + 2);
  if (!isPunctuation(tokens, i, ',')) return 0;
  i = skipSpace(tokens, i + 1);
  if (i >= tokens.size() || tokens[i].kind != SqlTokenKind::String) return 0;
  const std::string_view literal = tokens[i].text;
  // A quote inside the picture would need unquoting; no picture has one.
  date.picture = std::string(literal.substr(1, literal.size() - 2));
  if (date.picture.find('\'') != std::string::npos) return 0;
  i = skipSpace(tokens, i + 1);
  if (!isPunctuation(tokens, i, ')')) return 0;
  return i + 1;
}

}  // namespace

bool dateInputForm(const std::string& sql, char marker, int inputCount,
                   const DateParameter& parameter, std::string& rewritten,
                   std::vector<DateInput>& dates) {
  const std::vector<SqlToken> tokens = tokenizeSql(sql);
  rewritten.clear();
  dates.clear();
  std::vector<std::string> parameters;  // as written for each of `dates`
  for (std::size_t i = 0; i < tokens.size();) {
    DateInput date;
    const std::size_t end = matchToDate(tokens, i, marker, inputCount, date);
    if (end == 0) {
      rewritten += tokens[i++].text;
      continue;
    }
    std::size_t index = 0;
    while (index < dates.size() &&
           (dates[index].input != date.input || dates[index].picture != date.picture)) {
      ++index;
    }
    if (index == dates.size()) {
      std::string written = parameter(date, inputCount + static_cast<int>(index) + 1);
      if (written.empty()) {
        rewritten += tokens[i++].text;
        continue;
      }
      dates.push_back(date);
      parameters.push_back(std::move(written));
    }
    rewritten += parameters[index];
    i = end;
  }
  return !dates.empty();
}

bool convertDateInputs(const std::vector<InputValue>& inputs, const std::vector<DateInput>& dates,
                       const std::tm& now, std::vector<std::string>& texts,
                       std::vector<InputValue>& converted) {
  // Resized, not assigned anew: the texts keep their room from one call to
  // the next, as a run converts the dates of every record.
  texts.resize(dates.size());
  converted = inputs;
  std::string message;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const InputValue& input = inputs[static_cast<std::size_t>(dates[i].input)];
    InputValue value;  // to_date of NULL is NULL
    texts[i].clear();
    if (input.kind != InputValue::Kind::Null) {
      // An integer reads as its decimal digits, as the function reads it.
      const std::string text = input.kind == InputValue::Kind::Integer
                                   ? std::to_string(input.integer)
                                   : std::string(input.text);
      if (oracleToDate(text, dates[i].picture, now, texts[i], message) != 0) return false;
      if (dates[i].timeOfDay) texts[i].erase(0, texts[i].size() - 8);
      value.kind = InputValue::Kind::Text;
    }
    converted.push_back(value);
  }
  // The texts are complete only now: no reallocation moves them any more.
  for (std::size_t i = 0; i < dates.size(); ++i) {
    if (converted[inputs.size() + i].kind == InputValue::Kind::Text) {
      converted[inputs.size() + i].text = texts[i];
    }
  }
  return true;
}

}  // namespace dralun
