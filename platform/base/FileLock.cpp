#include "platform/base/FileLock.h"

#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Another attempt is made only when the name changed hands between the open
// and the lock, which takes another taker replacing the file in that moment;
// a bound keeps a file system that never answers the same from looping.
constexpr int kAttempts = 64;

[[noreturn]] void Raise(const std::string& what, const std::string& path, int error) {
    throw EFileError(what + " " + ShownPath(path) + ": " + std::strerror(error));
}

// An open-file-description lock: unlike a classic record lock, a second
// descriptor of the same process conflicts with it, and closing some other
// descriptor of the file does not release it. False when another holder's
// lock stands in the way; errno tells the rest.
bool LockWhole(int descriptor, short type, bool& busy) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    if (::fcntl(descriptor, F_OFD_SETLK, &range) == 0)
        return true;
    busy = errno == EAGAIN || errno == EACCES;
    return false;
}

// Whether the name still names the open file: a lock taken on a file that
// was replaced meanwhile guards nothing.
bool NamesFile(const std::string& path, int descriptor) {
    struct stat named {
    }, open{};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Gives the lock file the model's group and read/write bits, so that the
// next user who may write the model may open it too. Only the file's owner
// (or root) may, and only to a group the owner belongs to: otherwise the
// file stays as it is, and a user who cannot open it replaces it.
void ShareLike(int descriptor, const struct stat& model) {
    const uid_t owner = ::geteuid() == 0 ? model.st_uid : static_cast<uid_t>(-1);
    if (::fchown(descriptor, owner, model.st_gid) != 0) {
        // Not this user's to give; the mode below still opens it as far as
        // it can.
    }
    if (::fchmod(descriptor, model.st_mode & 0666) != 0) {
        // Likewise.
    }
}

// A descriptor of an attempt, closed unless handed on.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : FDescriptor(descriptor) {}
    ~Descriptor() {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    explicit operator bool() const { return FDescriptor >= 0; }
    int get() const { return FDescriptor; }
    int release() { return std::exchange(FDescriptor, -1); }

private:
    int FDescriptor;
};

struct stat Examine(const std::string& model) {
    struct stat status {};
    if (::stat(model.c_str(), &status) != 0)
        Raise("Cannot examine file", model, errno);
    return status;
}

} // namespace

FileLock::~FileLock() {
    Unlock();
}

bool FileLock::TryLock(const std::string& path) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (const Attempt result = TryOnce(path, nullptr, nullptr); result != Attempt::Again)
            return result == Attempt::Locked;
    return false;
}

bool FileLock::TryLock(const std::string& path, const std::string& model,
                       const Serialize& serialize) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (const struct stat status = Examine(model);
            TryOnce(path, &status, &serialize) != Attempt::Again)
            return Locked();
    return false;
}

FileLock::Attempt FileLock::TryOnce(const std::string& path, const struct stat* model,
                                    const Serialize* serialize) {
    if (Locked())
        return Attempt::Locked;
    Descriptor descriptor(FileOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!descriptor) {
        const int error = errno;
        if (error != EACCES || !model)
            Raise("Cannot open file", path, error);
        // Someone else's file, not open to this user. Two takers replacing
        // it at once would each lock a file of their own; the replacement
        // runs alone.
        Attempt result = Attempt::Again;
        (*serialize)([&] { result = Replace(path, *model); });
        return result;
    }
    if (model)
        ShareLike(descriptor.get(), *model);
    const Attempt result = LockNamed(path, descriptor.get(), F_WRLCK);
    if (result == Attempt::Locked)
        FDescriptor = descriptor.release();
    return result;
}

FileLock::Attempt FileLock::LockNamed(const std::string& path, int descriptor, short type) {
    bool busy = false;
    if (!LockWhole(descriptor, type, busy)) {
        if (busy)
            return Attempt::Busy;
        Raise("Cannot lock file", path, errno);
    }
    return NamesFile(path, descriptor) ? Attempt::Locked : Attempt::Again;
}

FileLock::Attempt FileLock::Replace(const std::string& path, const struct stat& model) {
    Descriptor old(FileOpen(path, O_RDONLY | O_CLOEXEC));
    if (!old) {
        if (errno == ENOENT)
            return Attempt::Again; // replaced and gone meanwhile
        Raise("Cannot open file", path, errno);
    }
    // A reader's lock is granted only while nobody holds the file for a
    // run; held on, it keeps a program that opened the old file before the
    // replacement from locking it until this run ends.
    if (const Attempt reading = LockNamed(path, old.get(), F_RDLCK); reading != Attempt::Locked)
        return reading;
    if (!DeleteFile(path))
        Raise("Cannot replace file", path, errno);
    // A taker that is not serialized (one who could open the old file) may
    // create the name first; then its file is the one to try.
    Descriptor descriptor(FileOpen(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!descriptor) {
        if (errno == EEXIST)
            return Attempt::Again;
        Raise("Cannot create file", path, errno);
    }
    ShareLike(descriptor.get(), model);
    // Busy when taken by someone who opened it just now.
    if (const Attempt writing = LockNamed(path, descriptor.get(), F_WRLCK);
        writing != Attempt::Locked)
        return writing;
    FDescriptor = descriptor.release();
    FReplaced = old.release();
    return Attempt::Locked;
}

void FileLock::Unlock() {
    if (FDescriptor >= 0) {
        ::close(FDescriptor); // releases the lock
        FDescriptor = -1;
    }
    if (FReplaced >= 0) {
        ::close(FReplaced);
        FReplaced = -1;
    }
}

} // namespace platform
