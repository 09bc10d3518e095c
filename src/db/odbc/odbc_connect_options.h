// What the backend itself makes of an ODBC connection text before the
// driver gets it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace dralun {

// As the PostgreSQL backend's answer_timeout: longer than the minute a lock
// wait takes, so that a lock not granted ends as such.
constexpr int kOdbcDefaultAnswerTimeoutSeconds = 300;

// Takes answer_timeout=SECONDS out of the attributes (no driver knows it);
// `limit` is the default without one. False when its value is no whole
// number of seconds.
bool takeAnswerTimeout(std::string& attributes, std::chrono::seconds& limit);

// What the connect text tells the driver beyond the installation's own.
struct OdbcDriverOptions {
  std::string attributes;
  // The driver undoes a failed statement by itself, under a savepoint it
  // sends in the statement's own round trip, and sends an array of up to
  // kOdbcDriverGuardedSets parameter sets in one batch under it.
  bool driverGuardsStatements = false;
};
constexpr std::size_t kOdbcDriverGuardedSets = 128;

// PostgreSQL's driver, by default, sets a savepoint of its own before each
// statement in a transaction ("level of rollback on errors" 2), and before
// an array of parameters in a round trip of its own; the backend's own
// savepoint would cost one more. Unless the installation sets how the
// driver handles failures (Protocol, or its short name A1) or sends
// statements (UseServerSidePrepare, BatchSize), in the text or the data
// source, the driver is told "Protocol=7.4-2;UseServerSidePrepare=0;
// BatchSize=128": it then sends its savepoint in front of the statement or
// the whole array, in one round trip, and the backend relies on it. Where
// the installation sets how statements are sent, but not Protocol, the
// driver gets "Protocol=7.4-0" (no savepoint of its own), and the backend
// keeps its own. An installation's own setting stands; another driver's
// text stays as it is.
OdbcDriverOptions withDriverOptions(std::string attributes);

}  // namespace dralun
