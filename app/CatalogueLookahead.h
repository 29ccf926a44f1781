#pragma once
// The catalogue import's lookahead. On a database server every answer the
// import waits for costs a round trip, and it needs one for nearly every
// line. So, before a line merges, the lookahead hands the database the
// selects of the lines after it (TQuery::SendAhead): the lookups, and the
// smallest key of a table for each line that will insert into it. A lookup
// names its parent's key, which only the answers of the lines before it
// tell; so the lookahead reads those answers ahead of their turn
// (TQuery::ReadAhead), works out the keys the import will find or give,
// and sends what they make known, a round trip for each step down from
// makes to versions, for a window of lines at a time.
//
// It only reads; every statement still runs at its turn in the import,
// which takes the answer sent for it. An answer read ahead may be older
// than an insert of this import, and is corrected as the import corrects
// it (CatalogueKeys). Where the lookahead cannot follow (a failed select, a
// line that cannot be read, keys running out), it stops there: the import
// meets the same at its own line. On a database that takes nothing ahead
// (SQLite) it sends nothing and stops at once.

#include "app/CatalogueKeys.h"
#include "app/CatalogueLine.h"
#include "app/CatalogueStatements.h"
#include "app/CatalogueSteps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace db {
class TQuery;
}

namespace app {

class CatalogueLookahead {
public:
    // lines: the catalogue's, not owned. window: how many lines ahead of
    // the one merging the lookahead keeps sent; it tops them up once fewer
    // than half are.
    CatalogueLookahead(db::TQuery& query, const std::vector<std::string_view>& lines,
                       std::size_t window);

    // Before the line (counted from 0) merges.
    void Before(std::size_t line);

    // Whether it still looks ahead.
    bool Active() const { return !FStopped; }
    // Whether it sent anything ahead: answers the import takes may then be
    // older than its own inserts.
    bool Sent() const { return FSent; }

private:
    static constexpr std::size_t kTables = 3;
    struct Step {
        bool runs = false;
        std::string name;            // the name's literal content
        bool sent = false;           // its lookup went ahead
        std::int32_t sentParent = 0; // under this parent key
        bool inserts = false;        // found to be missing: its line inserts it
        bool smallestSent = false;   // the smallest key went ahead for it
    };
    struct Plan {
        std::array<Step, kTables> steps;
        // The keys in force after the line, once the tracks passed it.
        std::int32_t make = 0;
        std::int32_t model = 0;
    };

    Plan& PlanOf(std::size_t line) { return FPlans[line - FFirst]; }
    // Reads the lines up to limit, and which steps each runs, as the import
    // decides it.
    void Parse(std::size_t limit);
    // Sends every select the lines up to limit need that can be written now.
    void SendAll(std::size_t limit);
    void Send(const std::string& sql);
    // Works each table's steps out as far as the answers sent allow; false
    // when nothing moved.
    bool ReadAll(std::size_t limit);
    // The key a step finds or gives; nullopt when an answer it needs was not
    // sent.
    std::optional<std::int32_t> Resolve(std::size_t table, Step& step, std::int32_t parent);

    db::TQuery& FQuery;
    const std::vector<std::string_view>& FLines;
    std::size_t FWindow;
    bool FStopped = false;
    bool FSent = false;
    std::size_t FLine = 0; // the line merging now

    // The plans of the lines from FFirst up to the parsed end; and the keys
    // in force before FFirst.
    std::deque<Plan> FPlans;
    std::size_t FFirst = 0;
    std::size_t FEnd = 0; // lines parsed: a line that cannot be read ends them
    bool FEndFound = false;
    Plan FBefore;
    // The names of the last step of each kind, as the import keeps them;
    // and the line parsed last.
    CatalogueSteps FSteps;
    CatalogueLine FParsed;

    // Per table: the lines worked out, the smallest key read, and the keys
    // the import gives.
    std::array<std::size_t, kTables> FDone{};
    std::array<std::optional<std::int32_t>, kTables> FSmallest;
    std::array<bool, kTables> FSmallestSent{};
    std::array<CatalogueKeys, kTables> FKeys;
};

} // namespace app
