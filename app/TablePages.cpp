#include "app/TablePages.h"

#include "app/WorkshopTables.h"
#include "db/TField.h"
#include "db/TQuery.h"

namespace app {

TablePages::TablePages(db::TQuery& query, const db::CatalogueTable& table, std::string condition)
    : FQuery(query), FTable(table), FCondition(std::move(condition)) {}

bool TablePages::Next() {
    FQuery.Close();
    if (FLast)
        return false;
    // Keyset paging: each page starts after the last row of the one before,
    // along the table's key, so no page reads the rows before it again.
    std::string sql = "select * from ";
    sql += FTable.name;
    std::string where = FCondition;
    if (FStarted) {
        if (!where.empty())
            where += " and ";
        where += "(RDZPOJ, ";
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
