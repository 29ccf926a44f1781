#include "db/TDataSet.h"

#include "db/TDatabase.h"
#include "db/TSession.h"
#include "db/api/EDatabaseError.h"
#include "platform/base/Win1250.h"

namespace db {
namespace {

// What a column reads at no record: one null for every data set, made with
// the program, not behind a guard at every read.
const Value kNone;

} // namespace

TDataSet::TDataSet(QObject* owner) : QObject(owner) {}

// Derived classes have gone by now; Close only touches what this class owns.
TDataSet::~TDataSet() {
    Close();
}

void TDataSet::Closed() {
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (FActive)
        throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::setSessionName(const std::string& name) {
    CheckInactive();
    FSessionName = name;
    FFound = nullptr;
}

void TDataSet::setDatabaseName(const std::string& name) {
    CheckInactive();
    FDatabaseName = name;
    FFound = nullptr;
}

TDatabase& TDataSet::LookupDatabase() const {
    // An import opens its query tens of thousands of times: the names are
    // looked up again only when one may find something else.
    if (FFound && FFoundGeneration == TSession::NamesGeneration())
        return *FFound;
    TSession* session = TSession::FindSession(FSessionName);
    if (!session)
        throw EDatabaseError("Unknown session: " + FSessionName);
    TDatabase* database = session->FindDatabase(FDatabaseName);
    if (!database)
        throw EDatabaseError("Unknown database: " + FDatabaseName);
    FFound = database;
    FFoundGeneration = TSession::NamesGeneration();
    return *database;
}

void TDataSet::setActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

void TDataSet::Open() {
    if (FActive)
        return;
    TDatabase& database = LookupDatabase();
    database.Open();
    try {
        OpenCursor(database.getConnection(), FData);
    } catch (...) {
        FData = {};
        database.ReleaseIfIdle();
        throw;
    }
    if (FDeclaredFields) {
        // OpenCursor selected exactly the declared fields, in order.
        for (std::size_t k = 0; k < FFields.size(); ++k)
            FFields[k]->Bind(k);
    } else {
        FFields.clear();
        for (std::size_t k = 0; k < FData.columns.size(); ++k) {
            FFields.push_back(SpareField(FData.columns[k]));
            FFields.back()->Bind(k);
        }
    }
    FActive = true;
    FDatabase = &database;
    database.AttachDataSet(this);
    First();
}

void TDataSet::Close() {
    if (!FActive)
        return;
    FActive = false;
    // The rows of a lookup are kept for the next open to fill again
    // (Connection::SelectInto); those of a whole table go.
    if (FData.rows.size() > kKeptRows)
        FData = {};
    FRecNo = 0;
    FEof = true;
    if (!FDeclaredFields) {
        // Kept aside for the next open, which most often has the same
        // columns; the fields of the oldest opens go.
        for (auto& field : FFields)
            FSpareFields.push_back(std::move(field));
        FFields.clear();
        if (FSpareFields.size() > kSpareFields)
            FSpareFields.erase(FSpareFields.begin(),
                               FSpareFields.end() - static_cast<std::ptrdiff_t>(kSpareFields));
    }
    TDatabase* database = FDatabase;
    FDatabase = nullptr;
    database->DetachDataSet(this);
}

int TDataSet::getRecordCount() const {
    CheckActive();
    return static_cast<int>(FData.rows.size());
}

bool TDataSet::getEof() const {
    CheckActive();
    return FEof;
}

void TDataSet::First() {
    CheckActive();
    FRecNo = 0;
    FEof = FData.rows.empty();
}

void TDataSet::Next() {
    CheckActive();
    if (FRecNo + 1 < FData.rows.size())
        ++FRecNo;
    else
        FEof = true; // stays on the last record
}

std::unique_ptr<TField> TDataSet::SpareField(const std::string& name) {
    for (auto spare = FSpareFields.rbegin(); spare != FSpareFields.rend(); ++spare)
        if ((*spare)->getFieldName() == name) {
            // The last spare takes its place: the order of the spares only
            // decides which go first once there are too many.
            std::unique_ptr<TField> field = std::move(*spare);
            *spare = std::move(FSpareFields.back());
            FSpareFields.pop_back();
            return field;
        }
    return std::make_unique<TField>(this, name, ftUnknown, 0);
}

TField* TDataSet::FindField(const std::string& fieldName) const {
    // A lookup's one column, named as the select names it: the first field
    // is the first match whatever the case.
    if (!FFields.empty() && FFields.front()->getFieldName() == fieldName)
        return FFields.front().get();
    for (const auto& field : FFields)
        if (platform::AnsiSameText(field->getFieldName(), fieldName))
            return field.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const std::string& fieldName) const {
    if (TField* field = FindField(fieldName))
        return field;
    throw EDatabaseError("Field '" + fieldName + "' not found");
}

const Value& TDataSet::CurrentValue(std::size_t column) const {
    CheckActive();
    if (FData.rows.empty())
        return kNone;
    return FData.rows[FRecNo].at(column);
}

void TDataSet::DeclareField(std::string fieldName, TFieldType dataType, int size) {
    CheckInactive();
    if (FindField(fieldName))
        throw EDatabaseError("Duplicate field name '" + fieldName + "'");
    FFields.push_back(std::make_unique<TField>(this, std::move(fieldName), dataType, size));
    FDeclaredFields = true;
}

} // namespace db
