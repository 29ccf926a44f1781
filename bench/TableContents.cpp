/*
 * Reads MARKI, MODELE and WERSJE through a DirectDatabase, so the checks see what an import left
 * rather than what the engine reports.
 */
#include "bench/TableContents.h"

#include <string>

namespace {

long long Scalar(tools::DirectDatabase& database, const std::string& sql) {
    return database.rows(sql).value(0).value(0).toLongLong();
}

} // namespace

TableContents TableContents::Count(tools::DirectDatabase& database) {
    TableContents counted;
    counted.makes = Scalar(database, "select count(*) from MARKI");
    counted.models = Scalar(database, "select count(*) from MODELE");
    counted.versions = Scalar(database, "select count(*) from WERSJE");
    return counted;
}

QList<QStringList> TableContents::Rows(tools::DirectDatabase& database) {
    QList<QStringList> rows;
    // Sorting each table by its key columns makes equal contents compare equal whatever order the
    // rows were inserted in.
    for (const char* sql :
         {"select RDZPOJ, MARKA, NAZWA from MARKI order by RDZPOJ, MARKA",
          "select RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO from MODELE order by RDZPOJ, MODEL",
          "select RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, POJ_TAX, MOC_KW, "
          "MOC_KM from WERSJE order by RDZPOJ, WERSJA"})
        rows += database.rows(sql);
    return rows;
}
