#pragma once
#include "Db.h"

namespace tarn::server {

// Creates the tables on a new database and brings an older one up to the current version.
// Returns the schema version reached. Safe to run from several processes at once.
int migrate(Pool& pool);

}  // namespace tarn::server
