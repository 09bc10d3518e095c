// The runtime's shortcuts (dates converted before a statement runs, reads
// that share a read transaction) give the answers of the statements as
// written. DRALUN_PLAIN_PATH=1 in the environment turns them off, so that
// the tests can compare the two paths on the same data.
#pragma once

namespace dralun {

bool sqlPlainPathForced();

}  // namespace dralun
