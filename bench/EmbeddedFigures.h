#pragma once
// The import on the embedded database, in one process:
//   (a) the import into a fresh database, its statements counted; they are
//       recorded in a run of their own before it, the same import into
//       another fresh database, so that the record costs (a) nothing,
//   (b) the same file imported again: everything is found, nothing inserted,
//   (c) a reference merge of the same parsed lines into a second fresh
//       database: one transaction, the lines in a temporary table, one
//       INSERT ... SELECT per table,
//   (d) the floor: (a)'s record replayed straight on SQLite into a
//       fresh database, each shape prepared once, the file set up as the
//       driver sets it up (the log copied back as often),
//   (a') the dry run, before (a) on the same fresh database: the import's
//       statements, recorded, in one transaction rolled back.
// Every phase starts once the page cache is written out (Stopwatch).
// Around (a), the run's copy (CopyFigures): taken before it, what it
// inserted recorded after it, and a copy over the tables it filled.
// Prints the statements run per line and per row, the times and their
// ratios, the largest size of the log during (a)'s import (sampled in its
// recorded run, so that (a) is timed without the sampling), and the peak memory
// against the catalogue's size; counts a failure when (a) leaves other rows
// than (c), (d) or its recorded run, or runs another number of statements
// than that run, when (b) inserts anything or runs other statements than
// (a)'s lookups, or when the statement counts are not the import's (three
// for a new row, one for a found one).

#include "bench/CopyFigures.h"
#include "bench/Measuring.h"
#include "bench/StatementRecord.h"
#include "bench/TableContents.h"
#include "tools/DemoCatalogue.h"

#include <filesystem>
#include <string>

class EmbeddedFigures {
public:
    // Works in root, on a catalogue of that many lines.
    EmbeddedFigures(const std::filesystem::path& root, int lineCount);

    // Measures, prints and checks; returns the number of failed checks.
    int Run();

    // For the server's figures, which compare with (a).
    const std::string& catalogue() const { return FCatalogue; }
    long long fileSize() const { return FFileSize; }
    const Timing& importTime() const { return FTimeA; }
    const StatementRecord& record() const { return FRecordA; }
    long long rowsInserted() const { return FAfterA.total(); }
    std::string tablesFile() const;

private:
    void Prepare();
    void RecordFirst();
    void DryRunFirst();
    void ImportTwice();
    void Yardsticks();
    void PrintStatements() const;
    void PrintTimes() const;
    void Check();
    // The rows of (a) that the database in the directory lacks.
    long long RowsMissingFrom(const std::string& directory) const;
    void Fail(const std::string& what);

    std::filesystem::path FRoot;
    int FLines;
    std::string FCatalogue;
    std::string FImportDir, FReferenceDir, FReplayDir, FRecordDir;
    std::string FAliasFile;
    tools::CatalogueShape FShape;
    long long FFileSize = 0;

    // (a)'s statements, recorded in their own run; (a)'s count of them.
    StatementRecord FRecordA, FCountA, FRecordB, FRecordDry;
    bool FLookupsRepeated = false; // (b) ran (a)'s lookups, and nothing else
    long long FReplayed = 0;
    Timing FTimeA, FTimeB, FTimeC, FTimeD, FTimeDry, FTimeRecorded;
    long long FDryRows = 0;       // the rows the dry run would insert
    bool FDryLeftTheFile = false; // the file is byte for byte as before
    long long FLogAfterA = 0;
    long long FPeak = 0;
    bool FPeakFromHere = false;
    TableContents FAfterA, FAfterB, FReference, FRecorded;
    CopyFigures FCopy;
    long long FMissingFromC = 0, FMissingFromD = 0, FMissingFromRecorded = 0;
    int FFailures = 0;
};
