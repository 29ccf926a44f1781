/*
 * Take builds a new SQLite copy inside one transaction: the info table, then UPGRADE, then each
 * catalogue table page by page through TablePages, and finally the database identity and the time.
 * On any failure it deletes the file and its journal, and raises a Polish message. The `reading`
 * flag picks the message, blaming either the database read or the file write. RecordInserted later
 * reopens the same file by its path. For each catalogue table it copies the rows below KeysBelow
 * into a "DODANE_" table, summing counts and key ranges in parallel arrays.
 */
#include "app/RunCopy.h"

#include "app/CopyFile.h"
#include "app/TablePages.h"
#include "app/UpdateRun.h"
#include "app/WorkshopTables.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace app {
namespace {

std::string LocalTime(std::time_t when, const char* format) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    // strftime returns 0 when the text does not fit the 32 bytes, which yields an empty string;
    // the formats used here need 15 and 19 characters.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// A query on the run's database, by its names, as the run's work query is.
void BindTo(db::TQuery& query, const db::TDatabase& database) {
    query.setDatabaseName(database.getDatabaseName());
    query.setSessionName(database.getSessionName());
}

// NAZWA is the primary key, so "insert or replace" overwrites an earlier line of the same name; a
// repeated RecordInserted rewrites DODANE this way.
void SetInfo(CopyFile& file, const std::string& name, const std::string& value) {
    std::string sql = "insert or replace into ";
    sql += RunCopy::kInfoTable;
    sql += " (NAZWA, WARTOSC) values (?1, ?2)";
    file.Select(sql, {name, value});
}

} // namespace

std::string RunCopy::FileName(std::time_t when) {
    std::string name = "kopia-";
    name += UpdateRun::kMarkerName;
    name += '-';
    name += LocalTime(when, "%Y%m%d-%H%M%S");
    name += ".sqlite";
    return name;
}

// For a key column K and below -40 the condition reads "RDZPOJ = 0 and K < -40".
std::string RunCopy::InsertedCondition(const db::CatalogueTable& table, std::int64_t below) {
    std::string sql = "RDZPOJ = 0 and ";
    sql += table.key;
    sql += " < ";
    sql += std::to_string(below);
    return sql;
}

std::int64_t RunCopy::KeysBelow(CopyFile& file, const db::CatalogueTable& table) {
    std::string sql = "select min(";
    sql += table.key;
    sql += ") from ";
    sql += table.name;
    sql += " where RDZPOJ = 0";
    const db::ResultSet smallest = file.Select(sql);
    // min over no matching rows still returns one row holding NULL, which is not an Integer and so
    // gives 0.
    const db::Value& value = smallest.rows.at(0).at(0);
    return value.kind() == db::Value::Kind::Integer ? value.integer() : 0;
}

RunCopy RunCopy::Take(db::TDatabase& database, const std::string& directory) {
    std::string path;
    bool reading = false; // the failure is the database's, not the file's
    try {
        if (!platform::ForceDirectories(directory))
            throw platform::EFileError("Cannot create directory " + platform::ShownPath(directory) +
                                       ": " + std::strerror(errno));
        // Two copies within one second (a run refused and started again)
        // each keep a file of their own.
        const std::string stem = directory + "/" + FileName(std::time(nullptr));
        path = stem;
        // The stem ends in ".sqlite" (7 characters), so each try rebuilds from the stem: the
        // second file gets "-2.sqlite" and the third "-3.sqlite", never "-2-3".
        for (int n = 2; platform::FileExists(path); ++n)
            path = stem.substr(0, stem.size() - 7) + "-" + std::to_string(n) + ".sqlite";
        CopyFile file = CopyFile::Create(path);
        // Nothing becomes durable before the final commit, so any throw leaves only a file that
        // the handler deletes.
        file.Exec("begin; create table KOPIA (NAZWA text primary key, WARTOSC)");
        db::TQuery query;
        BindTo(query, database);
        // The flag is true only around calls that read the database, so a failure elsewhere is
        // reported as one of writing the file.
        reading = true;
        query.setSQL("select * from UPGRADE");
        query.Open();
        reading = false;
        SetInfo(file, "BAZA", database.getConnection().Identity());
        // UPGRADE is copied in one piece from the open query; the catalogue tables below go
        // through pages.
        file.CopyRows("UPGRADE", query);
        for (const db::CatalogueTable& table : db::kCatalogueTables) {
            TablePages pages(query, table);
            for (;;) {
                reading = true;
                const bool page = pages.Next();
                reading = false;
                // Next returns false once the table is exhausted; each true leaves one page open
                // in the query for CopyRows.
                if (!page)
                    break;
                file.CopyRows(table.name, query);
            }
        }
        query.Close();
        SetInfo(file, "ZROBIONA", LocalTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S"));
        file.Exec("commit");
        return RunCopy(path);
    } catch (const std::exception& e) {
        // No half copy stays behind to be taken for a whole one.
        if (!path.empty()) {
            platform::DeleteFile(path);
            // SQLite keeps an uncommitted transaction's rollback journal beside the file under
            // this name.
            platform::DeleteFile(path + "-journal");
        }
        std::string message;
        if (reading) {
            message = platform::Pl("Nie udało się odczytać tabel do kopii danych sprzed "
                                   "aktualizacji:\n");
            message += e.what();
            message += platform::Pl("\nBaza danych nie została zmieniona. Usuń przyczynę błędu "
                                    "i uruchom aktualizację ponownie.");
        } else {
            message = platform::Pl("Nie udało się zapisać kopii danych sprzed aktualizacji w "
                                   "katalogu ");
            message += platform::ShownPath(directory);
            message += ":\n";
            message += e.what();
            message += platform::Pl("\nBaza danych nie została zmieniona. Zwolnij miejsce na "
                                    "dysku lub nadaj prawo zapisu do tego katalogu (albo wskaż "
                                    "inny w zmiennej XDG_STATE_HOME) i uruchom aktualizację "
                                    "ponownie.");
        }
        // Only the text of the original exception survives; its type is replaced by
        // platform::Exception.
        throw platform::Exception(message);
    }
}

InsertedCounts RunCopy::RecordInserted(db::TDatabase& database) {
    InsertedCounts counts;
    try {
        CopyFile file = CopyFile::Open(FPath);
        file.Exec("begin");
        db::TQuery query;
        BindTo(query, database);
        // Both arrays follow the order of kCatalogueTables (makes, models, versions); i moves on
        // once per table.
        int* const count[] = {&counts.makes, &counts.models, &counts.versions};
        KeyRange* const range[] = {&counts.makeKeys, &counts.modelKeys, &counts.versionKeys};
        int i = 0;
        for (const db::CatalogueTable& table : db::kCatalogueTables) {
            const std::string inserted = kInsertedPrefix + std::string(table.name);
            // Dropping first makes a second call record afresh instead of adding rows twice.
            file.Exec("drop table if exists " + inserted);
            TablePages pages(query, table, KeysBelow(file, table));
            // `first` stays true until the table's first row across all its pages, so the range
            // starts from a real key and stays 0..0 when no rows come. Keys -2 then -41 give
            // lowest -41 and highest -2.
            bool first = true;
            while (pages.Next()) {
                file.CopyRows(inserted, query);
                *count[i] += query.getRecordCount();
                const db::TField* key = query.FieldByName(table.key);
                for (query.First(); !query.getEof(); query.Next(), first = false) {
                    const std::int64_t k = key->getAsInteger();
                    range[i]->lowest = first ? k : std::min(range[i]->lowest, k);
                    range[i]->highest = first ? k : std::max(range[i]->highest, k);
                }
            }
            ++i;
        }
        query.Close();
        SetInfo(file, "DODANE", LocalTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S"));
        file.Exec("commit");
    } catch (const std::exception& e) {
        // The inserted rows stay in the database whether or not this copy succeeds; only the
        // record in the copy is missing.
        std::string message = platform::Pl("Nie udało się zapisać w kopii ");
        message += platform::ShownPath(FPath);
        message += platform::Pl(" wierszy dodanych przez aktualizację:\n");
        message += e.what();
        message += platform::Pl("\nDodane wiersze zostają w bazie danych, ale tej aktualizacji "
                                "nie będzie można cofnąć poleceniem mmw --undo.");
        throw platform::Exception(message);
    }
    return counts;
}

} // namespace app
