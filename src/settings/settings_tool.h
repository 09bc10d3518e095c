// The settings tool (dralun-ini), for the people who keep the settings file:
// it enciphers and stores values, lists the entries without their values and
// deciphers one value on request. The batch program itself only deciphers.
//
// Every entry it writes is one the batch program's reader finds: a header
// line ";DRALUN;" and a value line "<number>;<KEY>;<hex>" with a number other
// than 0. Before it replaces the file it reads the value back from the new
// content exactly as the batch program does, checks that every other entry
// reads back as before, and refuses when either fails. It takes the password
// (PASS) from standard input only, never as an argument. Messages go to
// `errors`; exit codes: 0 done, 1 refused or failed, 2 wrong call.
#pragma once

#include <cstdio>

namespace dralun {

int runSettingsTool(int argc, const char* const* argv, std::FILE* input, std::FILE* output,
                    std::FILE* errors);

}  // namespace dralun
