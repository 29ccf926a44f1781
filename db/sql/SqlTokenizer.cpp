/*
 * Cuts SQL text into tokens that cover it end to end, each a kind, a byte offset and a view of its
 * text, so the text must outlive them. Tokenize picks a kind from the first byte or two and scans
 * to the token's end, using QuotedEnd for quoted runs. Undouble undoes the doubled-quote rule when
 * SqlToken::name, stringValue or ReadSqlString asks for a value. Significant drops blanks and
 * comments from Tokenize's result.
 */
#include "db/sql/SqlTokenizer.h"

namespace db {
namespace {

bool IsWordStart(unsigned char ch) {
    // Bytes from 0x80 up count as letters, so every byte of a UTF-8 encoded name stays inside one
    // Word.
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 0x80;
}

bool IsDigit(unsigned char ch) {
    return ch >= '0' && ch <= '9';
}

bool IsWordPart(unsigned char ch) {
    // Digits and '$' may continue a word but not start one.
    return IsWordStart(ch) || IsDigit(ch) || ch == '$';
}

bool IsBlank(unsigned char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

// The end of a quoted run that starts at `start` with `open` and ends with
// `close`; a doubled closing quote stands for itself. npos when unterminated.
// Found a run at a time, from one closing quote to the next.
std::size_t QuotedEnd(std::string_view sql, std::size_t start, char close) {
    for (std::size_t i = start + 1;;) {
        const std::size_t quote = sql.find(close, i);
        if (quote == std::string_view::npos)
            return std::string_view::npos;
        // A bracketed name has no escape: the first ']' ends it. For other quotes, in 'it''s' the
        // pair at 3 is skipped and the run ends at 7, one past the last quote.
        if (close != ']' && quote + 1 < sql.size() && sql[quote + 1] == close) {
            i = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

char ToUpperAscii(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
}

// The text inside the quotes with each doubled quote made one, written over
// out a run at a time.
void Undouble(std::string_view inner, char quote, std::string& out) {
    out.clear();
    for (std::size_t from = 0;;) {
        const std::size_t found = inner.find(quote, from);
        if (found == std::string_view::npos) {
            out.append(inner.data() + from, inner.size() - from);
            return;
        }
        // Keeps the first quote of a pair and steps over the second: inner it''s appends it' and
        // then s, giving it's; a lone quote is kept.
        out.append(inner.data() + from, found + 1 - from);
        from = found + (found + 1 < inner.size() && inner[found + 1] == quote ? 2 : 1);
    }
}

std::string Undouble(std::string_view inner, char quote) {
    std::string out;
    Undouble(inner, quote, out);
    return out;
}

} // namespace

bool SqlToken::isWord(std::string_view keyword) const {
    if (kind != Kind::Word || text.size() != keyword.size())
        return false;
    // Only a-z are folded, so non-ASCII bytes must match exactly.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ToUpperAscii(text[i]) != ToUpperAscii(keyword[i]))
            return false;
    return true;
}

bool IsSqlWordPart(unsigned char ch) {
    return IsWordPart(ch);
}

std::optional<std::string> ReadSqlString(std::string_view sql, std::size_t& pos) {
    std::string value;
    if (!ReadSqlString(sql, pos, value))
        return std::nullopt;
    return value;
}

bool ReadSqlString(std::string_view sql, std::size_t& pos, std::string& out) {
    // On either failure pos and out are left as they were.
    if (pos >= sql.size() || sql[pos] != '\'')
        return false;
    const std::size_t end = QuotedEnd(sql, pos, '\'');
    if (end == std::string_view::npos)
        return false;
    // end is one past the closing quote: for 'ab' at pos 0, end is 4, and the inner text is the 2
    // bytes from 1.
    Undouble(sql.substr(pos + 1, end - pos - 2), '\'', out);
    pos = end;
    return true;
}

std::string SqlToken::name() const {
    // A Word comes back as written, its case kept.
    if (kind != Kind::QuotedName)
        return std::string(text);
    const char quote = text[0] == '[' ? ']' : text[0];
    return Undouble(text.substr(1, text.size() - 2), quote);
}

std::string SqlToken::stringValue() const {
    // Expects a String token, whose text starts and ends with an apostrophe.
    return Undouble(text.substr(1, text.size() - 2), '\'');
}

std::vector<SqlToken> SqlTokenizer::Tokenize(std::string_view sql) {
    std::vector<SqlToken> tokens;
    tokens.reserve(sql.size() / 3 + 1);
    std::size_t i = 0;
    while (i < sql.size()) {
        const unsigned char ch = static_cast<unsigned char>(sql[i]);
        const std::size_t start = i;
        SqlToken::Kind kind;
        if (IsBlank(ch)) {
            while (i < sql.size() && IsBlank(static_cast<unsigned char>(sql[i])))
                ++i;
            kind = SqlToken::Kind::Blank;
        } else if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A line comment stops before its newline, which starts the next Blank; without one it
            // runs to the end.
            const auto end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end;
            kind = SqlToken::Kind::Comment;
        } else if (ch == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const auto end = sql.find("*/", i + 2);
            // An unclosed block comment becomes one Unterminated token, which Significant keeps.
            kind = end == std::string_view::npos ? SqlToken::Kind::Unterminated
                                                 : SqlToken::Kind::Comment;
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (ch == '\'' || ch == '"' || ch == '`' || ch == '[') {
            const char close = ch == '[' ? ']' : static_cast<char>(ch);
            const auto end = QuotedEnd(sql, i, close);
            if (end == std::string_view::npos) {
                kind = SqlToken::Kind::Unterminated;
                i = sql.size();
            } else {
                // Only apostrophes make a String; double quotes, backticks and brackets make a
                // QuotedName.
                kind = ch == '\'' ? SqlToken::Kind::String : SqlToken::Kind::QuotedName;
                i = end;
            }
        } else if (IsWordStart(ch)) {
            while (i < sql.size() && IsWordPart(static_cast<unsigned char>(sql[i])))
                ++i;
            kind = SqlToken::Kind::Word;
        } else if (IsDigit(ch) || (ch == '.' && i + 1 < sql.size() &&
                                   IsDigit(static_cast<unsigned char>(sql[i + 1])))) {
            // Letters, digits, '$' and dots all continue a number, so 1.5e3, 12abc and 1.2.3 each
            // make one Number, while a '-' ends it.
            while (i < sql.size() &&
                   (IsWordPart(static_cast<unsigned char>(sql[i])) || sql[i] == '.'))
                ++i;
            kind = SqlToken::Kind::Number;
        } else {
            // Any other byte is a token alone, so <= gives two Punctuation tokens.
            ++i;
            kind = SqlToken::Kind::Punctuation;
        }
        tokens.push_back({kind, start, sql.substr(start, i - start)});
    }
    return tokens;
}

std::vector<SqlToken> SqlTokenizer::Significant(std::string_view sql) {
    std::vector<SqlToken> tokens = Tokenize(sql);
    std::erase_if(tokens, [](const SqlToken& t) {
        return t.kind == SqlToken::Kind::Blank || t.kind == SqlToken::Kind::Comment;
    });
    return tokens;
}

std::string UpperAscii(std::string text) {
    for (char& ch : text)
        ch = ToUpperAscii(ch);
    return text;
}

} // namespace db
