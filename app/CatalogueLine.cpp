#include "app/CatalogueLine.h"

#include "platform/base/Exception.h"

#include <array>

namespace app {
namespace {

constexpr int kColumns = 8;

bool IsBlank(char ch) {
    return static_cast<unsigned char>(ch) <= 32;
}

// TrimControl, inlined where every column of every line goes through it.
inline std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Text written over out, which keeps its room: eleven texts a line, most of
// them short. Appending to an emptied text skips the general replacement's
// checks for overlap.
inline void Put(std::string& out, std::string_view text) {
    out.clear();
    out.append(text.data(), text.size());
}

// ConvertProductionDate written over out, which keeps its room: a line has
// up to four dates.
void PutDate(std::string_view text, std::string& out) {
    if (text.size() < 5)
        throw platform::ERangeError();
    const bool thisCentury = text[3] == '0' || text[3] == '1';
    const char date[] = {
        thisCentury ? '2' : '1', thisCentury ? '0' : '9', text[3], text[4], '.', text[0], text[1]};
    Put(out, std::string_view(date, sizeof date));
}

// A range "from-to": from is always converted, to only when present.
void SplitRange(std::string_view column, std::string& from, std::string& to) {
    from.clear();
    to.clear();
    const auto dash = column.find('-');
    if (dash == std::string_view::npos)
        return;
    PutDate(Trim(column.substr(0, dash)), from);
    const std::string_view rest = Trim(column.substr(dash + 1));
    if (!rest.empty())
        PutDate(rest, to);
}

} // namespace

std::string_view TrimControl(std::string_view text) {
    return Trim(text);
}

std::string ConvertProductionDate(std::string_view text) {
    std::string date;
    PutDate(text, date);
    return date;
}

CatalogueLine ParseCatalogueLine(std::string_view line) {
    CatalogueLine out;
    ParseCatalogueLine(line, out);
    return out;
}

void ParseCatalogueLine(std::string_view line, CatalogueLine& out) {
    // Once the separators run out, this and every further column are empty;
    // text after the last ";" is never read.
    std::array<std::string_view, kColumns> column{};
    std::string_view rest = line;
    for (auto& col : column) {
        const auto semicolon = rest.find(';');
        if (semicolon == std::string_view::npos)
            break;
        col = Trim(rest.substr(0, semicolon));
        rest.remove_prefix(semicolon + 1);
    }

    Put(out.MakeName, column[0]);
    Put(out.ModelName, column[1]);
    SplitRange(column[2], out.ModelFrom, out.ModelTo);
    Put(out.VersionName, column[3]);
    SplitRange(column[4], out.VersionFrom, out.VersionTo);
    const std::string_view power = column[5];
    out.PowerKM.clear();
    out.PowerKW.clear();
    if (!power.empty()) {
        const auto slash = power.find('/');
        if (slash == std::string_view::npos) {
            Put(out.PowerKW, power);
        } else {
            Put(out.PowerKM, power.substr(0, slash));
            Put(out.PowerKW, power.substr(slash + 1));
        }
    }
    Put(out.Column7, column[6]);
    Put(out.Capacity, column[7]);
}

} // namespace app
