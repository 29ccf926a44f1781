/*
 * Plans and carries out the undo of an update run from the copy file that run left behind. Plan
 * checks the copy's identity and that its run recorded its end, then decides whether the marker
 * goes. It then walks each catalogue table's inserted rows page by page through TablePages and
 * merges them against the rows the copy recorded, refusing on any difference. PlanUndo turns
 * refusals and copy read errors into a refused plan. ApplyUndo takes the run lock, plans again
 * inside one transaction and deletes exactly the planned counts, rolling back on any mismatch or
 * failure.
 */
#include "app/RunUndo.h"

#include "app/CopyFile.h"
#include "app/TablePages.h"
#include "app/UpdateRun.h"
#include "app/WorkshopTables.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace app {
namespace {

using platform::Pl;

// Ends a plan's steps with the reason it is refused.
struct Refusal {
    std::string reason;
};

// Points the query at the database's name and session, so that its statements run through that
// database's connection.
void BindTo(db::TQuery& query, const db::TDatabase& database) {
    query.setDatabaseName(database.getDatabaseName());
    query.setSessionName(database.getSessionName());
}

std::string MarkerSelect() {
    std::string sql = "select * from UPGRADE where NAME = '";
    sql += UpdateRun::kMarkerName;
    sql += "'";
    return sql;
}

std::string KeyText(std::int64_t key) {
    return std::to_string(key);
}

std::string Changed() {
    return Pl("\nCofnięcie usunęłoby zmiany wprowadzone po aktualizacji, więc nie zostanie "
              "wykonane. Popraw lub usuń te wiersze ręcznie albo przywróć pełną kopię bazy "
              "danych.");
}

std::string RowText(const db::CatalogueTable& table, std::int64_t key) {
    std::string text = Pl("Wiersz tabeli ");
    text += table.name;
    text += Pl(" o kluczu ");
    text += KeyText(key);
    return text;
}

// Compares the rows of the query's page (or of none, when it is closed)
// with the rows the run's end recorded for the same keys, both in key
// order, and adds the page's rows to the plan.
void ComparePage(db::TQuery& query, const db::ResultSet& recorded, const db::CatalogueTable& table,
                 UndoPlan& plan) {
    // The column count serves as the "not found" value; if the key name matches more than one
    // column, the last match wins.
    std::size_t keyColumn = recorded.columns.size();
    for (std::size_t c = 0; c < recorded.columns.size(); ++c)
        if (platform::AnsiSameText(recorded.columns[c], table.key))
            keyColumn = c;
    if (keyColumn == recorded.columns.size()) {
        std::string message = "the table ";
        message += RunCopy::kInsertedPrefix;
        message += table.name;
        message += " has no column ";
        message += table.key;
        // Thrown as EFileError rather than as a Refusal, so PlanUndo reports the copy as damaged.
        throw platform::EFileError(message);
    }
    auto recordedKey = [&](std::size_t j) {
        const db::Value& key = recorded.rows[j].at(keyColumn);
        // A key that is not an integer in the copy compares as 0.
        return key.kind() == db::Value::Kind::Integer ? key.integer() : 0;
    };
    std::size_t j = 0;
    if (query.getActive() && query.getRecordCount() > 0) {
        // Each column of the table as the copy has it.
        const int columns = query.getFieldCount();
        std::vector<std::size_t> column(static_cast<std::size_t>(columns));
        // The page matches only when it has as many columns as the recording and each of its
        // columns is found there by name; column maps page column c to its index in the recording.
        bool same = keyColumn < recorded.columns.size() &&
                    recorded.columns.size() == static_cast<std::size_t>(columns);
        for (int c = 0; same && c < columns; ++c) {
            const auto found = std::find_if(
                recorded.columns.begin(), recorded.columns.end(), [&](const std::string& name) {
                    return platform::AnsiSameText(name, query.Fields(c)->getFieldName());
                });
            same = found != recorded.columns.end();
            column[static_cast<std::size_t>(c)] =
                static_cast<std::size_t>(found - recorded.columns.begin());
        }
        if (!same)
            throw Refusal{Pl("Tabela ") + table.name +
                          Pl(" ma teraz inne kolumny niż w chwili aktualizacji.") + Changed()};
        const db::TField* keyField = query.FieldByName(table.key);
        const db::TField* nameField = query.FindField("NAZWA");
        // Both sides run in ascending key, so this is a merge. With recorded keys 5,6,7 and page
        // keys 5,7, at key 7 the recorded 6 is smaller, so the loop stops with j at 1 and the
        // check below refuses row 6 as deleted. With recorded 5,7 and page 5,6,7, at key 6 the
        // recorded 7 differs, and row 6 is refused as not inserted by the run.
        for (query.First(); !query.getEof(); query.Next()) {
            const std::int64_t key = keyField->getAsInteger();
            if (j < recorded.rows.size() && recordedKey(j) < key)
                break; // recorded, and no longer there
            if (j == recorded.rows.size() || recordedKey(j) != key)
                throw Refusal{RowText(table, key) +
                              Pl(" nie został dodany przez tę aktualizację, a jego klucz leży "
                                 "wśród kluczy, które ona nadała.") +
                              Changed()};
            // Every column value must equal the recorded one, so any edit made after the run
            // refuses the whole undo.
            for (int c = 0; c < columns; ++c)
                if (query.CurrentValue(static_cast<std::size_t>(c)) !=
                    recorded.rows[j][column[static_cast<std::size_t>(c)]])
                    throw Refusal{RowText(table, key) +
                                  Pl(" dodany przez aktualizację został od tego czasu "
                                     "zmieniony.") +
                                  Changed()};
            plan.rows.push_back({table.name, key, nameField ? nameField->getAsString() : ""});
            ++j;
        }
    }
    // Recorded rows left over, after a break or because the page ended or was closed, are rows
    // that have since been deleted.
    if (j < recorded.rows.size())
        throw Refusal{RowText(table, recordedKey(j)) +
                      Pl(" dodany przez aktualizację został od tego czasu usunięty.") + Changed()};
}

std::string Shown(const std::string& path) {
    return platform::ShownPath(path);
}

void Plan(UndoPlan& plan, db::TDatabase& database, const std::string& copyPath) {
    const std::string again =
        Pl("\nPodaj plik kopii, który zapisała aktualizacja tej bazy (jego ścieżkę podaje okno "
           "zakończenia aktualizacji i dziennik mmw.log).");
    // A missing file and a file that fails to open are both refused, each with advice on which
    // file to give.
    if (!platform::FileExists(copyPath))
        throw Refusal{Pl("Nie ma pliku kopii ") + Shown(copyPath) + "." + again};
    std::optional<CopyFile> file;
    try {
        file.emplace(CopyFile::Open(copyPath));
    } catch (const std::exception& e) {
        throw Refusal{Pl("Nie można odczytać kopii: ") + e.what() + again};
    }
    // Reads one named value from the copy's info table, or nothing when the name is absent or its
    // value is not text.
    auto info = [&](const char* name) -> std::optional<std::string> {
        std::string sql = "select WARTOSC from ";
        sql += RunCopy::kInfoTable;
        sql += " where NAZWA = ?1";
        const db::ResultSet found = file->Select(sql, {name});
        if (found.rows.empty() || found.rows[0][0].kind() != db::Value::Kind::Text)
            return std::nullopt;
        return found.rows[0][0].text();
    };
    std::optional<std::string> copyOf;
    // Without the info table or its BAZA entry, the file is not taken to be a run's copy.
    if (file->HasTable(RunCopy::kInfoTable))
        copyOf = info("BAZA");
    if (!copyOf)
        throw Refusal{Pl("Plik ") + Shown(copyPath) +
                      Pl(" nie jest kopią danych sprzed aktualizacji.") + again};

    db::TQuery query;
    BindTo(query, database);
    query.setSQL(MarkerSelect());
    query.Open();
    const bool markerNow = query.getRecordCount() > 0;
    const std::string identity = database.getConnection().Identity();
    query.Close();
    // The copy must name the same database identity as the live connection, so a copy of another
    // database cannot drive deletes here.
    if (*copyOf != identity)
        throw Refusal{Pl("Kopia ") + Shown(copyPath) + Pl(" należy do innej bazy danych (") +
                      platform::ShownPath(*copyOf) + Pl("), a nie do tej (") +
                      platform::ShownPath(identity) + ")." + again};
    // Without a text DODANE entry, the copy belongs to a run that never recorded its inserted
    // rows.
    if (!info("DODANE"))
        throw Refusal{Pl("Kopia ") + Shown(copyPath) +
                      Pl(" nie zawiera wierszy dodanych przez aktualizację: aktualizacja, przed "
                         "którą ją zrobiono, nie dobiegła końca. Tą kopią nie można jej cofnąć; "
                         "sprawdź tabele MARKI, MODELE i WERSJE albo przywróć pełną kopię bazy "
                         "danych.")};
    std::string copyMarker = "select count(*) from UPGRADE where NAME = '";
    copyMarker += UpdateRun::kMarkerName;
    copyMarker += "'";
    // The marker is removed only when it exists now and the copy holds none, so only a marker this
    // run wrote goes; one that was there before the run stays.
    plan.marker = markerNow && file->Select(copyMarker).rows.at(0).at(0) == db::Value(0);

    // Nothing of the run left, and no marker: an undo went before.
    std::int64_t nowRows = 0, recordedRows = 0;
    std::size_t i = 0;
    // Totals, over all tables, the rows now matching each table's inserted-row condition and the
    // rows the copy recorded, storing each table's bound in keysBelow along the way.
    for (const db::CatalogueTable& table : db::kCatalogueTables) {
        const std::int64_t below = RunCopy::KeysBelow(*file, table);
        plan.keysBelow[i++] = below;
        std::string sql = "select count(*) from ";
        sql += table.name;
        sql += " where ";
        sql += RunCopy::InsertedCondition(table, below);
        query.setSQL(sql);
        query.Open();
        nowRows += query.Fields(0)->getAsInteger();
        query.Close();
        std::string recordedSql = "select count(*) from ";
        recordedSql += RunCopy::kInsertedPrefix;
        recordedSql += table.name;
        recordedRows += file->Select(recordedSql).rows.at(0).at(0).integer();
    }
    // Recorded rows, none of them left and no marker of this run together mean an earlier undo
    // already ran. A run that recorded no rows is not refused here.
    if (recordedRows > 0 && nowRows == 0 && !plan.marker)
        throw Refusal{Pl("Aktualizację, przed którą zrobiono kopię ") + Shown(copyPath) +
                      Pl(", już cofnięto: w bazie nie ma wierszy, które dodała, ani jej "
                         "znacznika. Nie ma czego usuwać.")};

    // Pointers in the order of db::kCatalogueTables, so index i fills that table's count and key
    // range.
    int* const counts[] = {&plan.counts.makes, &plan.counts.models, &plan.counts.versions};
    KeyRange* const ranges[] = {&plan.counts.makeKeys, &plan.counts.modelKeys,
                                &plan.counts.versionKeys};
    i = 0;
    for (const db::CatalogueTable& table : db::kCatalogueTables) {
        const std::size_t firstRow = plan.rows.size();
        std::string recordedSql = "select * from ";
        recordedSql += RunCopy::kInsertedPrefix;
        recordedSql += table.name;
        recordedSql += " where ";
        recordedSql += table.key;
        recordedSql += " > ?1 and ";
        recordedSql += table.key;
        recordedSql += " <= ?2 order by ";
        recordedSql += table.key;
        // Page by page along the key, each page against the recorded rows
        // of its stretch of keys, so that every recorded row is met once.
        std::int64_t after = std::numeric_limits<std::int64_t>::min();
        TablePages pages(query, table, plan.keysBelow[i]);
        while (pages.Next()) {
            const std::int64_t upTo =
                pages.Last() ? std::numeric_limits<std::int64_t>::max() : pages.LastKey();
            ComparePage(query, file->Select(recordedSql, {after, upTo}), table, plan);
            after = upTo;
        }
        // When paging ended on an empty page after a full one, after is still the last key read,
        // so recorded rows above it are compared with the closed query and refused as deleted.
        if (after != std::numeric_limits<std::int64_t>::max())
            ComparePage(
                query, file->Select(recordedSql, {after, std::numeric_limits<std::int64_t>::max()}),
                table, plan);
        // In the order the import inserted them: keys downward.
        std::reverse(plan.rows.begin() + static_cast<std::ptrdiff_t>(firstRow), plan.rows.end());
        *counts[i] = static_cast<int>(plan.rows.size() - firstRow);
        // After the reversal, this table's first row has its highest key and its last row its
        // lowest; these two give the key range.
        if (plan.rows.size() > firstRow)
            *ranges[i] = {plan.rows.back().key, plan.rows[firstRow].key};
        ++i;
    }
}

// Closes the query first so it can take a new statement, and returns the row count ExecSQL
// reports, which ApplyUndo checks against the plan.
int Execute(db::TQuery& query, const std::string& sql) {
    query.Close();
    query.setSQL(sql);
    return query.ExecSQL();
}

} // namespace

// Only a Refusal or a platform::EFileError becomes a refused plan; any other exception, such as a
// database failure, reaches the caller.
UndoPlan PlanUndo(db::TDatabase& database, const std::string& copyPath) {
    UndoPlan plan;
    std::string reason;
    try {
        Plan(plan, database, copyPath);
        return plan;
    } catch (Refusal& refusal) {
        reason = std::move(refusal.reason);
    } catch (const platform::EFileError& e) {
        // The copy's own failures; the database's reach the caller.
        reason = Pl("Kopia ") + Shown(copyPath) + Pl(" jest uszkodzona: ") + e.what() +
                 Pl("\nPodaj nieuszkodzony plik kopii, który zapisała aktualizacja tej bazy.");
    }
    // The plan is reset so that a refused plan carries none of the rows, counts or bounds gathered
    // before the refusal.
    plan = UndoPlan{};
    plan.refused = true;
    plan.reason = std::move(reason);
    return plan;
}

void ApplyUndo(db::TDatabase& database, const std::string& copyPath) {
    // Nothing imports while the lock is held, and the connection stays
    // with it: a server connection lost inside the transaction is not
    // opened again under the lock, so no delete can land outside it.
    const bool held = database.getRunLocked();
    if (!database.TryLockRun())
        throw platform::Exception(
            Pl("Aktualizacja jest właśnie wykonywana na innym stanowisku. Cofnij ją, gdy się "
               "zakończy."));
    struct LockEnd {
        db::TDatabase& database;
        bool held;
        ~LockEnd() {
            if (!held)
                database.ReleaseRunLock();
        }
    } lockEnd{database, held};
    database.SetDurableCommits(true);

    db::TQuery query;
    BindTo(query, database);
    Execute(query, "begin");
    try {
        // Planned inside the transaction: what is compared is what goes.
        const UndoPlan plan = PlanUndo(database, copyPath);
        if (plan.refused)
            throw EUndoRefused(plan.reason);
        const int counts[] = {plan.counts.makes, plan.counts.models, plan.counts.versions};
        // Tables are deleted in the reverse of db::kCatalogueTables' order, with the same
        // conditions and bounds the plan used.
        for (std::size_t i = std::size(db::kCatalogueTables); i-- > 0;) {
            const db::CatalogueTable& table = db::kCatalogueTables[i];
            std::string sql = "delete from ";
            sql += table.name;
            sql += " where ";
            sql += RunCopy::InsertedCondition(table, plan.keysBelow[i]);
            // A removed count that differs from the planned one means rows changed between
            // planning and deleting; throwing here rolls back every delete already made.
            if (const int removed = Execute(query, sql); removed != counts[i])
                throw EUndoRefused(
                    Pl("Tabela ") + table.name +
                    Pl(" zmieniła się w trakcie cofania. Nic nie zostało usunięte; uruchom "
                       "cofanie ponownie."));
        }
        if (plan.marker) {
            std::string sql = "delete from UPGRADE where NAME = '";
            sql += UpdateRun::kMarkerName;
            sql += "'";
            Execute(query, sql);
        }
        Execute(query, "commit");
    } catch (...) {
        // A failing rollback is swallowed so that the original exception is the one rethrown.
        try {
            Execute(query, "rollback");
        } catch (...) {
        }
        throw;
    }
}

} // namespace app
