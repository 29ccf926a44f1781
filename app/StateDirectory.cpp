/*
 * Returns the user's state directory with /mmw appended, creating it when missing; when it cannot
 * be created, raises platform::EFileError naming the path and the text of errno.
 */
#include "app/StateDirectory.h"

#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"

#include <cerrno>
#include <cstring>

namespace app {

std::string StateDirectory() {
    std::string dir = platform::UserStateDirectory();
    dir += "/mmw";
    if (!platform::ForceDirectories(dir)) {
        std::string message = "Cannot create the directory ";
        message += platform::ShownPath(dir);
        message += ": ";
        message += std::strerror(errno);
        throw platform::EFileError(message);
    }
    return dir;
}

} // namespace app
