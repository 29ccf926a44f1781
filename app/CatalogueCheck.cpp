/*
 * Decides, chunk by chunk, whether a reply body can be the catalogue, so a download can stop at
 * the first bytes that rule it out. Take counts every byte against the size bound, refuses any
 * NUL, and splits the bytes into lines at CR, LF or CR LF. EndLine judges each finished line.
 * Finish must be called once after the last Take, to refuse an empty body and judge a last line
 * that has no break. CheckType judges the content type alone, and TooLarge words the size message
 * for any caller.
 */
#include "app/CatalogueCheck.h"

#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"

#include <cstring>

namespace app {

CatalogueCheck::CatalogueCheck(std::uint64_t maxBytes) : FMaxBytes(maxBytes) {}

void CatalogueCheck::CheckType(const std::string& contentType) {
    // Only the media type before any parameter counts, cut to 64 characters. So "text/html;
    // charset=utf-8" becomes "TEXT/HTML" and is refused.
    const std::string type =
        platform::AnsiUpperCase(contentType.substr(0, contentType.find(';')).substr(0, 64));
    if (type.find("TEXT/HTML") != std::string::npos ||
        type.find("APPLICATION/XHTML") != std::string::npos)
        throw ENotTheCatalogue("the reply is an HTML page (" + contentType +
                               "), not the catalogue");
}

std::string CatalogueCheck::TooLarge(std::uint64_t maxBytes) {
    // A bound of a whole number of MiB is shown in MiB, any other in bytes. For example 268435456
    // gives "256 MiB" and 1000000 gives "1000000 bytes".
    const std::string size = maxBytes % (1 << 20) == 0 ? std::to_string(maxBytes >> 20) + " MiB"
                                                       : std::to_string(maxBytes) + " bytes";
    return "the reply is larger than " + size + ", far more than any catalogue";
}

void CatalogueCheck::Take(const char* bytes, std::size_t size) {
    // The size is checked before the bytes are looked at, so an oversized chunk is refused even if
    // it also holds a NUL.
    FSize += size;
    if (FSize > FMaxBytes)
        throw ENotTheCatalogue(TooLarge(FMaxBytes));
    if (std::memchr(bytes, '\0', size))
        throw ENotTheCatalogue("the reply holds a NUL byte: it is no text, not the catalogue");
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        // FAfterCr outlives the call, so a CR at the end of one chunk and the LF at the start of
        // the next still make one line break.
        if (c == '\n' && FAfterCr) {
            // The LF of a CR LF: the line ended at the CR.
            FAfterCr = false;
            continue;
        }
        FAfterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            EndLine();
            continue;
        }
        // Keeping one character past kShownLength lets EndLine tell that the line was longer than
        // it shows, and add "...".
        if (FStart.size() <= kShownLength)
            FStart += c;
        if (static_cast<unsigned char>(c) > ' ')
            FBlank = false;
        if (c == ';' && FSeparators < kFields)
            ++FSeparators;
    }
}

void CatalogueCheck::Finish() {
    if (FSize == 0)
        throw ENotTheCatalogue("the reply is empty, not the catalogue");
    // A last line without a line break is read as a line too.
    if (!FStart.empty())
        EndLine();
}

void CatalogueCheck::EndLine() {
    // A line of only spaces or control characters passes whatever it holds, while any other line
    // needs kFields ";".
    if (!FBlank && FSeparators < kFields) {
        std::string shown = FStart.substr(0, kShownLength);
        if (FStart.size() > kShownLength)
            shown += "...";
        throw ENotTheCatalogue("line " + std::to_string(FLine) + " is not a catalogue line (" +
                               std::to_string(FSeparators) + " of " + std::to_string(kFields) +
                               " fields): " + shown);
    }
    ++FLine;
    FSeparators = 0;
    FBlank = true;
    FStart.clear();
}

} // namespace app
