#pragma once
// The keys an import gave the rows it inserted into one table: each by its
// parent's key and its name (as the statement's literal writes it), and the
// lowest of them. A lookup sent ahead of its turn may have run before one
// of those inserts, and so may the select of the table's smallest key:
// these correct such answers. Nobody else writes the tables during a run
// (the run lock), so the answer corrected is the one the select would have
// given at its turn.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

class CatalogueKeys {
public:
    void Add(std::int32_t parent, std::string_view name, std::int32_t key);
    // The key this import gave name under parent, if it inserted it.
    std::optional<std::int32_t> Find(std::int32_t parent, std::string_view name) const;
    // The table's smallest key from one read at any time during the
    // import: the smaller of it and the lowest key inserted since.
    std::int32_t Smallest(std::int32_t answered) const;

private:
    static std::string KeyOf(std::int32_t parent, std::string_view name);

    std::unordered_map<std::string, std::int32_t> FKeys;
    std::optional<std::int32_t> FLowest;
};

} // namespace app
