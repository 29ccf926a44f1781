#pragma once
// A failure reported by the engine itself: an unknown alias, a database file
// that cannot be opened, a statement the driver rejects. The message is the
// driver's own text, in Windows-1250 like every other text of the program.

#include "db/api/EDatabaseError.h"

namespace db {

class EDBEngineError : public EDatabaseError {
public:
    explicit EDBEngineError(std::string message) : EDatabaseError(std::move(message)) {}
};

} // namespace db
