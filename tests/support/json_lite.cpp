/*
 * Parses JSON text into a tree of JsonValue nodes by recursive descent and reads values back out
 * of it. ParseJson runs one Parser over the text; value() chooses a kind from the next character
 * and calls itself for array items and object members, with pos as the shared reading position.
 * Lookups that find nothing return a shared null value instead of throwing, while asInt and
 * asDouble throw for kinds that hold no number text.
 */
#include "tests/support/json_lite.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

struct Parser {
    // Held by reference, so the text must outlive the parser.
    const std::string& s;
    size_t pos = 0;

    [[noreturn]] void fail(const char* what) {
        throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(pos));
    }
    void ws() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
            ++pos;
    }
    // Skips white space, then consumes c only if it comes next. On a mismatch pos stays at the
    // first character that is not white space, so a caller can try something else there.
    bool eat(char c) {
        ws();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail("unexpected character");
    }
    // Bytes other than escapes are copied unchanged, so UTF-8 text passes straight through. White
    // space is skipped before the opening quote but kept inside the string.
    std::string string() {
        expect('"');
        std::string out;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) fail("bad escape");
            char e = s[pos++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (pos + 4 > s.size()) fail("bad escape");
                    // The four hex digits become one to three bytes of UTF-8. For example, 00E9
                    // takes the two-byte branch and gives C3 A9, and 20AC takes the three-byte
                    // branch and gives E2 82 AC.
                    unsigned code = static_cast<unsigned>(std::stoul(s.substr(pos, 4), nullptr, 16));
                    pos += 4;
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                // Quotes, backslashes and slashes stand for themselves after a backslash.
                default:
                    out += e;
            }
        }
        // The loop also ends when the text runs out, and this is where an unterminated string
        // fails.
        expect('"');
        return out;
    }
    // Reads one value and leaves pos just past it; white space after it is left to the caller.
    JsonValue value() {
        ws();
        if (pos >= s.size()) fail("unexpected end");
        JsonValue v;
        char c = s[pos];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++pos;
            // The empty object needs its own test because the loop below demands a member each
            // time round. For the same reason a comma before the closing brace fails: string()
            // finds no quote there.
            if (eat('}')) return v;
            do {
                ws();
                std::string key = string();
                expect(':');
                // Members keep their order in the text, and duplicate keys are all stored; lookup
                // by key returns the first.
                v.members.emplace_back(key, value());
            } while (eat(','));
            expect('}');
        } else if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++pos;
            if (eat(']')) return v;
            do
                v.items.push_back(value());
            while (eat(','));
            expect(']');
        } else if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = string();
        } else if (s.compare(pos, 4, "true") == 0) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            pos += 4;
        } else if (s.compare(pos, 5, "false") == 0) {
            v.kind = JsonValue::Kind::Bool;
            pos += 5;
        } else if (s.compare(pos, 4, "null") == 0) {
            // The kind is already Null by default, so only the position moves.
            pos += 4;
        } else {
            // Takes the longest run of characters that can occur in a number. An empty run means
            // that no value starts here, as at a stray closing bracket.
            size_t start = pos;
            while (pos < s.size() && std::strchr("+-0123456789.eE", s[pos]))
                ++pos;
            if (start == pos) fail("bad value");
            v.kind = JsonValue::Kind::Number;
            v.text = s.substr(start, pos - start);
            v.number = std::strtod(v.text.c_str(), nullptr);
        }
        return v;
    }
};

// One constant object serves every failed lookup. It has no members or items, so a chain such as
// v["a"]["b"] still ends in null when "a" is missing.
const JsonValue& nullValue() {
    static const JsonValue v;
    return v;
}

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return m.second;
    return nullValue();
}
const JsonValue& JsonValue::operator[](size_t index) const {
    return index < items.size() ? items[index] : nullValue();
}
// Tells a member that holds null from one that is absent, which operator[] cannot do.
bool JsonValue::has(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return true;
    return false;
}
// Reads the literal text rather than the double, so 9007199254740993 stays exact where a double
// would round it. Strings use base 0, which lets a prefix choose the base: "0x1F" gives 31.
long long JsonValue::asInt() const {
    if (kind == Kind::Number) return std::strtoll(text.c_str(), nullptr, 10);
    if (kind == Kind::String) return std::strtoll(text.c_str(), nullptr, 0);
    throw std::runtime_error("json: not a number");
}
double JsonValue::asDouble() const {
    if (kind == Kind::Number || kind == Kind::String) return std::strtod(text.c_str(), nullptr);
    throw std::runtime_error("json: not a number");
}

JsonValue ParseJson(const std::string& text) {
    Parser p{text};
    JsonValue v = p.value();
    // White space may follow the value but nothing else: "1 2" stops at position 2 of 3 and fails.
    p.ws();
    if (p.pos != text.size()) p.fail("trailing text");
    return v;
}

std::string ReadTextFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, with no translation of line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

JsonValue ReadJsonFile(const std::string& path) {
    return ParseJson(ReadTextFile(path));
}
