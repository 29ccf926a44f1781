#include "app/TablePages.h"

#include "app/WorkshopTables.h"
#include "db/TField.h"
#include "db/TQuery.h"

namespace app {

TablePages::TablePages(db::TQuery& query, const db::CatalogueTable& table,
                       std::optional<std::int64_t> keysBelow)
    : FQuery(query), FTable(table), FKeysBelow(keysBelow) {}

bool TablePages::Next() {
    FQuery.Close();
    if (FLast)
        return false;
    // Keyset paging: each page starts after the last row of the one before,
    // along the table's key, so no page reads the rows before it again. The
    // bound is written so that both drivers seek it in the key's index:
    // within one kind as a range of the key, else as a row value.
    std::string sql = "select * from ";
    sql += FTable.name;
    std::string where;
    if (FKeysBelow) {
        where = "RDZPOJ = 0 and ";
        where += FTable.key;
        where += " < ";
        where += std::to_string(*FKeysBelow);
        if (FStarted) {
            where += " and ";
            where += FTable.key;
            where += " > ";
            where += std::to_string(FKey);
        }
    } else if (FStarted) {
        where = "(RDZPOJ, ";
        where += FTable.key;
        where += ") > (";
        where += std::to_string(FKind);
        where += ", ";
        where += std::to_string(FKey);
        where += ")";
    }
    if (!where.empty()) {
        sql += " where ";
        sql += where;
    }
    sql += " order by RDZPOJ, ";
    sql += FTable.key;
    sql += " limit ";
    sql += std::to_string(kPageRows);
    FQuery.setSQL(sql);
    FQuery.Open();
    const bool first = !FStarted;
    FStarted = true;
    const int rows = FQuery.getRecordCount();
    FLast = rows < kPageRows;
    if (rows == 0) {
        if (first)
            return true;
        FQuery.Close();
        return false;
    }
    // Next() stays on the last row at the end.
    for (FQuery.First(); !FQuery.getEof(); FQuery.Next()) {
    }
    FKind = FQuery.FieldByName("RDZPOJ")->getAsInteger();
    FKey = FQuery.FieldByName(FTable.key)->getAsInteger();
    FQuery.First();
    return true;
}

} // namespace app
