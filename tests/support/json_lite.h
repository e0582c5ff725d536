// A small JSON reader for test fixtures (reports written by ffprobe). Not for untrusted
// input beyond the tests: it parses the whole text into a tree and throws on bad syntax.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // strings; also the literal text of numbers
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Out of line: the members' types are complete only after the class, and some
    // compilers build the implicit ones too early.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // Member lookup; a missing key (or a non-object) gives a shared null value.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const;
    bool has(const std::string& key) const;
    size_t size() const { return kind == Kind::Array ? items.size() : members.size(); }
    // A number, or a string holding one ("44100", "0x1").
    long long asInt() const;
    double asDouble() const;
    const std::string& asString() const { return text; }
};

JsonValue ParseJson(const std::string& text);  // throws std::runtime_error
JsonValue ReadJsonFile(const std::string& path);
std::string ReadTextFile(const std::string& path);
