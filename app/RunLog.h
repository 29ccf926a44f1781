#pragma once
// The record of every run: one block per run appended to the log file in
// the user's state directory (mmw.log), and one line per run to the system
// log (syslog, identity "mmw"), so that an administrator can tell later what
// a run did: who ran it, against which database, what it downloaded and
// imported, and how it ended. No password is ever written.
//
// The file is text in UTF-8. A block is a run of "Name: value" lines (a
// value of several lines goes on in lines that start with two blanks),
// ended by an empty line. The file is kept under kLimit bytes: the oldest
// blocks go first.

#include "app/RunReport.h"

#include <cstddef>
#include <ctime>
#include <string>

namespace app {

class RunLog {
public:
    static constexpr std::size_t kLimit = std::size_t{1} << 20;
    static constexpr const char* kFileName = "mmw.log";

    // Writes the block to StateDirectory()/mmw.log and the line to syslog.
    // A log that cannot be written does not fail the run: the reason goes
    // to standard error.
    static void Append(const RunReport& report);

    // The block of a run ended at `when`, by the system user `user`.
    static std::string Block(const RunReport& report, std::time_t when, const std::string& user);
    // The system log's line.
    static std::string Line(const RunReport& report);
    // Appends the block to the file at path, dropping the oldest blocks
    // while the file would exceed limit. Another process appending at the
    // same time waits for this one. Raises platform::EFileError.
    static void AppendTo(const std::string& path, const std::string& block,
                         std::size_t limit = kLimit);

    // The outcome as the log names it ("wykonano", "odmowa logowania", ...).
    static const char* OutcomeName(RunOutcome outcome);
};

} // namespace app
