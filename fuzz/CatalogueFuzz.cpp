// The catalogue's way in, from a downloaded body to its lines:
//   - CatalogueCheck gives the same verdict whether the body comes in one
//     block or in the blocks the input chooses; within its bound and without
//     a NUL byte that verdict is the one its rule gives for the lines as
//     SplitLines reads them: refused for an empty body or at the first line
//     that is not blank and has fewer than eight ";", else accepted;
//   - CheckType takes any content type, refusing with platform::Exception;
//   - ParseCatalogueLine takes any line, raising at most ERangeError, and
//     no column it gives holds a ";".
//
// Input: a BlockSplit; its body is the reply body, the content type is the
// body's first line.

#include "app/CatalogueCheck.h"
#include "app/CatalogueFile.h"
#include "app/CatalogueLine.h"
#include "fuzz/BlockSplit.h"
#include "fuzz/Property.h"
#include "platform/base/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Small, so that inputs reach it.
constexpr std::uint64_t kMaxBytes = 1024;

// The refusal, or empty for a catalogue.
std::string Verdict(const fuzz::BlockSplit& input, bool whole) {
    try {
        app::CatalogueCheck check(kMaxBytes);
        if (whole)
            check.Take(input.Body().data(), input.Body().size());
        else
            input.Feed([&check](const char* bytes, std::size_t size) { check.Take(bytes, size); });
        check.Finish();
        return {};
    } catch (const platform::Exception& e) {
        fuzz::Require(!e.Message().empty(), "a refusal without a message");
        return e.Message();
    }
}

// What the rule says of a body within the bound and without NUL: the number
// of the first line that is not a catalogue line, 0 for none.
std::size_t FirstBadLine(const std::string& body) {
    const auto lines = app::SplitLines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const bool blank = std::all_of(line.begin(), line.end(),
                                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
        if (!blank && std::count(line.begin(), line.end(), ';') < app::CatalogueCheck::kFields)
            return i + 1;
    }
    return 0;
}

void ParseEveryLine(const std::string& body) {
    for (const std::string_view line : app::SplitLines(body)) {
        app::CatalogueLine parsed;
        try {
            parsed = app::ParseCatalogueLine(line);
        } catch (const platform::ERangeError&) {
            continue;
        }
        for (const std::string* column :
             {&parsed.MakeName, &parsed.ModelName, &parsed.ModelFrom, &parsed.ModelTo,
              &parsed.VersionName, &parsed.VersionFrom, &parsed.VersionTo, &parsed.PowerKM,
              &parsed.PowerKW, &parsed.Column7, &parsed.Capacity})
            fuzz::Require(column->find(';') == std::string::npos,
                          "a column holds a \";\": " + fuzz::Shown(std::string(line)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::BlockSplit input(data, size);
    const std::string& body = input.Body();

    try {
        app::CatalogueCheck::CheckType(body.substr(0, body.find_first_of("\r\n")));
    } catch (const platform::Exception&) {
    }

    const std::string whole = Verdict(input, true);
    const std::string blocks = Verdict(input, false);
    const bool plain = body.size() <= kMaxBytes && body.find('\0') == std::string::npos;
    if (plain) {
        fuzz::Require(whole == blocks, "in one block \"" + fuzz::Shown(whole) + "\", in blocks \"" +
                                           fuzz::Shown(blocks) + "\"");
        const std::size_t bad = FirstBadLine(body);
        std::string expected;
        if (body.empty())
            expected = "the reply is empty";
        else if (bad > 0)
            expected = "line " + std::to_string(bad) + " is not a catalogue line";
        fuzz::Require(expected.empty() ? whole.empty() : whole.rfind(expected, 0) == 0,
                      "refused \"" + fuzz::Shown(whole) + "\" where the rule says \"" + expected +
                          "\"");
    } else {
        // Larger or holding a NUL: refused either way, as soon as a block
        // shows one of them or a bad line before it.
        fuzz::Require(!whole.empty() && !blocks.empty(),
                      "a body over the bound or with a NUL byte accepted");
    }

    ParseEveryLine(body);
    return 0;
}
