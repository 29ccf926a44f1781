/*
 * Makes a path read-only in one of two ways: as root by bind-mounting it read-only over itself,
 * otherwise by clearing its write bits. FMounted and FMode record which way was used so that
 * Restore can undo it. FActive makes Restore act only once, whether it is called explicitly or
 * from the destructor.
 */
#include "tests/support/ReadOnlyPath.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

ReadOnlyPath::ReadOnlyPath(const std::string& path) : FPath(path) {
    auto fail = [this](const char* what) {
        throw std::runtime_error(std::string(what) + " " + FPath + ": " + std::strerror(errno));
    };
    if (::geteuid() == 0) {
        if (::mount(FPath.c_str(), FPath.c_str(), nullptr, MS_BIND, nullptr) != 0)
            fail("cannot bind-mount");
        // The flags are set before the remount, so Restore can remove the bind mount if the
        // remount fails.
        FMounted = true;
        FActive = true;
        // A bind mount ignores MS_RDONLY on its first call, so read-only takes a second, remount
        // step.
        if (::mount(nullptr, FPath.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            Restore();
            fail("cannot remount read-only");
        }
        return;
    }
    struct stat status {};
    if (::stat(FPath.c_str(), &status) != 0)
        fail("cannot examine");
    // Keeps the special bits too, and only the write bits are removed: 0755 becomes 0555.
    FMode = status.st_mode & 07777;
    if (::chmod(FPath.c_str(), FMode & ~0222U) != 0)
        fail("cannot change the mode of");
    FActive = true;
}

ReadOnlyPath::~ReadOnlyPath() {
    Restore();
}

void ReadOnlyPath::Restore() {
    if (!FActive)
        return;
    FActive = false;
    if (FMounted)
        ::umount2(FPath.c_str(), MNT_DETACH);
    else
        ::chmod(FPath.c_str(), FMode);
}

} // namespace testsupport
