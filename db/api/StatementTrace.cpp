#include "db/api/StatementTrace.h"

namespace db {
namespace {
// Read for every statement the engine runs: a plain global, with no guard
// of its first use to pass each time.
StatementObserver observer;
} // namespace

StatementObserver SetStatementObserver(StatementObserver next) {
    StatementObserver previous = std::move(observer);
    observer = std::move(next);
    return previous;
}

void TraceStatement(const std::string& statement) {
    if (observer)
        observer(statement);
}

} // namespace db
