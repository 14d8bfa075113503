/*
 * Reads an encoding held in memory and yields its glyph names, or a message that says why the text
 * was refused. parseenc pulls one token at a time from the lexer and holds it against a fixed
 * order: the encoding's name, '[', 256 glyph names, ']', an optional readonly, def, the end.
 * Tokens are views into the caller's text, and the glyph names are copied out of them. Every
 * failure leaves the list empty, so a caller never gets part of an encoding.
 */
#include "encfile.h"

namespace fontkit {

namespace {

// The real encoding files are 2 to 13 KB, their glyph names at most 22
// bytes; 127 is PostScript's own limit on the length of a name.
constexpr size_t maxencfile = 1 << 20;
constexpr size_t maxglyphname = 127;

// NUL is a blank here, as in PostScript; a vertical tab is not, so inside a name it is refused.
bool isspace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isdelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// The PostScript tokens an encoding file is made of: "/name", "[", "]" and
// the words "def" and "readonly"; anything else is met only to be refused.
struct token {
    enum kind { end, literal, open, close, other } k = end;
    std::string_view text;
    size_t line = 1;
};

class lexer {
  public:
    explicit lexer(std::string_view t) : text(t) {}

    // False with a message in err on a byte no name may hold.
    bool next(token &t, std::string &err) {
        skip();
        t = token{};
        // Taken after the skip, so that a message points at the token and not at the blanks before
        // it. With no text left the fresh token keeps its kind, end, and further calls give the
        // same again.
        t.line = line;
        if (pos == text.size())
            return true;
        const size_t from = pos;
        const char c = text[pos++];
        if (c == '[' || c == ']') {
            t.k = c == '[' ? token::open : token::close;
            t.text = text.substr(from, 1);
            return true;
        }
        // A '/' goes on to start a name; the other delimiters come out one byte at a time, so "<<"
        // makes two tokens.
        if (c != '/' && isdelimiter(c)) {
            t.k = token::other;
            t.text = text.substr(from, 1);
            return true;
        }
        // A delimiter ends a word without a blank: "/a/b]" gives "/a", "/b" and "]".
        while (pos < text.size() && !isspace(text[pos]) && !isdelimiter(text[pos])) {
            // Plain char may be signed; a byte such as 0xe9 would then be negative and index hex
            // out of its bounds.
            const auto b = static_cast<unsigned char>(text[pos]);
            if (b < 0x21 || b > 0x7e) {
                static const char hex[] = "0123456789abcdef";
                err = "line " + std::to_string(line) + ": byte 0x" + hex[b >> 4] + hex[b & 15] +
                      " in a name";
                return false;
            }
            ++pos;
        }
        t.k = c == '/' ? token::literal : token::other;
        t.text = text.substr(from, pos - from);
        return true;
    }

  private:
    // Blanks, line ends and "%" comments (to the end of their line).
    void skip() {
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '%') {
                while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r' &&
                       text[pos] != '\f')
                    ++pos;
            } else if (isspace(c)) {
                // CR LF is one line end, a CR alone another.
                if (c == '\n' || (c == '\r' && (pos + 1 == text.size() || text[pos + 1] != '\n')))
                    ++line;
                ++pos;
            } else {
                return;
            }
        }
    }

    std::string_view text;
    size_t pos = 0;
    size_t line = 1;
};

std::string describe(const token &t) {
    if (t.k == token::end)
        return "the end of the file";
    // A token of 41 bytes shows its first 40 and then "...".
    constexpr size_t shown = 40;
    std::string w(t.text.substr(0, shown));
    return "'" + w + (t.text.size() > shown ? "...'" : "'");
}

std::string at(const token &t) { return "line " + std::to_string(t.line) + ": "; }

} // namespace

bool parseenc(std::string_view text, std::vector<std::string> &names, std::string &err) {
    names.clear();
    err.clear();
    // After a lexer failure, what refers to err itself; assigning a string to itself keeps the
    // message.
    auto fail = [&](const std::string &what) {
        names.clear();
        err = what;
        return false;
    };
    if (text.size() > maxencfile)
        return fail("larger than " + std::to_string(maxencfile >> 20) +
                    " MB, too large for an encoding file");
    lexer lex(text);
    token t;
    if (!lex.next(t, err))
        return fail(err);
    if (t.k != token::literal || t.text.size() < 2)
        return fail(at(t) + "an encoding file begins with the encoding's name (/Name), not " +
                    describe(t));
    // The text includes the slash, which does not count: 127 bytes after it pass, 128 do not.
    if (t.text.size() - 1 > maxglyphname)
        return fail(at(t) + "the encoding's name is longer than " + std::to_string(maxglyphname) +
                    " bytes");
    if (!lex.next(t, err))
        return fail(err);
    if (t.k != token::open)
        return fail(at(t) + "'[' expected after the encoding's name, not " + describe(t));
    for (;;) {
        if (!lex.next(t, err))
            return fail(err);
        if (t.k == token::close)
            break;
        if (t.k == token::end)
            return fail("the array has no ']' (" + std::to_string(names.size()) +
                        " glyph names read)");
        if (t.k != token::literal)
            return fail(at(t) + describe(t) + " in the array, where only glyph names (/name) go");
        if (t.text.size() < 2)
            return fail(at(t) + "an empty glyph name '/'");
        if (t.text.size() - 1 > maxglyphname)
            return fail(at(t) + "a glyph name longer than " + std::to_string(maxglyphname) +
                        " bytes");
        // Tested before the name is added, so the list stops at 256 and the check after the loop
        // can only find too few.
        if (names.size() == 256)
            return fail(at(t) + "more than 256 glyph names (the 257th is " + describe(t) + ")");
        names.emplace_back(t.text.substr(1));
    }
    if (names.size() != 256)
        return fail(at(t) + std::to_string(names.size()) + " glyph names, not 256");
    if (!lex.next(t, err))
        return fail(err);
    // The next token is read only if this one is readonly; otherwise t still holds the word to
    // compare with def.
    if (t.k == token::other && t.text == "readonly" && !lex.next(t, err))
        return fail(err);
    if (t.k != token::other || t.text != "def")
        return fail(at(t) + "'def' expected after the array, not " + describe(t));
    if (!lex.next(t, err))
        return fail(err);
    if (t.k != token::end)
        return fail(at(t) + describe(t) + " after 'def'");
    return true;
}

} // namespace fontkit
