#pragma once
// The statements of the catalogue import, one table at a time: the lookup
// of a row by name under its parent's key, the smallest key of the table,
// and the insert of a new row. Names come as literal contents (Name); the
// import and its lookahead build them here, so that both send the same text.

#include "app/CatalogueLine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The catalogue's tables, parents first.
enum class CatalogueTable { Makes, Models, Versions };

class CatalogueStatements {
public:
    // Each statement is written into sql, over what it held: the import
    // keeps one buffer for all of them.

    // The row of name under parent (a make has none): one column, its key.
    static void Lookup(std::string& sql, CatalogueTable table, std::int32_t parent,
                       std::string_view name);
    static std::string Lookup(CatalogueTable table, std::int32_t parent, std::string_view name);
    // The smallest key of kind 0: one row, one column (NULL in an empty
    // table).
    static const std::string& Smallest(CatalogueTable table);
    // The columns the import reads: the key of a lookup, the smallest key.
    static const char* KeyColumn(CatalogueTable table);
    static const char* SmallestColumn(CatalogueTable table);

    static void InsertMake(std::string& sql, std::int32_t key, std::string_view name);
    static void InsertModel(std::string& sql, std::int32_t make, std::int32_t key,
                            std::string_view name, const CatalogueLine& line);
    static void InsertVersion(std::string& sql, std::int32_t model, std::int32_t key,
                              std::string_view name, const CatalogueLine& line);

    // A name as a literal's content: upper-cased by the code page, every
    // apostrophe doubled. The import writes each into a text it keeps.
    static std::string Name(std::string_view name);
    static void Name(std::string& out, std::string_view name);
    // Text as a literal's content: every apostrophe doubled.
    static std::string Quote(std::string_view text);
};

// A catalogue number as a whole decimal number: 0 when empty, not a whole
// number or outside 32 bits.
std::int32_t CatalogueNumber(std::string_view text);

} // namespace app
