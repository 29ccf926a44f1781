#pragma once
// Whether a downloaded reply body is the catalogue, judged as it arrives
// (decoded), so that the first bytes that show it is something else end the
// download before anything replaces the catalogue file.
//
// A catalogue is text: no NUL byte, not empty, no larger than a bound far
// beyond any real one, and every line that is not blank a complete catalogue
// line, that is one with at least eight ";" (each of the eight columns ends
// with one; whatever follows the eighth is allowed). Lines end as the reader
// of the file ends them: at CR, LF or CR LF. A captive portal's sentences,
// a lone ";" or a body cut off inside a line are thereby refused.
//
// Only what a server sends is judged this way: a file an administrator puts
// in place by hand is read as it stands.

#include "platform/base/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

// A reply that is not the catalogue: a page, text of another kind, nothing,
// or far too much.
class ENotTheCatalogue : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class CatalogueCheck {
public:
    // The number of ";" that a complete line carries.
    static constexpr int kFields = 8;
    // How much of a refused line its message shows.
    static constexpr std::size_t kShownLength = 60;

    explicit CatalogueCheck(std::uint64_t maxBytes);

    // A page for a browser (a fallback page for a missing file, a captive
    // portal) says so in its type. Raises ENotTheCatalogue for one.
    static void CheckType(const std::string& contentType);

    // The next bytes of the body. Raises ENotTheCatalogue as soon as they
    // show that the body is no catalogue.
    void Take(const char* bytes, std::size_t size);
    // The end of the body: raises ENotTheCatalogue when the body is
    // empty or its last line is incomplete.
    void Finish();

    // The message for a body larger than maxBytes.
    static std::string TooLarge(std::uint64_t maxBytes);

private:
    void EndLine();

    std::uint64_t FMaxBytes;
    std::uint64_t FSize = 0;
    std::uint64_t FLine = 1; // the number of the line being read, from 1
    int FSeparators = 0;     // ";" in it so far, counted up to kFields
    bool FBlank = true;      // only characters of code 32 or below so far
    bool FAfterCr = false;   // the last byte ended a line with CR
    std::string FStart;      // its first kShownLength characters, and one more
};

} // namespace app
