// Whether the installation's lock for the program's runs was taken
// (sqlTakeRunLock in runtime.h), shared by the runtime and its backends.
#pragma once

namespace dralun {

enum class SqlRunLock { Taken, HeldByAnother, NotOffered };

}  // namespace dralun
