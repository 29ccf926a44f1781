#pragma once
// The shapes of recent statements, remembered as skeletons: the statement's
// text in pieces, with a hole wherever a literal became a parameter. A new
// statement that repeats a skeleton's pieces exactly and has a literal of the
// same kind in each hole has that skeleton's shape, since nothing the shape
// depends on differs; it gets its shape from one pass over its text instead
// of from the tokenizer. An import runs a handful of shapes hundreds of
// thousands of times.

#include "db/sql/LiteralParameters.h"
#include "db/sql/LruMap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class ShapeMemo {
public:
    explicit ShapeMemo(std::size_t capacity = 16) : FSkeletons(capacity) {}

    // The shape of a UTF-8 statement from a remembered skeleton; nullopt when
    // none fits. A skeleton that fits counts as just used.
    std::optional<StatementShape> Match(std::string_view utf8);
    // The same written over into, whose texts and values keep their room:
    // a run of statements then allocates nothing for its shapes. False when
    // none fits (into then holds nothing of use).
    bool Match(std::string_view utf8, StatementShape& into);

    // Remembers the skeleton of a statement and its shape. Nothing is kept
    // when the shape's text cannot be read back into the same values (a "?"
    // of its own in a literal that stayed, say).
    void Remember(std::string_view utf8, const StatementShape& shape);

    std::size_t size() const { return FSkeletons.size(); }

private:
    struct Skeleton {
        std::uint64_t number = 0; // StatementShape::skeleton
        std::string shapeText;
        std::vector<std::string> pieces; // one more than holes
        std::vector<Value::Kind> holes;  // per hole: Text (a string literal) or Integer
    };

    // The values of the holes, written over values; false when the
    // statement is not the skeleton's.
    static bool Fill(const Skeleton& skeleton, std::string_view utf8, std::vector<Value>& values);
    static std::optional<Skeleton> Build(const StatementShape& shape);

    // By shape text; the least recently used goes first when the memo is
    // full. A statement tries each in turn, the most recently used first,
    // and one that is not its own fails on its first piece.
    LruMap<std::string, Skeleton> FSkeletons;
    std::uint64_t FNumbered = 0;
};

} // namespace db
