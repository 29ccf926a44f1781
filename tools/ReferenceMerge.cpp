/*
 * Merges a catalogue file into an existing SQLite tables file with set-based SQL. Run opens the
 * file, sets its log mode, registers upper and begins one transaction. LoadLines then parses every
 * catalogue line into the temporary table L, and kMergeSql finds or creates makes, models and
 * versions level by level from L. An exception anywhere leaves before COMMIT, so nothing of a
 * failed merge is committed.
 */
#include "tools/ReferenceMerge.h"

#include "app/CatalogueFile.h"
#include "app/CatalogueImport.h"
#include "app/CatalogueLine.h"
#include "db/sqlite/SqliteConnection.h"
#include "platform/base/Win1250.h"

#include <sqlite3.h>

#include <stdexcept>
#include <vector>

namespace tools {

namespace {

// Each level: the distinct names under their parent's key with the line
// that names them first, the existing key where there is one, new keys
// below the smallest for the rest, then the new rows.
constexpr const char* kMergeSql = R"(
CREATE TEMP TABLE KMK (MAKE TEXT PRIMARY KEY, F INTEGER, MARKA INTEGER, NEW INTEGER);
INSERT INTO KMK (MAKE, F) SELECT MAKE, min(N) FROM L GROUP BY MAKE;
UPDATE KMK SET MARKA = (SELECT m.MARKA FROM MARKI m
                        WHERE m.RDZPOJ = 0 AND upper(m.NAZWA) = KMK.MAKE LIMIT 1);
UPDATE KMK SET NEW = 1,
       MARKA = (SELECT coalesce(min(MARKA), 0) FROM MARKI WHERE RDZPOJ = 0) - r
  FROM (SELECT MAKE AS M, row_number() OVER (ORDER BY F) AS r FROM KMK WHERE MARKA IS NULL)
 WHERE KMK.MAKE = M;
INSERT INTO MARKI (RDZPOJ, MARKA, NAZWA) SELECT 0, MARKA, MAKE FROM KMK WHERE NEW = 1 ORDER BY F;

CREATE TEMP TABLE KMO (MARKA INTEGER, NAME TEXT, F INTEGER, MODEL INTEGER, NEW INTEGER,
                       PRIMARY KEY (MARKA, NAME));
INSERT INTO KMO (MARKA, NAME, F)
  SELECT k.MARKA, L.MODEL, min(L.N) FROM L JOIN KMK k ON k.MAKE = L.MAKE GROUP BY k.MARKA, L.MODEL;
UPDATE KMO SET MODEL = (SELECT m.MODEL FROM MODELE m WHERE m.RDZPOJ = 0 AND m.MARKA = KMO.MARKA
                        AND upper(m.NAZWA) = KMO.NAME LIMIT 1);
UPDATE KMO SET NEW = 1,
       MODEL = (SELECT coalesce(min(MODEL), 0) FROM MODELE WHERE RDZPOJ = 0) - r
  FROM (SELECT MARKA AS K, NAME AS M, row_number() OVER (ORDER BY F) AS r
          FROM KMO WHERE MODEL IS NULL)
 WHERE KMO.MARKA = K AND KMO.NAME = M;
INSERT INTO MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO)
  SELECT 0, k.MARKA, k.MODEL, k.NAME, L.MODEL_OD, L.MODEL_DO
    FROM KMO k JOIN L ON L.N = k.F WHERE k.NEW = 1 ORDER BY k.F;

CREATE TEMP TABLE KVE (MODEL INTEGER, NAME TEXT, F INTEGER, WERSJA INTEGER, NEW INTEGER,
                       PRIMARY KEY (MODEL, NAME));
INSERT INTO KVE (MODEL, NAME, F)
  SELECT o.MODEL, L.VER, min(L.N) FROM L JOIN KMK k ON k.MAKE = L.MAKE
    JOIN KMO o ON o.MARKA = k.MARKA AND o.NAME = L.MODEL GROUP BY o.MODEL, L.VER;
UPDATE KVE SET WERSJA = (SELECT w.WERSJA FROM WERSJE w WHERE w.RDZPOJ = 0 AND w.MODEL = KVE.MODEL
                         AND upper(w.NAZWA) = KVE.NAME LIMIT 1);
UPDATE KVE SET NEW = 1,
       WERSJA = (SELECT coalesce(min(WERSJA), 0) FROM WERSJE WHERE RDZPOJ = 0) - r
  FROM (SELECT MODEL AS K, NAME AS M, row_number() OVER (ORDER BY F) AS r
          FROM KVE WHERE WERSJA IS NULL)
 WHERE KVE.MODEL = K AND KVE.NAME = M;
INSERT INTO WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, POJ_TAX, MOC_KW,
                    MOC_KM)
  SELECT 0, v.MODEL, v.WERSJA, v.NAME, L.VER_OD, L.VER_DO, L.TECH, L.TAX, L.KW, L.KM
    FROM KVE v JOIN L ON L.N = v.F WHERE v.NEW = 1 ORDER BY v.F;
)";

// sqlite3_exec runs each statement of the string in turn, which is what lets kMergeSql be passed
// whole; it stops at the first failure. The message is freed before the throw, and it is "?" when
// SQLite gave none.
void Exec(sqlite3* database, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql);
    }
}

// The parsed lines into the temporary table L, names upper-cased, texts in
// UTF-8; line number n is the key of its row.
void LoadLines(sqlite3* database, const std::string& catalogue) {
    // N is the INTEGER PRIMARY KEY and so the row's rowid; the merge fetches the data of a level's
    // first naming line by L.N = F.
    Exec(database, "CREATE TEMP TABLE L (N INTEGER PRIMARY KEY, MAKE TEXT, MODEL TEXT, "
                   "MODEL_OD TEXT, MODEL_DO TEXT, VER TEXT, VER_OD TEXT, VER_DO TEXT, "
                   "TECH INTEGER, TAX INTEGER, KW INTEGER, KM INTEGER)");
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(
            database, "INSERT INTO L VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
            -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(database));
    const db::StatementHandle insert(raw);
    // SQLITE_TRANSIENT makes SQLite copy the text at once, since utf8 is destroyed when the lambda
    // returns, before the step.
    auto text = [&](int index, const std::string& win1250) {
        const std::string utf8 = platform::Win1250ToUtf8(win1250);
        sqlite3_bind_text64(raw, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    const app::CatalogueText file = app::ReadCatalogue(catalogue);
    const std::vector<std::string_view>& lines = file.lines();
    // i counts every line of the file, skipped ones included, so N has gaps, but min(N) in the
    // merge still picks the line that names a key first.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const app::CatalogueLine line = app::ParseCatalogueLine(lines[i]);
        if (line.MakeName.empty())
            continue; // the import skips them too
        // All twelve parameters are bound again for each line, so a reset before binding is enough
        // and nothing needs clearing.
        sqlite3_reset(raw);
        sqlite3_bind_int64(raw, 1, static_cast<sqlite3_int64>(i));
        text(2, platform::AnsiUpperCase(line.MakeName));
        text(3, platform::AnsiUpperCase(line.ModelName));
        text(4, line.ModelFrom);
        text(5, line.ModelTo);
        text(6, platform::AnsiUpperCase(line.VersionName));
        text(7, line.VersionFrom);
        text(8, line.VersionTo);
        const int capacity = app::CatalogueNumber(line.Capacity);
        sqlite3_bind_int(raw, 9, capacity);
        sqlite3_bind_int(raw, 10, capacity);
        sqlite3_bind_int(raw, 11, app::CatalogueNumber(line.PowerKW));
        sqlite3_bind_int(raw, 12, app::CatalogueNumber(line.PowerKM));
        if (sqlite3_step(raw) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(database));
    }
}

} // namespace

void ReferenceMerge::Run(const std::string& catalogue, const std::string& tablesFile) {
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    const int rc = sqlite3_open_v2(tablesFile.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is taken before rc is checked, because SQLite can hand back a connection even
    // when opening fails, and it must still be closed.
    const db::SqliteHandle database(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open " + tablesFile + ": " + sqlite3_errstr(rc));
    Exec(raw, "PRAGMA journal_mode=WAL");
    Exec(raw, "PRAGMA synchronous=NORMAL");
    // Registered before the merge SQL, whose lookups call upper() on the stored names.
    db::SqliteConnection::RegisterUpper(raw);
    Exec(raw, "BEGIN");
    LoadLines(raw, catalogue);
    Exec(raw, kMergeSql);
    Exec(raw, "COMMIT");
}

} // namespace tools
