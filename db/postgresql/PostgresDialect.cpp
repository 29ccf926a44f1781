#include "db/postgresql/PostgresDialect.h"

#include "db/sql/SqlTokenizer.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace db {
namespace {

using Kind = SqlToken::Kind;

struct Letters {
    std::string lower, upper;
    // For a database that knows no characters: a to z by translate(), which
    // is safe byte by byte, and every other letter by replace(), which
    // finds a letter's bytes only where the letter is (in UTF-8 no
    // character's bytes occur inside another's).
    std::string asciiLower, asciiUpper;
    std::vector<std::pair<std::string, std::string>> wide;
    Letters() {
        for (int byte = 1; byte < 256; ++byte) {
            const auto b = static_cast<unsigned char>(byte);
            const unsigned char capital = platform::AnsiUpperChar(b);
            if (capital == b)
                continue;
            std::string l, u;
            platform::AppendUtf8(l, platform::Win1250ToUnicode(b));
            platform::AppendUtf8(u, platform::Win1250ToUnicode(capital));
            lower += l;
            upper += u;
            if (b < 0x80) {
                asciiLower += l;
                asciiUpper += u;
            } else {
                wide.emplace_back(std::move(l), std::move(u));
            }
        }
    }
};

const Letters& TheLetters() {
    static const Letters letters;
    return letters;
}

struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string text;
};

// A quoted name as the server folds an unquoted one: in lower case.
std::string FoldedName(std::string_view quoted) {
    std::string folded(quoted);
    if (folded.front() == '"')
        for (char& ch : folded)
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch + 32);
    return folded;
}

// When t[open] opens parentheses around one column, plainly or qualified
// (NAZWA, m.NAZWA, "MARKI"."NAZWA"): the index of the closing one; else 0.
std::size_t ColumnArgument(const std::vector<SqlToken>& t, std::size_t open) {
    if (open >= t.size() || !t[open].isPunctuation('('))
        return 0;
    std::size_t k = open + 1;
    for (;;) {
        if (k >= t.size() || (t[k].kind != Kind::Word && t[k].kind != Kind::QuotedName))
            return 0;
        if (k + 1 < t.size() && t[k + 1].isPunctuation('.')) {
            k += 2;
            continue;
        }
        return k + 1 < t.size() && t[k + 1].isPunctuation(')') ? k + 1 : 0;
    }
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

bool PostgresDialect::SingleStatement(std::string_view utf8Sql) {
    bool ended = false;
    for (const SqlToken& t : SqlTokenizer::Significant(utf8Sql)) {
        if (t.isPunctuation(';'))
            ended = true;
        else if (ended)
            return false;
    }
    return true;
}

ServerEncoding PostgresDialect::EncodingNamed(std::string_view name) {
    if (name == "UTF8")
        return ServerEncoding::Utf8;
    if (name == "SQL_ASCII")
        return ServerEncoding::SqlAscii;
    return ServerEncoding::Other;
}

std::string PostgresDialect::Translate(std::string_view sql, ServerEncoding encoding) {
    const std::vector<SqlToken> t = SqlTokenizer::Significant(sql);
    std::vector<Edit> edits;
    const bool utf8Database = encoding == ServerEncoding::Utf8;
    const Letters& letters = TheLetters();
    // What upper( becomes, and what its closing parenthesis becomes.
    std::string opening = "translate";
    std::string closing = ", '" + letters.lower + "', '" + letters.upper + "')";
    if (encoding == ServerEncoding::SqlAscii) {
        opening.clear();
        closing = ", '" + letters.asciiLower + "', '" + letters.asciiUpper + "')";
        for (const auto& [l, u] : letters.wide) {
            opening += "replace(";
            closing += ", '" + l + "', '" + u + "')";
        }
        opening += "translate";
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        const SqlToken& token = t[i];
        if (token.kind == Kind::QuotedName && token.text.front() == '"') {
            std::string folded = FoldedName(token.text);
            if (folded != token.text)
                edits.push_back({token.offset, token.text.size(), std::move(folded)});
        } else if (utf8Database && token.isWord("upper") &&
                   !(i > 0 && t[i - 1].isPunctuation('.')) && ColumnArgument(t, i + 1)) {
            // upper(column), as every lookup by name writes it: translate()
            // searches its letter list for each character of each row it
            // looks at, which makes a lookup several times dearer than the
            // rest of it. A value of plain ASCII, nearly every name, is
            // upper-cased by the C collation instead, which only changes a
            // to z, as the code page does; only the others go through the
            // list. In UTF-8 a value is plain ASCII exactly when it has as
            // many bytes as characters. The result keeps the database's
            // collation, as translate() gives it.
            const std::size_t close = ColumnArgument(t, i + 1);
            // As text, as upper() takes it: a name that is no column (null,
            // current_user) then has one meaning for each function below.
            std::string column = "(";
            for (std::size_t k = i + 2; k < close; ++k)
                column +=
                    t[k].kind == Kind::QuotedName ? FoldedName(t[k].text) : std::string(t[k].text);
            column += ")::text";
            edits.push_back({token.offset, t[close].offset + 1 - token.offset,
                             "(CASE WHEN octet_length(" + column + ") = char_length(" + column +
                                 ") THEN upper(" + column + " COLLATE \"C\") ELSE translate(" +
                                 column + closing + " END COLLATE \"default\")"});
            i = close;
        } else if (token.isPunctuation('?') && i + 1 < t.size() && t[i + 1].kind == Kind::Number &&
                   t[i + 1].offset == token.offset + 1 && IsDigits(t[i + 1].text)) {
            edits.push_back({token.offset, 1, "$"});
        } else if (token.isWord("upper") && i + 1 < t.size() && t[i + 1].isPunctuation('(') &&
                   !(i > 0 && t[i - 1].isPunctuation('.'))) {
            int depth = 0;
            std::size_t close = i + 1;
            for (; close < t.size(); ++close) {
                if (t[close].isPunctuation('('))
                    ++depth;
                else if (t[close].isPunctuation(')') && --depth == 0)
                    break;
            }
            if (close == t.size())
                continue; // unbalanced: the server says so about the text
            edits.push_back({token.offset, token.text.size(), opening});
            edits.push_back({t[close].offset, 1, closing});
        }
    }
    if (edits.empty())
        return std::string(sql);
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(sql.size() + edits.size() * closing.size());
    std::size_t copied = 0;
    for (const Edit& e : edits) {
        out.append(sql, copied, e.offset - copied);
        out += e.text;
        copied = e.offset + e.length;
    }
    out.append(sql, copied, std::string_view::npos);
    return out;
}

EngineFailure PostgresDialect::FailureOfState(std::string_view sqlState) {
    if (sqlState == "22001") // string_data_right_truncation
        return EngineFailure::ValueTooLong;
    if (sqlState == "53100") // disk_full
        return EngineFailure::DiskFull;
    // Class 08, connection exceptions; 57P01-57P03, the server shutting
    // down or not taking connections.
    if (sqlState.substr(0, 2) == "08" || sqlState == "57P01" || sqlState == "57P02" ||
        sqlState == "57P03")
        return EngineFailure::ConnectionLost;
    return EngineFailure::Other;
}

} // namespace db
