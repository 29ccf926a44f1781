/*
 * Measures the catalogue import on the embedded database against the reference merge and the
 * replay, then prints the figures and checks them. Run calls the phases in a fixed order: Prepare
 * writes the catalogue and creates the databases, RecordFirst and DryRunFirst record statements
 * and run the dry run, ImportTwice times (a) and (b), and Yardsticks times (c) and (d) and
 * compares rows. Each phase leaves its results in the members, and the print and check steps only
 * read them. Every check that fails goes through Fail or the copy's Print and adds to the count
 * that Run returns.
 */
#include "bench/EmbeddedFigures.h"

#include "app/CatalogueImport.h"
#include "bench/EngineImport.h"
#include "platform/base/FileDigest.h"
#include "tools/DemoDatabase.h"
#include "tools/DirectDatabase.h"
#include "tools/ReferenceMerge.h"
#include "tools/StatementReplay.h"

#include <cstdio>
#include <cstdlib>

// Only derives paths under root. Nothing is written to disk until Prepare runs.
EmbeddedFigures::EmbeddedFigures(const std::filesystem::path& root, int lineCount)
    : FRoot(root), FLines(lineCount), FCatalogue((root / "mmw.csv").string()),
      FImportDir((root / "import").string()), FReferenceDir((root / "reference").string()),
      FReplayDir((root / "replay").string()), FRecordDir((root / "recorded").string()),
      FAliasFile((root / "aliases.ini").string()), FRecordA((root / "record-a").string()),
      FCountA(""), FRecordB((root / "record-b").string()),
      FRecordDry((root / "record-dry").string()), FCopy((root / "copies").string()) {}

// This is the database that (a'), (a) and (b) work on. RowsMissingFrom treats it as the main side
// of its comparisons.
std::string EmbeddedFigures::tablesFile() const {
    return tools::DemoDatabase::TablesFile(FImportDir);
}

int EmbeddedFigures::Run() {
    // The order matters. The dry run must find the import database fresh and leave it so, because
    // (a) then imports into it. Yardsticks replays FRecordA from RecordFirst and compares
    // FRecordB, which ImportTwice fills.
    Prepare();
    RecordFirst();
    DryRunFirst();
    ImportTwice();
    Yardsticks();
    PrintStatements();
    PrintTimes();
    // Prints the copy's figures against (a)'s time and row total, and adds the failures that Print
    // returns to the run's count.
    FFailures += FCopy.Print("the run's copy (app::RunCopy) against (a):", FTimeA, FAfterA.total());
    Check();
    return FFailures;
}

// Fail does not stop the run, so later phases still run and report their own figures.
void EmbeddedFigures::Fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    ++FFailures;
}

// The catalogue, three fresh databases and the alias naming the first.
void EmbeddedFigures::Prepare() {
    // FShape keeps the catalogue's counts of makes, models and version lines. PrintStatements uses
    // them to derive the repeated lines.
    FShape = tools::WriteDemoCatalogue(FCatalogue, FLines);
    // The size in bytes feeds the memory target in PrintTimes, which is four times the file plus
    // 32 MiB.
    FFileSize = Stopwatch::FileBytes(FCatalogue);
    tools::DemoDatabase::Create(FImportDir);
    tools::DemoDatabase::Create(FReferenceDir);
    tools::DemoDatabase::Create(FReplayDir);
    tools::DemoDatabase::Create(FRecordDir);
    // The alias names the import database. RecordFirst points it elsewhere only for the duration
    // of its own engine.
    tools::DemoDatabase::WriteAliasFile(FAliasFile, FImportDir);
    ::setenv("DBENGINE_CONFIG", FAliasFile.c_str(), 1);
}

// (a)'s statements, recorded as the same import runs into a fresh database
// of its own, under the run lock as (a): the record is the benchmark's, and
// (a) is timed without it. (a) then counts as many statements, and its rows
// are these. The size of the log is sampled here too, not in the timed run:
// the same statements into the same fresh file grow it alike.
void EmbeddedFigures::RecordFirst() {
    // EngineImport reads the alias file when it is made, so the file is rewritten before the
    // engine is built. The recorded run therefore lands in FRecordDir.
    tools::DemoDatabase::WriteAliasFile(FAliasFile, FRecordDir);
    {
        // The engine is scoped to this block so that its table and query are closed before the
        // alias is pointed back at the import database.
        EngineImport engine(FRoot.string());
        if (!engine.database().TryLockRun())
            Fail("the run lock of the recorded import is held");
        // The watched file is the recorded database's WAL. FRecordA samples its largest size,
        // which PrintTimes reads back as watchedPeak.
        if (!engine.Run(FCatalogue, FRecordA, FTimeRecorded,
                        tools::DemoDatabase::TablesFile(FRecordDir) + "-wal"))
            Fail("the recorded import did not complete");
        engine.database().ReleaseRunLock();
    }
    // Restored before DryRunFirst makes its engine, so every later engine opens the import
    // database.
    tools::DemoDatabase::WriteAliasFile(FAliasFile, FImportDir);
}

// (a') under the run lock, as the dry run imports; the file must come out
// of it as it went in.
void EmbeddedFigures::DryRunFirst() {
    // The hash of the tables file before the dry run is compared afterwards. The rollback must
    // leave the file byte for byte as it was.
    const std::string before = platform::Sha256File(tablesFile());
    {
        EngineImport engine(FRoot.string());
        if (!engine.database().TryLockRun())
            Fail("the run lock of (a') is held");
        app::ImportedRows inserted;
        if (!engine.DryRun(FCatalogue, FRecordDry, FTimeDry, inserted))
            Fail("dry run (a') did not complete");
        engine.database().ReleaseRunLock();
        // The three tables' counts are summed into one figure, which Check compares with the total
        // rows of (a).
        FDryRows = inserted.makes.rows + inserted.models.rows + inserted.versions.rows;
    }
    FDryLeftTheFile = platform::Sha256File(tablesFile()) == before;
}

// (a) under the run lock, as the update run imports: its end tidies the
// log; then (b), the same file again. The run's copy is taken before (a)
// and records (a)'s rows after (b), which inserts none, so that neither
// adds to the figures of (a) and (b).
void EmbeddedFigures::ImportTwice() {
    // One engine serves both (a) and (b), so (b) runs on the same connection that (a) left open.
    EngineImport engine(FRoot.string());
    const std::string importLog = tablesFile() + "-wal";
    // The peak is reset so that FPeak covers only (a) and (b). PrintTimes labels the figure as the
    // whole process's when the reset reports false.
    FPeakFromHere = Stopwatch::ResetPeakResident();
    if (!engine.database().TryLockRun())
        Fail("the run lock of (a) is held");
    // The copy's first figures are taken before (a), on the same connection.
    FCopy.Before(engine.database());
    // (a) is timed without a watched file, so no sampling of the log adds to FTimeA.
    if (!engine.Run(FCatalogue, FCountA, FTimeA))
        Fail("import (a) did not complete");
    engine.database().ReleaseRunLock();
    // Taken with the engine's connection still open, this is the log that the import's end left.
    // PrintTimes holds it to 1 MiB.
    FLogAfterA = Stopwatch::FileBytes(importLog);
    // A separate direct connection counts the rows. It is kept open and used again to count after
    // (b).
    tools::DirectDatabase importCheck = tools::DirectDatabase::OpenFile(tablesFile());
    FAfterA = TableContents::Count(importCheck);
    // (b) repeats the same catalogue into the same database. Check expects no inserts from it and
    // only (a)'s lookups as its statements.
    if (!engine.Run(FCatalogue, FRecordB, FTimeB))
        Fail("import (b) did not complete");
    // The peak is read right after (b), before the yardsticks can raise it.
    FPeak = Stopwatch::PeakResident();
    FAfterB = TableContents::Count(importCheck);
    // Taken after (b), so the copy's figures fall outside both timed imports.
    FCopy.After(engine.database());
}

// (c) and (d), each into its own fresh database.
void EmbeddedFigures::Yardsticks() {
    // (c)'s time covers only the merge; opening the reference database and counting its rows come
    // after the watch is read.
    const Stopwatch watchC;
    tools::ReferenceMerge::Run(FCatalogue, tools::DemoDatabase::TablesFile(FReferenceDir));
    FTimeC = watchC.elapsed();
    tools::DirectDatabase reference =
        tools::DirectDatabase::OpenFile(tools::DemoDatabase::TablesFile(FReferenceDir));
    FReference = TableContents::Count(reference);

    // Compares (b)'s recorded statements with (a)'s lookups.
    FLookupsRepeated = FRecordB.LookupsOf(FRecordA);
    // The replay is built from (a)'s record before watchD starts, so reading the record is not
    // part of (d)'s time.
    const tools::StatementReplay replay(FRecordA.file());
    const Stopwatch watchD;
    // FReplayed is the number of statements replayed. Check requires it to equal (a)'s statement
    // count.
    FReplayed = replay.OnSqlite(tools::DemoDatabase::TablesFile(FReplayDir));
    FTimeD = watchD.elapsed();
    // Each figure counts the rows of (a)'s tables that the other database lacks, not the other way
    // round. Check compares the row counts separately.
    FMissingFromC = RowsMissingFrom(FReferenceDir);
    FMissingFromD = RowsMissingFrom(FReplayDir);
    FMissingFromRecorded = RowsMissingFrom(FRecordDir);
    tools::DirectDatabase recorded =
        tools::DirectDatabase::OpenFile(tools::DemoDatabase::TablesFile(FRecordDir));
    FRecorded = TableContents::Count(recorded);
}

// Attaches the other database to a fresh connection on the import database. For each table it
// counts main EXCEPT OTHER and sums the three counts. For example, if MODELE has 10 rows and the
// other database holds 8 identical ones, that table adds 2. EXCEPT compares whole rows and drops
// duplicates.
long long EmbeddedFigures::RowsMissingFrom(const std::string& directory) const {
    tools::DirectDatabase database = tools::DirectDatabase::OpenFile(tablesFile());
    database.exec("ATTACH DATABASE '" + tools::DemoDatabase::TablesFile(directory) + "' AS OTHER");
    long long rows = 0;
    for (const char* table : {"MARKI", "MODELE", "WERSJE"})
        rows += database
                    .rows(std::string("select count(*) from (select * from main.") + table +
                          " except select * from OTHER." + table + ")")
                    .value(0)
                    .value(0)
                    .toLongLong();
    return rows;
}

void EmbeddedFigures::PrintStatements() const {
    const StatementCounts& a = FRecordA.counts();
    const StatementCounts& b = FRecordB.counts();
    const long long newRows = FAfterA.total();
    // Each lookup either found a row or led to one new row, so the lookups beyond the new rows are
    // the found ones. For example, 1000 lookups and 300 new rows give 700 found and an expected 3
    // × 300 + 700 = 1600 statements.
    const long long found = a.lookups - newRows;
    std::printf("catalogue: %d lines (%d makes, %d models, %d version lines, %d repeated), "
                "%.2f MiB\n",
                FShape.lines, FShape.makes, FShape.models, FShape.versionLines,
                FShape.lines - FShape.versionLines, static_cast<double>(FFileSize) / kMiB);
    std::printf("rows: MARKI %lld, MODELE %lld, WERSJE %lld (reference %lld, %lld, %lld)\n",
                FAfterA.makes, FAfterA.models, FAfterA.versions, FReference.makes,
                FReference.models, FReference.versions);
    // Per new row, the found lookups are taken out first. Given 0 new rows, it prints 0 rather
    // than dividing.
    std::printf("(a) statements: %lld = %.3f per line; new rows %lld, found %lld; "
                "expected 3 x %lld + 1 x %lld = %lld; %.3f per new row\n",
                a.all, static_cast<double>(a.all) / FLines, newRows, found, newRows, found,
                3 * newRows + found,
                newRows ? static_cast<double>(a.all - found) / static_cast<double>(newRows) : 0.0);
    // (b) finds everything, so it is expected to run exactly (a)'s lookup count. Its new rows are
    // the difference between the two counts.
    std::printf("(b) statements: %lld = %.3f per line; new rows %lld, found %lld; "
                "expected 1 x %lld = %lld; inserts %lld\n",
                b.all, static_cast<double>(b.all) / FLines, FAfterB.total() - FAfterA.total(),
                a.lookups, a.lookups, a.lookups, b.inserts);
}

void EmbeddedFigures::PrintTimes() const {
    std::printf("                              wall        processor   (in the kernel)\n");
    std::printf("(a) import, fresh database:   %8.3f s  %8.3f s  (%.3f s)\n", FTimeA.wall,
                FTimeA.cpu, FTimeA.system);
    std::printf("(b) import again, all found:  %8.3f s  %8.3f s  (%.3f s)\n", FTimeB.wall,
                FTimeB.cpu, FTimeB.system);
    std::printf("(c) set-based reference:      %8.3f s  %8.3f s  (%.3f s)\n", FTimeC.wall,
                FTimeC.cpu, FTimeC.system);
    std::printf("(d) floor: (a)'s statements replayed, prepared once, straight on SQLite set up "
                "as the driver sets it up:\n"
                "                              %8.3f s  %8.3f s  (%.3f s)\n",
                FTimeD.wall, FTimeD.cpu, FTimeD.system);
    std::printf("(a') dry run, rolled back:    %8.3f s  %8.3f s  (%.3f s)\n", FTimeDry.wall,
                FTimeDry.cpu, FTimeDry.system);
    std::printf("(a) again, statements recorded for (d), untimed figure:\n"
                "                              %8.3f s  %8.3f s  (%.3f s)\n",
                FTimeRecorded.wall, FTimeRecorded.cpu, FTimeRecorded.system);
    // Only the wall-clock ratio decides the verdict; the processor ratio is printed alongside it.
    std::printf("a'/a = %.2f wall, %.2f processor (target <= 1.2: %s)\n",
                FTimeDry.wall / FTimeA.wall, FTimeDry.cpu / FTimeA.cpu,
                Verdict(FTimeDry.wall / FTimeA.wall <= 1.2));
    // This largest log size comes from the recorded run's watched WAL, not from (a), which ran
    // unwatched.
    const long long logPeak = FRecordA.watchedPeak();
    std::printf(
        "log (WAL) during (a)'s import (its recorded run): largest %.2f MiB (target <= 8 MiB: %s); "
        "left after the run, connection open: %.2f MiB (target <= 1 MiB: %s)\n",
        static_cast<double>(logPeak) / kMiB, Verdict(logPeak <= 8LL * 1024 * 1024),
        static_cast<double>(FLogAfterA) / kMiB, Verdict(FLogAfterA <= 1024LL * 1024));
    std::printf("a/c = %.2f wall, %.2f processor (target <= 4: %s)\n", FTimeA.wall / FTimeC.wall,
                FTimeA.cpu / FTimeC.cpu, Verdict(FTimeA.wall / FTimeC.wall <= 4));
    std::printf("b/c = %.2f wall, %.2f processor (target <= 2: %s)\n", FTimeB.wall / FTimeC.wall,
                FTimeB.cpu / FTimeC.cpu, Verdict(FTimeB.wall / FTimeC.wall <= 2));
    std::printf("a/d = %.2f wall, %.2f processor (the engine's cost over SQLite itself); "
                "d/c = %.2f wall\n",
                FTimeA.wall / FTimeD.wall, FTimeA.cpu / FTimeD.cpu, FTimeD.wall / FTimeC.wall);
    // For example, a 10 MiB catalogue gives 4 × 10 + 32 = 72 MiB.
    const long long target = 4 * FFileSize + 32LL * 1024 * 1024;
    std::printf("peak memory of (a) and (b) (VmHWM%s): %.1f MiB; file %.2f MiB; "
                "target 4 x file + 32 MiB = %.1f MiB: %s\n",
                FPeakFromHere ? "" : ", whole process", static_cast<double>(FPeak) / kMiB,
                static_cast<double>(FFileSize) / kMiB, static_cast<double>(target) / kMiB,
                Verdict(FPeak <= target));
    // This peak is read without a reset, so it also covers the phases after (b).
    std::printf("peak memory of the whole run (VmHWM): %.1f MiB\n",
                static_cast<double>(Stopwatch::PeakResident()) / kMiB);
}

void EmbeddedFigures::Check() {
    const StatementCounts& a = FRecordA.counts();
    const StatementCounts& b = FRecordB.counts();
    const long long newRows = FAfterA.total();
    // Only the per-table counts are compared here; the rows themselves are compared through
    // FMissingFromC.
    if (!(FAfterA == FReference))
        Fail("(a) and (c) left different row counts");
    if (FMissingFromC != 0)
        Fail("(a) and (c) differ in " + std::to_string(FMissingFromC) + " rows");
    if (FMissingFromD != 0 || FReplayed != a.all)
        Fail("(a) and (d) differ in " + std::to_string(FMissingFromD) + " rows");
    // The recorded run must match (a) in missing rows, in row counts and in the number of
    // statements, since PrintStatements and the replay both stand in for (a) with its record.
    if (FMissingFromRecorded != 0 || !(FRecorded == FAfterA) || FCountA.counts().all != a.all)
        Fail("(a) ran " + std::to_string(FCountA.counts().all) + " statements, its recorded run " +
             std::to_string(a.all) + "; their rows differ in " +
             std::to_string(FMissingFromRecorded));
    if (!(FAfterB == FAfterA) || b.inserts != 0)
        Fail("(b) inserted rows");
    // Every lookup that found nothing went on to the smallest key and an
    // insert; every insert is a row of (a).
    if (a.inserts != newRows || a.smallest != newRows || a.all != a.lookups + 2 * newRows)
        Fail("(a) ran " + std::to_string(a.all) +
             " statements, not 3 per new row and 1 per found one");
    if (!FDryLeftTheFile)
        Fail("(a') changed the database file");
    // The dry run must agree with (a) in the rows it would insert and in its recorded inserts and
    // lookups.
    if (FDryRows != newRows || FRecordDry.counts().inserts != a.inserts ||
        FRecordDry.counts().lookups != a.lookups)
        Fail("(a') would insert " + std::to_string(FDryRows) + " rows, (a) inserted " +
             std::to_string(newRows));
    // (b) must run exactly (a)'s lookup count, and LookupsOf must confirm that those statements
    // are the lookups themselves.
    if (b.all != a.lookups || !FLookupsRepeated)
        Fail("(b) ran " + std::to_string(b.all) + " statements, not (a)'s " +
             std::to_string(a.lookups) + " lookups");
}
