// The batch run: command line, run sequence and run-wide state.
//
// runBatch is the program's only entry. It checks the command line, reads the
// database credentials from the settings file, connects, reads and completes
// every booking record, sorts and inserts them, appends the parameter file for
// PLQ and returns the process exit code: 0 after a complete run, 1 when it
// stops early. All output goes to standard output.
#pragma once

namespace dralun {

int runBatch(int argc, char** argv);

}  // namespace dralun
