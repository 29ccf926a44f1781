/*
 * Maps the program's file-system, environment and whole-file needs onto POSIX calls. Paths stay in
 * the system's bytes and are converted only for messages, through ShownPath. FileHandle owns a
 * descriptor so that every early throw closes it, and its release hands the descriptor over where
 * the close itself must be checked. ReadWholeFile, WriteWholeFile and WritePrivateFile build on
 * FileHandle and on WriteAll, and each of their failures raises EFileError. WritePrivateFile
 * writes a temporary sibling file, which rename then puts in place of the target.
 */
#include "platform/base/FileServices.h"

#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Null and empty text are refused before any system call. access checks that the process may
// create entries and search the directory, and stat checks that the name is a directory, so a
// writable regular file does not count.
bool UsableDirectory(const char* path) {
    struct stat st {};
    return path && *path && ::access(path, W_OK | X_OK) == 0 && ::stat(path, &st) == 0 &&
           S_ISDIR(st.st_mode);
}

// Closes a descriptor on every path out.
class FileHandle {
public:
    // Takes ownership of fd; a negative value means nothing to close, which is what a failed open
    // hands over.
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the descriptor is returned and -1 left behind, so the destructor does
    // nothing and the caller must close it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop advances done by what was taken and asks for
// the rest. An interrupted call is retried, and any other failure raises with the system's reason.
void WriteAll(int fd, const std::string& data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError("Write error: " + ShownPath(path) + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string ShownPath(std::string_view path) {
    return Utf8ToWin1250(path);
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
    std::string dir;
    const char* env = std::getenv("TMPDIR");
    if (UsableDirectory(env))
        dir = env;
    else if (UsableDirectory("/tmp"))
        dir = "/tmp";
    else
        return 0;
    // UsableDirectory has already refused empty text, so back() always has a character to look at.
    if (dir.back() != '/')
        dir.push_back('/');
    // One more byte is needed for the NUL: "/tmp/" has 5 characters, needs a bufferLength of at
    // least 6, and returns 5.
    if (!buffer || dir.size() + 1 > bufferLength)
        return 0;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateDir(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

int FileOpen(const std::string& path, int flags, unsigned mode) {
    return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
}

std::FILE* FileOpenStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool DirectoryWritable(const std::string& path) {
    return DirectoryExists(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Recursion stops at an existing directory or at a name with no "/" (empty parent). The final
// DirectoryExists accepts a directory that another process made between the check and mkdir. For
// "a/b/c" with only "a" present, it recurses to "a/b", which finds "a", creates "a/b", and then
// "a/b/c" is created.
bool ForceDirectories(const std::string& path) {
    if (path.empty() || DirectoryExists(path))
        return !path.empty();
    const std::string parent = ExtractFileDir(path);
    if (!parent.empty() && parent != path && !ForceDirectories(parent))
        return false;
    return CreateDir(path) || DirectoryExists(path);
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // The passwd entry lives in storage the library may reuse, so pw_dir is copied into the
    // returned string at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

std::string UserCacheDirectory() {
    // A relative value is to be ignored, as the XDG rules say.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return cache;
    return HomeDirectory() + "/.cache";
}

std::string UserStateDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return state;
    return HomeDirectory() + "/.local/state";
}

std::string ExeName() {
    std::string buf(4096, '\0');
    // readlink writes no NUL and returns the byte count, so the buffer is cut to n; a failure or
    // an empty result gives an empty name.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0)
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// "a/b/c" gives "a/b"; "/a" gives "", because the slash at 0 leaves an empty prefix.
std::string ExtractFileDir(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "dir/" gives "", and a name without "/" comes back whole.
std::string ExtractFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadWholeFile(const std::string& path) {
    FileHandle fd(FileOpen(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw EFileError("Cannot open file " + ShownPath(path));
    std::string data;
    // Each read takes up to 64 KiB into this stack buffer; a read of 0 is end of file, and EINTR
    // retries.
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError("Read error: " + ShownPath(path) + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    return data;
}

void WriteWholeFile(const std::string& path, const std::string& data) {
    FileHandle fd(FileOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        throw EFileError("Cannot create file " + ShownPath(path));
    WriteAll(fd.get(), data, path);
    // The descriptor is released before close, so a failed close is reported here and FileHandle
    // does not close it a second time.
    if (::close(fd.release()) != 0)
        throw EFileError("Write error: " + ShownPath(path) + ": " + std::strerror(errno));
}

void WritePrivateFile(const std::string& path, const std::string& data) {
    // The data goes into a new file of the directory, made for the owner
    // alone (mkostemp creates it exclusively, and the mode is set before
    // the first byte), and that file then takes the name. Rewriting the old
    // file in place would show the data, for a moment, under the old
    // file's permissions, and for good to anyone who opened it before.
    std::string temporary = path + ".XXXXXX";
    // mkostemp fills in the trailing XXXXXX of temporary in place, so the later rename and unlink
    // use the name it actually created. O_CLOEXEC keeps the descriptor from child processes.
    FileHandle fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw EFileError("Cannot create file " + ShownPath(path));
    try {
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            throw EFileError("Cannot create file " + ShownPath(path) + ": " + std::strerror(errno));
        WriteAll(fd.get(), data, path);
        // On disk before it replaces the old file, so that a crash leaves
        // one of the two whole.
        if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
            throw EFileError("Write error: " + ShownPath(path) + ": " + std::strerror(errno));
        // Within one file system, rename swaps the new file in under the old name in one step, so
        // readers see either the old content or the new.
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            throw EFileError("Cannot create file " + ShownPath(path) + ": " + std::strerror(errno));
    } catch (...) {
        ::unlink(temporary.c_str());
        // Any failure, rename's included, removes the temporary name before rethrowing. When fsync
        // fails, close is skipped by the short-circuit, and FileHandle, declared outside the try,
        // closes the descriptor afterwards.
        throw;
    }
}

} // namespace platform
