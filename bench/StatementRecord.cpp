#include "bench/StatementRecord.h"

#include "bench/Measuring.h"
#include "db/api/StatementTrace.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

// Statements end with a NUL in the file: no statement holds one.
constexpr char kEnd = '\0';

bool IsSmallest(const std::string& statement) {
    return statement.rfind("select min(", 0) == 0;
}

bool IsLookup(const std::string& statement) {
    return statement.rfind("select ", 0) == 0 && !IsSmallest(statement);
}

} // namespace

StatementRecord::StatementRecord(std::string file) : FFile(std::move(file)) {}

StatementRecord::~StatementRecord() {
    Stop();
}

void StatementRecord::Start(const std::string& watchedFile) {
    Stop();
    FOut = std::fopen(FFile.c_str(), "wb");
    if (!FOut)
        throw std::runtime_error("cannot write " + FFile);
    FCounts = {};
    FWatched = watchedFile;
    FWatchedPeak = 0;
    FRecording = true;
    db::SetStatementObserver([this](const std::string& statement) { Record(statement); });
}

void StatementRecord::Stop() {
    if (!FRecording)
        return;
    db::SetStatementObserver({});
    FRecording = false;
    const bool written = std::fclose(FOut) == 0;
    FOut = nullptr;
    if (!written)
        throw std::runtime_error("cannot write " + FFile);
}

void StatementRecord::Record(const std::string& statement) {
    std::fwrite(statement.data(), 1, statement.size(), FOut);
    std::fputc(kEnd, FOut);
    ++FCounts.all;
    FCounts.inserts += statement.rfind("insert", 0) == 0;
    FCounts.smallest += IsSmallest(statement);
    FCounts.lookups += IsLookup(statement);
    if (!FWatched.empty() && FCounts.all % 64 == 0)
        FWatchedPeak = std::max(FWatchedPeak, Stopwatch::FileBytes(FWatched));
}

std::vector<std::string> StatementRecord::Statements() const {
    std::ifstream in(FFile, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> statements;
    statements.reserve(static_cast<std::size_t>(FCounts.all));
    std::size_t from = 0;
    for (std::size_t end; (end = all.find(kEnd, from)) != std::string::npos; from = end + 1)
        statements.emplace_back(all, from, end - from);
    return statements;
}

std::vector<std::string> StatementRecord::Lookups() const {
    std::vector<std::string> lookups;
    for (std::string& statement : Statements())
        if (IsLookup(statement))
            lookups.push_back(std::move(statement));
    return lookups;
}
