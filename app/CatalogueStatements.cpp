#include "app/CatalogueStatements.h"

#include "platform/base/Win1250.h"

#include <charconv>

namespace app {
namespace {

// A text of a statement written as a literal's content: every apostrophe
// doubled.
struct Quoted {
    std::string_view text;
};

void Append(std::string& sql, std::string_view text) {
    sql += text;
}

void Append(std::string& sql, std::int32_t number) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    sql.append(digits, end);
}

void Append(std::string& sql, Quoted quoted) {
    for (char ch : quoted.text) {
        sql.push_back(ch);
        if (ch == '\'')
            sql.push_back(ch);
    }
}

// A statement of its pieces, built in one buffer: the import builds two or
// three for every line, and most of its time outside SQLite goes on them.
template <class... Pieces> std::string Statement(const Pieces&... pieces) {
    std::string sql;
    sql.reserve(256);
    (Append(sql, pieces), ...);
    return sql;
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
    // Upper-cased and quoted in one pass.
    std::string out;
    out.reserve(name.size() + 2);
    for (char ch : name) {
        const auto upper =
            static_cast<char>(platform::AnsiUpperChar(static_cast<unsigned char>(ch)));
        out.push_back(upper);
        if (upper == '\'')
            out.push_back(upper);
    }
    return out;
}

std::string CatalogueStatements::Quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    Append(out, Quoted{text});
    return out;
}

std::string CatalogueStatements::Lookup(CatalogueTable table, std::int32_t parent,
                                        std::string_view name) {
    switch (table) {
    case CatalogueTable::Makes:
        return Statement("select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = '", name,
                         "'");
    case CatalogueTable::Models:
        return Statement("select MODEL from MODELE where RDZPOJ = 0 and MARKA = ", parent,
                         " and upper(NAZWA) = '", name, "'");
    case CatalogueTable::Versions:
        break;
    }
    return Statement("select WERSJA from WERSJE where RDZPOJ = 0 and MODEL = ", parent,
                     " and upper(NAZWA) = '", name, "'");
}

std::string CatalogueStatements::Smallest(CatalogueTable table) {
    switch (table) {
    case CatalogueTable::Makes:
        return "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0";
    case CatalogueTable::Models:
        return "select min(MODEL) MIN_MODEL from MODELE where RDZPOJ = 0";
    case CatalogueTable::Versions:
        break;
    }
    return "select min(WERSJA) MIN_WERSJA from WERSJE where RDZPOJ = 0";
}

const char* CatalogueStatements::KeyColumn(CatalogueTable table) {
    switch (table) {
    case CatalogueTable::Makes:
        return "MARKA";
    case CatalogueTable::Models:
        return "MODEL";
    case CatalogueTable::Versions:
        break;
    }
    return "WERSJA";
}

const char* CatalogueStatements::SmallestColumn(CatalogueTable table) {
    switch (table) {
    case CatalogueTable::Makes:
        return "MIN_MARKA";
    case CatalogueTable::Models:
        return "MIN_MODEL";
    case CatalogueTable::Versions:
        break;
    }
    return "MIN_WERSJA";
}

std::string CatalogueStatements::InsertMake(std::int32_t key, std::string_view name) {
    return Statement("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, ", key, ", '", name,
                     "')");
}

std::string CatalogueStatements::InsertModel(std::int32_t make, std::int32_t key,
                                             std::string_view name, const CatalogueLine& line) {
    return Statement(
        "insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO) VALUES (0, ", make,
        ", ", key, ",'", name, "','", Quoted{line.ModelFrom}, "','", Quoted{line.ModelTo}, "')");
}

std::string CatalogueStatements::InsertVersion(std::int32_t model, std::int32_t key,
                                               std::string_view name, const CatalogueLine& line) {
    // Both engine capacities come from column 8.
    const std::int32_t capacity = CatalogueNumber(line.Capacity);
    return Statement("insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, "
                     "POJ_TECH, POJ_TAX, MOC_KW, MOC_KM) VALUES (0, ",
                     model, ", ", key, ",'", name, "','", Quoted{line.VersionFrom}, "','",
                     Quoted{line.VersionTo}, "',", capacity, ",", capacity, ",",
                     CatalogueNumber(line.PowerKW), ",", CatalogueNumber(line.PowerKM), ")");
}

} // namespace app
