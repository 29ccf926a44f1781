#pragma once
// The database's run lock for the length of a scope: asked for when the
// scope begins, and given back when it ends, however it ends, if it was
// got.

#include "db/TDatabase.h"

namespace db {

class TRunLockScope {
public:
    // Asks for the lock (TDatabase::TryLockRun), which may raise as that
    // does.
    explicit TRunLockScope(TDatabase& database)
        : FDatabase(database), FTaken(database.TryLockRun()) {}
    ~TRunLockScope() {
        if (FTaken)
            FDatabase.ReleaseRunLock();
    }
    TRunLockScope(const TRunLockScope&) = delete;
    TRunLockScope& operator=(const TRunLockScope&) = delete;

    // Whether the lock was got: false while another workstation runs.
    bool Taken() const { return FTaken; }

private:
    TDatabase& FDatabase;
    bool FTaken;
};

} // namespace db
