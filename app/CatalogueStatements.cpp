#include "app/CatalogueStatements.h"

#include "platform/base/Win1250.h"

#include <charconv>
#include <cstring>

using namespace std::string_view_literals;

namespace app {
namespace {

// A text of a statement written as a literal's content: every apostrophe
// doubled.
struct Quoted {
    std::string_view text;
};

// The most room each piece can take, and the piece written at out.
std::size_t Room(std::string_view text) {
    return text.size();
}

std::size_t Room(std::int32_t) {
    return 11; // "-2147483648"
}

std::size_t Room(Quoted quoted) {
    return 2 * quoted.text.size();
}

char* Put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* Put(char* out, std::int32_t number) {
    return std::to_chars(out, out + Room(number), number).ptr;
}

char* Put(char* out, Quoted quoted) {
    for (const char ch : quoted.text) {
        *out++ = ch;
        if (ch == '\'')
            *out++ = ch;
    }
    return out;
}

// A statement of its pieces, written over what the buffer held: the import
// builds two or three for every line into one buffer, which so allocates
// nothing after the first lines. The pieces are written in place into room
// made for the longest they can be, which is then cut to what they took.
template <class... Pieces> void Statement(std::string& sql, const Pieces&... pieces) {
    sql.resize((Room(pieces) + ...));
    char* out = sql.data();
    ((out = Put(out, pieces)), ...);
    sql.resize(static_cast<std::size_t>(out - sql.data()));
}

// What the statements of a table name, by the table: built before the
// program starts, not at each statement's first use.
struct TableWords {
    const char* key;
    const char* smallestColumn;
    std::string smallest; // the whole select of the smallest key
};

const TableWords kWords[] = {
    {"MARKA", "MIN_MARKA", "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0"},
    {"MODEL", "MIN_MODEL", "select min(MODEL) MIN_MODEL from MODELE where RDZPOJ = 0"},
    {"WERSJA", "MIN_WERSJA", "select min(WERSJA) MIN_WERSJA from WERSJE where RDZPOJ = 0"},
};

const TableWords& WordsOf(CatalogueTable table) {
    return kWords[static_cast<std::size_t>(table)];
}

} // namespace

std::int32_t CatalogueNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars reads the "-" of "+-5" as the sign: one sign only.
        if (!text.empty() && text.front() == '-')
            return 0;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return 0;
    return value;
}

std::string CatalogueStatements::Name(std::string_view name) {
    std::string out;
    Name(out, name);
    return out;
}

void CatalogueStatements::Name(std::string& out, std::string_view name) {
    platform::AnsiUpperCase(name, out);
    if (out.find('\'') != std::string::npos)
        out = Quote(out);
}

std::string CatalogueStatements::Quote(std::string_view text) {
    std::string out;
    Statement(out, Quoted{text});
    return out;
}

void CatalogueStatements::Lookup(std::string& sql, CatalogueTable table, std::int32_t parent,
                                 std::string_view name) {
    switch (table) {
    case CatalogueTable::Makes:
        return Statement(sql, "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = '"sv,
                         name, "'"sv);
    case CatalogueTable::Models:
        return Statement(sql, "select MODEL from MODELE where RDZPOJ = 0 and MARKA = "sv, parent,
                         " and upper(NAZWA) = '"sv, name, "'"sv);
    case CatalogueTable::Versions:
        break;
    }
    Statement(sql, "select WERSJA from WERSJE where RDZPOJ = 0 and MODEL = "sv, parent,
              " and upper(NAZWA) = '"sv, name, "'"sv);
}

std::string CatalogueStatements::Lookup(CatalogueTable table, std::int32_t parent,
                                        std::string_view name) {
    std::string sql;
    Lookup(sql, table, parent, name);
    return sql;
}

const std::string& CatalogueStatements::Smallest(CatalogueTable table) {
    return WordsOf(table).smallest;
}

const char* CatalogueStatements::KeyColumn(CatalogueTable table) {
    return WordsOf(table).key;
}

const char* CatalogueStatements::SmallestColumn(CatalogueTable table) {
    return WordsOf(table).smallestColumn;
}

void CatalogueStatements::InsertMake(std::string& sql, std::int32_t key, std::string_view name) {
    Statement(sql, "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, "sv, key, ", '"sv, name,
              "')"sv);
}

void CatalogueStatements::InsertModel(std::string& sql, std::int32_t make, std::int32_t key,
                                      std::string_view name, const CatalogueLine& line) {
    Statement(sql,
              "insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO) VALUES (0, "sv,
              make, ", "sv, key, ",'"sv, name, "','"sv, Quoted{line.ModelFrom}, "','"sv,
              Quoted{line.ModelTo}, "')"sv);
}

void CatalogueStatements::InsertVersion(std::string& sql, std::int32_t model, std::int32_t key,
                                        std::string_view name, const CatalogueLine& line) {
    // Both engine capacities come from column 8.
    const std::int32_t capacity = CatalogueNumber(line.Capacity);
    Statement(sql,
              "insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, "
              "POJ_TECH, POJ_TAX, MOC_KW, MOC_KM) VALUES (0, "sv,
              model, ", "sv, key, ",'"sv, name, "','"sv, Quoted{line.VersionFrom}, "','"sv,
              Quoted{line.VersionTo}, "',"sv, capacity, ","sv, capacity, ","sv,
              CatalogueNumber(line.PowerKW), ","sv, CatalogueNumber(line.PowerKM), ")"sv);
}

} // namespace app
