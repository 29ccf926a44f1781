#pragma once
// The statements the engine runs during an import, recorded through the
// statement observer as the engine sees them (Windows-1250), in order, into
// a file, through a buffer of 1 MiB: the record weighs little on the
// import's memory. The floors replay a record; the checks count and compare
// records.

#include <cstdio>
#include <string>

// What a record holds, by the import's kinds of statement: a lookup by name,
// the smallest key of a table, an insert.
struct StatementCounts {
    long long all = 0;
    long long lookups = 0;
    long long smallest = 0;
    long long inserts = 0;
};

class StatementRecord {
public:
    // The record goes to this file. Without one, the statements are only
    // counted (counts().all): the cheapest observer, for a timed import
    // whose statements another run records.
    explicit StatementRecord(std::string file);
    ~StatementRecord();
    StatementRecord(const StatementRecord&) = delete;
    StatementRecord& operator=(const StatementRecord&) = delete;

    // Records every statement the engine runs from now until Stop, in place
    // of what was recorded before. With a file named, its largest size is
    // sampled every 64 statements as well (the log of a database, say).
    void Start(const std::string& watchedFile = {});
    void Stop();

    const StatementCounts& counts() const { return FCounts; }
    // The largest size of the watched file seen while recording, in bytes.
    long long watchedPeak() const { return FWatchedPeak; }
    // The file: every statement ended by a NUL.
    const std::string& file() const { return FFile; }
    // Whether this record holds the same statements as the other one.
    bool SameAs(const StatementRecord& other) const;
    // Whether this record holds the other one's lookups, and nothing else.
    bool LookupsOf(const StatementRecord& other) const;

private:
    void Record(const std::string& statement);
    void Count();
    // Samples the watched file.
    void Watch();
    // Writes what is gathered; false when the file took less.
    bool Flush();

    std::string FFile;
    std::FILE* FOut = nullptr;
    // Statements not yet written, each ended by a NUL.
    std::string FPending;
    bool FFailed = false;
    StatementCounts FCounts;
    std::string FWatched;
    long long FWatchedPeak = 0;
    bool FRecording = false;
};
