// Instrument records converted into atomic instruments: the tone, the instrument-wide knob list, key
// ranges with their sample descriptions, override knobs and samples, the note request information, and
// records whose counts, entries and offsets lie.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "music/common/instrument_convert.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds big-endian instrument records in memory, converts them to atom containers and compares
// the atoms found by type and ID. Record lays down the fixed part and zeroed key range entries,
// which Entry and PutSound then fill in; AtomData and Word read the result back and turn a missing
// atom or short data into a failed comparison. The filler bytes are chosen so that an output value
// shows which input field it came from. The last test breaks such records and expects an error
// with no container.
constexpr size_t kBody = 88;  // note request 8, tone 76, 4 not read

// Event data: the note request, a tone whose bytes count up, a body whose words are their offsets.
Bytes Record(uint32_t ranges, size_t extra = 0) {
    // The 100 body bytes end with the range count, and each range adds 24. A record without ranges
    // is 88 + 100 = 188 bytes, and extra leaves room for sounds behind the entries.
    Bytes d(kBody + 100 + ranges * 24 + extra, 0);
    for (size_t i = 0; i < 8; ++i)
        d[i] = static_cast<uint8_t>(0xA0 + i);
    // The tone's bytes run from 0 to 75 and the note request's from 0xA0 to 0xA7, so the two can't
    // be mistaken for each other.
    for (size_t i = 0; i < 76; ++i)
        d[8 + i] = static_cast<uint8_t>(i);
    // A knob value of 0x1000 + 28 therefore came from body offset 28.
    for (size_t o = 0; o < 84; o += 4)
        StoreBE32(d.data() + kBody + o, static_cast<uint32_t>(0x1000 + o));
    for (size_t o = 84; o < 96; o += 2)
        StoreBE16(d.data() + kBody + o, static_cast<uint16_t>(0xFF00 + o));  // negative 16-bit fields
    StoreBE32(d.data() + kBody + 96, ranges);
    return d;
}
// k counts from 1, as the atom IDs do: entry 1 is at body offset 100, entry 2 at 124. The pointer
// goes into the vector and holds only while that isn't resized.
uint8_t* Entry(Bytes& d, int k) { return d.data() + kBody + 100 + (k - 1) * 24; }

// A sound at body + offset: count, rate, loop, encoding, base note, samples.
void PutSound(Bytes& d, size_t offset, uint32_t count, bool looped) {
    // The offset counts from the body, as the one stored in a range entry does. The sound's header
    // takes 42 bytes and its samples follow directly.
    uint8_t* s = d.data() + kBody + offset;
    StoreBE32(s + 24, count);
    StoreBE32(s + 28, 22050u << 16);
    StoreBE32(s + 32, 3);
    StoreBE32(s + 36, 9);
    s[40] = looped ? 0x80 : 0;
    s[41] = 62;
    for (uint32_t i = 0; i < count; ++i)
        s[42 + i] = static_cast<uint8_t>(0x40 + i);
}

Bytes AtomData(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id) {
    const VYAtom a = VYFindChildByID(c, parent, type, id, nullptr);
    if (!a) return {};
    int32_t size = 0;
    Ptr p = nullptr;
    if (VYGetAtomDataPtr(c, a, &size, &p) != kErrNone) return {};
    // Copies the data, so the result stays usable after the container is disposed.
    return Bytes(p, p + size);
}
// Data too short gives 0xDEAD, which no test expects, instead of a read past the end.
uint32_t Word(const Bytes& b, size_t at) { return b.size() >= at + 4 ? LoadBE32(b.data() + at) : 0xDEAD; }

}  // namespace

TEST(InstrumentConvert, NoKeyRanges) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Bytes d = Record(0);
    VYAtomContainer c = nullptr;
    // Success is 1 here; the damaged records further down give kErrParam.
    ASSERT_EQ(music::ConvertInstrumentWithNoteRequest(d.data(), d.size(), 0, &c), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(VYValidateAtomContainer(c), kErrNone);
    // The root: 'ssai' and the container's size beyond its header.
    EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*c) + 16), FourCC("ssai"));
    EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*c) + 12), static_cast<uint32_t>(GetHandleSize(c) - 12));
    EXPECT_EQ(AtomData(c, kParentAtomIsContainer, FourCC("tone"), 1), Bytes(d.begin() + 8, d.begin() + 84));
    EXPECT_EQ(AtomData(c, kParentAtomIsContainer, FourCC("ntrq"), 1), Bytes(d.begin(), d.begin() + 8));
    const Bytes k = AtomData(c, kParentAtomIsContainer, FourCC("knbl"), 1);
    // Two words, then 24 pairs of knob ID and value: 8 + 24 * 8 = 200 bytes.
    ASSERT_EQ(k.size(), 200u);
    EXPECT_EQ(Word(k, 0), 24u);
    EXPECT_EQ(Word(k, 4), 1u);
    struct Pair {
        uint32_t id, value;
    };
    // The pairs must come in this order, with no 0x02000005 or 0x02000006. Body offset 40 arrives
    // negated and cut to 16 bits: 0x1028 becomes 0xEFD8. The 16-bit fields arrive sign-extended,
    // so 0xFF54 at offset 84 becomes 0xFFFFFF54. The body holds no 0x80000000, so those values
    // aren't copies of a field.
    const Pair expected[] = {
        {0x02000001, 0x1000 + 28}, {0x02000002, 0x1000 + 32}, {0x02000003, 0x1000 + 36},
        {0x02000004, (0u - (0x1000 + 40)) & 0xFFFF}, {0x02000007, 0x1000 + 64}, {0x02000008, 0x80000000},
        {0x02000009, 0x1000 + 60}, {0x0200000A, 0x1000 + 52}, {0x0200000B, 0x1000 + 56},
        {0x0200000C, 0xFFFFFF54}, {0x0200000D, 0xFFFFFF56}, {0x0200000E, 0xFFFFFF58},
        {0x0200000F, 0xFFFFFF5A}, {0x02000010, 0xFFFFFF5C}, {0x02000011, 0xFFFFFF5E},
        {0x02000012, 0x80000000}, {0x02000013, 0x1000 + 80}, {0x02000014, 0x80000000},
        {0x02000015, 0x1000 + 76}, {0x02000016, 0x1000 + 68}, {0x02000017, 0x1000 + 72},
        {0x02000018, 0x80000000}, {0x02000019, 0x1000 + 8}, {0x0200001A, 0x1000 + 12},
    };
    for (size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(Word(k, 8 + 8 * i), expected[i].id) << i;
        EXPECT_EQ(Word(k, 12 + 8 * i), expected[i].value) << i;
    }
    // Disposed here because the next conversion overwrites c.
    VYDisposeAtomContainer(c);
    // Without the note request: no 'ntrq'.
    ASSERT_EQ(music::ConvertInstrument(d.data() + 8, d.size() - 8, 0, &c), 1);
    EXPECT_EQ(VYFindChildByID(c, kParentAtomIsContainer, FourCC("ntrq"), 1, nullptr), 0);
    VYDisposeAtomContainer(c);
}

TEST(InstrumentConvert, SampleAndOverrideEntries) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // 1: an override with nothing before it; 2: a sample by offset; 3: an override for it; 4: a sound given
    // as a handle word (no atoms); 5: a looped sample by offset.
    const size_t sound1 = 100 + 5 * 24, sound2 = sound1 + 42 + 6;
    // The extra bytes hold two sounds, of 42 + 6 and 42 + 4 bytes, at body offsets 220 and 268.
    // The last sample is also the record's last byte, so a check that is off by one would refuse
    // the record.
    Bytes d = Record(5, 42 + 6 + 42 + 4);
    StoreBE32(Entry(d, 1), 0x01000005);
    StoreBE32(Entry(d, 2), 40);
    StoreBE32(Entry(d, 2) + 4, 70);
    StoreBE32(Entry(d, 2) + 16, static_cast<uint32_t>(sound1));
    PutSound(d, sound1, 6, false);
    StoreBE32(Entry(d, 3), 0x02000123);
    StoreBE32(Entry(d, 3) + 4, 7);
    StoreBE32(Entry(d, 3) + 8, 8);
    StoreBE32(Entry(d, 3) + 16, 10);
    StoreBE32(Entry(d, 3) + 20, 11);
    StoreBE32(Entry(d, 4), 71);
    StoreBE32(Entry(d, 4) + 20, 0x12345678);
    StoreBE32(Entry(d, 5), 90);
    StoreBE32(Entry(d, 5) + 4, 127);
    StoreBE32(Entry(d, 5) + 16, static_cast<uint32_t>(sound2));
    PutSound(d, sound2, 4, true);
    VYAtomContainer c = nullptr;
    ASSERT_EQ(music::ConvertInstrumentWithNoteRequest(d.data(), d.size(), 0, &c), 1);
    EXPECT_EQ(VYValidateAtomContainer(c), kErrNone);
    // Only the entries with a sound by offset get a 'sinf', and they keep their entry numbers, so
    // the IDs are 2 and 5, not 1 and 2.
    EXPECT_EQ(VYCountChildrenOfType(c, kParentAtomIsContainer, FourCC("sinf")), 2);
    for (int k : {1, 3, 4})
        EXPECT_EQ(VYFindChildByID(c, kParentAtomIsContainer, FourCC("sinf"), k, nullptr), 0) << k;
    const VYAtom range = VYFindChildByID(c, kParentAtomIsContainer, FourCC("sinf"), 2, nullptr);
    ASSERT_NE(range, 0);
    const Bytes s = AtomData(c, range, FourCC("sdsc"), 1);
    ASSERT_EQ(s.size(), 46u);
    EXPECT_EQ(Word(s, 0), FourCC("raw "));
    EXPECT_EQ(LoadBE16(s.data() + 4), 1);
    EXPECT_EQ(LoadBE16(s.data() + 6), 8);
    EXPECT_EQ(Word(s, 8), 22050u << 16);
    EXPECT_EQ(LoadBE16(s.data() + 12), 2);
    EXPECT_EQ(Word(s, 14), 0u);
    EXPECT_EQ(Word(s, 18), 6u);
    EXPECT_EQ(Word(s, 22), 0u);
    EXPECT_EQ(Word(s, 26), 3u);
    EXPECT_EQ(Word(s, 30), 9u);
    // The base note is a single byte in the sound but a whole word here.
    EXPECT_EQ(Word(s, 34), 62u);
    EXPECT_EQ(Word(s, 38), 40u);
    EXPECT_EQ(Word(s, 42), 70u);
    const Bytes o = AtomData(c, range, FourCC("knbl"), 1);
    ASSERT_EQ(o.size(), 48u);
    // Entry 3's words as five knob pairs under entry 2's range. The first word loses its top byte,
    // 0x02000123 giving 0x123, and the 10 is negated and cut to 16 bits, giving 0xFFF6.
    const uint32_t overrides[] = {5, 1, 0x02000001, 0x123, 0x02000002, 7, 0x02000003, 8, 0x02000004, 0xFFF6, 0x02000012, 11};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(Word(o, 4 * i), overrides[i]) << i;
    EXPECT_EQ(AtomData(c, kParentAtomIsContainer, FourCC("sdat"), 2), (Bytes{0x40, 0x41, 0x42, 0x43, 0x44, 0x45}));
    const VYAtom looped = VYFindChildByID(c, kParentAtomIsContainer, FourCC("sinf"), 5, nullptr);
    ASSERT_NE(looped, 0);
    // The byte 0x80 in the sound's header becomes 1.
    EXPECT_EQ(Word(AtomData(c, looped, FourCC("sdsc"), 1), 22), 1u);
    EXPECT_EQ(AtomData(c, kParentAtomIsContainer, FourCC("sdat"), 5), (Bytes{0x40, 0x41, 0x42, 0x43}));
    VYDisposeAtomContainer(c);
}

TEST(InstrumentConvert, HostileRecords) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases;
    // 187 bytes, one short of the smallest whole record.
    cases.push_back({"shorter than the body", Bytes(kBody + 99, 0)});
    cases.push_back({"no note request", Bytes(4, 0)});
    {
        Bytes d = Record(1);
        // This count times 24 doesn't fit in 32 bits, so a size check done in 32 bits would come
        // out wrong.
        StoreBE32(d.data() + kBody + 96, 0x7FFFFFFF);
        cases.push_back({"count past the end", d});
    }
    {
        Bytes d = Record(1);
        // Added to the 88 bytes before the body in 32 bits, this offset would wrap round to 72,
        // inside the record.
        StoreBE32(Entry(d, 1) + 16, 0xFFFFFFF0);
        cases.push_back({"offset past the end", d});
    }
    {
        Bytes d = Record(1, 42);
        StoreBE32(Entry(d, 1) + 16, 100 + 24);
        PutSound(d, 100 + 24, 0, false);
        // Raises the sound's count, at 124 + 24, to 1000 although its header ends exactly at the
        // record's end.
        StoreBE32(d.data() + kBody + 124 + 24, 1000);
        cases.push_back({"samples past the end", d});
    }
    {
        // One byte less than a sound header needs.
        Bytes d = Record(1, 41);
        StoreBE32(Entry(d, 1) + 16, 100 + 24);
        cases.push_back({"sound header past the end", d});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied to a block of its own size, so a read past it is caught.
        std::vector<uint8_t> exact(c.data);
        // Starts as a non-null value, so the null checked below shows that a failed conversion
        // clears it.
        VYAtomContainer out = reinterpret_cast<VYAtomContainer>(1);
        EXPECT_EQ(music::ConvertInstrumentWithNoteRequest(exact.data(), exact.size(), 0, &out), kErrParam);
        EXPECT_EQ(out, nullptr);
    }
}
