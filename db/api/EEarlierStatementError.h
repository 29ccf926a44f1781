#pragma once
// The failure of a statement whose answer was collected later, with the
// answer of a statement after it (Connection::SetWritesDeferred). It is
// that earlier statement's failure, whichever call raises it: a caller that
// forgives a failure of its own statement must let this one pass.

#include "db/api/EDBEngineError.h"

#include <cstddef>

namespace db {

class EEarlierStatementError : public EDBEngineError {
public:
    // write: which of the writes deferred since deferring began failed,
    // counted from 1; 0 when that is not known (the connection broke).
    explicit EEarlierStatementError(std::string message, std::size_t write = 0,
                                    EngineFailure kind = EngineFailure::Other)
        : EDBEngineError(std::move(message), kind), FWrite(write) {}

    std::size_t Write() const { return FWrite; }

private:
    std::size_t FWrite;
};

} // namespace db
