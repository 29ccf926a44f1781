#pragma once
// Where the program keeps what outlives a run for this user: the record of
// its runs and the copies taken before them.

#include <string>

namespace app {

// The user's state directory + "/mmw" ($XDG_STATE_HOME/mmw, by default
// ~/.local/state/mmw), created when missing. Raises platform::EFileError
// naming it when it cannot be created.
std::string StateDirectory();

} // namespace app
