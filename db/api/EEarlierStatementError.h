#pragma once
// The failure of a statement whose answer was collected later, with the
// answer of a statement after it (Connection::SetWritesDeferred). It is
// that earlier statement's failure, whichever call raises it: a caller that
// forgives a failure of its own statement must let this one pass.

#include "db/api/EDBEngineError.h"

namespace db {

class EEarlierStatementError : public EDBEngineError {
public:
    explicit EEarlierStatementError(std::string message, EngineFailure kind = EngineFailure::Other)
        : EDBEngineError(std::move(message), kind) {}
};

} // namespace db
