#pragma once
// The catalogue import: merges the lines of the catalogue file into MARKI,
// MODELE and WERSJE through the run's work query. For every line the make is
// found by name, the model by name under that make and the version by name
// under that model; whatever is missing is inserted under a key one below the
// smallest key of kind 0 in its table. Existing rows are never changed.
//
// There is no transaction: every insert takes effect when it runs, so a
// failure keeps the lines merged before it, and a later run finds them.

#include "app/CatalogueKeys.h"
#include "app/CatalogueLine.h"
#include "app/CatalogueStatements.h"
#include "app/CatalogueSteps.h"
#include "app/ImportProgress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {
class TQuery;
}

namespace app {

class CatalogueLookahead;

// The rows one table received from an import: how many, and their keys,
// which lie between lowestKey and highestKey (both 0 while rows is 0).
struct TableInserts {
    int rows = 0;
    std::int32_t lowestKey = 0;
    std::int32_t highestKey = 0;

    void Add(std::int32_t key);
};

// What an import inserted, the names as the rows hold them (upper-cased); a
// model's name follows its make's, "MAKE MODEL". A failed insert whose
// answer was still on its way is counted.
struct ImportedRows {
    TableInserts makes;
    TableInserts models;
    TableInserts versions;
    std::vector<std::string> newMakes;
    std::vector<std::string> newModels;
};

class TCatalogueImport {
public:
    // The import works through the query and reports its progress, every
    // 100 lines, and its failure to `progress`; neither is owned.
    TCatalogueImport(db::TQuery& workQuery, ImportProgress& progress);

    // Reads the file and merges every line. Returns completed: true only when
    // every line was merged. A failure ends the import at its line and is
    // reported (ImportProgress::Failed); the lines before it stay merged.
    bool Run(const std::string& path);

    // Merges one parsed line (the make, model and version steps).
    void MergeLine(const CatalogueLine& line);

    // The wait window's text while the catalogue is read, and before line
    // number (counted from 1) the same with the progress.
    static constexpr const char* kReadingMessage = "Wczytuje marki, modele i werjse\n";
    static std::string ProgressMessage(std::size_t lineNumber, std::size_t lineCount);

    // How many lines ahead of the one merging the import keeps its
    // lookups sent (CatalogueLookahead); 0 sends none ahead.
    static constexpr std::size_t kLookahead = 256;
    void SetLookahead(std::size_t lines) { FLookahead = lines; }

    // The rows inserted so far.
    const ImportedRows& Inserted() const { return FInserted; }

private:
    void MakeStep(const CatalogueLine& line);
    void ModelStep(const CatalogueLine& line);
    void VersionStep(const CatalogueLine& line);

    // The key a lookup just run found: in its answer, or, when that answer
    // may be older than this import's inserts, among those.
    std::optional<std::int32_t> Found(CatalogueTable table, std::int32_t parent,
                                      const std::string& name);
    // The key for a new row, below the smallest key the select just run
    // answered (corrected likewise).
    std::int32_t NewKey(CatalogueTable table, std::int32_t parent, const std::string& name);

    // Closes the query, replaces its text and opens it on the first row.
    void Select(const std::string& sql);
    void Execute(const std::string& sql);
    // The text of the statement being built; the query copies it, into a
    // text of its own that, like this one, is long enough after the first
    // lines.
    std::string FStatement;
    // The line being merged, and the name of its step as a literal's content.
    CatalogueLine FLine;
    std::string FName;
    // One below a smallest key; a smallest key at the bottom of the 32-bit
    // range leaves no key below it and raises a range error.
    static std::int32_t KeyBelow(std::int32_t smallest);

    db::TQuery& FQuery;
    ImportProgress& FProgress;

    // The import memory: the names of the last line each step ran for,
    // and the keys the following lines work under.
    CatalogueSteps FSteps;
    std::int32_t FMakeKey = 0;
    std::int32_t FModelKey = 0;
    // The name of the make the remembered key belongs to, as inserted or
    // found (upper-cased).
    std::string FMakeRowName;

    ImportedRows FInserted;

    // Every insert sent, in order: a failed one, found later, ends the
    // rows inserted there (KeepInserted).
    struct Written {
        CatalogueTable table;
        std::int32_t key;
    };
    std::vector<Written> FWritten;
    void Wrote(CatalogueTable table, std::int32_t key);
    // The rows inserted are those of the first `writes` inserts sent: the
    // last one failed, and the server skipped those sent after it.
    void KeepInserted(std::size_t writes);

    std::size_t FLookahead = kLookahead;
    CatalogueLookahead* FAhead = nullptr; // during Run
    // The keys of the rows inserted, by table.
    std::array<CatalogueKeys, 3> FKeys;
};

} // namespace app
