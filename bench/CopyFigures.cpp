/*
 * Times the run's copy around an import. Before must come first, because After records into the
 * copy that Before took and then takes a full copy. Print reports all three times against the
 * import's timing and compares the recorded counts with the rows inserted.
 */
#include "bench/CopyFigures.h"

#include <cstdio>

void CopyFigures::Before(db::TDatabase& database) {
    const Stopwatch watch;
    FRunCopy = app::RunCopy::Take(database, FDirectory);
    FBefore = watch.elapsed();
}

void CopyFigures::After(db::TDatabase& database) {
    // Peak memory is reported only when it could be reset here; otherwise it stays 0, so an older
    // peak is not shown as the record's.
    const bool peakFromHere = Stopwatch::ResetPeakResident();
    const Stopwatch record;
    FCounts = FRunCopy->RecordInserted(database);
    FRecord = record.elapsed();
    FRecordPeak = peakFromHere ? Stopwatch::PeakResident() : 0;
    FRunBytes = Stopwatch::FileBytes(FRunCopy->Path());
    const Stopwatch full;
    // Taken after recording, so it covers the tables as the import left them; only its path is
    // kept, to measure the file's size.
    const std::string fullCopy = app::RunCopy::Take(database, FDirectory).Path();
    FFull = full.elapsed();
    FFullBytes = Stopwatch::FileBytes(fullCopy);
}

int CopyFigures::Print(const char* title, const Timing& import, long long rowsInserted) const {
    // A run's cost is the copy before the import plus the recording after it, summed per clock:
    // e.g. 0.4 s + 0.3 s of wall time gives 0.7 s.
    const Timing run{FBefore.wall + FRecord.wall, FBefore.cpu + FRecord.cpu,
                     FBefore.system + FRecord.system};
    std::printf("%s\n", title);
    std::printf("  copy before the import:      %8.3f s  %8.3f s  (%.3f s)\n", FBefore.wall,
                FBefore.cpu, FBefore.system);
    std::printf("  inserted rows recorded:      %8.3f s  %8.3f s  (%.3f s)  %d + %d + %d rows, "
                "peak memory %.1f MiB\n",
                FRecord.wall, FRecord.cpu, FRecord.system, FCounts.makes, FCounts.models,
                FCounts.versions, static_cast<double>(FRecordPeak) / kMiB);
    std::printf("  copy over the full tables:   %8.3f s  %8.3f s  (%.3f s)\n", FFull.wall,
                FFull.cpu, FFull.system);
    // Percentages divide by the import's wall time: 0.7 s against a 10 s import prints 7.0 %,
    // which is within the 10 % target.
    std::printf("  the run's copy = %.1f %% of the import, %.2f MiB; the full copy = %.1f %%, "
                "%.2f MiB (target <= 10 %%: %s)\n",
                100 * run.wall / import.wall, static_cast<double>(FRunBytes) / kMiB,
                100 * FFull.wall / import.wall, static_cast<double>(FFullBytes) / kMiB,
                Verdict(run.wall <= 0.1 * import.wall && FFull.wall <= 0.1 * import.wall));
    // Only a count mismatch fails: makes, models and versions summed must equal the rows the
    // import inserted.
    const long long recorded = FCounts.makes + FCounts.models + FCounts.versions;
    if (recorded == rowsInserted)
        return 0;
    std::printf("FAILED: the copy recorded %lld inserted rows, the import inserted %lld\n",
                recorded, rowsInserted);
    return 1;
}
