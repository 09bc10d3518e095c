#include "db/postgresql/postgres_backend.h"

std::unique_ptr<Backend> makePostgresBackend() { return nullptr; }
