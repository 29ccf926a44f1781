#pragma once
// The rows of one catalogue table read through the engine a page at a time,
// in the order of its key (kind, then key). A run's copy and its undo read
// whole tables: a page bounds what is held in memory however large the
// catalogue grows, and each page is still one select of many rows.

#include <cstdint>
#include <optional>

namespace db {
class TQuery;
struct CatalogueTable;
} // namespace db

namespace app {

class TablePages {
public:
    static constexpr int kPageRows = 10000;

    // Every row of the table, or with keysBelow only the rows of kind 0
    // whose key lies below it (a run's inserts), read through query.
    TablePages(db::TQuery& query, const db::CatalogueTable& table,
               std::optional<std::int64_t> keysBelow = std::nullopt);

    // Opens the query on the next page, on its first row. The first page is
    // opened even when it is empty, so that the table's columns are known;
    // after it, false (the query closed) once no row is left.
    bool Next();
    // Whether the page open now is the last one.
    bool Last() const { return FLast; }
    // The key of the last row of the page open now.
    std::int64_t LastKey() const { return FKey; }

private:
    db::TQuery& FQuery;
    const db::CatalogueTable& FTable;
    std::optional<std::int64_t> FKeysBelow;
    bool FStarted = false;
    bool FLast = false;
    std::int64_t FKind = 0;
    std::int64_t FKey = 0;
};

} // namespace app
