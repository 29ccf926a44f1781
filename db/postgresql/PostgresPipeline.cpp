#include "db/postgresql/PostgresPipeline.h"

#include <libpq-fe.h>

#include <algorithm>

namespace db {

PostgresPipeline::PostgresPipeline(PGconn* connection, Hooks hooks)
    : FConnection(connection), FHooks(std::move(hooks)) {
    PQsetnonblocking(FConnection, 1);
}

void PostgresPipeline::Attach(PGconn* connection) {
    FConnection = connection;
    PQsetnonblocking(FConnection, 1);
}

bool PostgresPipeline::SendPrepared(const std::string& name, const Values& values) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const auto& v : values)
        pointers.push_back(v ? v->c_str() : nullptr);
    ++FSends;
    // libpq copies the values out before it returns.
    return PQsendQueryPrepared(FConnection, name.c_str(), static_cast<int>(pointers.size()),
                               pointers.empty() ? nullptr : pointers.data(), nullptr, nullptr, 0);
}

bool PostgresPipeline::SendPrepared(const Statement& statement) {
    return SendPrepared(*statement.name, *statement.values);
}

void PostgresPipeline::EnterPipeline() {
    if (PQpipelineStatus(FConnection) == PQ_PIPELINE_OFF && !PQenterPipelineMode(FConnection))
        FHooks.fail(nullptr, false, 0);
}

void PostgresPipeline::EndWriteGroup() {
    if (!FGroupOpen)
        return;
    FGroupOpen = false;
    if (!PQpipelineSync(FConnection))
        FHooks.fail(nullptr, false, 0);
    FQueue.push_back({Kind::GroupEnd, {}, {}, {}, 0, FSends});
    Flush();
}

void PostgresPipeline::Flush() {
    int left = 0;
    while ((left = PQflush(FConnection)) > 0)
        FHooks.awaitSending();
    if (left < 0) {
        // Nothing of it can be trusted to be on its way: the connection
        // broke on the way out.
        DropOnItsWay();
        FHooks.fail(nullptr, false, 0);
    }
}

void PostgresPipeline::Await(std::size_t sent) {
    // An answer to something sent after the last wait is a round trip,
    // whether it came before the driver looked or not (a slow client finds
    // it there); the answers to what went out before that wait came back
    // with it, and what follows of the same answers is only its tail.
    if (sent > FWaitedFor) {
        ++FWaits;
        FWaitedFor = FSends;
    }
    FHooks.await();
}

PgResultHandle PostgresPipeline::Exec(const std::function<bool(PGconn*)>& send) {
    Quiet();
    PGconn* c = FConnection;
    PgResultHandle result;
    const std::size_t sent = ++FSends;
    if (!send(c))
        return result;
    int left = 0;
    while ((left = PQflush(c)) > 0)
        FHooks.awaitSending();
    if (left < 0)
        return result;
    while (!FHooks.lost()) {
        Await(sent);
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

PgResultHandle PostgresPipeline::AnswerToSync(std::size_t sent) {
    PGconn* c = FConnection;
    PgResultHandle result;
    while (!FHooks.lost()) {
        Await(sent);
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

PgResultHandle PostgresPipeline::StatementResult(std::size_t sent) {
    PGconn* c = FConnection;
    PgResultHandle result;
    while (!FHooks.lost()) {
        Await(sent);
        PgResultHandle answer(PQgetResult(c));
        if (!answer)
            break; // the end of this statement's results
        if (!result || PQresultStatus(answer.get()) != PGRES_TUPLES_OK)
            result = std::move(answer);
    }
    return result;
}

void PostgresPipeline::CollectFront() {
    Pending item = std::move(FQueue.front());
    FQueue.pop_front();
    switch (item.kind) {
    case Kind::Answer:
        break; // only Run reads its own answer, and it does not come here
    case Kind::Ahead: {
        PgResultHandle answer = AnswerToSync(item.sent);
        // An answer that the loss of the connection cut short is no answer.
        if (!FHooks.lost())
            item.ahead->answer = std::move(answer);
        item.ahead->in = true;
        break;
    }
    case Kind::Write: {
        PgResultHandle answer = StatementResult(item.sent);
        if (FHooks.lost()) {
            if (!FFailedWrite)
                FLostWrite = true;
        } else if (FGroupFailed) {
            // skipped by the server after the failure
        } else if (answer && PQresultStatus(answer.get()) == PGRES_COMMAND_OK) {
            FGroupDone.push_back(std::move(item));
        } else {
            FGroupFailed = true;
            if (!FFailedWrite && !FLostWrite) {
                FFailedWrite = std::move(answer);
                FFailedNumber = item.write;
                if (!FFailedWrite)
                    FLostWrite = true;
                FUndone = std::move(FGroupDone);
                FGroupDone.clear();
            }
        }
        break;
    }
    case Kind::GroupEnd:
        AnswerToSync(item.sent);
        FGroupDone.clear();
        FGroupFailed = false;
        break;
    }
    if (FHooks.lost()) {
        DropOnItsWay();
        FGroupDone.clear();
        FUndone.clear();
        FGroupFailed = false;
    }
}

void PostgresPipeline::RunAgain(const Pending& write) {
    EnterPipeline();
    if (!SendPrepared(write.name, write.values) || !PQpipelineSync(FConnection)) {
        FLostWrite = true;
        return;
    }
    Flush();
    PgResultHandle answer = AnswerToSync(FSends);
    if (FHooks.lost()) {
        FLostWrite = true;
    } else if (!answer || PQresultStatus(answer.get()) != PGRES_COMMAND_OK) {
        FFailedWrite = std::move(answer);
        FFailedNumber = write.write;
        if (!FFailedWrite)
            FLostWrite = true;
    }
}

void PostgresPipeline::Finish() {
    if ((FFailedWrite || FLostWrite) && !FUndone.empty()) {
        // The writes of the failed one's group before it were undone with
        // it: each runs again, on its own and in order, once everything on
        // its way is in. The first of them that fails now is the failure.
        while (!FQueue.empty())
            CollectFront();
        std::vector<Pending> undone = std::move(FUndone);
        FUndone.clear();
        // Inside a transaction of the caller's (a dry run's), the failure
        // has ended it: nothing more runs there, and all of it is undone.
        if (PQtransactionStatus(FConnection) == PQTRANS_INERROR)
            undone.clear();
        const bool lost = FLostWrite;
        PgResultHandle failed = std::move(FFailedWrite);
        const std::size_t number = FFailedNumber;
        FLostWrite = false;
        for (const Pending& write : undone) {
            if (FHooks.lost())
                break;
            RunAgain(write);
            if (FFailedWrite || FLostWrite)
                break;
        }
        if (!FFailedWrite && !FLostWrite) {
            FFailedWrite = std::move(failed);
            FFailedNumber = number;
            FLostWrite = lost;
        }
    }
    if (FQueue.empty() && PQpipelineStatus(FConnection) != PQ_PIPELINE_OFF && !FHooks.lost())
        PQexitPipelineMode(FConnection);
    if (FLostWrite) {
        FLostWrite = false;
        FFailedWrite.reset();
        FHooks.fail(nullptr, true, 0);
    }
    if (FFailedWrite) {
        const PgResultHandle failed = std::move(FFailedWrite);
        FHooks.fail(failed.get(), true, FFailedNumber);
    }
}

void PostgresPipeline::Quiet() {
    EndWriteGroup();
    while (!FQueue.empty())
        CollectFront();
    Finish();
}

void PostgresPipeline::SendAlone(const Statement& statement) {
    EnterPipeline();
    // A statement with an answer to wait for never joins a group of writes:
    // its failure would undo them.
    EndWriteGroup();
    if (!SendPrepared(statement) || !PQpipelineSync(FConnection)) {
        DropOnItsWay();
        FHooks.fail(nullptr, false, 0);
    }
}

void PostgresPipeline::SendAhead(const Statement& statement) {
    SendAlone(statement);
    auto ahead = std::make_shared<Ahead>();
    ahead->key = *statement.key;
    ahead->values = *statement.values;
    FAhead.push_back(ahead);
    FQueue.push_back({Kind::Ahead, std::move(ahead), {}, {}, 0, FSends});
    Flush();
}

std::deque<std::shared_ptr<PostgresPipeline::Ahead>>::iterator
PostgresPipeline::FindAhead(const Statement& statement) {
    const auto found = std::find_if(FAhead.begin(), FAhead.end(), [&](const auto& a) {
        return a->key == *statement.key && a->values == *statement.values;
    });
    if (found == FAhead.end())
        return found;
    const std::shared_ptr<Ahead> ahead = *found;
    while (!ahead->in && !FQueue.empty())
        CollectFront();
    Finish();
    // The loss of the connection drops every answer sent ahead.
    return std::find(FAhead.begin(), FAhead.end(), ahead);
}

const PGresult* PostgresPipeline::ReadAhead(const Statement& statement, bool& found) {
    const auto ahead = FindAhead(statement);
    found = ahead != FAhead.end();
    return found ? (*ahead)->answer.get() : nullptr;
}

PgResultHandle PostgresPipeline::TakeAhead(const Statement& statement) {
    const auto ahead = FindAhead(statement);
    if (ahead == FAhead.end())
        return {};
    PgResultHandle answer = std::move((*ahead)->answer);
    FAhead.erase(ahead);
    return answer;
}

void PostgresPipeline::DropAhead() {
    FAhead.clear();
}

PgResultHandle PostgresPipeline::Run(const Statement& statement) {
    if (FQueue.empty() && !FGroupOpen) {
        // Nothing to travel with: as PQexec, outside the pipeline.
        return Exec([&](PGconn*) { return SendPrepared(statement); });
    }
    SendAlone(statement);
    FQueue.push_back({Kind::Answer, {}, {}, {}, 0, FSends});
    Flush();
    PgResultHandle result;
    while (!FQueue.empty()) {
        if (FQueue.front().kind == Kind::Answer) {
            const std::size_t sent = FQueue.front().sent;
            FQueue.pop_front();
            result = AnswerToSync(sent);
            break;
        }
        CollectFront();
    }
    if (FHooks.lost())
        DropOnItsWay();
    Finish();
    return result;
}

void PostgresPipeline::SendWrite(const Statement& statement) {
    if (!FGroupOpen) {
        // A new group of writes waits until the groups before it have
        // answered: a failure among them ends the work here.
        while (std::any_of(FQueue.begin(), FQueue.end(), [](const Pending& p) {
            return p.kind == Kind::Write || p.kind == Kind::GroupEnd;
        }))
            CollectFront();
        Finish();
    }
    EnterPipeline();
    // A write that cannot even go out (the connection broke) fails now.
    if (!SendPrepared(statement)) {
        DropOnItsWay();
        FHooks.fail(nullptr, false, 0);
    }
    FGroupOpen = true;
    FQueue.push_back({Kind::Write, {}, *statement.name, *statement.values, ++FWritesSent, FSends});
    Flush();
}

bool PostgresPipeline::WritePending() const {
    return FGroupOpen || std::any_of(FQueue.begin(), FQueue.end(),
                                     [](const Pending& p) { return p.kind == Kind::Write; });
}

void PostgresPipeline::DropOnItsWay() {
    FQueue.clear();
    FAhead.clear();
    FGroupOpen = false;
}

void PostgresPipeline::Reset() {
    DropOnItsWay();
    FGroupDone.clear();
    FGroupFailed = false;
    FUndone.clear();
    FFailedWrite.reset();
    FLostWrite = false;
    if (PQpipelineStatus(FConnection) != PQ_PIPELINE_OFF)
        PQexitPipelineMode(FConnection);
}

} // namespace db
