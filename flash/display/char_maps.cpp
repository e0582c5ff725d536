/*
 * Translates single codes and whole strings between the two character sets. One direction reads
 * the constant table, the other an inverse built from it on first request. If the inverse proves
 * invalid, codes going to Windows come back unchanged.
 */
#include "flash/display/char_maps.h"

namespace flash {

const uint8_t kWin2OrvaneTable[128] = {
    222, 223, 226, 196, 227, 201, 160, 224, 246, 228, 186, 220, 206, 173, 179, 178,
    176, 212, 213, 210, 211, 165, 248, 209, 247, 170, 249, 221, 207, 240, 218, 217,
    202, 193, 162, 163, 219, 180, 245, 164, 172, 169, 187, 199, 194, 208, 168, 195,
    161, 177, 250, 254, 171, 181, 166, 225, 252, 255, 188, 200, 197, 253, 251, 192,
    203, 231, 229, 204, 128, 129, 174, 130, 233, 131, 230, 232, 237, 234, 235, 236,
    198, 132, 241, 238, 239, 205, 133, 215, 175, 244, 242, 243, 134, 183, 184, 167,
    136, 135, 137, 139, 138, 140, 190, 141, 143, 142, 144, 145, 147, 146, 148, 149,
    182, 150, 152, 151, 153, 155, 154, 214, 191, 157, 156, 158, 159, 189, 185, 216,
};

namespace {

struct Inverse {
    uint8_t table[128] = {};
    bool valid = true;
    Inverse() {
        bool seen[128] = {};
        for (int i = 0; i < 128; ++i) {
            const int v = kWin2OrvaneTable[i];
            // 128 values, all at least 0x80 and none repeated, must fill the whole range, so no
            // slot of the inverse stays unset.
            if (v < 0x80 || seen[v - 0x80]) {
                valid = false;
                return;
            }
            seen[v - 0x80] = true;
            // Entry 0 is 222, so slot 94 receives 0x80.
            table[v - 0x80] = static_cast<uint8_t>(0x80 + i);
        }
    }
};

const Inverse& TheInverse() {
    static const Inverse inverse;
    return inverse;
}

}  // namespace

const uint8_t* Orvane2WinTable() {
    const Inverse& inv = TheInverse();
    return inv.valid ? inv.table : nullptr;
}

uint16_t MapSingleChar(uint16_t code, int toWindows) {
    if (code < 0x80 || code > 0xFF) return code;
    if (toWindows) {
        const uint8_t* t = Orvane2WinTable();
        return t ? t[code - 0x80] : code;
    }
    return kWin2OrvaneTable[code - 0x80];
}

void MapCharsForString(char* s, int toWindows) {
    if (!s) return;
    // The cast matters where char is signed: 0xE9 would otherwise widen to 0xFFE9 and be returned
    // unmapped.
    for (; *s; ++s) *s = static_cast<char>(MapSingleChar(static_cast<uint8_t>(*s), toWindows));
}

}  // namespace flash
