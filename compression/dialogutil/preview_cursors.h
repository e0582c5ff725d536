// The cursors of the standard compression dialogs' preview ('CURS' resources).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A cursor of 68 bytes for kind 0, 1, 2 or 3: a square outline (pan), a plus (zoom in), a minus (zoom
// out), a cross (nothing more to zoom), with full masks and the hot spot at (7, 7).
constexpr std::array<uint8_t, 68> PreviewCursorBytes(int kind) {
    std::array<uint8_t, 68> c{};
    for (int row = 0; row < 16; ++row) {
        uint16_t bits = 0;
        switch (kind) {
            case 0: bits = (row == 2 || row == 13) ? 0x3FFC : (row > 2 && row < 13 ? 0x2004 : 0); break;
            case 1: bits = row == 7 ? 0x3FFC : (row > 1 && row < 14 ? 0x0180 : 0); break;
            case 2: bits = row == 7 ? 0x3FFC : 0; break;
            default: bits = static_cast<uint16_t>((0x8000 >> row) | (1 << row)); break;
        }
        c[static_cast<size_t>(2 * row)] = static_cast<uint8_t>(bits >> 8);
        c[static_cast<size_t>(2 * row + 1)] = static_cast<uint8_t>(bits);
        c[static_cast<size_t>(32 + 2 * row)] = 0xFF;
        c[static_cast<size_t>(33 + 2 * row)] = 0xFF;
    }
    c[65] = 7;
    c[67] = 7;
    return c;
}
