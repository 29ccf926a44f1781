#pragma once
// What MARKI, MODELE and WERSJE hold, read past the engine, for the checks
// of the import benchmark: the same on the server and in the embedded file
// when two imports agree.

#include "tools/DirectDatabase.h"

#include <QList>
#include <QStringList>

class TableContents {
public:
    long long makes = 0, models = 0, versions = 0;
    long long total() const { return makes + models + versions; }
    bool operator==(const TableContents&) const = default;

    // The row counts of the three tables.
    static TableContents Count(tools::DirectDatabase& database);
    // Every row of the three tables in key order, every column as text.
    static QList<QStringList> Rows(tools::DirectDatabase& database);
};
