#pragma once
// A failure reported by the engine itself: an unknown alias, a database file
// that cannot be opened, a statement the driver rejects. The message is the
// driver's own text, in Windows-1250 like every other text of the program;
// beside it, a kind that callers decide on (never the words).

#include "db/api/EDatabaseError.h"

namespace db {

// What went wrong, as far as a caller acts on it.
enum class EngineFailure {
    Other,          // the message says what
    ConnectionLost, // the database (its server, its share) went away mid-work
    ValueTooLong,   // a text longer than its column
    DiskFull,       // no room left for the database's files
};

class EDBEngineError : public EDatabaseError {
public:
    explicit EDBEngineError(std::string message, EngineFailure kind = EngineFailure::Other)
        : EDatabaseError(std::move(message)), FKind(kind) {}
    EngineFailure Kind() const noexcept { return FKind; }

private:
    EngineFailure FKind;
};

} // namespace db
