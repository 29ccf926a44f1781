#include "app/CatalogueLookahead.h"

#include "app/CatalogueLine.h"
#include "db/TQuery.h"
#include "db/api/EDatabaseError.h"
#include "db/api/EEarlierStatementError.h"
#include "platform/base/Exception.h"

#include <algorithm>
#include <limits>

namespace app {
namespace {

constexpr CatalogueTable kTableOf[] = {CatalogueTable::Makes, CatalogueTable::Models,
                                       CatalogueTable::Versions};

// A key as the import reads it from a field: NULL as 0.
std::int32_t KeyOf(const db::Value& value) {
    if (value.isNull())
        return 0;
    if (value.kind() != db::Value::Kind::Integer ||
        value.integer() < std::numeric_limits<std::int32_t>::min() ||
        value.integer() > std::numeric_limits<std::int32_t>::max())
        throw db::EDatabaseError("A key outside the 32-bit integer range");
    return static_cast<std::int32_t>(value.integer());
}

// The first column of the first row, as a key; nullopt without a row.
std::optional<std::int32_t> FirstKey(const db::ResultSet& rows) {
    if (rows.rows.empty() || rows.rows.front().empty())
        return std::nullopt;
    return KeyOf(rows.rows.front().front());
}

} // namespace

CatalogueLookahead::CatalogueLookahead(db::TQuery& query,
                                       const std::vector<std::string_view>& lines,
                                       std::size_t window)
    : FQuery(query), FLines(lines), FWindow(window), FStopped(window == 0) {}

void CatalogueLookahead::Send(const std::string& sql) {
    if (!FQuery.SendAhead(sql))
        FStopped = true;
    else
        FSent = true;
}

void CatalogueLookahead::Parse(std::size_t limit) {
    limit = std::min(limit, FLines.size());
    while (FEnd < limit && !FEndFound) {
        CatalogueLine& line = FParsed;
        try {
            ParseCatalogueLine(FLines[FEnd], line);
        } catch (const platform::Exception&) {
            // The import stops at this line too.
            FEndFound = true;
            break;
        }
        Plan plan;
        auto runs = [&](Step& step, const std::string& name) {
            step.runs = true;
            step.name = CatalogueStatements::Name(name);
        };
        // The steps the import runs for the line.
        const CatalogueSteps::Steps steps = FSteps.Next(line);
        if (steps.make)
            runs(plan.steps[0], line.MakeName);
        if (steps.model)
            runs(plan.steps[1], line.ModelName);
        if (steps.version)
            runs(plan.steps[2], line.VersionName);
        FPlans.push_back(std::move(plan));
        ++FEnd;
    }
}

void CatalogueLookahead::SendAll(std::size_t limit) {
    for (std::size_t t = 0; t < kTables && !FStopped; ++t)
        if (!FSmallest[t] && !FSmallestSent[t]) {
            Send(CatalogueStatements::Smallest(kTableOf[t]));
            FSmallestSent[t] = true;
        }
    // The keys in force at each line, as far as the tracks worked them out.
    std::optional<std::int32_t> make = FBefore.make;
    std::optional<std::int32_t> model = FBefore.model;
    for (std::size_t j = FFirst; j < limit && !FStopped; ++j) {
        Plan& plan = PlanOf(j);
        auto& steps = plan.steps;
        if (j < FDone[0])
            make = plan.make;
        else if (steps[0].runs)
            make.reset();
        if (j < FDone[1])
            model = plan.model;
        else if (steps[1].runs)
            model.reset();
        if (j < FLine)
            continue; // merged already
        const std::optional<std::int32_t> parents[] = {0, make, model};
        for (std::size_t t = 0; t < kTables && !FStopped; ++t) {
            Step& step = steps[t];
            if (step.runs && !step.sent && parents[t]) {
                Send(CatalogueStatements::Lookup(kTableOf[t], *parents[t], step.name));
                step.sent = true;
                step.sentParent = *parents[t];
            }
            if (step.inserts && !step.smallestSent && !FStopped) {
                Send(CatalogueStatements::Smallest(kTableOf[t]));
                step.smallestSent = true;
            }
        }
    }
}

std::optional<std::int32_t> CatalogueLookahead::Resolve(std::size_t t, Step& step,
                                                        std::int32_t parent) {
    const CatalogueTable table = kTableOf[t];
    if (!step.sent)
        return std::nullopt;
    if (step.sentParent != parent) {
        // Sent under another key than the one worked out: sent again.
        step.sent = false;
        return std::nullopt;
    }
    if (const auto found =
            FirstKey(FQuery.ReadAhead(CatalogueStatements::Lookup(table, parent, step.name))))
        return found;
    if (const auto own = FKeys[t].Find(parent, step.name))
        return own;
    if (!FSmallest[t]) {
        if (!FSmallestSent[t])
            return std::nullopt;
        FSmallest[t] = FirstKey(FQuery.ReadAhead(CatalogueStatements::Smallest(table))).value_or(0);
    }
    const std::int32_t smallest = FKeys[t].Smallest(*FSmallest[t]);
    if (smallest == std::numeric_limits<std::int32_t>::min()) {
        // No key below it: the import fails at that line.
        FStopped = true;
        return std::nullopt;
    }
    FKeys[t].Add(parent, step.name, smallest - 1);
    step.inserts = true;
    return smallest - 1;
}

bool CatalogueLookahead::ReadAll(std::size_t limit) {
    bool moved = false;
    for (std::size_t t = 0; t < kTables && !FStopped; ++t) {
        // Each table's steps in line order, under keys its parent's track
        // worked out.
        const std::size_t until = t == 0 ? limit : FDone[t - 1];
        while (FDone[t] < until && !FStopped) {
            const std::size_t j = FDone[t];
            Plan& plan = PlanOf(j);
            const Plan& before = j == FFirst ? FBefore : PlanOf(j - 1);
            const std::int32_t parent = t == 0 ? 0 : t == 1 ? plan.make : plan.model;
            std::int32_t key = t == 0 ? before.make : before.model;
            if (plan.steps[t].runs) {
                const auto resolved = Resolve(t, plan.steps[t], parent);
                if (!resolved)
                    break;
                key = *resolved;
            }
            if (t == 0)
                plan.make = key;
            else if (t == 1)
                plan.model = key;
            ++FDone[t];
            moved = true;
        }
    }
    return moved;
}

void CatalogueLookahead::Before(std::size_t line) {
    if (FStopped)
        return;
    FLine = line;
    try {
        // What every table has worked out and the import has merged is
        // forgotten, but for the keys in force after it.
        while (FFirst < line && FFirst < FDone[2] && !FPlans.empty()) {
            FBefore.make = FPlans.front().make;
            FBefore.model = FPlans.front().model;
            FPlans.pop_front();
            ++FFirst;
        }
        Parse(line + FWindow);
        const std::size_t limit = std::min(line + FWindow, FEnd);
        if (FDone[2] >= limit || FDone[2] >= line + FWindow / 2)
            return;
        // A round trip for each step down, usually: makes, then models
        // under them, then versions.
        for (int round = 0; round < 8 && !FStopped; ++round) {
            SendAll(limit);
            if (FStopped || !ReadAll(limit) || FDone[2] >= limit)
                break;
        }
        // What the last answers made known goes out too; its answers are
        // for the import's turn.
        if (!FStopped)
            SendAll(limit);
    } catch (const db::EEarlierStatementError&) {
        throw;
    } catch (const db::EDatabaseError&) {
        // Met again by the import at the line it belongs to.
        FStopped = true;
    }
}

} // namespace app
