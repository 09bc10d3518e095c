#include <cstdint>
#include <iterator>

#include "db/runtime.h"

namespace {

// Oracle numbers after which nothing more the session does can be relied
// on. Every backend maps its own errors to these.
const std::int32_t kSessionFailures[] = {
    // The connection or the server went away
    -28,     // your session has been killed
    -1012,   // not logged on
    -1033,   // initialization or shutdown in progress
    -1034,   // ORACLE not available
    -1089,   // immediate shutdown in progress
    -1092,   // instance terminated, disconnection forced
    -2396,   // exceeded maximum idle time
    -3113,   // end-of-file on communication channel
    -3114,   // not connected
    -3135,   // connection lost contact
    -12170,  // connect timeout occurred
    -12516,  // TNS: no handler available (too many sessions)
    -12537,  // TNS: connection closed
    -12547,  // TNS: lost contact
    // Storage: full, unreadable, unwritable, read-only, corrupt
    -1114,   // IO error writing block to file
    -1115,   // IO error reading block from file
    -1157,   // cannot identify/lock data file
    -1578,   // data block corrupted
    -1653,   // unable to extend table
    -1654,   // unable to extend index
    -1688,   // unable to extend table partition
    -1691,   // unable to extend lob segment
    -4030,   // out of process memory
    -4031,   // unable to allocate shared memory
    -16000,  // database open for read-only access
    // Locks not granted within the wait limit
    -54,     // resource busy and acquire with NOWAIT specified or timeout expired
    -30006,  // resource busy; acquire with WAIT timeout expired
    // The transaction is gone as a whole, not just the statement
    -2091,  // transaction rolled back
    -2054,  // transaction in-doubt: a commit reached only part of the files
    // The run asked the statement to end (a signal)
    -1013,  // user requested cancel of current operation
};

}  // namespace

bool sqlIsSessionFailure(std::int32_t code) {
  for (const std::int32_t failure : kSessionFailures) {
    if (failure == code) return true;
  }
  return false;
}
