// The note allocator's instrument resources: the names of the standard instruments and kits ('STR#'),
// a short text on each group ('itxt', an atom container of 'itxt' atoms by ID) and the general list
// itself ('iLst': a count, two words the loader fills, then 16-byte entries; big-endian).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/picker/picker_resources.h"

namespace music::na_resources {

// The general list refers to these strings by 1-based position, so name n is element n - 1.
// Program 1 has name 18, element 17, "Acoustic Grand Piano". Inserting, removing or moving a
// string shifts the names after it, and the constants below must then follow.
inline constexpr const char* kInstrumentNames[] = {
    // The group headers, 1-17.
    "Piano",
    "Chromatic Percussion",
    "Organ",
    "Guitar",
    "Bass",
    "Strings",
    "Ensemble",
    "Brass",
    "Reed",
    "Pipe",
    "Synth Lead",
    "Synth Pad",
    "Synth Effects",
    "Ethnic",
    "Percussive",
    "Sound Effects",
    "Drum Kits",
    // The programs 1-128, 18-145.
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Nylon String Guitar",
    "Steel String Guitar",
    "Jazz Electric Guitar",
    "Clean Electric Guitar",
    "Muted Electric Guitar",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Fingered Electric Bass",
    "Picked Electric Bass",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Square Lead",
    "Sawtooth Lead",
    "Calliope Lead",
    "Chiff Lead",
    "Charang Lead",
    "Voice Lead",
    "Fifths Lead",
    "Bass and Lead",
    "New Age Pad",
    "Warm Pad",
    "Polysynth Pad",
    "Choir Pad",
    "Bowed Pad",
    "Metallic Pad",
    "Halo Pad",
    "Sweep Pad",
    "Rain",
    "Soundtrack",
    "Crystal",
    "Atmosphere",
    "Brightness",
    "Goblins",
    "Echoes",
    "Sci-fi",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
    // The kits, 146-152.
    "Standard Kit",
    "Room Kit",
    "Power Kit",
    "Electronic Kit",
    "Analog Kit",
    "Jazz Kit",
    "Brush Kit",
};
// 17 headers + 128 programs + 7 kits. The check catches a lost or extra string, but not two that
// changed places.
static_assert(std::size(kInstrumentNames) == 152);
// Programs start after the 17 headers and kits after the 128 programs: 18 + 128 = 146. 17 serves
// the kits both as the name number of their header and as the ID of their text.
inline constexpr int32_t kFirstProgramName = 18, kFirstKitName = 146, kKitGroup = 17;
// Parallel to the last seven names: the kit at index k has name 146 + k, so 16409 at index 3 is
// name 149, "Electronic Kit". A new kit needs its number here and its name at the same place
// there.
inline constexpr int32_t kKits[] = {16385, 16393, 16401, 16409, 16410, 16425, 16433};

// In the order of the group headers: the text at index i becomes the atom with ID i + 1, the
// number that the list entries of that group carry in their info word.
inline constexpr std::string_view kGroupTexts[] = {
    "Struck-string keyboards, acoustic and electric.",
    "Tuned bells, bars and plucked metal.",
    "Pipe, reed and electric organs, and free reeds.",
    "Acoustic and electric guitars.",
    "Acoustic, electric and synthesized basses.",
    "Bowed and plucked orchestral strings.",
    "String sections, voices and hits.",
    "Trumpets, trombones, horns and synthesized brass.",
    "Saxophones and double and single reeds.",
    "Flutes and other blown pipes.",
    "Bright synthesized solo voices.",
    "Soft, sustained synthesized textures.",
    "Synthesized atmospheres and effects.",
    "Instruments of traditions around the world.",
    "Pitched drums and percussion.",
    "Noises and recorded effects.",
    "Drum and percussion kits on one part.",
};
static_assert(std::size(kGroupTexts) == 17);

// Stores byte by byte, so the result does not depend on the host's byte order, and is constexpr so
// that the tables below can be built during compilation.
constexpr void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// 16 groups of a header and 8 programs, then the kits' header and the kits.
inline constexpr size_t kGeneralEntries = 16 * 9 + 1 + std::size(kKits);
// 144 + 1 + 7 = 152 entries, so 12 + 16 x 152 = 2444 bytes.
inline constexpr size_t kGeneralListSize = 12 + 16 * kGeneralEntries;
// Runs only at compile time, where a write beyond the array is an error; too few entries would go
// unnoticed and leave zeroed records at the end. The two words after the count stay zero from the
// initialization.
consteval std::array<uint8_t, kGeneralListSize> MakeGeneralList() {
    std::array<uint8_t, kGeneralListSize> out{};
    PutBE32(out.data(), kGeneralEntries);
    size_t at = 12;
    // Appends one record and moves on by 16 bytes. The word order (number, flags, name, info) is
    // the one NALoadGeneralList reads back.
    auto entry = [&](int32_t number, int32_t flags, int32_t name, int32_t info) {
        PutBE32(out.data() + at, static_cast<uint32_t>(number));
        PutBE32(out.data() + at + 4, static_cast<uint32_t>(flags));
        PutBE32(out.data() + at + 8, static_cast<uint32_t>(name));
        PutBE32(out.data() + at + 12, static_cast<uint32_t>(info));
        at += 16;
    };
    // Number 0 marks a group header, and its eight programs follow it directly. For g = 2 the
    // header has name 2, and programs 9 to 16 have names 26 to 33, "Celesta" to "Dulcimer"; all
    // nine share text 2.
    for (int32_t g = 1; g <= 16; ++g) {
        entry(0, 0, g, g);
        for (int32_t n = 8 * (g - 1) + 1; n <= 8 * g; ++n)
            entry(n, 0, kFirstProgramName + n - 1, g);
    }
    // The kits' header and the kits carry the drum flag; the melodic entries above have no flags.
    entry(0, kNAInstrumentDrumFlag, kKitGroup, kKitGroup);
    for (size_t k = 0; k < std::size(kKits); ++k)
        entry(kKits[k], kNAInstrumentDrumFlag, kFirstKitName + static_cast<int32_t>(k), kKitGroup);
    return out;
}
// A named object with static storage, because the resource table below keeps a pointer to its
// bytes.
inline constexpr auto kGeneralList = MakeGeneralList();

// Must add up exactly what MakeTexts writes: the container header, the root atom's header, then
// for each text an atom header and its characters with no terminator. The result is also the
// array's length.
consteval size_t TextsSize() {
    size_t size = kAtomContainerHeaderSize + kContainerAtomHeaderSize;
    for (std::string_view t : kGroupTexts)
        size += kContainerAtomHeaderSize + t.size();
    return size;
}
// An atom container of one 'itxt' leaf per group, by the group's ID.
consteval std::array<uint8_t, TextsSize()> MakeTexts() {
    std::array<uint8_t, TextsSize()> out{};
    uint8_t* root = out.data() + kAtomContainerHeaderSize;
    // The root atom's size counts its own header and all its children, but not the container
    // header in front of it.
    PutBE32(root, static_cast<uint32_t>(TextsSize() - kAtomContainerHeaderSize));
    PutBE32(root + 4, kAtomContainerRootType);
    PutBE32(root + 8, 1);
    // The child count is 16 bits wide, high byte first. Only the low byte is filled from the
    // table, which is enough for up to 255 texts; 17 is stored as 0, 17.
    root[14] = 0;
    root[15] = static_cast<uint8_t>(std::size(kGroupTexts));
    size_t at = kAtomContainerHeaderSize + kContainerAtomHeaderSize;
    for (size_t i = 0; i < std::size(kGroupTexts); ++i) {
        const std::string_view t = kGroupTexts[i];
        // A leaf's size includes its own header, so a reader finds the text length by subtracting
        // the header size.
        PutBE32(out.data() + at, static_cast<uint32_t>(kContainerAtomHeaderSize + t.size()));
        PutBE32(out.data() + at + 4, 0x69747874);  // 'itxt'
        PutBE32(out.data() + at + 8, static_cast<uint32_t>(i + 1));
        at += kContainerAtomHeaderSize;
        for (char ch : t)
            out[at++] = static_cast<uint8_t>(ch);
    }
    return out;
}
inline constexpr auto kGroupTextContainer = MakeTexts();

// Each row gives a type, an ID and the bytes with their length. The picker's rows are copied one
// by one, so a row added to either picker table reaches this one only when it is listed here too.
inline constexpr ComponentResourceSpec kInstrumentResources[] = {
    {FourCC("iLst"), kNAInstrumentResourceID, kGeneralList.data(), kGeneralList.size()},
    {FourCC("itxt"), kNAInstrumentResourceID, kGroupTextContainer.data(), kGroupTextContainer.size()},
    // The instrument picker's keyboard.
    picker_resources::kKeyboardResources[0],
    picker_resources::kKeyboardResources[1],
    picker_resources::kKeyboardResources[2],
    picker_resources::kKeyboardResources[3],
    picker_resources::kInfoDialogResources[0],
    picker_resources::kInfoDialogResources[1],
    picker_resources::kInfoDialogResources[2],
    picker_resources::kInfoDialogResources[3],
    picker_resources::kInfoDialogResources[4],
    picker_resources::kInfoDialogResources[5],
    picker_resources::kInfoDialogResources[6],
    picker_resources::kInfoDialogResources[7],
};

}  // namespace music::na_resources
