#pragma once
// A map that keeps at most a set number of entries and lets the least
// recently used go first. The drivers' caches of prepared statements and the
// memo of statement shapes are all this.

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace db {

template <typename Key, typename Value> class LruMap {
public:
    using Entry = std::pair<Key, Value>;
    using iterator = typename std::list<Entry>::iterator;

    explicit LruMap(std::size_t capacity) : FCapacity(capacity) {}

    std::size_t size() const { return FEntries.size(); }

    // The value under key, now the most recently used; nullptr when there is
    // none.
    Value* Find(const Key& key) {
        const auto found = FIndex.find(key);
        if (found == FIndex.end())
            return nullptr;
        Touch(found->second);
        return &found->second->second;
    }

    // The value under key, where it stands; nullptr when there is none.
    const Value* Peek(const Key& key) const {
        const auto found = FIndex.find(key);
        return found == FIndex.end() ? nullptr : &found->second->second;
    }

    // Puts the value under key as the most recently used, replacing one
    // there. A full map first lets the least recently used entries go, each
    // handed to `evicted` when one is given. With no room at all nothing is
    // kept, and the answer is nullptr.
    Value* Insert(const Key& key, Value value,
                  const std::function<void(Entry&)>& evicted = nullptr) {
        if (const auto found = FIndex.find(key); found != FIndex.end()) {
            FEntries.erase(found->second);
            FIndex.erase(found);
        }
        if (FCapacity == 0)
            return nullptr;
        while (FEntries.size() >= FCapacity) {
            if (evicted)
                evicted(FEntries.back());
            FIndex.erase(FEntries.back().first);
            FEntries.pop_back();
        }
        FEntries.emplace_front(key, std::move(value));
        FIndex.emplace(key, FEntries.begin());
        return &FEntries.front().second;
    }

    // The entries, the most recently used first.
    iterator begin() { return FEntries.begin(); }
    iterator end() { return FEntries.end(); }
    // Makes an entry met while going through them the most recently used.
    void Touch(iterator entry) { FEntries.splice(FEntries.begin(), FEntries, entry); }

    void Clear() {
        FIndex.clear();
        FEntries.clear();
    }

private:
    std::size_t FCapacity;
    std::list<Entry> FEntries; // the most recently used first
    std::unordered_map<Key, iterator> FIndex;
};

} // namespace db
