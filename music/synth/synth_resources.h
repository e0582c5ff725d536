// The software synthesizer's resources: its name, its two knob lists with their names, the setting-name
// lists of its knobs that have named settings, and the picture of its instrument about information.
// Included by the component's main file, whose registration row names them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "music/synth/atomic_instrument.h"
#include "music/synth/synth_knobs.h"

namespace music::resources {


// Builds the knob lists and knob names as byte images at compile time and gathers them, with a
// picture and the setting names, into two tables of specs. Each KnobDef table goes first through
// ListSize or NamesSize, whose result sizes the array that MakeList or MakeNames then fills.
// Numbers are stored high byte first by Put32. The size functions and the fill functions step
// through an entry in the same way, so a change of layout has to be made in both.
struct KnobDef {
    int32_t low, high, defaultValue, flags, id;
    std::string_view name;
};

// The global knobs: settings of the whole synthesizer, validated but not kept. The entries without an
// ID are the ones MusicSetKnob accepts; 0x0F000000 IDs stand outside the global knob numbers.
inline constexpr KnobDef kGlobalKnobs[] = {
    {0, 0x10000, 0x10000, kVYKnobKindLevel, kSSGlobalKnobClass + 1, "Master Volume"},
    {0, 5, 0, kVYKnobKindSetting, kSSGlobalKnobClass + 8, "Reverb"},
    {0, 3, 0, kVYKnobKindSetting, kSSGlobalKnobClass + 9, "Chorus"},
    {0, 1, 0, kVYKnobKindSetting, kSSGlobalKnobClass + 0x10, "Output Channels"},
    {1, 256, 46, kVYKnobKindNumber, 0, "Voices"},
    {6000, 48000, 22050, kVYKnobKindNumber, -1, "Output Rate"},
    {0, 2, 1, kVYKnobKindSetting, kSSSkippedKnobClass + 5, "Quality"},
    {0, 1, 1, kVYKnobKindOnOff, kSSGlobalKnobClass + 0x20, "Soft Clip"},
};

// The instrument knobs, in the units the instrument conversion reads them.
consteval int32_t I(int n) { return kSSInstrumentKnobClass + n; }
// The row order is the order of the entries in both byte images. Each default lies within its
// row's low and high; nothing checks this, so a new row has to keep to it.
inline constexpr KnobDef kInstrumentKnobs[] = {
    {0, 20000, 0, kVYKnobKindTime, I(0x01), "Attack Time"},
    {0, 20000, 0, kVYKnobKindTime, I(0x02), "Decay Time"},
    {0, 0x10000, 0x10000, kVYKnobKindLevel, I(0x03), "Sustain Level"},
    {0, 20000, 0, kVYKnobKindTime, I(0x04), "Hold Time"},
    {0, 20000, 0, kVYKnobKindTime, I(0x05), "Sustain Decay Time"},
    {0, 20000, 0, kVYKnobKindTime, I(0x06), "Release Time"},
    {0, 10000, 0, kVYKnobKindTime, I(0x07), "LFO Delay"},
    {0, 10000, 0, kVYKnobKindTime, I(0x08), "LFO Rise Time"},
    {1, 10000, 200, kVYKnobKindTime, I(0x09), "LFO Period"},
    {0, 4, 0, kVYKnobKindSetting, I(0x0A), "LFO Shape"},
    {0, 0x10000, 0, kVYKnobKindPitch, I(0x0B), "LFO Pitch Depth"},
    {-96, 0, 0, kVYKnobKindLevel, I(0x0C), "Level"},
    {0, 0x10000, 0, kVYKnobKindLevel, I(0x0D), "LFO Level Depth"},
    {0, 0x10000, 0, kVYKnobKindLevel, I(0x0E), "LFO Pan Depth"},
    {20, 20000, 20000, kVYKnobKindNumber, I(0x0F), "Filter Cutoff"},
    {0, 0x10000, 0, kVYKnobKindLevel, I(0x10), "Filter Resonance"},
    {0, 0x10000, 0x10000, kVYKnobKindLevel, I(0x11), "Velocity Sensitivity"},
    {-0x1800, 0x1800, 0, kVYKnobKindPitch, I(0x12), "Tuning"},
    {0, 10000, 0, kVYKnobKindTime, I(0x13), "Vibrato Delay"},
    {0, 10000, 0, kVYKnobKindTime, I(0x14), "Vibrato Rise Time"},
    {1, 10000, 200, kVYKnobKindTime, I(0x15), "Vibrato Period"},
    {0, 4, 0, kVYKnobKindSetting, I(0x16), "Vibrato Shape"},
    {0, 0x10000, 0x10000, kVYKnobKindLevel, I(0x17), "Key Tracking"},
    {0, 24, 12, kVYKnobKindNumber, I(0x18), "Pitch Bend Range"},
    {256, 512, 384, kVYKnobKindPan, I(0x19), "Pan"},
    {0, 127, 40, kVYKnobKindNumber, I(0x1A), "Reverb Send"},
    {0, 127, 0, kVYKnobKindNumber, I(0x1B), "Chorus Send"},
    {0, 127, 0, kVYKnobKindNumber, I(0x1C), "Exclusive Group"},
    {0, 20000, 0, kVYKnobKindTime, I(0x1D), "Release Without Loop"},
    {0, 1, 0, kVYKnobKindOnOff, I(0x1E), "Play Once"},
    {0, 0x10000, 0, kVYKnobKindLevel, I(0x1F), "Velocity to Attack"},
    {0, 0x10000, 0, kVYKnobKindLevel, I(0x20), "Key to Decay"},
    {-48, 48, 0, kVYKnobKindPitch, I(0x21), "Transpose"},
    {0, 3, 0, kVYKnobKindNumber, I(0x22), "Velocity Curve"},
    {0, 1, 0, kVYKnobKindOnOff, I(0x23), "Legato"},
    {0, 0x10000, 0, kVYKnobKindPitch, I(0x24), "Vibrato Pitch Depth"},
};

// Four bytes of head, then one fixed entry per knob. MakeList writes 20 bytes into each entry, so
// kSSKnobEntrySize may not be smaller than that.
template <size_t N>
consteval size_t ListSize(const KnobDef (&)[N]) {
    return 4 + kSSKnobEntrySize * N;
}
// Two count bytes, then for each knob four bytes of ID, one length byte and the characters without
// a terminator: "Voices" takes 5 + 6 = 11 bytes.
template <size_t N>
consteval size_t NamesSize(const KnobDef (&defs)[N]) {
    size_t n = 2;
    for (const KnobDef& d : defs) n += 5 + d.name.size();
    return n;
}
// The value is made unsigned before it is shifted, so a negative number keeps its two's complement
// bytes: -96 is stored as FF FF FF A0.
constexpr void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}
// The count fills the first two bytes, and the next two stay zero from the initialization: eight
// knobs give 00 08 00 00. As this runs at compile time, a write past Size stops the build.
template <size_t Size, size_t N>
consteval std::array<uint8_t, Size> MakeList(const KnobDef (&defs)[N]) {
    std::array<uint8_t, Size> out{};
    out[0] = static_cast<uint8_t>(N >> 8);
    out[1] = static_cast<uint8_t>(N);
    for (size_t k = 0; k < N; ++k) {
        uint8_t* e = out.data() + 4 + kSSKnobEntrySize * k;
        Put32(e, defs[k].low);
        Put32(e + 4, defs[k].high);
        Put32(e + 8, defs[k].defaultValue);
        Put32(e + 12, defs[k].flags);
        Put32(e + 16, defs[k].id);
    }
    return out;
}
// The position moves on by the same 5 plus name length that NamesSize adds up, so the last name
// ends exactly at Size.
template <size_t Size, size_t N>
consteval std::array<uint8_t, Size> MakeNames(const KnobDef (&defs)[N]) {
    std::array<uint8_t, Size> out{};
    out[0] = static_cast<uint8_t>(N >> 8);
    out[1] = static_cast<uint8_t>(N);
    size_t at = 2;
    for (const KnobDef& d : defs) {
        Put32(out.data() + at, d.id);
        // The length has a single byte, so a name may have at most 255 characters.
        out[at + 4] = static_cast<uint8_t>(d.name.size());
        for (size_t i = 0; i < d.name.size(); ++i) out[at + 5 + i] = static_cast<uint8_t>(d.name[i]);
        at += 5 + d.name.size();
    }
    return out;
}

// The size is worked out in the template argument because the array type needs it as a constant. A
// row added to a knob table therefore resizes its images by itself.
inline constexpr auto kGlobalList = MakeList<ListSize(kGlobalKnobs)>(kGlobalKnobs);
inline constexpr auto kGlobalNames = MakeNames<NamesSize(kGlobalKnobs)>(kGlobalKnobs);
inline constexpr auto kInstrumentList = MakeList<ListSize(kInstrumentKnobs)>(kInstrumentKnobs);
inline constexpr auto kInstrumentNames = MakeNames<NamesSize(kInstrumentKnobs)>(kInstrumentKnobs);

// A 32 x 32 picture: a frame with a filled square inside.
inline constexpr uint8_t kPicture[] = {
    0x00, 0x1F, 0, 0, 0, 0, 0, 32, 0, 32,  // size, frame
    0x11, 0x01,                             // version 1
    0x30, 0, 0, 0, 0, 0, 32, 0, 32,         // frame the rectangle
    0x31, 0, 8, 0, 8, 0, 24, 0, 24,         // paint the square
    0xFF,
};
// The picture's first two bytes hold its own length, 0x001F, or 31 bytes. Adding or removing an
// opcode means changing both that field and this number.
static_assert(sizeof kPicture == 0x1F);

// The rows hold addresses of the arrays above, not copies; those arrays have static storage, so
// the addresses stay good for the whole run.
inline constexpr ComponentResourceSpec kResources[] = {
    {kSSKnobListType, kSSGlobalKnobsID, kGlobalList.data(), kGlobalList.size()},
    {kSSKnobListType, kSSInstrumentKnobsID, kInstrumentList.data(), kInstrumentList.size()},
    {kSSKnobNamesType, kSSGlobalKnobsID, kGlobalNames.data(), kGlobalNames.size()},
    {kSSKnobNamesType, kSSInstrumentKnobsID, kInstrumentNames.data(), kInstrumentNames.size()},
    {FourCC("PICT"), kSSPictureID, kPicture, sizeof kPicture},
};

inline constexpr const char* kNameStrings[] = {"Vistrel Music Synthesizer"};
// Six names for a knob that runs from 0 to 5. The other lists match their knobs in the same way,
// so a knob's high value and its list have to change together.
inline constexpr const char* kReverbSettings[] = {"Off", "Room", "Chamber", "Hall", "Plate", "Cathedral"};
inline constexpr const char* kChorusSettings[] = {"Off", "Light", "Medium", "Deep"};
inline constexpr const char* kChannelSettings[] = {"Stereo", "Mono"};
inline constexpr const char* kQualitySettings[] = {"Draft", "Normal", "Best"};
// Five names, as many as the values 0 to 4 of both LFO Shape and Vibrato Shape.
inline constexpr const char* kShapeSettings[] = {"Sine", "Triangle", "Square", "Rising Saw", "Falling Saw"};
inline constexpr ComponentStringListSpec kStringLists[] = {
    {kSSNameListID, kNameStrings},     {-19029, kReverbSettings},  {-19026, kChorusSettings},
    {-19022, kChannelSettings},        {-19020, kQualitySettings}, {-19031, kShapeSettings},
};

}  // namespace music::resources
