#pragma once
// An exclusive lock on a file, held for the object's lifetime. The lock
// belongs to the open file, not to the process, so two holders in one process
// exclude each other just as two workstations on a shared directory do. A
// process that ends, however it ends, lets its locks go.
//
// A lock that several users take in turn lives in a file that stays after
// them, so whoever made it decides who may open it next. TryLock with a model
// file makes the lock file as open as the model (the file the lock guards):
// its group and its read and write bits, whatever the taker's umask; and a
// lock file this user may not write, left by another user, is replaced while
// nobody holds it.

#include <functional>
#include <string>

struct stat;

namespace platform {

class FileLock {
public:
    // Runs a step while every other taker of the same lock is kept from
    // running it; raises what the step raises.
    using Serialize = std::function<void(const std::function<void()>& step)>;

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when it is missing and takes the lock without
    // waiting. False when someone else holds it; EFileError when the file
    // cannot be opened or locking fails for another reason.
    bool TryLock(const std::string& path);
    // The same for a lock shared by everyone who may write `model`: the lock
    // file gets model's group and read/write bits (and, for root, its owner)
    // where this user may give them. A lock file this user may not open for
    // writing is removed and made anew, inside `serialize`, when nobody
    // holds it; the old file is then held for reading until Unlock, so that
    // a program that opened it before cannot lock it meanwhile. EFileError
    // when the model cannot be examined or the file cannot be replaced (a
    // sticky directory, for one).
    bool TryLock(const std::string& path, const std::string& model, const Serialize& serialize);
    // Lets the lock go (the file stays); nothing happens when none is held.
    void Unlock();
    bool Locked() const { return FDescriptor >= 0; }

private:
    // What one attempt found.
    enum class Attempt { Locked, Busy, Again };
    // model: the model file's status, or null for a lock of this user's own.
    Attempt TryOnce(const std::string& path, const struct stat* model, const Serialize* serialize);
    // Locks descriptor's whole file (type F_RDLCK or F_WRLCK) and makes sure
    // path still names that file: Locked, Busy (another holder) or Again
    // (the name changed hands). Raises for any other failure; the caller
    // keeps the descriptor either way.
    static Attempt LockNamed(const std::string& path, int descriptor, short type);
    // Inside the serialized step: replaces a lock file this user cannot
    // write.
    Attempt Replace(const std::string& path, const struct stat& model);

    int FDescriptor = -1;
    int FReplaced = -1; // the replaced file, read-locked while FDescriptor is held
};

} // namespace platform
