#include "app/RunUndo.h"

#include "app/CopyFile.h"
#include "app/Main.h"
#include "app/WorkshopTables.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <map>
#include <optional>

namespace app {
namespace {

using platform::Pl;

// Ends a plan's steps with the reason it is refused.
struct Refusal {
    std::string reason;
};

// A table's rows by key, each row's values by upper-cased column name.
using RowsByKey = std::map<std::int64_t, std::map<std::string, db::Value>>;

void BindTo(db::TQuery& query, const db::TDatabase& database) {
    query.setDatabaseName(database.getDatabaseName());
    query.setSessionName(database.getSessionName());
}

std::string MarkerSelect() {
    std::string sql = "select * from UPGRADE where NAME = '";
    sql += TFMain::kMarkerName;
    sql += "'";
    return sql;
}

std::string KeyText(std::int64_t key) {
    return std::to_string(key);
}

// The rows of the open query by key.
RowsByKey RowsOf(db::TQuery& query, const char* key) {
    RowsByKey rows;
    const db::TField* keyField = query.FieldByName(key);
    for (query.First(); !query.getEof(); query.Next()) {
        auto& row = rows[keyField->getAsInteger()];
        for (int c = 0; c < query.getFieldCount(); ++c)
            row[platform::AnsiUpperCase(query.Fields(c)->getFieldName())] =
                query.CurrentValue(static_cast<std::size_t>(c));
    }
    return rows;
}

RowsByKey RowsOf(const db::ResultSet& result, const char* key) {
    RowsByKey rows;
    std::optional<std::size_t> keyColumn;
    for (std::size_t c = 0; c < result.columns.size(); ++c)
        if (platform::AnsiSameText(result.columns[c], key))
            keyColumn = c;
    if (!keyColumn)
        throw Refusal{Pl("Kopia nie zawiera klucza ") + key +
                      Pl(" wierszy dodanych przez "
                         "aktualizację, więc jest "
                         "uszkodzona.")};
    for (const std::vector<db::Value>& values : result.rows) {
        const db::Value& k = values[*keyColumn];
        auto& row = rows[k.kind() == db::Value::Kind::Integer ? k.integer() : 0];
        for (std::size_t c = 0; c < values.size(); ++c)
            row[platform::AnsiUpperCase(result.columns[c])] = values[c];
    }
    return rows;
}

std::string Shown(const std::string& path) {
    return platform::ShownPath(path);
}

void Plan(UndoPlan& plan, db::TDatabase& database, const std::string& copyPath) {
    const std::string again =
        Pl("\nPodaj plik kopii, który zapisała aktualizacja tej bazy (jego ścieżkę podaje okno "
           "zakończenia aktualizacji i dziennik mmw.log).");
    if (!platform::FileExists(copyPath))
        throw Refusal{Pl("Nie ma pliku kopii ") + Shown(copyPath) + "." + again};
    std::optional<CopyFile> file;
    try {
        file.emplace(CopyFile::Open(copyPath));
    } catch (const std::exception& e) {
        throw Refusal{Pl("Nie można odczytać kopii: ") + e.what() + again};
    }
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
    if (*copyOf != identity)
        throw Refusal{Pl("Kopia ") + Shown(copyPath) + Pl(" należy do innej bazy danych (") +
                      platform::ShownPath(*copyOf) + Pl("), a nie do tej (") +
                      platform::ShownPath(identity) + ")." + again};
    if (!info("DODANE"))
        throw Refusal{Pl("Kopia ") + Shown(copyPath) +
                      Pl(" nie zawiera wierszy dodanych przez aktualizację: aktualizacja, przed "
                         "którą ją zrobiono, nie dobiegła końca. Tą kopią nie można jej cofnąć; "
                         "sprawdź tabele MARKI, MODELE i WERSJE albo przywróć pełną kopię bazy "
                         "danych.")};
    std::string copyMarker = "select count(*) from UPGRADE where NAME = '";
    copyMarker += TFMain::kMarkerName;
    copyMarker += "'";
    plan.marker = markerNow && file->Select(copyMarker).rows.at(0).at(0) == db::Value(0);

    // What is there now, and what the run's end recorded, of each table.
    std::vector<RowsByKey> now, recorded;
    std::size_t nowRows = 0, recordedRows = 0;
    std::size_t i = 0;
    for (const db::CatalogueTable& table : db::kCatalogueTables) {
        const std::int64_t below = RunCopy::KeysBelow(*file, table);
        plan.keysBelow[i++] = below;
        std::string sql = "select * from ";
        sql += table.name;
        sql += " where RDZPOJ = 0 and ";
        sql += table.key;
        sql += " < ";
        sql += KeyText(below);
        query.setSQL(sql);
        query.Open();
        nowRows += now.emplace_back(RowsOf(query, table.key)).size();
        query.Close();
        std::string recordedSql = "select * from ";
        recordedSql += RunCopy::kInsertedPrefix;
        recordedSql += table.name;
        recordedRows += recorded.emplace_back(RowsOf(file->Select(recordedSql), table.key)).size();
    }
    if (recordedRows > 0 && nowRows == 0 && !plan.marker)
        throw Refusal{Pl("Aktualizację, przed którą zrobiono kopię ") + Shown(copyPath) +
                      Pl(", już cofnięto: w bazie nie ma wierszy, które dodała, ani jej "
                         "znacznika. Nie ma czego usuwać.")};

    const std::string changed =
        Pl("\nCofnięcie usunęłoby zmiany wprowadzone po aktualizacji, więc nie zostanie "
           "wykonane. Popraw lub usuń te wiersze ręcznie albo przywróć pełną kopię bazy danych.");
    int* const counts[] = {&plan.counts.makes, &plan.counts.models, &plan.counts.versions};
    KeyRange* const ranges[] = {&plan.counts.makeKeys, &plan.counts.modelKeys,
                                &plan.counts.versionKeys};
    i = 0;
    for (const db::CatalogueTable& table : db::kCatalogueTables) {
        const RowsByKey& rows = now[i];
        const std::string where = Pl(" tabeli ") + table.name + Pl(" o kluczu ");
        for (const auto& [key, row] : rows) {
            const auto then = recorded[i].find(key);
            if (then == recorded[i].end())
                throw Refusal{Pl("Wiersz") + where + KeyText(key) +
                              Pl(" nie został dodany przez tę aktualizację, a jego klucz leży "
                                 "wśród kluczy, które ona nadała.") +
                              changed};
            if (then->second != row)
                throw Refusal{Pl("Wiersz") + where + KeyText(key) +
                              Pl(" dodany przez aktualizację został od tego czasu zmieniony.") +
                              changed};
        }
        for (const auto& [key, row] : recorded[i])
            if (!rows.count(key))
                throw Refusal{Pl("Wiersz") + where + KeyText(key) +
                              Pl(" dodany przez aktualizację został od tego czasu usunięty.") +
                              changed};
        *counts[i] = static_cast<int>(rows.size());
        if (!rows.empty())
            *ranges[i] = {rows.begin()->first, rows.rbegin()->first};
        // In the order the import inserted them: keys downward.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            const auto name = row->second.find("NAZWA");
            const bool named =
                name != row->second.end() && name->second.kind() == db::Value::Kind::Text;
            plan.rows.push_back({table.name, row->first, named ? name->second.text() : ""});
        }
        ++i;
    }
}

int Execute(db::TQuery& query, const std::string& sql) {
    query.Close();
    query.setSQL(sql);
    return query.ExecSQL();
}

} // namespace

UndoPlan PlanUndo(db::TDatabase& database, const std::string& copyPath) {
    UndoPlan plan;
    try {
        Plan(plan, database, copyPath);
    } catch (Refusal& refusal) {
        plan = UndoPlan{};
        plan.refused = true;
        plan.reason = std::move(refusal.reason);
    }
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
        for (std::size_t i = std::size(db::kCatalogueTables); i-- > 0;) {
            const db::CatalogueTable& table = db::kCatalogueTables[i];
            std::string sql = "delete from ";
            sql += table.name;
            sql += " where RDZPOJ = 0 and ";
            sql += table.key;
            sql += " < ";
            sql += KeyText(plan.keysBelow[i]);
            if (const int removed = Execute(query, sql); removed != counts[i])
                throw EUndoRefused(
                    Pl("Tabela ") + table.name +
                    Pl(" zmieniła się w trakcie cofania. Nic nie zostało usunięte; uruchom "
                       "cofanie ponownie."));
        }
        if (plan.marker) {
            std::string sql = "delete from UPGRADE where NAME = '";
            sql += TFMain::kMarkerName;
            sql += "'";
            Execute(query, sql);
        }
        Execute(query, "commit");
    } catch (...) {
        try {
            Execute(query, "rollback");
        } catch (...) {
        }
        throw;
    }
}

} // namespace app
