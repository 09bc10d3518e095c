// A database server behind the embedded-SQL runtime, through an ODBC driver
// (unixODBC's driver manager).
//
// The service is "odbc:" followed by an ODBC connection string
// ("Driver=...;Servername=...;Database=...", "DSN=zeit;Database=...") or a
// bare data source name. LOGIN and PASS go to the driver as UID and PWD and
// win over any in the service or the data source. The server the driver
// reaches picks the dialect (odbc_dialect.h); a server the backend does not
// serve is refused at connect. Statements are prepared once per session
// and reused, inputs are bound, nothing auto-commits, and a failed
// statement undoes only itself. Text goes through the driver as UTF-16.
#pragma once

#include <memory>

#include "db/backend.h"

namespace dralun {

std::unique_ptr<Backend> makeOdbcBackend();

}  // namespace dralun
