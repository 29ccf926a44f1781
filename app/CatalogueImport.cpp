/*
 * Merges a catalogue file, line by line, into three tables: makes, models under a make, and
 * versions under a model. For each name it first looks up the row under its parent; when there is
 * none it inserts one whose key is one below the table's smallest key. Inserts are deferred, so a
 * failed one surfaces with a later statement. On failure, KeepInserted cuts the record of what was
 * inserted back to the writes that went through. A CatalogueLookahead may send lookups ahead, so
 * FKeys remembers the keys this run inserted, which lets answers that predate those inserts still
 * find the rows.
 */
#include "app/CatalogueImport.h"

#include "app/CatalogueFile.h"
#include "app/CatalogueLookahead.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/api/EEarlierStatementError.h"
#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"

#include <exception>
#include <limits>
#include <vector>

namespace app {

// The first row sets both bounds. For example Add(-3) then Add(-5) leaves lowestKey -5, highestKey
// -3 and rows 2.
void TableInserts::Add(std::int32_t key) {
    if (rows == 0 || key < lowestKey)
        lowestKey = key;
    if (rows == 0 || key > highestKey)
        highestKey = key;
    ++rows;
}

TCatalogueImport::TCatalogueImport(db::TQuery& workQuery, ImportProgress& progress)
    : FQuery(workQuery), FProgress(progress) {}

std::string TCatalogueImport::ProgressMessage(std::size_t lineNumber, std::size_t lineCount) {
    // For example ProgressMessage(200, 1500) gives kReadingMessage + "200 z 1500".
    return kReadingMessage + std::to_string(lineNumber) + " z " + std::to_string(lineCount);
}

// New keys go below the smallest one. When the smallest is already the least int32, ERangeError is
// raised instead of letting the key wrap around; for example -7 gives -8.
std::int32_t TCatalogueImport::KeyBelow(std::int32_t smallest) {
    if (smallest == std::numeric_limits<std::int32_t>::min())
        throw platform::ERangeError();
    return smallest - 1;
}

bool TCatalogueImport::Run(const std::string& path) {
    // Clears the state of an earlier run, so that keys and writes from it do not mix with this
    // one.
    FSteps.Clear();
    FKeys = {};
    FWritten.clear();
    try {
        const CatalogueText catalogue = ReadCatalogue(path);
        const std::vector<std::string_view>& lines = catalogue.lines();
        const std::size_t count = lines.size();
        // No insert's answer is needed here: each one is collected with a
        // later statement's, and a failed one ends the import there, before
        // anything else is written.
        FQuery.SetWritesDeferred(true);
        CatalogueLookahead lookahead(FQuery, lines, FLookahead);
        FAhead = &lookahead;
        // Forget clears FAhead on every way out of the try, including a throw. After that, Found
        // and NewKey never reach a lookahead that no longer exists.
        const struct Forget {
            CatalogueLookahead*& ahead;
            ~Forget() { ahead = nullptr; }
        } forget{FAhead};
        for (std::size_t i = 0; i < count; ++i) {
            // Progress is reported on every 100th line: i = 99 reports "100 z count".
            if ((i + 1) % 100 == 0) {
                FProgress.Progress(ProgressMessage(i + 1, count));
                FProgress.Pump();
            }
            lookahead.Before(i);
            ParseCatalogueLine(lines[i], FLine);
            MergeLine(FLine);
        }
        // Every answer is in before the import says it completed.
        FQuery.SetWritesDeferred(false);
        return true;
    } catch (const std::exception& e) {
        // Only a deferred write's error says which write failed. For any other error failedWrite
        // is 0, and nothing is trimmed.
        const auto* earlier = dynamic_cast<const db::EEarlierStatementError*>(&e);
        const std::size_t failedWrite = earlier ? earlier->Write() : 0;
        // An insert whose answer was still out failed before whatever ended
        // the import after it (a line that cannot be read, say).
        try {
            FQuery.SetWritesDeferred(false);
        } catch (const db::EEarlierStatementError& late) {
            if (late.Write() > 0)
                KeepInserted(late.Write());
            FProgress.Failed(late);
            return false;
        } catch (...) {
        }
        if (failedWrite > 0)
            KeepInserted(failedWrite);
        FProgress.Failed(e);
        return false;
    }
}

void TCatalogueImport::Wrote(CatalogueTable table, std::int32_t key) {
    FWritten.push_back({table, key});
}

// Keeps the first `writes` entries of FWritten and rebuilds the counts and key ranges from them.
// It relies on each make and model insert pushing to FWritten and to its name list in the same
// order. For example, writes 2 of [make -1, model -1, version -1] keeps one make and one model,
// with the first name of each list.
void TCatalogueImport::KeepInserted(std::size_t writes) {
    if (writes >= FWritten.size())
        return;
    ImportedRows kept;
    std::size_t makes = 0;
    std::size_t models = 0;
    for (std::size_t i = 0; i < writes; ++i) {
        switch (FWritten[i].table) {
        case CatalogueTable::Makes:
            kept.makes.Add(FWritten[i].key);
            ++makes;
            break;
        case CatalogueTable::Models:
            kept.models.Add(FWritten[i].key);
            ++models;
            break;
        case CatalogueTable::Versions:
            kept.versions.Add(FWritten[i].key);
            break;
        }
    }
    kept.newMakes.assign(FInserted.newMakes.begin(),
                         FInserted.newMakes.begin() + static_cast<std::ptrdiff_t>(makes));
    kept.newModels.assign(FInserted.newModels.begin(),
                          FInserted.newModels.begin() + static_cast<std::ptrdiff_t>(models));
    FInserted = std::move(kept);
    FWritten.resize(writes);
}

void TCatalogueImport::MergeLine(const CatalogueLine& line) {
    // FSteps decides from this line and the ones before it which of the three steps this line
    // needs.
    const CatalogueSteps::Steps steps = FSteps.Next(line);
    if (steps.make)
        MakeStep(line);
    if (steps.model)
        ModelStep(line);
    if (steps.version)
        VersionStep(line);
}

void TCatalogueImport::Select(const std::string& sql) {
    FQuery.setSQL(sql);
    FQuery.Open();
}

void TCatalogueImport::Execute(const std::string& sql) {
    FQuery.setSQL(sql);
    FQuery.ExecSQL();
}

// Must follow the lookup select. A row found there gives its key column.
std::optional<std::int32_t> TCatalogueImport::Found(CatalogueTable table, std::int32_t parent,
                                                    const std::string& name) {
    if (FQuery.getRecordCount() > 0)
        return FQuery.FieldByName(CatalogueStatements::KeyColumn(table))->getAsInteger();
    // A lookup sent ahead may have run before this import inserted the
    // row.
    if (FAhead && FAhead->Sent())
        return FKeys[static_cast<std::size_t>(table)].Find(parent, name);
    return std::nullopt;
}

// Must follow the select of the smallest key. For example, a table smallest of -4 with this run's
// smallest at -6 gives -7, which is then remembered for later lookups.
std::int32_t TCatalogueImport::NewKey(CatalogueTable table, std::int32_t parent,
                                      const std::string& name) {
    std::int32_t smallest =
        FQuery.FieldByName(CatalogueStatements::SmallestColumn(table))->getAsInteger();
    CatalogueKeys& keys = FKeys[static_cast<std::size_t>(table)];
    const bool ahead = FAhead && FAhead->Sent();
    // So may the select of the smallest key, which only this import's
    // inserts lower.
    if (ahead)
        smallest = keys.Smallest(smallest);
    const std::int32_t key = KeyBelow(smallest);
    if (ahead)
        keys.Add(parent, name, key);
    return key;
}

void TCatalogueImport::MakeStep(const CatalogueLine& line) {
    CatalogueStatements::Name(FName, line.MakeName);
    const std::string& n = FName;
    try {
        CatalogueStatements::Lookup(FStatement, CatalogueTable::Makes, 0, n);
        Select(FStatement);
    } catch (const db::EEarlierStatementError&) {
        // The previous line's insert failed: that ends the import, as it
        // would have at its own line.
        throw;
    } catch (const std::exception&) {
        // Not reported here: the closed result below fails with the
        // closed-dataset error, and that ends the import.
    }
    // Upper-cased once here, because each new model's name below is built from it.
    FMakeRowName = platform::AnsiUpperCase(line.MakeName);
    if (const auto found = Found(CatalogueTable::Makes, 0, n)) {
        FMakeKey = *found;
        return;
    }
    Select(CatalogueStatements::Smallest(CatalogueTable::Makes));
    FMakeKey = NewKey(CatalogueTable::Makes, 0, n);
    CatalogueStatements::InsertMake(FStatement, FMakeKey, n);
    Execute(FStatement);
    FInserted.makes.Add(FMakeKey);
    Wrote(CatalogueTable::Makes, FMakeKey);
    FInserted.newMakes.push_back(FMakeRowName);
}

void TCatalogueImport::ModelStep(const CatalogueLine& line) {
    CatalogueStatements::Name(FName, line.ModelName);
    const std::string& n = FName;
    CatalogueStatements::Lookup(FStatement, CatalogueTable::Models, FMakeKey, n);
    Select(FStatement);
    if (const auto found = Found(CatalogueTable::Models, FMakeKey, n)) {
        FModelKey = *found;
        return;
    }
    Select(CatalogueStatements::Smallest(CatalogueTable::Models));
    // When the select of the smallest key gives no row, no model is inserted and FModelKey is not
    // set by this line.
    if (FQuery.getRecordCount() == 0)
        return;
    FModelKey = NewKey(CatalogueTable::Models, FMakeKey, n);
    CatalogueStatements::InsertModel(FStatement, FMakeKey, FModelKey, n, line);
    Execute(FStatement);
    FInserted.models.Add(FModelKey);
    Wrote(CatalogueTable::Models, FModelKey);
    // For example, make "Skoda" with model "Fabia" is recorded as "SKODA FABIA".
    FInserted.newModels.push_back(FMakeRowName + ' ' + platform::AnsiUpperCase(line.ModelName));
}

void TCatalogueImport::VersionStep(const CatalogueLine& line) {
    CatalogueStatements::Name(FName, line.VersionName);
    const std::string& n = FName;
    CatalogueStatements::Lookup(FStatement, CatalogueTable::Versions, FModelKey, n);
    Select(FStatement);
    // An existing version needs no key here, since nothing lies under a version.
    if (Found(CatalogueTable::Versions, FModelKey, n))
        return;
    Select(CatalogueStatements::Smallest(CatalogueTable::Versions));
    if (FQuery.getRecordCount() == 0)
        return;
    const std::int32_t key = NewKey(CatalogueTable::Versions, FModelKey, n);
    CatalogueStatements::InsertVersion(FStatement, FModelKey, key, n, line);
    Execute(FStatement);
    FInserted.versions.Add(key);
    Wrote(CatalogueTable::Versions, key);
}

} // namespace app
