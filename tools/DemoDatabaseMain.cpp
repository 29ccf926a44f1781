// mmw-demo-db <database-dir> <alias-file>
// mmw-demo-db --server <conninfo> <alias-file>
// Creates a demo workshop database in <database-dir> unless one is there, and
// (re)writes the engine alias ZIRKONAL_KALVOMER_3 in <alias-file> to point at
// it. With --server, the tables are created in the PostgreSQL database that
// the libpq connection string <conninfo> names (it must exist), unless any
// of them is there already, and the alias names that server. Point
// DBENGINE_CONFIG at the alias file to run mmw on it.

#include "db/postgresql/PostgresConnection.h"
#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"
#include "tools/DemoDatabase.h"
#include "tools/ToolArguments.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: %1$s <database-dir> <alias-file>\n"
    "       %1$s --server <conninfo> <alias-file>\n"
    "Creates a demo workshop database in <database-dir> (kept when one is there)\n"
    "and writes the alias ZIRKONAL_KALVOMER_3 for it into <alias-file>. With\n"
    "--server, the tables go into the PostgreSQL database that the libpq\n"
    "connection string <conninfo> names. Run mmw with DBENGINE_CONFIG=<alias-file>.\n";

} // namespace

int main(int argc, char** argv) {
    if (const int code = tools::CheckToolOptions(argc, argv, kUsage, {"--server"}); code >= 0)
        return code;
    const bool server = argc == 4 && std::strcmp(argv[1], "--server") == 0;
    if (argc != 3 && !server) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    try {
        if (server) {
            const std::string conninfo = argv[2];
            const std::string aliasFile = argv[3];
            const std::string shown = platform::Win1250ToUtf8(
                db::PostgresConnection::MaskedConninfo(platform::Utf8ToWin1250(conninfo)));
            if (tools::DemoDatabase::CreateOnServer(conninfo))
                std::printf("Created the tables in %s.\n", shown.c_str());
            else
                std::printf("The workshop tables exist in %s; kept as they are.\n", shown.c_str());
            tools::DemoDatabase::WriteServerAliasFile(aliasFile, platform::Utf8ToWin1250(conninfo));
            std::printf("Alias %s written to %s.\n", tools::DemoDatabase::kAliasName,
                        aliasFile.c_str());
            return 0;
        }
        // The alias must work from any working directory. Paths stay the
        // system's own bytes, as the arguments give them and the output
        // shows them.
        const std::string directory =
            std::filesystem::absolute(argv[1]).lexically_normal().string();
        const std::string aliasFile = argv[2];
        const std::string tablesFile = tools::DemoDatabase::TablesFile(directory);
        if (tools::DemoDatabase::Exists(directory)) {
            std::printf("Database %s exists; kept as it is.\n", tablesFile.c_str());
        } else {
            tools::DemoDatabase::Create(directory);
            std::printf("Created %s.\n", tablesFile.c_str());
        }
        tools::DemoDatabase::WriteAliasFile(aliasFile, directory);
        std::printf("Alias %s written to %s.\n", tools::DemoDatabase::kAliasName,
                    aliasFile.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mmw-demo-db: %s\n", platform::Win1250ToUtf8(e.what()).c_str());
        return 1;
    }
}
