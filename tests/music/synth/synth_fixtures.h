// Fixtures of the software synthesizer's tests: an instance opened through the component manager,
// and atomic instruments built atom by atom.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "music/synth/atomic_instrument.h"
#include "music/synth/soft_synth.h"

namespace synth_test {

// Opens a synthesizer component for a test and packs tones, knob lists and sample descriptions
// into the big-endian blocks an atomic instrument is made of. Build gathers those blocks in one
// atom container: each range's description and knobs go under the range's own atom, while its
// sample bytes stand apart and are joined to it by dataID. Checks inside these helpers are
// EXPECTs, so a failed step marks the test and the helper still carries on. The caller disposes
// the container that Build returns.
inline ComponentInstance OpenSynth(OSType subtype = kSoftSynthComponentSubType) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    const ComponentDescription d{FourCC("musi"), subtype, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    EXPECT_NE(c, nullptr);
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenAComponent(c, &ci), kErrNone);
    return ci;
}

// Ties the instance to a scope, so that it is closed even when an ASSERT leaves the test early.
struct Synth {
    ComponentInstance ci;
    explicit Synth(OSType subtype = kSoftSynthComponentSubType) : ci(OpenSynth(subtype)) {}
    ~Synth() { CloseComponent(ci); }
};

inline constexpr OSType kSoftSynthType = FourCC("ss  ");

// The name is stored as a length byte followed by its characters without a terminator: "Sine"
// gives 4 and then four letters. The block starts zeroed, so whatever isn't written reads as 0.
inline std::vector<uint8_t> Tone(int32_t instrument, int32_t gm, OSType synth = kSoftSynthType,
                                 const char* name = "") {
    std::vector<uint8_t> t(kToneDescriptionSize, 0);
    StoreBE32(t.data() + kTDSynthesizerType, synth);
    t[kTDInstrumentName] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(t.data() + kTDInstrumentName + 1, name, std::strlen(name));
    SetToneInstrumentNumber(t.data(), instrument);
    SetToneGMNumber(t.data(), gm);
    return t;
}

// Two header words, the count and a 1, then an ID word and a value word for each knob. Two knobs
// take 8 + 16 = 24 bytes, with the second ID at offset 16 and its value at 20.
inline std::vector<uint8_t> KnobList(const std::vector<std::pair<int32_t, int32_t>>& knobs) {
    std::vector<uint8_t> b(8 + 8 * knobs.size());
    StoreBE32(b.data(), static_cast<uint32_t>(knobs.size()));
    StoreBE32(b.data() + 4, 1);
    for (size_t i = 0; i < knobs.size(); ++i) {
        StoreBE32(b.data() + 8 + 8 * i, static_cast<uint32_t>(knobs[i].first));
        StoreBE32(b.data() + 12 + 8 * i, static_cast<uint32_t>(knobs[i].second));
    }
    return b;
}

// The frame count and loop points aren't derived from the sample bytes, so a test that adds data
// sets them to match it.
struct Range {
    OSType format = FourCC("sowt");
    int16_t channels = 1, bits = 16;
    // 16.16 fixed point. 44100 << 16 is 2890137600, above the signed 32-bit maximum, hence the
    // unsigned literal and field.
    uint32_t rate = 44100u << 16;
    // The link to the samples: Build gives this ID to the range's 'sdat' or holder atom, so ranges
    // with data of their own need different IDs.
    int16_t dataID = 1;
    int32_t samples = 0, loopStart = 0, loopEnd = 0;
    int32_t pitchNormal = 69, pitchLow = 0, pitchHigh = 127;
    std::vector<std::pair<int32_t, int32_t>> knobs;
    bool inHolder = false;  // the samples under an 'smin' rather than a root 'sdat'
};

inline std::vector<uint8_t> SampleDescription(const Range& r) {
    std::vector<uint8_t> d(music::kAISampleDescriptionSize, 0);
    StoreBE32(d.data() + music::kSDDataFormat, r.format);
    StoreBE16(d.data() + music::kSDChannels, static_cast<uint16_t>(r.channels));
    StoreBE16(d.data() + music::kSDSampleSize, static_cast<uint16_t>(r.bits));
    StoreBE32(d.data() + music::kSDSampleRate, r.rate);
    StoreBE16(d.data() + music::kSDSampleDataID, static_cast<uint16_t>(r.dataID));
    StoreBE32(d.data() + music::kSDSampleCount, static_cast<uint32_t>(r.samples));
    StoreBE32(d.data() + music::kSDLoopStart, static_cast<uint32_t>(r.loopStart));
    StoreBE32(d.data() + music::kSDLoopEnd, static_cast<uint32_t>(r.loopEnd));
    StoreBE32(d.data() + music::kSDPitchNormal, static_cast<uint32_t>(r.pitchNormal));
    StoreBE32(d.data() + music::kSDPitchLow, static_cast<uint32_t>(r.pitchLow));
    StoreBE32(d.data() + music::kSDPitchHigh, static_cast<uint32_t>(r.pitchHigh));
    return d;
}

// An atomic instrument container: the tone, instrument knobs, and one key range per entry of
// `ranges` with its samples.
struct Instrument {
    std::vector<uint8_t> tone = Tone(0, 1);
    std::vector<std::pair<int32_t, int32_t>> knobs;
    std::vector<Range> ranges;
    // May be shorter than `ranges`; a range past its end gets its description and knobs but no
    // sample atom.
    std::vector<std::vector<uint8_t>> data;  // data[i] for ranges[i]
    bool reference = false;                  // an 'iref' atom
};

inline VYAtomContainer Build(const Instrument& ins) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom a = 0;
    EXPECT_EQ(VYInsertChild(c, 0, music::kAIToneAtom, 1, 0, static_cast<int32_t>(ins.tone.size()), ins.tone.data(), &a),
              kErrNone);
    if (!ins.knobs.empty()) {
        const auto k = KnobList(ins.knobs);
        EXPECT_EQ(VYInsertChild(c, 0, music::kAIKnobListAtom, 1, 0, static_cast<int32_t>(k.size()), k.data(), &a),
                  kErrNone);
    }
    for (size_t i = 0; i < ins.ranges.size(); ++i) {
        const Range& r = ins.ranges[i];
        VYAtom sinf = 0;
        EXPECT_EQ(VYInsertChild(c, 0, music::kAIKeyRangeAtom, static_cast<VYAtomID>(i + 1), 0, 0, nullptr, &sinf),
                  kErrNone);
        const auto sd = SampleDescription(r);
        EXPECT_EQ(VYInsertChild(c, sinf, music::kAISampleDescriptionAtom, 1, 0, static_cast<int32_t>(sd.size()),
                                sd.data(), &a),
                  kErrNone);
        if (!r.knobs.empty()) {
            // Looked up again by its 1-based index, because the insertion above changed the
            // container and the earlier atom value may no longer hold.
            sinf = VYFindChildByIndex(c, 0, music::kAIKeyRangeAtom, static_cast<int16_t>(i + 1), nullptr);
            const auto k = KnobList(r.knobs);
            EXPECT_EQ(VYInsertChild(c, sinf, music::kAIKnobListAtom, 1, 0, static_cast<int32_t>(k.size()), k.data(), &a),
                      kErrNone);
        }
        if (i < ins.data.size()) {
            const auto& bytes = ins.data[i];
            if (r.inHolder) {
                VYAtom holder = 0;
                // Here dataID names the holder and the 'sdat' inside it has ID 1; without a holder
                // the 'sdat' itself carries dataID.
                EXPECT_EQ(VYInsertChild(c, 0, music::kAISampleHolderAtom, r.dataID, 0, 0, nullptr, &holder), kErrNone);
                EXPECT_EQ(VYInsertChild(c, holder, music::kAISampleDataAtom, 1, 0, static_cast<int32_t>(bytes.size()),
                                        bytes.data(), &a),
                          kErrNone);
            } else {
                EXPECT_EQ(VYInsertChild(c, 0, music::kAISampleDataAtom, r.dataID, 0, static_cast<int32_t>(bytes.size()),
                                        bytes.data(), &a),
                          kErrNone);
            }
        }
    }
    if (ins.reference) {
        EXPECT_EQ(VYInsertChild(c, 0, music::kAIReferenceAtom, 1, 0, 0, nullptr, &a), kErrNone);
    }
    // Done after the last insertion, with *c read afresh, as a handle's block may move when it
    // grows.
    StoreBE32(*c + kAtomContainerHeaderSize + 4, music::kAIRootType);  // the root as the converters write it
    return c;
}

// A looped sine of `frames` frames at `hz` in 16-bit little-endian samples, amplitude `peak`.
inline std::vector<uint8_t> SineSowt(double hz, int frames, double rate = 44100, double peak = 16000) {
    std::vector<uint8_t> b(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * hz * i / rate)));
        StoreLE16(b.data() + 2 * i, static_cast<uint16_t>(v));
    }
    return b;
}

}  // namespace synth_test
