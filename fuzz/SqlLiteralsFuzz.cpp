// The statement machinery that needs no driver, on any text:
//   - SqlTokenizer's tokens are not empty and cover the text without gaps,
//     in order; only the last may be Unterminated; a String token reads as
//     ReadSqlString reads it at its offset;
//   - LiteralParameters round trip: a shape has values, its text holds the
//     parameters ?1, ?2, ... in order, each standing alone, and putting each
//     value back as a literal in place of its parameter gives the statement
//     again, token for token (blanks and comments aside), a number's digits
//     compared by value (007 is 7);
//   - ShapeMemo, having remembered one statement's shape, gives another
//     statement exactly the shape LiteralParameters gives it, or nothing.
//
// Input: a statement text; or, split at the first NUL byte, the statement
// the memo remembers and the one it is asked about.

#include "db/sql/LiteralParameters.h"
#include "db/sql/ShapeMemo.h"
#include "db/sql/SqlTokenizer.h"
#include "fuzz/Property.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using db::SqlToken;
using db::SqlTokenizer;

void CheckTokens(std::string_view sql) {
    const std::vector<SqlToken> tokens = SqlTokenizer::Tokenize(sql);
    std::size_t at = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& t = tokens[i];
        const std::string where = "token " + std::to_string(i) + " at " + std::to_string(t.offset);
        fuzz::Require(t.offset == at && !t.text.empty() && t.text.data() == sql.data() + at,
                      where + " leaves a gap or overlaps");
        fuzz::Require(t.kind != SqlToken::Kind::Unterminated || i + 1 == tokens.size(),
                      where + " is unterminated but not last");
        if (t.kind == SqlToken::Kind::String) {
            std::size_t pos = t.offset;
            const auto value = db::ReadSqlString(sql, pos);
            fuzz::Require(value && *value == t.stringValue() && pos == at + t.text.size(),
                          where + ": the string reads otherwise through ReadSqlString");
        }
        if (t.kind == SqlToken::Kind::QuotedName)
            (void)t.name();
        at += t.text.size();
    }
    fuzz::Require(at == sql.size(), "the tokens end before the text");
}

std::string Literal(const db::Value& value) {
    if (value.kind() == db::Value::Kind::Integer)
        return std::to_string(value.integer());
    fuzz::Require(value.kind() == db::Value::Kind::Text, "a value neither integer nor text");
    std::string quoted = "'";
    for (const char c : value.text()) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

bool DecimalValue(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool SameToken(const SqlToken& a, const SqlToken& b) {
    if (a.kind != b.kind)
        return false;
    if (a.text == b.text)
        return true;
    std::int64_t x = 0;
    std::int64_t y = 0;
    return a.kind == SqlToken::Kind::Number && DecimalValue(a.text, x) && DecimalValue(b.text, y) &&
           x == y;
}

void CheckRoundTrip(std::string_view sql) {
    const auto shape = db::LiteralParameters::Shape(sql);
    if (!shape)
        return;
    const std::string& text = shape->text;
    fuzz::Require(!shape->values.empty(), "a shape without values: " + fuzz::Shown(text));

    // Each parameter is "?" and its number's digits; the tokenizer finds
    // the "?"s, which the statement itself never holds outside quotes.
    std::string rebuilt;
    std::size_t copied = 0;
    std::size_t number = 0;
    for (const SqlToken& t : SqlTokenizer::Tokenize(text)) {
        if (!t.isPunctuation('?'))
            continue;
        std::size_t end = t.offset + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        ++number;
        const std::string digits = text.substr(t.offset + 1, end - t.offset - 1);
        fuzz::Require(digits == std::to_string(number) && number <= shape->values.size(),
                      "parameter ?" + digits + " where ?" + std::to_string(number) +
                          " belongs: " + fuzz::Shown(text));
        rebuilt.append(text, copied, t.offset - copied);
        rebuilt += Literal(shape->values[number - 1]);
        copied = end;
    }
    rebuilt.append(text, copied);
    fuzz::Require(number == shape->values.size(), std::to_string(shape->values.size()) +
                                                      " values for " + std::to_string(number) +
                                                      " parameters: " + fuzz::Shown(text));

    const std::vector<SqlToken> original = SqlTokenizer::Significant(sql);
    const std::vector<SqlToken> again = SqlTokenizer::Significant(rebuilt);
    bool same = original.size() == again.size();
    for (std::size_t i = 0; same && i < original.size(); ++i)
        same = SameToken(original[i], again[i]);
    fuzz::Require(same, "the shape \"" + fuzz::Shown(text) + "\" with its values is \"" +
                            fuzz::Shown(rebuilt) + "\", not \"" + fuzz::Shown(std::string(sql)) +
                            "\"");
}

void CheckMemo(std::string_view seen, std::string_view next) {
    const auto seenShape = db::LiteralParameters::Shape(seen);
    if (!seenShape)
        return;
    db::ShapeMemo memo;
    memo.Remember(seen, *seenShape);
    const auto fromMemo = memo.Match(next);
    if (!fromMemo)
        return;
    const auto shape = db::LiteralParameters::Shape(next);
    fuzz::Require(shape && shape->text == fromMemo->text && shape->values == fromMemo->values,
                  "the memo of \"" + fuzz::Shown(std::string(seen)) + "\" gives \"" +
                      fuzz::Shown(std::string(next)) + "\" the shape \"" +
                      fuzz::Shown(fromMemo->text) + "\", the tokenizer " +
                      (shape ? "\"" + fuzz::Shown(shape->text) + "\"" : std::string("none")) +
                      (shape && shape->text == fromMemo->text ? " with other values" : ""));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    for (const std::string_view sql :
         {input.substr(0, nul),
          nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1)}) {
        CheckTokens(sql);
        CheckRoundTrip(sql);
    }
    if (nul != std::string_view::npos)
        CheckMemo(input.substr(0, nul), input.substr(nul + 1));
    return 0;
}
