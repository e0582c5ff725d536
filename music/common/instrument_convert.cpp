// Instrument records into atomic instruments.
#include "music/common/instrument_convert.h"

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace music {
namespace {

// Turns a stored instrument record, big-endian and laid out at fixed byte offsets, into an atom
// container. Both entry points end in ConvertInto, which owns the new container until Convert and
// the optional 'ntrq' insert have succeeded, then hands it to the caller. Convert works in order:
// it copies the tone, gathers the knob list from the body, then steps through the entry table,
// where a sound entry makes a 'sinf' and an 'sdat' and a knob entry directly after it adds a
// 'knbl' to that 'sinf'. Counts and offsets taken from the record are checked against the body
// size before they are followed.
constexpr OSType kToneAtom = FourCC("tone");
constexpr OSType kNoteRequestAtom = FourCC("ntrq");
constexpr OSType kKnobListAtom = FourCC("knbl");
constexpr OSType kKeyRangeAtom = FourCC("sinf");
constexpr OSType kSampleDescriptionAtom = FourCC("sdsc");
constexpr OSType kSampleDataAtom = FourCC("sdat");
constexpr OSType kInstrumentRootType = FourCC("ssai");
constexpr OSType kRawFormat = FourCC("raw ");

constexpr size_t kNoteRequestBytes = 8;
constexpr size_t kToneBytes = 76;
constexpr size_t kBodyFromTone = 80;  // the tone description, then 4 bytes not read
constexpr size_t kBodyKeyRangeCount = 96;
constexpr size_t kBodyKeyRanges = 100;
constexpr size_t kKeyRangeBytes = 24;
// Offsets from the start of a sound. kSoundSamples is both the size of the sound's header and the
// place of its first sample, so the bounds checks in Convert use it too.
constexpr size_t kSoundSampleCount = 24, kSoundRate = 28, kSoundLoopStart = 32, kSoundLoopEnd = 36,
                 kSoundEncoding = 40, kSoundBaseNote = 41, kSoundSamples = 42;
constexpr uint8_t kSoundLoopedEncoding = 0x80;
constexpr uint32_t kKnobUnset = 0x80000000;
constexpr size_t kRootAtomOffset = 12;

// Where a knob's value comes from: a 32-bit body word, a 16-bit signed body field, the negated
// 16-bit form, or the unset value.
enum class Source { kWord, kHalf, kNegated, kUnset };
struct KnobSource {
    uint32_t id;
    Source source;
    size_t offset;
};
constexpr KnobSource kKnobs[] = {
    {0x02000001, Source::kWord, 28},  {0x02000002, Source::kWord, 32},  {0x02000003, Source::kWord, 36},
    {0x02000004, Source::kNegated, 40}, {0x02000007, Source::kWord, 64}, {0x02000008, Source::kUnset, 0},
    {0x02000009, Source::kWord, 60},  {0x0200000A, Source::kWord, 52},  {0x0200000B, Source::kWord, 56},
    {0x0200000C, Source::kHalf, 84},  {0x0200000D, Source::kHalf, 86},  {0x0200000E, Source::kHalf, 88},
    {0x0200000F, Source::kHalf, 90},  {0x02000010, Source::kHalf, 92},  {0x02000011, Source::kHalf, 94},
    {0x02000012, Source::kUnset, 0},  {0x02000013, Source::kWord, 80},  {0x02000014, Source::kUnset, 0},
    {0x02000015, Source::kWord, 76},  {0x02000016, Source::kWord, 68},  {0x02000017, Source::kWord, 72},
    {0x02000018, Source::kUnset, 0},  {0x02000019, Source::kWord, 8},   {0x0200001A, Source::kWord, 12},
};
// Convert writes the count 24 ahead of the pairs as a literal, so a row added to or taken from the
// table needs that number changed as well.
static_assert(sizeof kKnobs / sizeof kKnobs[0] == 24);

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    StoreBE32(out.data() + at, v);
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    const size_t at = out.size();
    out.resize(at + 2);
    StoreBE16(out.data() + at, v);
}

VYStatus Insert(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const std::vector<uint8_t>& data) {
    return VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()), data.empty() ? nullptr : data.data(),
                         nullptr);
}

VYStatus Convert(const uint8_t* tone, size_t size, VYAtomContainer c) {
    // The least size is 80 + 100 = 180 bytes. The highest table offset read is the halfword at 94,
    // so this one check covers the knob reads and the entry count at 96.
    if (!tone || size < kBodyFromTone + kBodyKeyRanges) return kErrParam;
    const uint8_t* body = tone + kBodyFromTone;
    const size_t bodySize = size - kBodyFromTone;
    if (VYStatus err = Insert(c, kParentAtomIsContainer, kToneAtom, 1, std::vector<uint8_t>(tone, tone + kToneBytes)))
        return err;
    std::vector<uint8_t> knobs;
    Put32(knobs, 24);
    Put32(knobs, 1);
    for (const KnobSource& k : kKnobs) {
        Put32(knobs, k.id);
        switch (k.source) {
            case Source::kWord: Put32(knobs, LoadBE32(body + k.offset)); break;
            case Source::kHalf:
                // Sign-extended to 32 bits: a stored 0xFFFE becomes 0xFFFFFFFE, that is -2.
                Put32(knobs, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(LoadBE16(body + k.offset)))));
                break;
            // Unsigned negation, cut to 16 bits with the upper half left zero: 3 becomes 0xFFFD.
            case Source::kNegated: Put32(knobs, (0u - LoadBE32(body + k.offset)) & 0xFFFF); break;
            case Source::kUnset: Put32(knobs, kKnobUnset); break;
        }
    }
    if (VYStatus err = Insert(c, kParentAtomIsContainer, kKnobListAtom, 1, knobs)) return err;

    const uint32_t count = LoadBE32(body + kBodyKeyRangeCount);
    // Dividing keeps the test from overflowing, which count * 24 could do in 32 bits. A body of
    // 148 bytes has room for (148 - 100) / 24 = 2 entries.
    if (count > (bodySize - kBodyKeyRanges) / kKeyRangeBytes) return kErrParam;
    int32_t previousRange = 0;  // the ID of the 'sinf' of the entry before, 0 when it has none
    // k starts at 1 because it is also the atom ID, which leaves 0 free to mean no range. Skipped
    // entries still use up their number, so the IDs can have gaps.
    for (uint32_t k = 1; k <= count; ++k) {
        const uint8_t* e = body + kBodyKeyRanges + (k - 1) * kKeyRangeBytes;
        const uint32_t first = LoadBE32(e), second = LoadBE32(e + 4), third = LoadBE32(e + 8);
        const uint32_t word16 = LoadBE32(e + 16), word20 = LoadBE32(e + 20);
        // A nonzero top byte marks a knob entry, whose low 24 bits are a knob value. It applies to
        // the entry just before it; clearing previousRange afterwards means a second knob entry in
        // a row adds nothing.
        if (first >> 24) {
            if (previousRange) {
                const VYAtom range = VYFindChildByID(c, kParentAtomIsContainer, kKeyRangeAtom, previousRange, nullptr);
                std::vector<uint8_t> o;
                Put32(o, 5);
                Put32(o, 1);
                for (const auto& [id, value] : {std::pair<uint32_t, uint32_t>{0x02000001, first & 0xFFFFFF},
                                                {0x02000002, second},
                                                {0x02000003, third},
                                                {0x02000004, (0u - word16) & 0xFFFF},
                                                {0x02000012, word20}}) {
                    Put32(o, id);
                    Put32(o, value);
                }
                if (range) {
                    if (VYStatus err = Insert(c, range, kKnobListAtom, 1, o)) return err;
                }
            }
            previousRange = 0;
            continue;
        }
        previousRange = 0;
        // A sound given by a handle word is not used; one given by offset lies inside the body.
        if (word16 == 0) continue;
        // The first test keeps the unsigned subtraction from wrapping. With a body of 1000 bytes
        // and a sound at 200, 800 bytes remain, so the sample count below may be at most 758.
        if (word16 > bodySize || bodySize - word16 < kSoundSamples) return kErrParam;
        const uint8_t* sound = body + word16;
        const uint32_t samples = LoadBE32(sound + kSoundSampleCount);
        if (samples > bodySize - word16 - kSoundSamples) return kErrParam;
        std::vector<uint8_t> d;
        Put32(d, kRawFormat);
        Put16(d, 1);
        Put16(d, 8);
        Put32(d, LoadBE32(sound + kSoundRate));
        // The same k becomes the ID of the 'sdat' atom below, which ties this description to its
        // samples.
        Put16(d, static_cast<uint16_t>(k));
        Put32(d, 0);
        Put32(d, samples);
        Put32(d, sound[kSoundEncoding] == kSoundLoopedEncoding ? 1 : 0);
        Put32(d, LoadBE32(sound + kSoundLoopStart));
        Put32(d, LoadBE32(sound + kSoundLoopEnd));
        Put32(d, sound[kSoundBaseNote]);
        Put32(d, first);
        Put32(d, second);
        VYAtom range = 0;
        if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kKeyRangeAtom, static_cast<VYAtomID>(k), 0, 0,
                                         nullptr, &range))
            return err;
        if (VYStatus err = Insert(c, range, kSampleDescriptionAtom, 1, d)) return err;
        const std::vector<uint8_t> data(sound + kSoundSamples, sound + kSoundSamples + samples);
        if (VYStatus err = Insert(c, kParentAtomIsContainer, kSampleDataAtom, static_cast<VYAtomID>(k), data))
            return err;
        previousRange = static_cast<int32_t>(k);
    }
    // The root takes the instrument's type and the container's full size.
    const Size total = GetHandleSize(c);
    if (total < static_cast<Size>(kRootAtomOffset + 8)) return kErrParam;
    // The handle is dereferenced after the last insert here, since growing a handle can move its
    // block. The size leaves out the 12 bytes ahead of the root: a container of 1000 bytes stores
    // 988.
    uint8_t* root = reinterpret_cast<uint8_t*>(*c) + kRootAtomOffset;
    StoreBE32(root, static_cast<uint32_t>(total - static_cast<Size>(kRootAtomOffset)));
    StoreBE32(root + 4, kInstrumentRootType);
    return kErrNone;
}

VYStatus ConvertInto(const uint8_t* tone, size_t size, const uint8_t* request, VYAtomContainer* instrument) {
    if (!instrument) return kErrParam;
    *instrument = nullptr;
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYStatus err = Convert(tone, size, c);
    if (!err && request)
        err = Insert(c, kParentAtomIsContainer, kNoteRequestAtom, 1,
                     std::vector<uint8_t>(request, request + kNoteRequestBytes));
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *instrument = c;
    // Success is 1 here, not kErrNone; CleanMusicDescription tests for exactly that value.
    return 1;
}

}  // namespace

VYStatus ConvertInstrumentWithNoteRequest(const uint8_t* data, size_t size, int32_t, VYAtomContainer* instrument) {
    if (!data || size < kNoteRequestBytes) {
        if (instrument) *instrument = nullptr;
        return kErrParam;
    }
    return ConvertInto(data + kNoteRequestBytes, size - kNoteRequestBytes, data, instrument);
}

VYStatus ConvertInstrument(const uint8_t* record, size_t size, int32_t, VYAtomContainer* instrument) {
    return ConvertInto(record, size, nullptr, instrument);
}

}  // namespace music
