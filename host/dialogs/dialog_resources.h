// Building the stored forms of dialog resources at compile time ('DLOG', 'DITL'/'dito', 'MENU';
// their layouts are described in host/dialogs/dialogs.h): a component declares its settings
// dialog as data and hands the bytes to its resource table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

template <size_t N>
struct DialogResourceBytes {
    std::array<uint8_t, N> bytes{};
    size_t size = 0;

    constexpr void U8(uint32_t v) { bytes[size++] = static_cast<uint8_t>(v); }
    constexpr void I16(int32_t v) {
        U8(static_cast<uint32_t>(v) >> 8 & 0xFF);
        U8(static_cast<uint32_t>(v) & 0xFF);
    }
    constexpr void Text(std::string_view s) {
        U8(static_cast<uint32_t>(s.size()));
        for (char c : s)
            U8(static_cast<uint8_t>(c));
    }
    // One item of an item list (the count comes first, written by the caller).
    constexpr void Item(uint8_t kind, int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t value,
                        int16_t minimum, int16_t maximum, int16_t menuID, std::string_view text) {
        U8(kind);
        I16(top);
        I16(left);
        I16(bottom);
        I16(right);
        I16(value);
        I16(minimum);
        I16(maximum);
        I16(menuID);
        Text(text);
    }
};

// A 'DLOG': its rectangle, the ID of its item list and its title.
template <size_t N = 64>
constexpr DialogResourceBytes<N> DialogTemplateBytes(int16_t top, int16_t left, int16_t bottom, int16_t right,
                                                     int16_t itemListID, std::string_view title) {
    DialogResourceBytes<N> b;
    b.I16(top);
    b.I16(left);
    b.I16(bottom);
    b.I16(right);
    b.I16(itemListID);
    b.Text(title);
    return b;
}

// A 'MENU': its ID and its items' texts.
template <size_t N = 64>
constexpr DialogResourceBytes<N> MenuBytes(int16_t menuID, std::initializer_list<std::string_view> items) {
    DialogResourceBytes<N> b;
    b.I16(menuID);
    b.U8(static_cast<uint32_t>(items.size()));
    for (std::string_view s : items)
        b.Text(s);
    return b;
}
