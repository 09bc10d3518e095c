// SIGTERM, SIGINT and SIGHUP end a run the way a lost session does: no
// further commit, the parameter file cut back to what the database holds,
// the stop line (naming the signal) and the run report, exit code 1. A
// scheduler's kill then leaves the same state as a broken connection.
//
// The handler only notes the signal and asks the database to end the
// statement in progress (sqlInterruptFromSignal); the passes look at the
// note between records and statements.
#pragma once

namespace dralun {

void installStopSignals();
// The signal that asked the run to stop, or 0.
int stopSignal();
// Its name, as "SIGTERM"; empty without one.
const char* stopSignalName();

}  // namespace dralun
