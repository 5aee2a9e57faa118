/*
 * Turns template source into a tree of Node and Expr objects in two passes. Lexer normalizes line
 * breaks and splits the source into text runs and tag tokens, applying the whitespace rules (the
 * '-' and '+' signs and the trimming of block lines) as it goes. Parser then walks that token
 * vector by recursive descent. The lexer always ends the vector with an end token, and the parser
 * relies on it so that current() and peek() stay inside the vector. Every problem is thrown as
 * Error carrying the line where it was found. Nesting depth and loop depth live in Parser members,
 * so deep input and a stray break or continue fail with a message.
 */
#include "llm/JinjaAst.h"

#include "llm/TokenizerText.h"

#include <cstring>
#include <set>

namespace llm::jinja {

namespace {

// Bounds NestingGuard entries, not syntax levels. One level of parentheses passes three guards
// (parseExpression, parseUnary, parsePrimary), so with parseBody's own guard about sixty-five
// nested parentheses fit.
constexpr int kMaxNesting = 200;

struct Token {
    // text is literal template text. variableBegin and variableEnd bracket '{{ }}', and blockBegin
    // and blockEnd bracket '{% %}'. end is the sentinel that closes every token vector.
    enum class Kind { text, variableBegin, variableEnd, blockBegin, blockEnd, name, string, integer, number, op, end };
    Kind kind;
    // For names and operators this is their spelling, and for strings the decoded content. For
    // integers it holds the digits with underscores and any radix prefix removed. Markers leave it
    // empty.
    std::string text;
    // Line where the token starts, counted from 1.
    int line;
    // Set only for string, integer and number tokens; parsePrimary copies it into literal nodes.
    Value value;  // literals
};

// Accepts only the six ASCII white space bytes; skipSpaces handles multi-byte white space
// separately.
bool isSpaceAt(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Python's str.rstrip(): every kind of white space, not just ASCII.
std::string rstripSpace(const std::string& s) {
    // Works on code points, so a multi-byte space character is removed whole and never cut in the
    // middle of its UTF-8 bytes.
    std::u32string cps = text::toCodePoints(s);
    while (!cps.empty() && text::isSpace(cps.back())) cps.pop_back();
    return text::fromCodePoints(cps);
}

// True only when the tail starting at from is non-empty and all white space. An empty tail gives
// false, so text that already ends at a line break is left unchanged.
bool allSpace(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (const char32_t c : text::toCodePoints(s.substr(from)))
        if (!text::isSpace(c)) return false;
    return true;
}

// Returns the first index at or after i that is not white space, or s.size().
size_t skipSpaces(const std::string& s, size_t i) {
    // The lexer's \s also covers non-ASCII white space after a closing "-".
    while (i < s.size()) {
        if (isSpaceAt(s, i)) {
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        // An ASCII byte that is not a space ends the run.
        if (c < 0x80) break;
        // Gathers one UTF-8 sequence: the lead byte plus the 10xxxxxx continuation bytes after it.
        size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
        const std::u32string cp = text::toCodePoints(s.substr(i, j - i));
        // The sequence must decode to exactly one code point that text::isSpace accepts; otherwise
        // i stays on its lead byte.
        if (cp.size() != 1 || !text::isSpace(cp[0])) break;
        i = j;
    }
    return i;
}

// Counts '\n' bytes in [from, to), clamped to the string; used to move m_line over consumed
// source.
int countLines(const std::string& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        if (s[i] == '\n') ++n;
    return n;
}

// Scans the normalized source from left to right. It emits text tokens between tags and
// marker-delimited token runs inside them. m_line follows every consumed line break, so each token
// carries its starting line. run() moves m_tokens out, so each lexer serves a single run.
class Lexer {
public:
    // Normalizes first, so every position and line count refers to the normalized text.
    explicit Lexer(std::string source) : m_src(normalize(std::move(source))) {}

    std::vector<Token> run() {
        size_t pos = 0;
        // True when the next text starts a line: at the start of the template, or when the last
        // closer ended on a line break. This lets a block tag on the first line, or one after a
        // block that ate its newline, lose its indentation.
        bool lineStarting = true;
        while (pos < m_src.size()) {
            // No tag opener remains, so the rest is plain text and lexing ends.
            const size_t start = findTagStart(pos);
            if (start == std::string::npos) {
                emitText(m_src.substr(pos), m_line);
                break;
            }
            // Always '{', '%' or '#', as findTagStart guarantees.
            const char type = m_src[start + 1];
            char sign = 0;
            // A '-' or '+' right after the opener controls the text before the tag and is not part
            // of the tag body.
            if (start + 2 < m_src.size() && (m_src[start + 2] == '-' || m_src[start + 2] == '+')) sign = m_src[start + 2];
            const size_t afterOpen = start + 2 + (sign ? 1 : 0);

            std::string text = m_src.substr(pos, start - pos);
            // The text token gets the line where the text begins, taken before the line breaks
            // inside it are counted.
            const int textLine = m_line;
            m_line += countLines(m_src, pos, start);
            // '-' strips all trailing white space, line breaks included. So 'a' followed by a line
            // break and two spaces before '{%-' leaves just 'a'.
            if (sign == '-') {
                text = rstripSpace(text);
            } else if (sign != '+' && type != '{') {
                // lstrip_blocks: a block or comment alone on its line takes the
                // line's leading white space with it.
                const size_t lineBegin = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
                // Example: the text 'x', a line break and two spaces before '{% if %}' gives
                // lineBegin 2 and an all-space tail, so the text becomes 'x' plus the line break.
                // Without a line break in the text, the cut needs lineStarting, so in '{{ a }}  {%
                // if %}' the two spaces stay.
                if ((lineBegin > 0 || lineStarting) && allSpace(text, lineBegin)) text.resize(lineBegin);
            }
            emitText(text, textLine);

            // Comments produce no tokens, a raw block becomes one text token, and every other tag
            // goes through lexTag.
            if (type == '#') {
                pos = lexComment(afterOpen, lineStarting);
            } else if (type == '%' && isRawBegin(afterOpen)) {
                pos = lexRaw(afterOpen, lineStarting);
            } else {
                pos = lexTag(type == '{', afterOpen, lineStarting);
            }
        }
        // The end sentinel that the parser depends on; it is pushed even for empty source.
        m_tokens.push_back({Token::Kind::end, {}, m_line, {}});
        return std::move(m_tokens);
    }

private:
    // Line breaks become "\n" and one trailing line break is dropped, as the
    // reference renderer does by default.
    static std::string normalize(std::string s) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            // Both '\r\n' and a lone '\r' become a single '\n', so 'a\r\nb\rc' turns into
            // 'a\nb\nc'.
            if (s[i] == '\r') {
                out += '\n';
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            } else {
                out += s[i];
            }
        }
        // Only one trailing line break goes, so 'a\n\n' becomes 'a\n'.
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Finds the next '{' that starts '{{', '{%' or '{#'. A '{' followed by anything else, or
    // standing as the last character, is plain text, and the search continues past it.
    size_t findTagStart(size_t from) const {
        size_t i = m_src.find('{', from);
        while (i != std::string::npos && i + 1 < m_src.size()) {
            const char c = m_src[i + 1];
            if (c == '{' || c == '%' || c == '#') return i;
            i = m_src.find('{', i + 1);
        }
        return std::string::npos;
    }

    // Drops empty texts, so whitespace control that removes everything leaves no token behind.
    void emitText(const std::string& text, int line) {
        if (!text.empty()) m_tokens.push_back({Token::Kind::text, text, line, {}});
    }

    // Reports the line the lexer has reached, which is where the tag or string being lexed stands.
    [[noreturn]] void fail(const std::string& message) const { throw Error(m_line, message); }

    // Ends a block or comment: "+%}" keeps everything, "-%}" eats the white
    // space that follows, a plain "%}" eats one line break (trim_blocks).
    size_t closeBlock(size_t at, char closer, bool& lineStarting) {
        size_t end;
        // at points at the sign or at the closer character. '+%}' ends three bytes on and keeps
        // the following line break.
        if (m_src[at] == '+') {
            end = at + 3;
        } else if (m_src[at] == '-') {
            // Skips all white space after '-%}', including several line breaks and non-ASCII
            // spaces.
            end = skipSpaces(m_src, at + 3);
        } else {
            // A plain '%}' or '#}' eats exactly one following '\n', so a block tag on its own line
            // leaves no empty line.
            end = at + 2;
            if (end < m_src.size() && m_src[end] == '\n') ++end;
        }
        (void)closer;
        // Tells run() whether the next text begins a line, for the lstrip_blocks cut.
        lineStarting = end > at && m_src[end - 1] == '\n';
        // Counts the line breaks from the closer to end, which covers any the closer ate.
        m_line += countLines(m_src, at, end);
        return end;
    }

    // True when a closer for this tag type starts at i: a sign, the closer and '}', or the closer
    // and '}'. The closer is '#' for comments, '%' for blocks and '}' for variables.
    bool closesHere(size_t i, char closer) const {
        auto at = [&](size_t k, char c) { return k < m_src.size() && m_src[k] == c; };
        if ((at(i, '-') || at(i, '+')) && at(i + 1, closer) && at(i + 2, '}')) return true;
        return at(i, closer) && at(i + 1, '}');
    }

    // Takes the first closer found. Nothing inside a comment is lexed, so a '{{' within it is
    // discarded along with the rest.
    size_t lexComment(size_t from, bool& lineStarting) {
        for (size_t i = from; i + 1 < m_src.size(); ++i) {
            if (closesHere(i, '#')) {
                // Counts the comment's own line breaks before closeBlock counts those of the
                // closer.
                m_line += countLines(m_src, from, i);
                return closeBlock(i, '#', lineStarting);
            }
        }
        fail("Missing end of comment tag");
    }

    // Looks ahead without consuming. 'raw' must be the whole tag, closed by '%}' or '-%}' as in
    // '{%- raw -%}'. Anything else, such as 'rawx', returns false, and the tag is lexed as an
    // ordinary tag.
    bool isRawBegin(size_t from) const {
        size_t i = skipSpaces(m_src, from);
        if (m_src.compare(i, 3, "raw") != 0) return false;
        i = skipSpaces(m_src, i + 3);
        return m_src.compare(i, 2, "%}") == 0 || m_src.compare(i, 3, "-%}") == 0;
    }

    size_t lexRaw(size_t from, bool& lineStarting) {
        // Finds again the closer that isRawBegin accepted; i lands on its '%' or '-'.
        size_t i = skipSpaces(m_src, skipSpaces(m_src, from) + 3);
        // '-%}' skips the white space after it. A plain '%}' here keeps the following line break,
        // unlike closeBlock.
        size_t pos = m_src[i] == '-' ? skipSpaces(m_src, i + 3) : i + 2;
        m_line += countLines(m_src, from, pos);
        // The body runs to the first "{% endraw %}", verbatim.
        for (size_t k = pos; k + 1 < m_src.size(); ++k) {
            // Every '{%' is a candidate. One that is not a complete endraw tag, with optional sign
            // and spaces, stays in the body.
            if (m_src[k] != '{' || m_src[k + 1] != '%') continue;
            size_t j = k + 2;
            char sign = 0;
            if (j < m_src.size() && (m_src[j] == '-' || m_src[j] == '+')) sign = m_src[j++];
            j = skipSpaces(m_src, j);
            if (m_src.compare(j, 6, "endraw") != 0) continue;
            j = skipSpaces(m_src, j + 6);
            if (!closesHere(j, '%')) continue;
            // The body is everything between the opening tag and this '{%', with no escapes or
            // tags interpreted.
            std::string body = m_src.substr(pos, k - pos);
            // The endraw tag's sign trims the end of the body the same way run() trims text before
            // a tag.
            if (sign == '-') body = rstripSpace(body);
            else if (sign != '+') {
                const size_t lineBegin = body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1;
                // Unlike run(), the cut here needs a line break inside the body; lineStarting is
                // not consulted.
                if (lineBegin > 0 && allSpace(body, lineBegin)) body.resize(lineBegin);
            }
            // m_line is still the body's first line at this point.
            emitText(body, m_line);
            // Moves over the body and the endraw tag up to its closer; closeBlock counts the rest.
            m_line += countLines(m_src, pos, j);
            return closeBlock(j, '%', lineStarting);
        }
        fail("Missing end of raw directive");
    }

    // Emits a begin marker, the tag's tokens and an end marker, then returns the position after
    // the closer.
    size_t lexTag(bool variable, size_t from, bool& lineStarting) {
        m_tokens.push_back({variable ? Token::Kind::variableBegin : Token::Kind::blockBegin, {}, m_line, {}});
        const char closer = variable ? '}' : '%';
        // Stack of expected closing brackets. While it is non-empty no closer is looked for, so in
        // "{{ {'a': 1}}}" the first '}' closes the dict and the next two close the tag.
        std::vector<char> brackets;
        size_t i = from;
        while (true) {
            const size_t next = skipSpaces(m_src, i);
            // Line breaks inside a tag are allowed and counted.
            m_line += countLines(m_src, i, next);
            i = next;
            // Running out of source inside a tag is an error that reports the line the tag
            // reached.
            if (i >= m_src.size()) fail(variable ? "unexpected end of template, expected '}}'" : "unexpected end of template, expected '%}'");
            if (brackets.empty() && closesHere(i, closer)) {
                m_tokens.push_back({variable ? Token::Kind::variableEnd : Token::Kind::blockEnd, {}, m_line, {}});
                if (variable) {
                    // Variable tags have no trim_blocks. '}}' keeps a following line break, '-}}'
                    // skips all white space after it, and '+}}' keeps everything.
                    const size_t end = m_src[i] == '-' ? skipSpaces(m_src, i + 3)
                                                       : i + (m_src[i] == '+' ? 3 : 2);
                    // end is at least i + 2, so end - 1 falls inside the closer or the skipped
                    // white space.
                    lineStarting = m_src[end - 1] == '\n';
                    m_line += countLines(m_src, i, end);
                    return end;
                }
                return closeBlock(i, closer, lineStarting);
            }
            // Any other position must start a token; lexToken fails on characters it cannot lex.
            i = lexToken(i, brackets);
        }
    }

    // Lexes one token starting at i and returns the index after it; lexTag has already skipped
    // white space.
    size_t lexToken(size_t i, std::vector<char>& brackets) {
        const char c = m_src[i];
        if (c == '\'' || c == '"') return lexString(i);
        if (std::isdigit(static_cast<unsigned char>(c))) return lexNumber(i);
        // Names are ASCII letters, digits and '_' that do not start with a digit. Keywords such as
        // 'and', 'in' and 'true' stay names for the parser to recognize.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < m_src.size() && (std::isalnum(static_cast<unsigned char>(m_src[j])) || m_src[j] == '_')) ++j;
            m_tokens.push_back({Token::Kind::name, m_src.substr(i, j - i), m_line, {}});
            return j;
        }
        // Two-character operators are listed first, so the first match is the longest and '**' is
        // never read as two '*' tokens.
        static const char* const kOperators[] = {"//", "**", "==", "!=", ">=", "<=", "+", "-", "/", "*", "%", "~",
                                                 "[", "]", "(", ")", "{", "}", ">", "<", "=", ".", ":", "|", ",", ";"};
        for (const char* op : kOperators) {
            const size_t n = std::strlen(op);
            if (m_src.compare(i, n, op) != 0) continue;
            // An opening bracket pushes the closer it expects.
            if (n == 1 && (c == '(' || c == '[' || c == '{')) {
                brackets.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
            } else if (n == 1 && (c == ')' || c == ']' || c == '}')) {
                // A closer must match the innermost open bracket, so '(]' fails and says ')' was
                // expected.
                if (brackets.empty()) fail(std::string("unexpected '") + c + "'");
                if (brackets.back() != c)
                    fail(std::string("unexpected '") + c + "', expected '" + brackets.back() + "'");
                brackets.pop_back();
            }
            m_tokens.push_back({Token::Kind::op, op, m_line, {}});
            return i + n;
        }
        // Any other character, such as '@' or a lone '!', is an error.
        fail(std::string("unexpected char '") + c + "'");
    }

    // Lexes an integer (decimal, 0x, 0o or 0b) or a decimal float.
    size_t lexNumber(size_t i) {
        // Collects characters that pass isDigit, letting a single '_' through only when a digit
        // follows, and drops the underscores. So '1_000' gives '1000', while '1__0' stops before
        // the first '_'.
        auto digitsFrom = [&](size_t j, auto isDigit) {
            std::string digits;
            while (j < m_src.size() && (isDigit(m_src[j]) || (m_src[j] == '_' && j + 1 < m_src.size() && isDigit(m_src[j + 1])))) {
                if (m_src[j] != '_') digits += m_src[j];
                ++j;
            }
            return std::make_pair(digits, j);
        };
        const auto isDec = [](char c) { return c >= '0' && c <= '9'; };
        // A leading '0' followed by a radix letter in either case switches the base: '0xFF' is
        // 255, '0o17' is 15 and '0b101' is 5.
        if (m_src[i] == '0' && i + 1 < m_src.size() && std::strchr("xXoObB", m_src[i + 1]) && m_src[i + 1]) {
            const char radixChar = static_cast<char>(std::tolower(static_cast<unsigned char>(m_src[i + 1])));
            const int radix = radixChar == 'x' ? 16 : radixChar == 'o' ? 8 : 2;
            size_t j = i + 2;
            // One '_' may follow the prefix, as in '0x_ff'.
            if (j < m_src.size() && m_src[j] == '_') ++j;
            auto [digits, end] = digitsFrom(j, [radix](char c) {
                return radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : c >= '0' && c < static_cast<char>('0' + radix);
            });
            // A prefix with no digits after it, such as '0x', is an error.
            if (digits.empty()) fail("invalid number literal");
            pushInteger(digits, radix);
            return end;
        }
        auto [intPart, j] = digitsFrom(i, isDec);
        std::string number = intPart;
        bool isFloat = false;
        // A fraction needs a digit after the '.', so '1.5' is a float, while in '1.x' the '.' is
        // left for attribute access.
        if (j + 1 < m_src.size() && m_src[j] == '.' && isDec(m_src[j + 1])) {
            auto [fraction, k] = digitsFrom(j + 1, isDec);
            number += "." + fraction;
            j = k;
            isFloat = true;
        }
        // An exponent is taken only when digits follow the 'e' and its optional sign. '2e3' is the
        // float 2000.0, but in '2e' the 'e' becomes a separate name token and 2 stays an integer.
        if (j < m_src.size() && (m_src[j] == 'e' || m_src[j] == 'E')) {
            size_t k = j + 1;
            std::string sign;
            if (k < m_src.size() && (m_src[k] == '+' || m_src[k] == '-')) sign = m_src[k++];
            auto [exponent, end] = digitsFrom(k, isDec);
            if (!exponent.empty()) {
                number += "e" + sign + exponent;
                j = end;
                isFloat = true;
            }
        }
        if (isFloat) {
            // The token text keeps the number without underscores; the value comes from strtod.
            m_tokens.push_back({Token::Kind::number, number, m_line, Value(std::strtod(number.c_str(), nullptr))});
        } else {
            pushInteger(intPart, 10);
        }
        return j;
    }

    // Converts with strtoll in the given radix and rejects values outside the signed 64-bit range,
    // such as '9223372036854775808'. The digits are already checked against the radix.
    void pushInteger(const std::string& digits, int radix) {
        // Cleared first, so only an ERANGE from this call is seen.
        errno = 0;
        const long long v = std::strtoll(digits.c_str(), nullptr, radix);
        if (errno == ERANGE) fail("integer literal is too large");
        m_tokens.push_back({Token::Kind::integer, digits, m_line, Value(static_cast<int64_t>(v))});
    }

    // Quoted text with Python's escapes (\n, \t, \xhh, \uhhhh, \Uhhhhhhhh,
    // octal); an unknown escape stays as written.
    size_t lexString(size_t i) {
        const char quote = m_src[i];
        std::string out;
        size_t j = i + 1;
        // A string token reports the line of its opening quote, even when the string spans lines.
        const int startLine = m_line;
        while (true) {
            // Reaching the end of the source before the closing quote is an error.
            if (j >= m_src.size()) fail("unexpected end of string");
            const char c = m_src[j];
            if (c == quote) break;
            // A raw line break inside the quotes is kept and counted.
            if (c == '\n') ++m_line;
            // A backslash as the last character is kept as written; the next pass then fails
            // because the quote is missing.
            if (c != '\\' || j + 1 >= m_src.size()) {
                out += c;
                ++j;
                continue;
            }
            const char e = m_src[j + 1];
            j += 2;
            auto hexEscape = [&](int width) {
                // Needs exactly width hex digits, so '\x4' followed by the closing quote fails
                // instead of reading one digit.
                if (j + static_cast<size_t>(width) > m_src.size()) fail("truncated \\x, \\u or \\U escape");
                char32_t cp = 0;
                for (int k = 0; k < width; ++k) {
                    const char h = m_src[j + static_cast<size_t>(k)];
                    if (!std::isxdigit(static_cast<unsigned char>(h))) fail("truncated \\x, \\u or \\U escape");
                    cp = cp * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
                }
                j += static_cast<size_t>(width);
                // Rejects values above U+10FFFF and surrogate code points, which UTF-8 cannot
                // encode.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid code point in escape");
                text::appendUtf8(out, cp);
            };
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            // A backslash before a line break continues the line: neither character is kept, but
            // the line is counted.
            case '\n': ++m_line; break;
            case 'x': hexEscape(2); break;
            case 'u': hexEscape(4); break;
            case 'U': hexEscape(8); break;
            default:
                // Octal takes up to three digits in all. '\101' gives 65, 'A', and '\777' gives
                // code point 511.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && j < m_src.size() && m_src[j] >= '0' && m_src[j] <= '7'; ++k) v = v * 8 + (m_src[j++] - '0');
                    text::appendUtf8(out, static_cast<char32_t>(v));
                } else {
                    // An unknown escape keeps its backslash, so '\d' stays two characters.
                    out += '\\';
                    out += e;
                }
            }
        }
        m_tokens.push_back({Token::Kind::string, out, startLine, Value(out)});
        // Returns the position just past the closing quote.
        return j + 1;
    }

    std::string m_src;
    std::vector<Token> m_tokens;
    int m_line = 1;
};

// Recursive descent over the token vector, with one token of lookahead and peek for more. m_pos
// moves only forward, through advance(), which stops on the end token, so reads at the end keep
// seeing that token.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    Body parseAll() {
        // The top-level body has no stop tags, so it runs until the end token.
        Body body = parseBody({});
        if (current().kind != Token::Kind::end) fail("unexpected '" + current().text + "'");
        return body;
    }

private:
    const Token& current() const { return m_tokens[m_pos]; }
    const Token& peek(size_t ahead = 1) const {
        // Clamps to the last token, the end sentinel, when looking past the end.
        return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)];
    }
    void advance() {
        // Never moves past the end token.
        if (m_pos + 1 < m_tokens.size()) ++m_pos;
    }
    // Errors carry the line of the token the parser stopped at.
    [[noreturn]] void fail(const std::string& message) const { throw Error(current().line, message); }

    bool isOp(const char* op) const { return current().kind == Token::Kind::op && current().text == op; }
    bool isName(const char* name) const { return current().kind == Token::Kind::name && current().text == name; }
    // The skip helpers consume a token only when it matches. The expect helpers fail instead,
    // naming what they found.
    bool skipOp(const char* op) {
        if (!isOp(op)) return false;
        advance();
        return true;
    }
    bool skipName(const char* name) {
        if (!isName(name)) return false;
        advance();
        return true;
    }
    void expectOp(const char* op) {
        if (!skipOp(op)) fail(std::string("expected '") + op + "', got " + describe());
    }
    std::string expectName() {
        if (current().kind != Token::Kind::name) fail("expected a name, got " + describe());
        std::string n = current().text;
        advance();
        return n;
    }
    void expectBlockEnd() {
        if (current().kind != Token::Kind::blockEnd) fail("expected end of statement block, got " + describe());
        advance();
    }
    // Names the current token for error messages; names, operators and numbers are quoted in their
    // own spelling.
    std::string describe() const {
        switch (current().kind) {
        case Token::Kind::end: return "end of template";
        case Token::Kind::blockEnd: return "end of statement block";
        case Token::Kind::variableEnd: return "end of print statement";
        case Token::Kind::string: return "a string";
        default: return "'" + current().text + "'";
        }
    }

    // RAII counter on m_depth. The constructor increments it and fails past kMaxNesting, and the
    // destructor decrements it when the guarded call returns or unwinds.
    struct NestingGuard {
        explicit NestingGuard(Parser& p) : parser(p) {
            if (++parser.m_depth > kMaxNesting) parser.fail("the template is nested too deeply");
        }
        ~NestingGuard() { --parser.m_depth; }
        Parser& parser;
    };

    // Statements up to a block whose tag is in `stops`; that block's begin
    // and tag name are left for the caller.
    Body parseBody(const std::set<std::string>& stops) {
        // Each nested body costs one nesting unit, so deep if and for nests also count toward
        // kMaxNesting.
        NestingGuard guard(*this);
        Body body;
        while (true) {
            const Token& t = current();
            if (t.kind == Token::Kind::end) {
                if (!stops.empty()) {
                    std::string wanted;
                    for (const auto& s : stops) wanted += (wanted.empty() ? "'" : " or '") + s + "'";
                    // Example: a template that ends inside '{% if x %}' lists elif, else and
                    // endif, in the alphabetical order that std::set keeps.
                    fail("Unexpected end of template. Jinja was looking for the following tags: " + wanted + ".");
                }
                return body;
            }
            if (t.kind == Token::Kind::text) {
                auto node = std::make_unique<Node>(Node::Kind::text, t.line);
                node->text = t.text;
                body.push_back(std::move(node));
                advance();
            } else if (t.kind == Token::Kind::variableBegin) {
                auto node = std::make_unique<Node>(Node::Kind::output, t.line);
                advance();
                // The printed expression may be a tuple, so '{{ a, b }}' gives one tuple
                // expression.
                node->exprs.push_back(parseTuple());
                if (current().kind != Token::Kind::variableEnd) fail("expected end of print statement, got " + describe());
                advance();
                body.push_back(std::move(node));
            } else if (t.kind == Token::Kind::blockBegin) {
                // Reads the tag name without consuming the begin marker, so a stop tag is left
                // whole for the caller's takeTag.
                const Token& tag = peek();
                if (tag.kind != Token::Kind::name) {
                    advance();
                    // Advances first so the error carries the line of the token found where a name
                    // should be, as in '{% 1 %}'.
                    fail("tag name expected");
                }
                if (stops.count(tag.text)) return body;
                advance();
                body.push_back(parseStatement());
            } else {
                fail("unexpected " + describe());
            }
        }
    }

    // Entered with current() on the tag name. Each branch parser consumes everything through its
    // tag's final block end.
    NodePtr parseStatement() {
        const std::string tag = current().text;
        const int line = current().line;
        advance();
        if (tag == "if") return parseIf(line);
        if (tag == "for") return parseFor(line);
        if (tag == "set") return parseSet(line);
        if (tag == "macro") return parseMacro(line);
        if (tag == "break" || tag == "continue") {
            // Only loop bodies raise m_loopDepth, and macro bodies reset it to zero, so a break
            // inside a macro defined within a loop is rejected.
            if (m_loopDepth == 0) fail("'" + tag + "' outside of a loop");
            expectBlockEnd();
            return std::make_unique<Node>(tag == "break" ? Node::Kind::loopBreak : Node::Kind::loopContinue, line);
        }
        static const std::set<std::string> kEndTags = {"endif", "endfor", "endset", "endmacro", "elif", "else", "endraw"};
        // Middle and end tags reach here only when no enclosing parseBody lists them as stops, as
        // with '{% endfor %}' inside a plain if body.
        if (kEndTags.count(tag)) fail("Encountered unknown tag '" + tag + "'.");
        fail("Encountered unknown tag '" + tag + "'.");
    }

    // Consumes "{% name" of a closing or middle tag.
    std::string takeTag() {
        advance();  // block begin
        // The name is not checked; callers rely on parseBody having stopped only at one of their
        // own stop tags.
        std::string name = current().text;
        advance();
        return name;
    }

    // Builds a branch node whose exprs are the if and elif conditions in order and whose bodies
    // are their bodies, plus one more for else. So if/elif/else gives 2 exprs and 3 bodies.
    NodePtr parseIf(int line) {
        auto node = std::make_unique<Node>(Node::Kind::branch, line);
        node->exprs.push_back(parseTuple());
        expectBlockEnd();
        while (true) {
            node->bodies.push_back(parseBody({"elif", "else", "endif"}));
            const std::string tag = takeTag();
            if (tag == "elif") {
                node->exprs.push_back(parseTuple());
                expectBlockEnd();
                continue;
            }
            if (tag == "else") {
                expectBlockEnd();
                node->bodies.push_back(parseBody({"endif"}));
                // parseBody stopped only at endif, so this consumes 'endif', and the shared
                // expectBlockEnd below closes it.
                takeTag();
            }
            expectBlockEnd();
            return node;
        }
    }

    // exprs[0] is the iterable and, when hasLoopFilter is set, exprs[1] is the filter. bodies[0]
    // is the loop body and bodies[1] the optional else body.
    NodePtr parseFor(int line) {
        auto node = std::make_unique<Node>(Node::Kind::loop, line);
        node->targets.push_back(expectName());
        while (skipOp(",")) {
            // Allows a trailing comma before 'in', as in 'for a, in pairs'.
            if (isName("in")) break;
            node->targets.push_back(expectName());
        }
        if (!skipName("in")) fail("expected 'in', got " + describe());
        // Parsed without inline conditionals, so in 'for x in xs if x' the 'if' starts the loop
        // filter rather than a conditional expression.
        node->exprs.push_back(parseTuple(false));
        if (skipName("if")) {
            node->exprs.push_back(parseExpression());
            node->hasLoopFilter = true;
        }
        if (isName("recursive")) fail("recursive loops are not supported");
        expectBlockEnd();
        // Only the main body counts as inside the loop for break and continue; the else body keeps
        // the outer depth.
        ++m_loopDepth;
        node->bodies.push_back(parseBody({"else", "endfor"}));
        --m_loopDepth;
        if (takeTag() == "else") {
            expectBlockEnd();
            node->bodies.push_back(parseBody({"endfor"}));
            takeTag();
        }
        expectBlockEnd();
        return node;
    }

    // Three forms: 'set ns.attr = value' (assign with attribute), 'set a, b = value' (assign to
    // names) and 'set name %}...{% endset %}' (capture of a body).
    NodePtr parseSet(int line) {
        std::string first = expectName();
        // A dot after the first name selects attribute assignment, with exactly one level, 'a.b'.
        if (skipOp(".")) {
            auto node = std::make_unique<Node>(Node::Kind::assign, line);
            node->targets.push_back(first);
            node->attribute = expectName();
            expectOp("=");
            node->exprs.push_back(parseTuple());
            expectBlockEnd();
            return node;
        }
        // A block end right after the name marks the block form.
        if (current().kind == Token::Kind::blockEnd) {
            advance();
            auto node = std::make_unique<Node>(Node::Kind::capture, line);
            node->targets.push_back(first);
            node->bodies.push_back(parseBody({"endset"}));
            takeTag();
            expectBlockEnd();
            return node;
        }
        auto node = std::make_unique<Node>(Node::Kind::assign, line);
        node->targets.push_back(first);
        while (skipOp(",")) node->targets.push_back(expectName());
        expectOp("=");
        node->exprs.push_back(parseTuple());
        expectBlockEnd();
        return node;
    }

    // The macro name goes in text. targets holds the parameter names and exprs their defaults at
    // the same index, nullptr where none is given, so the two vectors have equal length.
    NodePtr parseMacro(int line) {
        auto node = std::make_unique<Node>(Node::Kind::macro, line);
        node->text = expectName();
        expectOp("(");
        while (!isOp(")")) {
            node->targets.push_back(expectName());
            node->exprs.push_back(skipOp("=") ? parseExpression() : nullptr);
            // The parameter list may end with a trailing comma, as in 'm(a, b,)'.
            if (!skipOp(",")) break;
        }
        expectOp(")");
        expectBlockEnd();
        const int savedLoops = m_loopDepth;
        // The body gets loop depth zero, so break or continue in it cannot refer to a loop around
        // the definition.
        m_loopDepth = 0;
        node->bodies.push_back(parseBody({"endmacro"}));
        m_loopDepth = savedLoops;
        takeTag();
        if (current().kind == Token::Kind::name) advance();  // "endmacro name" is allowed
        expectBlockEnd();
        return node;
    }

    ExprPtr make(Expr::Kind kind, int line) { return std::make_unique<Expr>(kind, line); }

    // Tokens that may follow a trailing comma in a bare tuple, as in 'a, b,' before '%}', '}}',
    // ')', '=', 'in' or 'if'.
    bool atTupleEnd() const {
        return current().kind == Token::Kind::blockEnd || current().kind == Token::Kind::variableEnd ||
               current().kind == Token::Kind::end || isOp(")") || isOp("=") || isName("in") || isName("if");
    }

    // One expression without a comma comes back as itself, while a comma makes a tuple node: 'a,
    // b' gives [a, b] and 'a,' gives [a]. When withCondition is false, parseOr is used, so an 'if'
    // is left for the caller.
    ExprPtr parseTuple(bool withCondition = true) {
        const int line = current().line;
        ExprPtr first = withCondition ? parseExpression() : parseOr();
        if (!isOp(",")) return first;
        auto tuple = make(Expr::Kind::tuple, line);
        tuple->children.push_back(std::move(first));
        while (skipOp(",")) {
            if (atTupleEnd()) break;
            tuple->children.push_back(withCondition ? parseExpression() : parseOr());
        }
        return tuple;
    }

    // Inline conditional with children [value, condition, else value or nullptr]. 'a if c else b'
    // parses the else part through a recursive call, and 'a if c' has a null third child.
    ExprPtr parseExpression() {
        NestingGuard guard(*this);
        ExprPtr e = parseOr();
        // A further 'if' wraps the result again, so 'a if b if c' becomes ((a if b) if c).
        while (isName("if")) {
            const int line = current().line;
            advance();
            auto cond = make(Expr::Kind::condition, line);
            cond->children.push_back(std::move(e));
            cond->children.push_back(parseOr());
            cond->children.push_back(skipName("else") ? parseExpression() : nullptr);
            e = std::move(cond);
        }
        return e;
    }

    // The binary levels build left-nested nodes in loops, and the call order sets precedence,
    // lowest first: or, and, not, comparisons, + and -, ~, then * / // %, then **, then signs,
    // postfix access and filters.
    ExprPtr parseOr() {
        ExprPtr left = parseAnd();
        while (isName("or")) {
            auto node = make(Expr::Kind::logicalOr, current().line);
            advance();
            node->children.push_back(std::move(left));
            node->children.push_back(parseAnd());
            left = std::move(node);
        }
        return left;
    }

    ExprPtr parseAnd() {
        ExprPtr left = parseNot();
        while (isName("and")) {
            auto node = make(Expr::Kind::logicalAnd, current().line);
            advance();
            node->children.push_back(std::move(left));
            node->children.push_back(parseNot());
            left = std::move(node);
        }
        return left;
    }

    ExprPtr parseNot() {
        // 'not not x' recurses through parseNot, costing one nesting unit per 'not'.
        if (isName("not")) {
            NestingGuard guard(*this);
            auto node = make(Expr::Kind::unary, current().line);
            advance();
            node->name = "not";
            node->children.push_back(parseNot());
            return node;
        }
        return parseCompare();
    }

    // A chain is kept flat in one compare node with n + 1 children and n ops: 'a < b <= c' gives
    // children [a, b, c] and ops ['<', '<=']. With no operator the first operand comes back
    // unchanged.
    ExprPtr parseCompare() {
        const int line = current().line;
        ExprPtr first = parseMath1();
        std::unique_ptr<Expr> node;
        while (true) {
            std::string op;
            if (current().kind == Token::Kind::op &&
                (isOp("==") || isOp("!=") || isOp("<") || isOp(">") || isOp("<=") || isOp(">="))) {
                op = current().text;
                advance();
            } else if (isName("in")) {
                op = "in";
                advance();
            } else if (isName("not") && peek().kind == Token::Kind::name && peek().text == "in") {
                op = "not in";
                advance();
                advance();
            } else {
                break;
            }
            if (!node) {
                node = make(Expr::Kind::compare, line);
                node->children.push_back(std::move(first));
            }
            node->ops.push_back(op);
            node->children.push_back(parseMath1());
        }
        return node ? std::move(node) : std::move(first);
    }

    ExprPtr binary(ExprPtr left, const std::string& op, ExprPtr right, int line) {
        auto node = make(Expr::Kind::binary, line);
        node->name = op;
        node->children.push_back(std::move(left));
        node->children.push_back(std::move(right));
        return node;
    }

    // Because + and - call parseConcat, '~' binds tighter, so 'a + b ~ c' is a + (b ~ c).
    ExprPtr parseMath1() {
        ExprPtr left = parseConcat();
        while (isOp("+") || isOp("-")) {
            const std::string op = current().text;
            const int line = current().line;
            advance();
            left = binary(std::move(left), op, parseConcat(), line);
        }
        return left;
    }

    ExprPtr parseConcat() {
        ExprPtr left = parseMath2();
        while (isOp("~")) {
            const int line = current().line;
            advance();
            left = binary(std::move(left), "~", parseMath2(), line);
        }
        return left;
    }

    ExprPtr parseMath2() {
        ExprPtr left = parsePow();
        while (isOp("*") || isOp("/") || isOp("//") || isOp("%")) {
            const std::string op = current().text;
            const int line = current().line;
            advance();
            left = binary(std::move(left), op, parsePow(), line);
        }
        return left;
    }

    // Built from left to right like the other levels, so '2 ** 3 ** 2' is (2 ** 3) ** 2. Each
    // operand is a full unary with filters, so in 'a ** b|f' the filter f takes only b.
    ExprPtr parsePow() {
        ExprPtr left = parseUnary(true);
        while (isOp("**")) {
            const int line = current().line;
            advance();
            left = binary(std::move(left), "**", parseUnary(true), line);
        }
        return left;
    }

    // A sign's operand is parsed without filters, and the filters then apply to the signed node,
    // so in '-x|abs' the filter abs takes -x. Postfix access stays with the operand, so '-x.y'
    // negates x.y.
    ExprPtr parseUnary(bool withFilter) {
        NestingGuard guard(*this);
        ExprPtr node;
        if (isOp("-") || isOp("+")) {
            node = make(Expr::Kind::unary, current().line);
            node->name = current().text;
            advance();
            node->children.push_back(parseUnary(false));
        } else {
            node = parsePrimary();
        }
        node = parsePostfix(std::move(node));
        if (withFilter) node = parseFilterExpression(std::move(node));
        return node;
    }

    ExprPtr parsePrimary() {
        NestingGuard guard(*this);
        const Token& t = current();
        const int line = t.line;
        if (t.kind == Token::Kind::name) {
            // Both spellings of each constant are accepted; the int is 1 for true, 0 for false and
            // -1 for none.
            static const std::pair<const char*, int> kConstants[] = {
                {"true", 1}, {"True", 1}, {"false", 0}, {"False", 0}, {"none", -1}, {"None", -1}};
            for (const auto& [word, kind] : kConstants) {
                if (t.text != word) continue;
                auto lit = make(Expr::Kind::literal, line);
                lit->value = kind < 0 ? Value(None{}) : Value(kind == 1);
                advance();
                return lit;
            }
            auto name = make(Expr::Kind::name, line);
            name->name = t.text;
            advance();
            return name;
        }
        if (t.kind == Token::Kind::string) {
            std::string s;
            // Adjacent string literals are joined, so "'a' 'b'" gives the single literal 'ab'.
            while (current().kind == Token::Kind::string) {
                s += current().text;
                advance();
            }
            auto lit = make(Expr::Kind::literal, line);
            lit->value = Value(s);
            return lit;
        }
        if (t.kind == Token::Kind::integer || t.kind == Token::Kind::number) {
            auto lit = make(Expr::Kind::literal, line);
            lit->value = t.value;
            advance();
            return lit;
        }
        if (skipOp("(")) {
            // '()' is an empty tuple, '(a)' is just a, and '(a,)' is a one-item tuple.
            if (skipOp(")")) return make(Expr::Kind::tuple, line);
            ExprPtr inner = parseExpression();
            if (isOp(",")) {
                auto tuple = make(Expr::Kind::tuple, line);
                tuple->children.push_back(std::move(inner));
                while (skipOp(",")) {
                    if (isOp(")")) break;
                    tuple->children.push_back(parseExpression());
                }
                inner = std::move(tuple);
            }
            expectOp(")");
            return inner;
        }
        if (skipOp("[")) {
            auto list = make(Expr::Kind::list, line);
            // Items up to ']', with a trailing comma allowed.
            while (!isOp("]")) {
                list->children.push_back(parseExpression());
                if (!skipOp(",")) break;
            }
            expectOp("]");
            return list;
        }
        if (skipOp("{")) {
            auto dict = make(Expr::Kind::dict, line);
            while (!isOp("}")) {
                // Keys and values alternate in children, so {'a': 1, 'b': 2} gives ['a', 1, 'b',
                // 2].
                dict->children.push_back(parseExpression());
                expectOp(":");
                dict->children.push_back(parseExpression());
                if (!skipOp(",")) break;
            }
            expectOp("}");
            return dict;
        }
        // Anything else, such as an operator where a value should start, is an error that names
        // that token.
        fail("unexpected " + describe());
    }

    // Applies '.name', '[...]' and '(...)' repeatedly from left to right, so 'a.b[0](x)' calls
    // item 0 of a.b.
    ExprPtr parsePostfix(ExprPtr node) {
        while (true) {
            const int line = current().line;
            if (skipOp(".")) {
                auto attr = make(Expr::Kind::attribute, line);
                if (current().kind == Token::Kind::name) {
                    attr->name = current().text;
                    advance();
                } else if (current().kind == Token::Kind::integer) {
                    // "items.0" indexes like items[0].
                    attr->kind = Expr::Kind::item;
                    auto index = make(Expr::Kind::literal, line);
                    index->value = current().value;
                    advance();
                    attr->children.push_back(std::move(node));
                    attr->children.push_back(std::move(index));
                    node = std::move(attr);
                    continue;
                } else {
                    fail("expected name or number after '.'");
                }
                // An attribute node has the object as its only child and the attribute in name.
                attr->children.push_back(std::move(node));
                node = std::move(attr);
            } else if (skipOp("[")) {
                node = parseSubscript(std::move(node), line);
            } else if (isOp("(")) {
                node = parseCall(std::move(node));
            } else {
                return node;
            }
        }
    }

    // 'x[i]' makes an item node [object, index]. Any ':' makes a slice node [object, start, stop,
    // step] with nullptr for missing parts, so 'x[::2]' has only step and 'x[1:]' only start.
    ExprPtr parseSubscript(ExprPtr object, int line) {
        ExprPtr start, stop, step;
        bool isSlice = false;
        if (!isOp(":")) start = parseExpression();
        if (skipOp(":")) {
            isSlice = true;
            if (!isOp("]") && !isOp(":")) stop = parseExpression();
            if (skipOp(":") && !isOp("]")) step = parseExpression();
        }
        expectOp("]");
        auto node = make(isSlice ? Expr::Kind::slice : Expr::Kind::item, line);
        node->children.push_back(std::move(object));
        node->children.push_back(std::move(start));
        if (isSlice) {
            node->children.push_back(std::move(stop));
            node->children.push_back(std::move(step));
        }
        return node;
    }

    // Positional arguments are appended to children after what the node already holds: the callee,
    // or a filter's or test's input. A name followed by a single '=' token makes a named argument;
    // 'a == b' lexes '==' and stays positional.
    void parseArguments(Expr& node) {
        expectOp("(");
        while (!isOp(")")) {
            if (current().kind == Token::Kind::name && peek().kind == Token::Kind::op && peek().text == "=") {
                std::string key = current().text;
                advance();
                advance();
                node.named.emplace_back(std::move(key), parseExpression());
            } else {
                // Once a named argument has appeared, a positional one is rejected.
                if (!node.named.empty()) fail("positional argument after a named argument");
                node.children.push_back(parseExpression());
            }
            // A trailing comma before ')' is accepted.
            if (!skipOp(",")) break;
        }
        expectOp(")");
    }

    // In a call node, children[0] is the callee and the arguments follow it.
    ExprPtr parseCall(ExprPtr callee) {
        auto node = make(Expr::Kind::call, current().line);
        node->children.push_back(std::move(callee));
        parseArguments(*node);
        return node;
    }

    // Handles '|filter', 'is test' and calls on their results in any sequence, so in 'x|f(1)|g'
    // the filter g takes f's result and f takes x and 1.
    ExprPtr parseFilterExpression(ExprPtr node) {
        while (true) {
            if (isOp("|")) {
                const int line = current().line;
                advance();
                auto filter = make(Expr::Kind::filter, line);
                filter->name = expectName();
                while (skipOp(".")) filter->name += "." + expectName();
                filter->children.push_back(std::move(node));
                if (isOp("(")) parseArguments(*filter);
                node = std::move(filter);
            } else if (isName("is")) {
                const int line = current().line;
                advance();
                auto test = make(Expr::Kind::test, line);
                // 'is not' sets negated.
                test->negated = skipName("not");
                test->name = expectName();
                while (skipOp(".")) test->name += "." + expectName();
                test->children.push_back(std::move(node));
                const Token& t = current();
                // A test argument is either parenthesized or one bare primary with postfix access,
                // so 'x is divisibleby 3' and 'x is sameas none' each pass one argument.
                if (isOp("(")) {
                    parseArguments(*test);
                } else if ((t.kind == Token::Kind::name || t.kind == Token::Kind::string ||
                            t.kind == Token::Kind::integer || t.kind == Token::Kind::number || isOp("[") ||
                            isOp("{")) &&
                           !isName("else") && !isName("or") && !isName("and")) {
                    // 'else', 'or' and 'and' are excluded above, so 'x is defined and y' ends the
                    // test there. A name 'is' would start a second test and is refused.
                    if (isName("is")) fail("You cannot chain multiple tests with is");
                    test->children.push_back(parsePostfix(parsePrimary()));
                }
                node = std::move(test);
            } else if (isOp("(")) {
                node = parseCall(std::move(node));
            } else {
                return node;
            }
        }
    }

    // Token vector from the lexer, always ending with the end token.
    std::vector<Token> m_tokens;
    // Index of current(); it stays inside m_tokens because advance() stops at the end token.
    size_t m_pos = 0;
    // Number of NestingGuard objects currently alive.
    int m_depth = 0;
    // Number of enclosing for bodies at the top level or within the current macro; zero makes
    // break and continue errors.
    int m_loopDepth = 0;
};

}  // namespace

// Lexes the whole source first and then parses the tokens. Any lexing or parsing problem is thrown
// as Error with a line number, and no tree is returned.
Body parseTemplate(const std::string& source) {
    return Parser(Lexer(source).run()).parseAll();
}

}  // namespace llm::jinja
