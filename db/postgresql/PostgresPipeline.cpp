#include "db/postgresql/PostgresPipeline.h"

#include <libpq-fe.h>

#include <algorithm>

namespace db {

PostgresPipeline::PostgresPipeline(PGconn* connection, Hooks hooks)
    : FConnection(connection), FHooks(std::move(hooks)) {}

bool PostgresPipeline::SendPrepared(const Statement& statement) {
    std::vector<const char*> values;
    values.reserve(statement.values->size());
    for (const auto& v : *statement.values)
        values.push_back(v ? v->c_str() : nullptr);
    FSent = true;
    // libpq copies the values out before it returns.
    return PQsendQueryPrepared(FConnection, statement.name->c_str(),
                               static_cast<int>(values.size()),
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
}

void PostgresPipeline::Await() {
    // The first answer read after a send is a round trip, whether it came
    // before the driver looked or not (a slow client finds it there); what
    // follows of the same answers is only its tail.
    if (FSent) {
        ++FWaits;
        FSent = false;
    }
    FHooks.await();
}

PgResultHandle PostgresPipeline::Exec(const std::function<bool(PGconn*)>& send) {
    Quiet();
    PGconn* c = FConnection;
    PgResultHandle result;
    FSent = true;
    if (!send(c))
        return result;
    while (!FHooks.lost()) {
        Await();
        PgResultHandle next(PQgetResult(c));
        if (!next)
            break;
        result = std::move(next);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
            PQstatus(c) == CONNECTION_BAD)
            break;
    }
    return result;
}

PgResultHandle PostgresPipeline::AnswerToSync() {
    PGconn* c = FConnection;
    PgResultHandle result;
    while (!FHooks.lost()) {
        Await();
        PgResultHandle answer(PQgetResult(c));
        if (!answer)
            continue; // the end of one result; the sync's comes after it
        const ExecStatusType status = PQresultStatus(answer.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (!result || status != PGRES_TUPLES_OK)
            result = std::move(answer);
    }
    return result;
}

void PostgresPipeline::CollectFront() {
    Pending item = std::move(FQueue.front());
    FQueue.pop_front();
    PgResultHandle answer = AnswerToSync();
    switch (item.kind) {
    case Kind::Answer:
        break; // only Select reads its own answer, and it does not come here
    case Kind::Early:
        // An answer that the loss of the connection cut short is no answer.
        if (!item.stale && answer && !FHooks.lost()) {
            FEarly = std::move(answer);
            FEarlyKey = std::move(item.key);
            FEarlyValues = std::move(item.values);
        }
        break;
    case Kind::Write:
        if (FFailedWrite || FLostWrite)
            break; // the first failure ends the work; nothing was sent after it
        if (FHooks.lost())
            FLostWrite = true;
        else if (!answer || PQresultStatus(answer.get()) != PGRES_COMMAND_OK)
            FFailedWrite = std::move(answer);
        break;
    }
    if (FHooks.lost())
        FQueue.clear();
}

void PostgresPipeline::Finish() {
    if (FQueue.empty() && PQpipelineStatus(FConnection) != PQ_PIPELINE_OFF && !FHooks.lost())
        PQexitPipelineMode(FConnection);
    if (FLostWrite) {
        FLostWrite = false;
        FHooks.fail(nullptr, true);
    }
    if (FFailedWrite) {
        const PgResultHandle failed = std::move(FFailedWrite);
        FHooks.fail(failed.get(), true);
    }
}

void PostgresPipeline::Quiet() {
    while (!FQueue.empty())
        CollectFront();
    Finish();
}

PgResultHandle PostgresPipeline::TakeEarly(const Statement& statement) {
    const auto early = std::find_if(FQueue.begin(), FQueue.end(),
                                    [](const Pending& p) { return p.kind == Kind::Early; });
    if (early != FQueue.end()) {
        // Everything up to it was sent before it: its answers are in by then.
        const std::size_t count = static_cast<std::size_t>(early - FQueue.begin()) + 1;
        for (std::size_t k = 0; k < count && !FQueue.empty(); ++k)
            CollectFront();
        Finish();
    }
    PgResultHandle answer = std::move(FEarly);
    if (answer && FEarlyKey == *statement.key && FEarlyValues == *statement.values)
        return answer;
    return {};
}

PgResultHandle PostgresPipeline::Run(const Statement& statement, const Statement* next) {
    PGconn* c = FConnection;
    DropEarly();
    if (FQueue.empty() && !next) {
        // Nothing to travel with: as PQexec, outside the pipeline.
        return Exec([&](PGconn*) { return SendPrepared(statement); });
    }
    if (PQpipelineStatus(c) == PQ_PIPELINE_OFF && !PQenterPipelineMode(c)) {
        Quiet();
        return Exec([&](PGconn*) { return SendPrepared(statement); });
    }
    const bool sent = SendPrepared(statement) && PQpipelineSync(c);
    if (sent)
        FQueue.push_back({Kind::Answer, {}, {}});
    if (sent && next && SendPrepared(*next) && PQpipelineSync(c))
        FQueue.push_back({Kind::Early, *next->key, *next->values});
    if (!sent || PQflush(c) != 0) {
        // Nothing of it can be trusted to be on its way: the connection
        // broke on the way out.
        FQueue.clear();
        FHooks.fail(nullptr, false);
    }
    PgResultHandle result;
    while (!FQueue.empty()) {
        if (FQueue.front().kind == Kind::Answer) {
            FQueue.pop_front();
            result = AnswerToSync();
            break;
        }
        CollectFront();
    }
    if (FHooks.lost())
        FQueue.clear();
    Finish();
    return result;
}

void PostgresPipeline::SendWrite(const Statement& statement) {
    PGconn* c = FConnection;
    DropEarly();
    // Never a write behind another one whose answer is out.
    while (std::any_of(FQueue.begin(), FQueue.end(),
                       [](const Pending& p) { return p.kind == Kind::Write; }))
        CollectFront();
    Finish();
    if (PQpipelineStatus(c) == PQ_PIPELINE_OFF && !PQenterPipelineMode(c))
        FHooks.fail(nullptr, false);
    // A write that cannot even go out (the connection broke) fails now.
    if (!SendPrepared(statement) || !PQpipelineSync(c) || PQflush(c) != 0)
        FHooks.fail(nullptr, false);
    FQueue.push_back({Kind::Write, {}, {}});
}

void PostgresPipeline::DropEarly() {
    FEarly.reset();
    for (Pending& p : FQueue)
        if (p.kind == Kind::Early)
            p.stale = true;
}

bool PostgresPipeline::WritePending() const {
    return std::any_of(FQueue.begin(), FQueue.end(),
                       [](const Pending& p) { return p.kind == Kind::Write; });
}

void PostgresPipeline::Reset() {
    FQueue.clear();
    FEarly.reset();
    FFailedWrite.reset();
    FLostWrite = false;
    if (PQpipelineStatus(FConnection) != PQ_PIPELINE_OFF)
        PQexitPipelineMode(FConnection);
}

} // namespace db
