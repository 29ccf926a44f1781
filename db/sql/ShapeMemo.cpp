#include "db/sql/ShapeMemo.h"

#include "db/sql/SqlTokenizer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace db {
namespace {

// A whole decimal number at text[pos] that the tokenizer would read as one
// number token on its own: digits only, not run on into a word or a real.
// Written over value; false when there is none (or it is beyond 64 bits).
bool ReadInteger(std::string_view text, std::size_t& pos, std::int64_t& value) {
    std::size_t end = pos;
    std::uint64_t digits = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        digits = digits * 10 + static_cast<std::uint64_t>(text[end] - '0');
        ++end;
    }
    if (end == pos)
        return false;
    if (end < text.size() &&
        (IsSqlWordPart(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        return false;
    // Eighteen digits fit in 64 bits with a sign; a longer number is read
    // again with the range checked.
    auto read = static_cast<std::int64_t>(digits);
    if (end - pos > 18) {
        const auto [last, ec] = std::from_chars(text.data() + pos, text.data() + end, read);
        if (ec != std::errc() || last != text.data() + end)
            return false;
    }
    value = read;
    pos = end;
    return true;
}

// Whether text holds piece at pos.
bool HoldsAt(std::string_view text, std::size_t pos, const std::string& piece) {
    return text.size() - pos >= piece.size() &&
           std::memcmp(text.data() + pos, piece.data(), piece.size()) == 0;
}

} // namespace

bool ShapeMemo::Fill(const Skeleton& skeleton, std::string_view utf8, std::vector<Value>& values) {
    // Another skeleton's statement nearly always differs in its first piece:
    // told apart before anything is written.
    if (!HoldsAt(utf8, 0, skeleton.pieces.front()))
        return false;
    const std::size_t holes = skeleton.holes.size();
    values.resize(holes);
    std::size_t pos = skeleton.pieces.front().size();
    for (std::size_t k = 0; k < holes; ++k) {
        Value& value = values[k];
        if (skeleton.holes[k] == Value::Kind::Text) {
            if (!ReadSqlString(utf8, pos, value.makeText()))
                return false;
        } else {
            std::int64_t number = 0;
            if (!ReadInteger(utf8, pos, number))
                return false;
            value = Value(number);
        }
        const std::string& piece = skeleton.pieces[k + 1];
        if (!HoldsAt(utf8, pos, piece))
            return false;
        pos += piece.size();
    }
    return pos == utf8.size();
}

std::optional<ShapeMemo::Skeleton> ShapeMemo::Build(const StatementShape& shape) {
    Skeleton skeleton;
    skeleton.shapeText = shape.text;
    std::string piece;
    std::size_t hole = 0;
    const std::string& text = shape.text;
    for (std::size_t i = 0; i < text.size();) {
        std::string marker(1, '?');
        marker += std::to_string(hole + 1);
        if (hole < shape.values.size() && text.compare(i, marker.size(), marker) == 0 &&
            (i + marker.size() == text.size() || text[i + marker.size()] < '0' ||
             text[i + marker.size()] > '9')) {
            skeleton.pieces.push_back(std::move(piece));
            piece.clear();
            const Value& value = shape.values[hole];
            if (value.kind() != Value::Kind::Text && value.kind() != Value::Kind::Integer)
                return std::nullopt;
            skeleton.holes.push_back(value.kind());
            ++hole;
            i += marker.size();
            continue;
        }
        piece.push_back(text[i]);
        ++i;
    }
    if (hole != shape.values.size())
        return std::nullopt;
    skeleton.pieces.push_back(std::move(piece));
    return skeleton;
}

std::optional<StatementShape> ShapeMemo::Match(std::string_view utf8) {
    StatementShape shape;
    if (!Match(utf8, shape))
        return std::nullopt;
    return shape;
}

bool ShapeMemo::Match(std::string_view utf8, StatementShape& into) {
    for (auto entry = FSkeletons.begin(); entry != FSkeletons.end(); ++entry) {
        if (!Fill(entry->second, utf8, into.values))
            continue;
        FSkeletons.Touch(entry);
        into.text = entry->second.shapeText;
        into.skeleton = entry->second.number;
        return true;
    }
    return false;
}

void ShapeMemo::Remember(std::string_view utf8, const StatementShape& shape) {
    // A shape already known (its statement took the long way for a date,
    // say) counts as just used; a second copy would only push others out.
    if (FSkeletons.Find(shape.text))
        return;
    auto skeleton = Build(shape);
    if (!skeleton)
        return;
    // The skeleton must read the statement it came from back into exactly
    // its shape's values; otherwise its pieces are not what they seem.
    std::vector<Value> values;
    if (!Fill(*skeleton, utf8, values) || values != shape.values)
        return;
    skeleton->number = ++FNumbered;
    FSkeletons.Insert(shape.text, std::move(*skeleton));
}

} // namespace db
