#include "audio/mp3/mp3_import_globals.h"

#include <array>
#include <cstring>

namespace {

// ISO 8859-1 bytes 0x80-0xFF in Orvane Roman; the C1 controls and the characters Orvane Roman lacks
// become '?'. Bytes below 0x80 are ASCII in both.
constexpr UInt8 kLatin1HighToOrvaneRoman[128] = {
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xCA, 0xC1, 0xA2, 0xA3, 0x3F, 0xB4, 0x3F, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0x3F, 0xA8, 0xF8,
    0xA1, 0xB1, 0x3F, 0x3F, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0x3F, 0xBC, 0xC8, 0x3F, 0x3F, 0x3F, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0x3F, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0x3F, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0x3F, 0x3F, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0x3F, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0x3F, 0x3F, 0xD8,
};

// The 'vyet' resource: a 20-byte header (zero here), then the 256-entry table.
constexpr std::array<UInt8, kMp3TextEncodingTableSize> MakeTextEncodingTable() {
    std::array<UInt8, kMp3TextEncodingTableSize> table{};
    for (size_t i = 0; i < 256; ++i)
        table[kMp3TextEncodingTableHeader + i] =
            i < 0x80 ? static_cast<UInt8>(i) : kLatin1HighToOrvaneRoman[i - 0x80];
    return table;
}

constexpr std::array<UInt8, kMp3TextEncodingTableSize> kTextEncodingTable = MakeTextEncodingTable();

// The MIME types the importer takes ('mime' -18206): an atom container of one 'mime' atom.
constexpr UInt8 kMimeList[] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0,                          // container header
    0,   0,   0,   50,  's', 'e', 'a', 'n', 0,   0,   0, 1, 0, 0, 0, 1, 0, 0, 0, 0,  // root, one child
    0,   0,   0,   30,  'm', 'i', 'm', 'e', 0,   0,   0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 'mime' 1
    'a', 'u', 'd', 'i', 'o', '/', 'm', 'p', 'e', 'g',
};

constexpr ComponentResourceSpec kResources[] = {
    {kMp3TextEncodingTableType, kMp3ImportResourceID, kTextEncodingTable.data(), kTextEncodingTable.size()},
    {FourCC("mime"), kMp3ImportResourceID, kMimeList, sizeof kMimeList, true},
};

constexpr const char* kStrings[] = {"Track "};
constexpr ComponentStringListSpec kStringLists[] = {{kMp3ImportResourceID, kStrings}};

}  // namespace

std::span<const ComponentResourceSpec> Mp3ImportResources() {
    return kResources;
}

std::span<const ComponentStringListSpec> Mp3ImportStringLists() {
    return kStringLists;
}
