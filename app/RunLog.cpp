/*
 * Builds the record of a run, turning a RunReport into a UTF-8 block of "Name: value" lines for
 * the log file and into one line for syslog. AppendTo adds the block under an exclusive flock,
 * rewriting the file without its oldest blocks when the limit would be passed. Blocks are found
 * again only by the empty line that ends each one, so nothing inside a block may produce two
 * newlines in a row. Append ties these together: file errors go to standard error, and the syslog
 * line is written in every case.
 */
#include "app/RunLog.h"

#include "app/PolishPlural.h"
#include "app/StateDirectory.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace app {
namespace {

// "Name: value" with every further line of the value indented; name and
// value in UTF-8.
void Utf8Field(std::string& block, const char* name, const std::string& value) {
    block += name;
    block += ": ";
    // Carriage returns are dropped and each newline is followed by two blanks. "a\r\nb\n" thus
    // becomes "a\n  b\n  " before the trim below.
    for (char ch : value) {
        if (ch == '\r')
            continue;
        block += ch;
        if (ch == '\n')
            block += "  ";
    }
    // Trimming trailing blanks and newlines keeps an empty line out of the block, where AppendTo
    // would take it for the block's end. An empty value leaves "Name:" with no blank.
    while (!block.empty() && (block.back() == ' ' || block.back() == '\n'))
        block.pop_back();
    block += '\n';
}

// The same for a value in the program's own text.
void Field(std::string& block, const char* name, const std::string& win1250Value) {
    Utf8Field(block, name, platform::Win1250ToUtf8(win1250Value));
}

// "40 wierszy, klucze -41..-2", or "0 wierszy".
std::string Inserts(const TableInserts& table) {
    // 40 rows give "40 wierszy": the last digit 0 selects the "many" form.
    std::string text = std::to_string(table.rows);
    text += ' ';
    text += PolishPlural(table.rows, "wiersz", "wiersze", "wierszy");
    if (table.rows > 0) {
        text += ", klucze ";
        text += std::to_string(table.lowestKey);
        text += "..";
        text += std::to_string(table.highestKey);
    }
    return text;
}

std::string SystemUser() {
    // Without a passwd entry, or without a name in it, the numeric effective uid is written
    // instead.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return std::to_string(::geteuid());
}

[[noreturn]] void Fail(const char* what, const std::string& path) {
    std::string message = what;
    message += platform::ShownPath(path);
    message += ": ";
    message += std::strerror(errno);
    throw platform::EFileError(message);
}

// Writes all of data at offset.
void WriteAt(int descriptor, const std::string& data, off_t offset, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(descriptor, data.data() + done, data.size() - done,
                                   offset + static_cast<off_t>(done));
        // A write interrupted by a signal is retried. A return of 0 counts as failure, so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("Cannot write the log ", path);
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

// Every enumerator has a case; "?" is returned only for a value outside the enumeration.
const char* RunLog::OutcomeName(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Done:
        return "wykonano";
    case RunOutcome::Declined:
        return "przerwano na pytanie";
    case RunOutcome::AlreadyDone:
        return "już wykonano wcześniej";
    case RunOutcome::LoginRefused:
        return "odmowa logowania";
    case RunOutcome::Locked:
        return "aktualizacja trwa na innym stanowisku";
    case RunOutcome::DownloadFailed:
        return "błąd pobierania";
    case RunOutcome::ImportFailed:
        return "błąd wczytywania";
    case RunOutcome::DatabaseFailed:
        return "błąd bazy danych";
    case RunOutcome::UndoRefused:
        return "odmowa cofnięcia";
    case RunOutcome::WrongUsage:
        return "błędne wywołanie";
    }
    return "?";
}

std::string RunLog::Block(const RunReport& report, std::time_t when, const std::string& user) {
    char time[64];
    std::tm local{};
    ::localtime_r(&when, &local);
    // %z adds the UTC offset, so blocks written under different time zones still compare.
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S %z", &local);

    // Paths and the user's name keep the system's bytes (UTF-8); texts of
    // the program are converted.
    std::string block;
    Utf8Field(block, "Czas", time);
    Field(block, "Uruchomienie", report.kind);
    Utf8Field(block, "Użytkownik systemu", user);
    Field(block, "Identyfikator", report.staffId.empty() ? std::string("-") : report.staffId);
    Field(block, "Baza danych", report.database);
    // The download fields appear only for runs that had an address; the byte count shows "-" when
    // none was written.
    if (!report.url.empty()) {
        Field(block, "Adres", report.url);
        Field(block, "Odpowiedź", report.statusLine.empty() ? std::string("-") : report.statusLine);
        Utf8Field(block, "Bajty", report.bytes ? std::to_string(*report.bytes) : std::string("-"));
    }
    if (!report.catalogue.empty()) {
        Utf8Field(block, "Plik", report.catalogue);
        Utf8Field(block, "SHA-256",
                  report.catalogueSha256.empty() ? std::string("-") : report.catalogueSha256);
    }
    if (report.inserted) {
        Utf8Field(block, "MARKI", Inserts(report.inserted->makes));
        Utf8Field(block, "MODELE", Inserts(report.inserted->models));
        Utf8Field(block, "WERSJE", Inserts(report.inserted->versions));
    }
    if (!report.copyPath.empty())
        Utf8Field(block, "Kopia", report.copyPath);
    Utf8Field(block, "Wynik", OutcomeName(report.outcome));
    Field(block, "Komunikat", report.message.empty() ? std::string("-") : report.message);
    // This second newline forms the empty line that AppendTo looks for between blocks.
    block += '\n';
    return block;
}

std::string RunLog::Line(const RunReport& report) {
    // One line, ASCII where it can be: the journal shows it as it is.
    std::string line = report.kind.empty() ? std::string("run") : report.kind;
    line += ": ";
    line += OutcomeName(report.outcome);
    if (!report.staffId.empty()) {
        line += "; staff ";
        line += platform::Win1250ToUtf8(report.staffId);
    }
    line += "; ";
    line += platform::Win1250ToUtf8(report.database);
    if (report.inserted) {
        line += "; inserted ";
        line += std::to_string(report.inserted->makes.rows);
        line += '/';
        line += std::to_string(report.inserted->models.rows);
        line += '/';
        line += std::to_string(report.inserted->versions.rows);
    }
    if (!report.catalogueSha256.empty()) {
        line += "; sha256 ";
        line += report.catalogueSha256;
    }
    if (!report.copyPath.empty()) {
        line += "; copy ";
        line += report.copyPath;
    }
    // Newlines from a message or a path would split the syslog entry, so they become blanks.
    for (char& ch : line)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    return line;
}

void RunLog::AppendTo(const std::string& path, const std::string& block, std::size_t limit) {
    // O_CREAT makes the log on first use, with mode 0666 reduced by the umask.
    const int descriptor = platform::FileOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        Fail("Cannot open the log ", path);
    struct Close {
        int descriptor;
        // The descriptor is closed on every exit, thrown or not, and closing it releases the
        // flock.
        ~Close() { ::close(descriptor); }
    } close{descriptor};
    // Two programs of this user ending their runs at once take turns.
    while (::flock(descriptor, LOCK_EX) != 0)
        if (errno != EINTR)
            Fail("Cannot lock the log ", path);

    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        Fail("Cannot read the log ", path);
    const auto size = static_cast<std::size_t>(status.st_size);
    // The size is read under the lock, so writing at st_size appends after whatever another
    // process last wrote.
    if (size + block.size() <= limit) {
        WriteAt(descriptor, block, status.st_size, path);
        return;
    }
    // Too large with this block: the oldest blocks go, whole, until the
    // rest and the new block fit; a block alone larger than the limit is
    // kept all the same.
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(descriptor, text.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error stops the read; only the bytes actually read are trimmed and
        // rewritten.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::size_t start = 0;
    // Whole blocks are skipped to just past their "\n\n" until the rest and the new block fit.
    // With limit 100, 120 old bytes and a 30-byte block, at least 50 old bytes go. Without a
    // further "\n\n", all old text goes and the new block is kept alone.
    while (start < text.size() && text.size() - start + block.size() > limit) {
        const std::size_t end = text.find("\n\n", start);
        start = end == std::string::npos ? text.size() : end + 2;
    }
    std::string kept = text.substr(start);
    kept += block;
    WriteAt(descriptor, kept, 0, path);
    // The text is rewritten from offset 0, so the longer old tail beyond the new length is cut off
    // here.
    if (::ftruncate(descriptor, static_cast<off_t>(kept.size())) != 0)
        Fail("Cannot write the log ", path);
}

void RunLog::Append(const RunReport& report) {
    const std::string user = SystemUser();
    try {
        AppendTo(StateDirectory() + "/" + kFileName, Block(report, std::time(nullptr), user));
    } catch (const std::exception& e) {
        // A log file that cannot be written only prints a warning; the run's result is not changed
        // and the syslog line still follows.
        std::fprintf(stderr, "mmw: %s\n", platform::Win1250ToUtf8(e.what()).c_str());
    }
    const std::string line = Line(report);
    ::openlog("mmw", LOG_PID, LOG_USER);
    ::syslog(report.outcome == RunOutcome::Done ? LOG_INFO : LOG_WARNING, "%s", line.c_str());
    ::closelog();
}

} // namespace app
