#include "app/CatalogueFile.h"

#include "platform/base/FileServices.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace app {

std::string CataloguePath() {
    return platform::ExtractFileDir(platform::ExeName()) + "/mmw.csv";
}

std::string CatalogueTarget(const std::string& programDir, bool programDirWritable,
                            const std::string& cacheDir) {
    return programDirWritable ? programDir + "/mmw.csv" : cacheDir + "/mmw/mmw.csv";
}

std::string CatalogueTarget() {
    const std::string programDir = platform::ExtractFileDir(platform::ExeName());
    const bool writable = platform::DirectoryWritable(programDir);
    std::string target = CatalogueTarget(programDir, writable,
                                         writable ? std::string() : platform::UserCacheDirectory());
    // A directory that cannot be made fails the download, which is dropped;
    // the import then says which file it could not open.
    if (!writable)
        platform::ForceDirectories(platform::ExtractFileDir(target));
    return target;
}

std::string CatalogueToImport(const std::string& target, bool downloaded,
                              const std::string& beside) {
    if (downloaded || target == beside || !platform::FileExists(beside))
        return target;
    return beside;
}

std::string ModificationText(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    std::tm local{};
    if (!::localtime_r(&info.st_mtime, &local))
        return {};
    char text[32];
    return std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local) ? std::string(text)
                                                                      : std::string();
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    const std::size_t n = text.size();
    // The next CR and the next LF, each looked for by the library's fast
    // search, and again only once a line has passed it: a text with one
    // kind of break is searched for the other once, not once a line.
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    while (start < n) {
        if (cr < start)
            cr = text.find('\r', start);
        if (lf < start)
            lf = text.find('\n', start);
        std::size_t end = std::min({cr, lf, n});
        lines.emplace_back(text.substr(start, end - start));
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n')
            end += 2;
        else if (end < n)
            end += 1;
        start = end;
    }
    return lines;
}

CatalogueText::CatalogueText(std::string text)
    : FText(std::make_unique<const std::string>(std::move(text))), FLines(SplitLines(*FText)) {}

CatalogueText ReadCatalogue(const std::string& path) {
    // Read once and split in place: a line costs its view, not a copy.
    return CatalogueText(platform::ReadWholeFile(path));
}

} // namespace app
