/*
 * Records each inserted row's key in a map under its parent and name, and tracks the lowest key
 * added, so Find and Smallest can correct answers read before those inserts.
 */
#include "app/CatalogueKeys.h"

#include <algorithm>

namespace app {

// Parent 12 and name "A" give "12\x01A"; the separator keeps parent digits from running into the
// name.
std::string CatalogueKeys::KeyOf(std::int32_t parent, std::string_view name) {
    std::string key = std::to_string(parent);
    key += '\x01';
    key += name;
    return key;
}

// Adding a parent and name again keeps the first key in the map, but the lowest still takes the
// new key.
void CatalogueKeys::Add(std::int32_t parent, std::string_view name, std::int32_t key) {
    FKeys.emplace(KeyOf(parent, name), key);
    FLowest = FLowest ? std::min(*FLowest, key) : key;
}

std::optional<std::int32_t> CatalogueKeys::Find(std::int32_t parent, std::string_view name) const {
    const auto found = FKeys.find(KeyOf(parent, name));
    if (found == FKeys.end())
        return std::nullopt;
    return found->second;
}

std::int32_t CatalogueKeys::Smallest(std::int32_t answered) const {
    return FLowest ? std::min(answered, *FLowest) : answered;
}

} // namespace app
