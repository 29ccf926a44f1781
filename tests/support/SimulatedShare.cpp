#include "tests/support/SimulatedShare.h"

#include "db/sqlite/SqliteConnection.h"
#include "platform/base/FileSystemKind.h"

namespace testsupport {
namespace {

// The probe is a plain function: the directory it knows lives here.
std::string share;

bool OnShare(const std::string& directory) {
    return directory == share || platform::OnNetworkFileSystem(directory);
}

} // namespace

SimulatedShare::SimulatedShare(const std::string& directory) {
    share = directory;
    db::SqliteConnection::SetNetworkProbe(OnShare);
}

SimulatedShare::~SimulatedShare() {
    db::SqliteConnection::SetNetworkProbe(nullptr);
    share.clear();
}

} // namespace testsupport
