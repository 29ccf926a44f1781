#include "app/CatalogueImport.h"

#include "app/CatalogueFile.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/api/EEarlierStatementError.h"
#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"

#include <charconv>
#include <exception>
#include <limits>
#include <vector>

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

void TableInserts::Add(std::int32_t key) {
    if (rows == 0 || key < lowestKey)
        lowestKey = key;
    if (rows == 0 || key > highestKey)
        highestKey = key;
    ++rows;
}

TCatalogueImport::TCatalogueImport(db::TQuery& workQuery, ImportProgress& progress)
    : FQuery(workQuery), FProgress(progress) {}

std::string TCatalogueImport::NameLiteral(std::string_view name) {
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

std::string TCatalogueImport::TextLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    Append(out, Quoted{text});
    return out;
}

std::string TCatalogueImport::ProgressMessage(std::size_t lineNumber, std::size_t lineCount) {
    return kReadingMessage + std::to_string(lineNumber) + " z " + std::to_string(lineCount);
}

std::int32_t TCatalogueImport::KeyBelow(std::int32_t smallest) {
    if (smallest == std::numeric_limits<std::int32_t>::min())
        throw platform::ERangeError();
    return smallest - 1;
}

bool TCatalogueImport::Run(const std::string& path) {
    FMakeName.clear();
    FModelName.clear();
    FVersionName.clear();
    try {
        std::vector<std::string> lines = ReadCatalogue(path);
        const std::size_t count = lines.size();
        // No insert's answer is needed here: each one is collected with the
        // next statement's (the next line's lookup), and a failed one ends
        // the import there, before anything else is written.
        FQuery.SetWritesDeferred(true);
        for (std::size_t i = 0; i < count; ++i) {
            if ((i + 1) % 100 == 0) {
                FProgress.Progress(ProgressMessage(i + 1, count));
                FProgress.Pump();
            }
            MergeLine(ParseCatalogueLine(lines[i]));
        }
        // Every answer is in before the import says it completed.
        FQuery.SetWritesDeferred(false);
        return true;
    } catch (const std::exception& e) {
        // An insert whose answer was still out failed before whatever ended
        // the import after it (a line that cannot be read, say).
        try {
            FQuery.SetWritesDeferred(false);
        } catch (const db::EEarlierStatementError& earlier) {
            FProgress.Failed(earlier);
            return false;
        } catch (...) {
        }
        FProgress.Failed(e);
        return false;
    }
}

void TCatalogueImport::MergeLine(const CatalogueLine& line) {
    // A line without a make name (a blank line among them) names nothing to
    // merge; the memory stays as the previous line left it.
    if (line.MakeName.empty())
        return;
    if (line.MakeName != FMakeName)
        MakeStep(line);
    // A line without a model name names a make and nothing under it. The
    // make step clears the remembered model name, so an empty name would
    // "equal" it and the version would land under whatever the model key
    // still holds: the previous line's model, of another make, or 0.
    if (line.ModelName.empty())
        return;
    if (line.ModelName != FModelName)
        ModelStep(line);
    // Likewise a line without a version name names a model and nothing
    // under it: after a line with a version of that model, the empty name
    // would differ from the remembered one, and a version without a name
    // would be inserted.
    if (line.VersionName.empty())
        return;
    if (line.VersionName != FVersionName)
        VersionStep(line);
}

void TCatalogueImport::Select(const std::string& sql) {
    FQuery.Close();
    FQuery.setSQL(sql);
    FQuery.Open();
}

void TCatalogueImport::Execute(const std::string& sql) {
    FQuery.Close();
    FQuery.setSQL(sql);
    FQuery.ExecSQL();
}

void TCatalogueImport::MakeStep(const CatalogueLine& line) {
    const std::string n = NameLiteral(line.MakeName);
    FMakeName = line.MakeName;
    FModelName.clear();
    FVersionName.clear();
    try {
        Select(Statement("select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = '", n, "'"));
    } catch (const db::EEarlierStatementError&) {
        // The previous line's insert failed: that ends the import, as it
        // would have at its own line.
        throw;
    } catch (const std::exception&) {
        // Not reported here: the closed result below fails with the
        // closed-dataset error, and that ends the import.
    }
    FMakeRowName = platform::AnsiUpperCase(line.MakeName);
    if (FQuery.getRecordCount() > 0) {
        FMakeKey = FQuery.FieldByName("MARKA")->getAsInteger();
        return;
    }
    Select("select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0");
    FMakeKey = KeyBelow(FQuery.FieldByName("MIN_MARKA")->getAsInteger());
    Execute(Statement("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, ", FMakeKey, ", '", n,
                      "')"));
    FInserted.makes.Add(FMakeKey);
    FInserted.newMakes.push_back(FMakeRowName);
}

void TCatalogueImport::ModelStep(const CatalogueLine& line) {
    const std::string n = NameLiteral(line.ModelName);
    FModelName = line.ModelName;
    FVersionName.clear();
    Select(Statement("select MODEL from MODELE where RDZPOJ = 0 and MARKA = ", FMakeKey,
                     " and upper(NAZWA) = '", n, "'"));
    if (FQuery.getRecordCount() > 0) {
        FModelKey = FQuery.FieldByName("MODEL")->getAsInteger();
        return;
    }
    Select("select min(MODEL) MIN_MODEL from MODELE where RDZPOJ = 0");
    if (FQuery.getRecordCount() == 0)
        return;
    FModelKey = KeyBelow(FQuery.FieldByName("MIN_MODEL")->getAsInteger());
    Execute(
        Statement("insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO) VALUES (0, ",
                  FMakeKey, ", ", FModelKey, ",'", n, "','", Quoted{line.ModelFrom}, "','",
                  Quoted{line.ModelTo}, "')"));
    FInserted.models.Add(FModelKey);
    FInserted.newModels.push_back(FMakeRowName + ' ' + platform::AnsiUpperCase(line.ModelName));
}

void TCatalogueImport::VersionStep(const CatalogueLine& line) {
    const std::string n = NameLiteral(line.VersionName);
    FVersionName = line.VersionName;
    Select(Statement("select WERSJA from WERSJE where RDZPOJ = 0 and MODEL = ", FModelKey,
                     " and upper(NAZWA) = '", n, "'"));
    if (FQuery.getRecordCount() > 0)
        return;
    Select("select min(WERSJA) MIN_WERSJA from WERSJE where RDZPOJ = 0");
    if (FQuery.getRecordCount() == 0)
        return;
    const std::int32_t key = KeyBelow(FQuery.FieldByName("MIN_WERSJA")->getAsInteger());
    // Both engine capacities come from column 8.
    const std::int32_t capacity = CatalogueNumber(line.Capacity);
    Execute(Statement("insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, "
                      "POJ_TECH, POJ_TAX, MOC_KW, MOC_KM) VALUES (0, ",
                      FModelKey, ", ", key, ",'", n, "','", Quoted{line.VersionFrom}, "','",
                      Quoted{line.VersionTo}, "',", capacity, ",", capacity, ",",
                      CatalogueNumber(line.PowerKW), ",", CatalogueNumber(line.PowerKM), ")"));
    FInserted.versions.Add(key);
}

} // namespace app
