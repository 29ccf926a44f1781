/*
 * Maps a file-style table name to an upper-cased database table, checks any declared fields
 * against that table's columns on opening, and reads its rows ordered by the primary key.
 * OpenCursor records the first key column in FKeyField, and FindKey depends on it. FindKey can run
 * only while the data set is active. It asks the database again and merges the fresh row into the
 * rows already held. The table name can change only while the data set is inactive.
 */
#include "db/TTable.h"

#include "db/TDatabase.h"
#include "db/api/EDatabaseError.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

namespace db {
namespace {

// Doubles each embedded double quote and wraps the result in quotes, so a"b becomes "a""b".
std::string QuoteName(const std::string& name) {
    std::string quoted = "\"";
    for (char ch : name) {
        quoted += ch;
        if (ch == '"')
            quoted += '"';
    }
    return quoted + '"';
}

} // namespace

TTable::TTable(QObject* owner) : TDataSet(owner) {}

TTable::~TTable() {
    Close();
}

void TTable::setTableName(const std::string& name) {
    CheckInactive();
    FTableName = name;
}

std::string TTable::PhysicalName() const {
    std::string name = platform::ExtractFileName(FTableName);
    // The dot > 0 test keeps a name that starts with its only dot whole. For example,
    // "Personel.DB" becomes PERSONEL, "a.old.db" becomes A.OLD, and ".db" stays .DB.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return platform::AnsiUpperCase(name);
}

TField* TTable::AddField(const std::string& fieldName, TFieldType dataType, int size) {
    DeclareField(fieldName, dataType, size);
    // The field at the last index is returned, taken as the one just declared.
    return Fields(getFieldCount() - 1);
}

std::string TTable::SelectList() const {
    // With no declared fields, every column of the table is selected.
    if (!hasDeclaredFields())
        return "*";
    std::string list;
    for (int k = 0; k < getFieldCount(); ++k) {
        if (k > 0)
            list += ", ";
        // Declared fields Id and Name give "Id", "Name", each quoted by QuoteName.
        list += QuoteName(Fields(k)->getFieldName());
    }
    return list;
}

void TTable::OpenCursor(Connection& connection, ResultSet& into) {
    const std::string table = PhysicalName();
    const TableInfo info = connection.DescribeTable(table);
    // Each declared field must match a column without regard to case. The first field that has no
    // match raises before any select is sent.
    if (hasDeclaredFields()) {
        for (int k = 0; k < getFieldCount(); ++k) {
            const std::string& wanted = Fields(k)->getFieldName();
            bool present = false;
            for (const ColumnInfo& column : info.columns)
                present = present || platform::AnsiSameText(column.name, wanted);
            if (!present)
                throw EDatabaseError("Field '" + Fields(k)->getFieldName() +
                                     "' not found in table " + table);
        }
    }
    // Only the first key column is kept. A table without a key leaves FKeyField empty, which makes
    // FindKey raise.
    FKeyField = info.primaryKey.empty() ? std::string() : info.primaryKey.front();
    std::string sql = "select " + SelectList() + " from " + QuoteName(table);
    // A key of (A, B) yields order by "A", "B". Without a key, the order is whatever the database
    // returns.
    if (!info.primaryKey.empty()) {
        sql += " order by ";
        for (std::size_t k = 0; k < info.primaryKey.size(); ++k)
            sql += (k ? ", " : "") + QuoteName(info.primaryKey[k]);
    }
    connection.SelectInto(sql, {}, into);
}

bool TTable::FindKey(const Value& key) {
    CheckActive();
    if (FKeyField.empty())
        throw EDatabaseError("Table " + PhysicalName() + " has no primary key to search by");
    ResultSet found = getDatabase()->getConnection().Select(
        "select " + SelectList() + " from " + QuoteName(PhysicalName()) + " where " +
            QuoteName(FKeyField) + " = ?1",
        {key});
    if (found.rows.empty())
        return false;

    // Bring the held rows up to date with the record the database has now:
    // the same key replaces the held row, a record added since the open
    // joins the rows.
    std::vector<Value>& fresh = found.rows.front();
    // Both indexes start one past the end, meaning not found. When several entries match, the last
    // one wins. A row whose key matches no held row is appended.
    std::size_t keyColumn = FData.columns.size();
    for (std::size_t c = 0; c < FData.columns.size(); ++c)
        if (platform::AnsiSameText(FData.columns[c], FKeyField))
            keyColumn = c;
    std::size_t position = FData.rows.size();
    if (keyColumn < FData.columns.size())
        for (std::size_t r = 0; r < FData.rows.size(); ++r)
            if (FData.rows[r][keyColumn] == fresh[keyColumn])
                position = r;
    if (position == FData.rows.size())
        FData.rows.push_back(std::move(fresh));
    else
        FData.rows[position] = std::move(fresh);
    First();
    FRecNo = position;
    return true;
}

} // namespace db
