#pragma once
// What the PostgreSQL backends share: the blocking connections of the pool (PgDb.cpp) and the
// non-blocking ones of the event loops (LoopDb.cpp).

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "Db.h"

namespace tarn::server {

// '?' placeholders become $1, $2, ...; the statements hold no '?' inside string literals.
std::string pgPlaceholders(const std::string& sql);

// Parameters as libpq takes them: text, or a null pointer for SQL NULL. The strings of `params`
// must outlive this.
class PgParams {
  public:
    explicit PgParams(const std::vector<Param>& params);
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<const char*> values_;
};

// The rows of a PGRES_TUPLES_OK result, every value as text.
Rows pgRows(const PGresult* result);

}  // namespace tarn::server
