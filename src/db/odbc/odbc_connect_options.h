// What the backend itself makes of an ODBC connection text before the
// driver gets it.
#pragma once

#include <chrono>
#include <string>

// As the PostgreSQL backend's answer_timeout: longer than the minute a lock
// wait takes, so that a lock not granted ends as such.
constexpr int kOdbcDefaultAnswerTimeoutSeconds = 300;

// Takes answer_timeout=SECONDS out of the attributes (no driver knows it);
// `limit` is the default without one. False when its value is no whole
// number of seconds.
bool takeAnswerTimeout(std::string& attributes, std::chrono::seconds& limit);

// PostgreSQL's driver, by default, sets a savepoint of its own before each
// statement in a transaction, in a round trip of its own before an array of
// parameters; the backend undoes a failed statement to its own savepoint,
// so the driver's is not needed: "Protocol=7.4-0" is added (the driver
// leaves a failure to the program). An installation's own setting of it
// (A1 is its short name), in the text or the data source, stands; another
// driver's text stays as it is.
std::string withDriverOptions(std::string attributes);
