#include "bench/StatementRecord.h"

#include "bench/Measuring.h"
#include "db/api/StatementTrace.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Statements end with a NUL in the file: no statement holds one.
constexpr char kEnd = '\0';

constexpr std::size_t kBuffer = 1 << 20;

bool IsSmallest(const std::string& statement) {
    return statement.rfind("select min(", 0) == 0;
}

bool IsLookup(const std::string& statement) {
    return statement.rfind("select ", 0) == 0 && !IsSmallest(statement);
}

} // namespace

StatementRecord::StatementRecord(std::string file) : FFile(std::move(file)) {}

StatementRecord::~StatementRecord() {
    // Gone without Stop, the benchmark has failed already: the record is
    // closed without a word, and that failure is the one reported.
    if (FRecording) {
        db::SetStatementObserver({});
        if (FOut)
            std::fclose(FOut);
    }
}

void StatementRecord::Start(const std::string& watchedFile) {
    Stop();
    FOut = FFile.empty() ? nullptr : std::fopen(FFile.c_str(), "wb");
    if (!FOut && !FFile.empty())
        throw std::runtime_error("cannot write " + FFile);
    // The record is the benchmark's, not the import's: gathered in memory
    // and written in large pieces, it costs the timed import a copy of each
    // statement and few calls into the kernel.
    FPending.clear();
    if (FOut)
        FPending.reserve(kBuffer);
    FCounts = {};
    FFailed = false;
    FWatched = watchedFile;
    FWatchedPeak = 0;
    FRecording = true;
    if (FOut)
        db::SetStatementObserver([this](const std::string& statement) { Record(statement); });
    else
        db::SetStatementObserver([this](const std::string&) { Count(); });
}

void StatementRecord::Stop() {
    if (!FRecording)
        return;
    db::SetStatementObserver({});
    FRecording = false;
    if (!FOut)
        return;
    const bool flushed = Flush() && !FFailed;
    const bool written = std::fclose(FOut) == 0 && flushed;
    FOut = nullptr;
    if (!written)
        throw std::runtime_error("cannot write " + FFile);
}

bool StatementRecord::Flush() {
    const bool written = std::fwrite(FPending.data(), 1, FPending.size(), FOut) == FPending.size();
    FPending.clear();
    return written;
}

void StatementRecord::Record(const std::string& statement) {
    if (FPending.size() + statement.size() + 1 > kBuffer && !FPending.empty())
        FFailed = !Flush() || FFailed;
    FPending += statement;
    FPending += kEnd;
    ++FCounts.all;
    FCounts.inserts += statement.rfind("insert", 0) == 0;
    FCounts.smallest += IsSmallest(statement);
    FCounts.lookups += IsLookup(statement);
    Watch();
}

void StatementRecord::Count() {
    ++FCounts.all;
    Watch();
}

void StatementRecord::Watch() {
    if (!FWatched.empty() && FCounts.all % 64 == 0)
        FWatchedPeak = std::max(FWatchedPeak, Stopwatch::FileBytes(FWatched));
}

bool StatementRecord::SameAs(const StatementRecord& other) const {
    std::ifstream mine(FFile, std::ios::binary), theirs(other.FFile, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(mine), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(theirs), std::istreambuf_iterator<char>());
}

bool StatementRecord::LookupsOf(const StatementRecord& other) const {
    std::ifstream mine(FFile, std::ios::binary), theirs(other.FFile, std::ios::binary);
    std::string statement, lookup;
    while (std::getline(theirs, lookup, kEnd)) {
        if (!IsLookup(lookup))
            continue;
        if (!std::getline(mine, statement, kEnd) || statement != lookup)
            return false;
    }
    return !std::getline(mine, statement, kEnd);
}
