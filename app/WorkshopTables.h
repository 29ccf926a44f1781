#pragma once
// Descriptions of the workshop tables as the program's data sets declare
// them.

namespace db {

class TTable;

// The engine alias under which the workshop database is installed.
inline constexpr const char* kWorkshopAlias = "ZIRKONAL_KALVOMER_3";

// The catalogue tables, makes before models before versions, each with its
// key: the column the import allocates one below the smallest of kind 0.
struct CatalogueTable {
    const char* name;
    const char* key;
};
inline constexpr CatalogueTable kCatalogueTables[] = {
    {"MARKI", "MARKA"}, {"MODELE", "MODEL"}, {"WERSJE", "WERSJA"}};

// The persistent fields of the staff table object, in their order: the table
// must have all of them, and the data set shows exactly these.
void DeclarePersonelFields(TTable& table);

} // namespace db
