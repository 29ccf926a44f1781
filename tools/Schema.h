#pragma once
// The statements that create the workshop database's tables (tools/schema.sql,
// built into the library).

namespace tools {

const char* SchemaSql();
// The same tables for a PostgreSQL server (tools/schema-postgresql.sql).
const char* PostgresSchemaSql();

} // namespace tools
