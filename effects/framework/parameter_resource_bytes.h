// Building an effect's parameter resource ('atms') at compile time, so each effect keeps its parameter
// description as data. The stored form (big-endian), which the base effect component turns into an atom
// container (effects/base/parameter_resource.h):
//
//     u32 count of top-level entries, then the entries;
//     entry: type (4), ID (4), child count (4), value item count (4), the value items, the child entries;
//     value item: tag (4), then a length byte and that many characters ('lstr': a 32-bit length and
//     that many bytes). An entry holds value items or children, never both.
//
//     constexpr auto kParams = [] {
//         ParameterResourceBytes<> b;
//         b.Count(2);
//         b.Atom("name", 1, 0, 1).Text("str ", "Channel");
//         b.Atom("what", 1, 0, 1).Text("osty", "chnl");
//         return b;
//     }();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

template <size_t N = 2048>
struct ParameterResourceBytes {
    std::array<uint8_t, N> bytes{};
    size_t size = 0;

    constexpr void U8(uint32_t v) {
        if (size >= N) throw "parameter resource: more bytes than the builder holds";
        bytes[size++] = static_cast<uint8_t>(v);
    }
    constexpr void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(v >> (24 - 8 * i) & 0xFF);
    }
    constexpr void Code(std::string_view code) {
        if (code.size() != 4) throw "parameter resource: a four-char code has four characters";
        for (char c : code)
            U8(static_cast<uint8_t>(c));
    }
    // The number of top-level entries (the resource's first word).
    constexpr ParameterResourceBytes& Count(uint32_t entries) {
        U32(entries);
        return *this;
    }
    constexpr ParameterResourceBytes& Atom(std::string_view type, int32_t id, uint32_t children,
                                           uint32_t values) {
        Code(type);
        U32(static_cast<uint32_t>(id));
        U32(children);
        U32(values);
        return *this;
    }
    // A value item whose text the conversion reads ('long', 'shrt', 'fixd', 'doub', 'osty', 'str ', and
    // the open-range tags 'nmaF', 'nmiF', 'nmaD', 'nmiD' with an empty text).
    constexpr ParameterResourceBytes& Text(std::string_view tag, std::string_view text) {
        if (text.size() > 255) throw "parameter resource: a text item holds at most 255 characters";
        Code(tag);
        U8(static_cast<uint32_t>(text.size()));
        for (char c : text)
            U8(static_cast<uint8_t>(c));
        return *this;
    }
    // An item's behaviour record ('ditl' with the item's ID): the kind of dialog item that shows it ('cntl',
    // 'pick', 'edit', ...) and its flags as a decimal text.
    constexpr ParameterResourceBytes& Behaviour(int32_t id, std::string_view kind, std::string_view flags = "0") {
        Atom("ditl", id, 0, 2);
        Text("osty", kind);
        return Text("long", flags);
    }
    // An 'lstr' item: bytes as they stand.
    constexpr ParameterResourceBytes& Bytes(std::string_view raw) {
        Code("lstr");
        U32(static_cast<uint32_t>(raw.size()));
        for (char c : raw)
            U8(static_cast<uint8_t>(c));
        return *this;
    }
    constexpr const uint8_t* data() const { return bytes.data(); }
};
