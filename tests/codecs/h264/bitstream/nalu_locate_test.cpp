// The NAL-unit locators: every fixture's samples, as ffprobe cuts them from the raw
// stream (start codes) and from the MPEG-4 file (4-byte lengths), and rewritten into the
// 1- and 2-byte length and 'vyjv' atom layouts, give the units ffmpeg's trace_headers
// reads, with their types, reference codes and unescaped sizes; hand-made samples for the
// edge cases of each layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/nalu_locate.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"

namespace {

using namespace h264;
using Bytes = std::vector<uint8_t>;

struct Packet {
    uint64_t pos = 0;
    uint32_t size = 0;
};

// ffprobe's packets of NAME.264 or NAME.mp4 ("264|mp4 POS SIZE").
std::vector<Packet> Packets(const std::string& name, const std::string& file) {
    std::vector<Packet> packets;
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".packets.txt")));
    std::string kind;
    while (in >> kind) {
        if (kind == "frames") {
            std::string n;
            in >> n;
            continue;
        }
        Packet p;
        in >> p.pos >> p.size;
        if (kind == file) packets.push_back(p);
    }
    return packets;
}

// A table over its own storage, sized as every caller sizes it.
struct Table {
    CompressedData t{};
    uint32_t sizes[kNALUTableCapacity];
    uint8_t* pointers[kNALUTableCapacity];
    explicit Table(Bytes* sample) {
        t.data = sample->data();
        t.dataSize = static_cast<int32_t>(sample->size());
        t.nalCapacity = kNALUTableCapacity;
        t.nalSizes = sizes;
        t.nalPointers = pointers;
    }
    Bytes Unit(int i) const { return Bytes(t.nalPointers[i], t.nalPointers[i] + t.nalSizes[i]); }
};

// The unit kinds ffmpeg traced, with their nal_unit_type and nal_ref_idc, in stream order.
struct TracedUnit {
    std::string kind;
    int64_t type = -1;
    int64_t refIdc = -1;
};
std::vector<TracedUnit> TracedUnits(const std::string& name) {
    std::vector<TracedUnit> units;
    for (const HeaderUnit& u : ParseHeaderTrace(ReadTextFile(H264FixturePath(name + ".trace.txt")))) {
        TracedUnit t;
        t.kind = u.kind;
        for (const HeaderField& f : u.fields) {
            if (f.name == "nal_unit_type" && t.type < 0) t.type = f.value;
            if (f.name == "nal_ref_idc" && t.refIdc < 0) t.refIdc = f.value;
        }
        units.push_back(t);
    }
    return units;
}

Bytes Slice(const Bytes& file, const Packet& p) {
    return Bytes(file.begin() + static_cast<ptrdiff_t>(p.pos),
                 file.begin() + static_cast<ptrdiff_t>(p.pos + p.size));
}

class FixtureLocators : public ::testing::TestWithParam<std::string> {};

// Start codes, then the same samples from the MPEG-4 file with their 4-byte lengths: the
// units of every sample, in order over the stream, are those ffmpeg traced, unescaped.
TEST_P(FixtureLocators, StartCodeAndLengthSamplesGiveTheTracedUnits) {
    const std::string name = GetParam();
    const Bytes raw = ReadBinaryFile(H264FixturePath(name + ".264"));
    const Bytes mp4 = ReadBinaryFile(H264FixturePath(name + ".mp4"));
    const auto rawPackets = Packets(name, "264");
    const auto mp4Packets = Packets(name, "mp4");
    ASSERT_FALSE(rawPackets.empty());
    // ffprobe lists no packet for the first sample of the intra-refresh clip (it holds no
    // IDR picture) in the MPEG-4 file: the files' last packets pair up.
    ASSERT_LE(mp4Packets.size(), rawPackets.size());
    const size_t unpaired = rawPackets.size() - mp4Packets.size();

    // What the standard's layout holds between the start codes, unescaped.
    std::vector<Bytes> expected;
    for (const Bytes& u : SplitAnnexB(raw))
        expected.push_back(RemoveEmulationPrevention(u));

    std::vector<Bytes> located;
    KeptNALUSizes kept{};
    for (size_t p = 0; p < rawPackets.size(); ++p) {
        SCOPED_TRACE("packet " + std::to_string(p));
        Bytes sample = Slice(raw, rawPackets[p]);
        Table table(&sample);
        ASSERT_EQ(kErrNone, PositionRBSPsFromNALUs(&table.t, 1));
        ASSERT_GT(table.t.nalCount, 0);
        std::vector<Bytes> units;
        for (int i = 0; i < table.t.nalCount; ++i)
            units.push_back(table.Unit(i));
        located.insert(located.end(), units.begin(), units.end());

        // The MPEG-4 sample: a first pass strips and keeps the sizes, a second pass over
        // the same bytes takes them.
        if (p < unpaired) continue;
        Bytes wrapped = Slice(mp4, mp4Packets[p - unpaired]);
        Table first(&wrapped);
        ASSERT_EQ(kErrNone, PositionRBSPsFromWrappedNALUs_NoStartCode(&first.t, 4, 0x7FFFFFFF, 1, 0, &kept));
        ASSERT_EQ(first.t.nalCount, table.t.nalCount);
        for (int i = 0; i < first.t.nalCount; ++i)
            EXPECT_EQ(first.Unit(i), units[static_cast<size_t>(i)]) << "unit " << i;
        EXPECT_EQ(kept.kept, 1);
        Table second(&wrapped);
        ASSERT_EQ(kErrNone, PositionRBSPsFromWrappedNALUs_NoStartCode(&second.t, 4, 0x7FFFFFFF, 0, 1, &kept));
        ASSERT_EQ(second.t.nalCount, first.t.nalCount);
        for (int i = 0; i < second.t.nalCount; ++i)
            EXPECT_EQ(second.t.nalSizes[i], first.t.nalSizes[i]);
        EXPECT_EQ(kept.kept, 0);
    }
    ASSERT_EQ(located.size(), expected.size());
    for (size_t i = 0; i < located.size(); ++i)
        EXPECT_EQ(located[i], expected[i]) << "unit " << i;

    // Every unit ffmpeg traced is one of these, in the same order, with the same header.
    const auto traced = TracedUnits(name);
    size_t at = 0;
    for (const TracedUnit& t : traced) {
        while (at < located.size() && (located[at][0] & 0x1F) != t.type)
            ++at;
        ASSERT_LT(at, located.size()) << t.kind << " type " << t.type << " not located";
        EXPECT_EQ((located[at][0] >> 5) & 3, t.refIdc) << t.kind;
        ++at;
    }
    size_t slices = 0, tracedSlices = 0;
    for (const Bytes& u : located)
        slices += (u[0] & 0x1F) == 1 || (u[0] & 0x1F) == 5;
    for (const TracedUnit& t : traced)
        tracedSlices += t.kind == "Slice Header";
    EXPECT_EQ(slices, tracedSlices);
}

// The 1- and 2-byte length layouts and the atoms, written from the units of the MPEG-4
// samples: the same units (the atoms carry them as they are, still escaped).
TEST_P(FixtureLocators, OtherLayoutsOfTheSameUnitsLocateAlike) {
    const std::string name = GetParam();
    const Bytes mp4 = ReadBinaryFile(H264FixturePath(name + ".mp4"));
    for (const Packet& packet : Packets(name, "mp4")) {
        Bytes sample = Slice(mp4, packet);
        std::vector<Bytes> escaped;
        for (size_t at = 0; at + 4 <= sample.size();) {
            const uint32_t n = uint32_t(sample[at]) << 24 | uint32_t(sample[at + 1]) << 16 |
                               uint32_t(sample[at + 2]) << 8 | sample[at + 3];
            ASSERT_LE(n, sample.size() - at - 4);
            escaped.emplace_back(sample.begin() + static_cast<ptrdiff_t>(at + 4),
                                 sample.begin() + static_cast<ptrdiff_t>(at + 4 + n));
            at += 4 + n;
        }
        Bytes two, one, atoms;
        bool fitsOne = true;
        for (const Bytes& u : escaped) {
            two.push_back(static_cast<uint8_t>(u.size() >> 8));
            two.push_back(static_cast<uint8_t>(u.size()));
            two.insert(two.end(), u.begin(), u.end());
            fitsOne = fitsOne && u.size() < 256;
            one.push_back(static_cast<uint8_t>(u.size()));
            one.insert(one.end(), u.begin(), u.end());
            const uint32_t size = static_cast<uint32_t>(u.size() + 8);
            const uint8_t header[8] = {uint8_t(size >> 24),
                                       uint8_t(size >> 16),
                                       uint8_t(size >> 8),
                                       uint8_t(size),
                                       'v',
                                       'y',
                                       'j',
                                       'v'};
            atoms.insert(atoms.end(), header, header + 8);
            atoms.insert(atoms.end(), u.begin(), u.end());
        }
        struct Case {
            Bytes* sample;
            int prefix;  // 0: atoms
        } cases[] = {{&two, 2}, {&one, 1}, {&atoms, 0}};
        for (const Case& c : cases) {
            if (c.prefix == 1 && !fitsOne) continue;
            SCOPED_TRACE("prefix " + std::to_string(c.prefix));
            Table table(c.sample);
            ASSERT_EQ(kErrNone, c.prefix == 0 ? PositionRBSPsFromaVYAtoms(&table.t)
                                           : PositionRBSPsFromWrappedNALUs_NoStartCode(
                                                 &table.t, c.prefix, 0x7FFFFFFF, c.prefix == 2, 0, nullptr));
            ASSERT_EQ(static_cast<size_t>(table.t.nalCount), escaped.size());
            for (size_t i = 0; i < escaped.size(); ++i) {
                EXPECT_EQ(table.Unit(static_cast<int>(i)),
                          c.prefix == 2 ? RemoveEmulationPrevention(escaped[i]) : escaped[i]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureLocators, ::testing::ValuesIn(H264FixtureNames()),
                         [](const auto& info) { return info.param; });

TEST(StripPreventionEmulationBytes, DropsEveryThreeAfterTwoZerosAndZeroesTheFreedTail) {
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}},
        {{0, 0, 3}, {0, 0}},                    // a last 03 ends the walk
        {{0, 3, 0, 0, 3, 3}, {0, 3, 0, 0, 3}},  // only the 03 after two zeros
        {{0, 0, 0, 3, 4}, {0, 0, 0, 3, 4}},     // three zeros: the count restarts only at 03
        {{0, 0, 3, 0, 3, 0, 0, 3, 2}, {0, 0, 0, 3, 0, 0, 2}},
        {{5, 6, 7}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        Bytes b = c.in;
        const uint32_t n = StripPreventionEmulationBytes(b.data(), static_cast<uint32_t>(b.size()));
        ASSERT_EQ(n, c.out.size());
        EXPECT_EQ(Bytes(b.begin(), b.begin() + n), c.out);
        for (size_t i = n; i < b.size(); ++i)
            EXPECT_EQ(b[i], 0);
    }
    EXPECT_EQ(StripPreventionEmulationBytes(nullptr, 0), 0u);
}

// Long runs between zero bytes move at once: random units of every length, rich in zeros
// and threes, against the rule applied byte by byte.
TEST(StripPreventionEmulationBytes, LongUnitsMatchTheByteByByteRule) {
    std::mt19937 rng(59);
    const uint8_t alphabet[] = {0, 0, 0, 3, 3, 1, 0x41, 0xFF};
    for (int round = 0; round < 400; ++round) {
        Bytes in(rng() % 700);
        const bool sparse = round % 2 == 0;  // long runs without zeros
        for (uint8_t& b : in)
            b = sparse && rng() % 16 != 0 ? static_cast<uint8_t>(0x10 + rng() % 200) : alphabet[rng() % 8];
        Bytes expected;
        int zeros = 0;
        for (uint8_t b : in) {
            if (b == 3 && zeros == 2) {
                zeros = 0;
                continue;
            }
            expected.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        Bytes b = in;
        const uint32_t n = StripPreventionEmulationBytes(b.data(), static_cast<uint32_t>(b.size()));
        ASSERT_EQ(Bytes(b.begin(), b.begin() + n), expected) << "round " << round;
        ASSERT_EQ(std::count(b.begin() + n, b.end(), 0), static_cast<ptrdiff_t>(b.size() - n));
    }
}

TEST(PositionRBSPsFromNALUs, EdgeCases) {
    struct Case {
        const char* what;
        Bytes sample;
        int status;
        std::vector<uint32_t> sizes;  // of the units found
    } cases[] = {
        {"one unit after a 4-byte start code", {0, 0, 0, 1, 0x65, 1, 2, 3}, kErrNone, {4}},
        {"one unit after a 3-byte start code", {0, 0, 1, 0x65, 1, 2}, kErrNone, {3}},
        {"no leading start code", {0x67, 9, 0, 0, 1, 0x68, 7}, kErrNone, {2, 2}},
        {"trailing zeros belong to the start code", {0, 0, 1, 0x67, 9, 0, 0, 0, 0, 1, 0x68}, kErrNone, {2, 1}},
        {"a start code in the last byte", {0, 0, 1, 0x65, 1, 0, 0, 1}, kErrH264Invalid, {}},
        {"a lone start code holds no unit", {0, 0, 1}, kErrNone, {}},
        {"an empty unit between start codes", {0, 0, 1, 0, 0, 1, 0x65, 4}, kErrNone, {2}},
        {"no data", {}, kErrH264Invalid, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table(&c.sample);
        EXPECT_EQ(PositionRBSPsFromNALUs(&table.t, 1), c.status);
        ASSERT_EQ(static_cast<size_t>(table.t.nalCount), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(table.t.nalSizes[i], c.sizes[i]);
    }
}

// Runs without zero bytes are passed over at once: random samples with long such runs,
// start codes of three and four bytes and stray zeros and ones, against the start-code
// rule applied byte by byte (units end before the zeros of the next start code).
TEST(PositionRBSPsFromNALUs, LongRunsGiveTheUnitsOfTheByteByByteRule) {
    std::mt19937 rng(61);
    const uint8_t alphabet[] = {0, 0, 0, 1, 1, 3, 0x41, 0xFF};
    for (int round = 0; round < 400; ++round) {
        Bytes sample(1 + rng() % 900);
        const bool sparse = round % 2 == 0;
        for (uint8_t& b : sample)
            b = sparse && rng() % 24 != 0 ? static_cast<uint8_t>(0x10 + rng() % 200) : alphabet[rng() % 8];
        // The rule: the first start code skipped, then every 0x01 after two zeros ends a unit.
        std::vector<std::pair<uint32_t, uint32_t>> expected;  // offset, size
        bool failed = false;
        const uint32_t n = static_cast<uint32_t>(sample.size());
        uint32_t i = 0;
        if (n >= 3 && sample[0] == 0 && sample[1] == 0 && sample[2] == 1)
            i = 3;
        else if (n >= 4 && sample[0] == 0 && sample[1] == 0 && sample[2] == 0 && sample[3] == 1)
            i = 4;
        uint32_t start = i, zeros = 0;
        for (; i < n && !failed; ++i) {
            if (sample[i] == 1 && zeros >= 2) {
                if (i + 1 >= n) failed = true;
                const uint32_t end = i - zeros;
                if (end > start) expected.emplace_back(start, end - start);
                start = i + 1;
                zeros = 0;
                continue;
            }
            zeros = sample[i] == 0 ? zeros + 1 : 0;
        }
        if (!failed && n > start) expected.emplace_back(start, n - start);
        if (expected.size() > static_cast<size_t>(kNALUTableCapacity)) continue;
        Table table(&sample);
        ASSERT_EQ(PositionRBSPsFromNALUs(&table.t, 0), failed ? kErrH264Invalid : kErrNone) << "round " << round;
        if (failed) continue;
        ASSERT_EQ(static_cast<size_t>(table.t.nalCount), expected.size()) << "round " << round;
        for (size_t u = 0; u < expected.size(); ++u) {
            EXPECT_EQ(table.t.nalPointers[u] - sample.data(), expected[u].first) << "round " << round;
            EXPECT_EQ(table.t.nalSizes[u], expected[u].second) << "round " << round;
        }
    }
}

TEST(PositionRBSPsFromNALUs, MoreUnitsThanTheTableHoldsFail) {
    Bytes sample;
    for (int i = 0; i < kNALUTableCapacity + 1; ++i)
        sample.insert(sample.end(), {0, 0, 1, 0x09, 0x10});
    Table table(&sample);
    EXPECT_EQ(PositionRBSPsFromNALUs(&table.t, 0), kErrH264Invalid);
    EXPECT_EQ(table.t.nalCount, 0);
    sample.resize(sample.size() - 5);
    Table fits(&sample);
    EXPECT_EQ(PositionRBSPsFromNALUs(&fits.t, 0), kErrNone);
    EXPECT_EQ(fits.t.nalCount, kNALUTableCapacity);
}

TEST(PositionRBSPsFromWrappedNALUs, EdgeCases) {
    struct Case {
        const char* what;
        Bytes sample;
        int prefix;
        uint32_t maxBytes;
        int strip;
        int status;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"two 2-byte units", {0, 2, 0x65, 1, 0, 1, 0x41}, 2, 100, 1, kErrNone, {2, 1}},
        {"the last 2-byte prefix promises more than remains",
         {0, 2, 0x65, 1, 0, 3, 0x41},
         2,
         100,
         1,
         kErrH264Invalid,
         {}},
        {"a prefix cut short", {0, 1, 0x65, 0}, 2, 100, 0, kErrH264Invalid, {}},
        {"4-byte prefixes, escaped", {0, 0, 0, 5, 0x65, 0, 0, 3, 1}, 4, 100, 1, kErrNone, {4}},
        {"a negative 4-byte length with removal", {0x80, 0, 0, 1, 0x65}, 4, 100, 1, kErrH264Invalid, {}},
        {"a sample above the largest", {2, 0x65, 1}, 1, 2, 0, kErrH264Invalid, {}},
        {"prefix length 3", {0, 0, 1, 0x65}, 3, 100, 0, kErrH264Invalid, {}},
        {"a zero length is passed over", {0, 2, 0x65, 1}, 1, 100, 0, kErrNone, {2}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table(&c.sample);
        EXPECT_EQ(
            PositionRBSPsFromWrappedNALUs_NoStartCode(&table.t, c.prefix, c.maxBytes, c.strip, 0, nullptr),
            c.status);
        ASSERT_EQ(static_cast<size_t>(table.t.nalCount), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(table.t.nalSizes[i], c.sizes[i]);
    }
}

TEST(PositionRBSPsFromWrappedNALUs, TheFourHundredAndFirstUnitIsIgnored) {
    Bytes sample;
    for (int i = 0; i < kNALUTableCapacity + 1; ++i)
        sample.insert(sample.end(), {2, 0x09, static_cast<uint8_t>(i)});
    Table table(&sample);
    ASSERT_EQ(PositionRBSPsFromWrappedNALUs_NoStartCode(&table.t, 1, 0x7FFFFFFF, 0, 0, nullptr), kErrNone);
    ASSERT_EQ(table.t.nalCount, kNALUTableCapacity);
    EXPECT_EQ(table.t.nalPointers[kNALUTableCapacity - 1][1], uint8_t(kNALUTableCapacity - 1));
}

// Kept sizes are taken only by a second pass that asks for them, once.
TEST(PositionRBSPsFromWrappedNALUs, KeptSizesAreUsedOnce) {
    Bytes sample = {0, 6, 0x65, 0, 0, 3, 1, 9};
    KeptNALUSizes kept{};
    Table first(&sample);
    ASSERT_EQ(PositionRBSPsFromWrappedNALUs_NoStartCode(&first.t, 2, 100, 1, 0, &kept), kErrNone);
    EXPECT_EQ(first.t.nalSizes[0], 5u);
    EXPECT_EQ(kept.kept, 1);
    Table ignored(&sample);
    ASSERT_EQ(PositionRBSPsFromWrappedNALUs_NoStartCode(&ignored.t, 2, 100, 0, 0, &kept), kErrNone);
    EXPECT_EQ(ignored.t.nalSizes[0], 6u);
    EXPECT_EQ(kept.kept, 1);
    Table second(&sample);
    ASSERT_EQ(PositionRBSPsFromWrappedNALUs_NoStartCode(&second.t, 2, 100, 0, 1, &kept), kErrNone);
    EXPECT_EQ(second.t.nalSizes[0], 5u);
    EXPECT_EQ(kept.kept, 0);
    Table third(&sample);
    ASSERT_EQ(PositionRBSPsFromWrappedNALUs_NoStartCode(&third.t, 2, 100, 0, 1, &kept), kErrNone);
    EXPECT_EQ(third.t.nalSizes[0], 6u);
}

// Start codes: unescaping 00 00 03 01 leaves 00 00 01 in the unit, which a scan of the same bytes takes
// for a start code; a second pass that takes the kept units finds the first pass's units.
TEST(PositionRBSPsFromNALUs, ASecondPassTakesTheKeptUnitsOverUnescapedBytes) {
    const Bytes original = {0, 0, 1, 0x65, 0xaa, 0, 0, 3, 1, 0x33, 0xbb, 0, 0, 0, 1, 0x41, 0xcc};
    Bytes sample = original;
    KeptNALUSizes kept{};
    Table first(&sample);
    ASSERT_EQ(PositionRBSPsFromNALUs(&first.t, 1, 0, &kept), kErrNone);
    ASSERT_EQ(first.t.nalCount, 2);
    EXPECT_EQ(first.Unit(0), (Bytes{0x65, 0xaa, 0, 0, 1, 0x33, 0xbb}));
    EXPECT_EQ(first.Unit(1), (Bytes{0x41, 0xcc}));
    EXPECT_EQ(kept.kept, 1);
    // What a scan of the unescaped bytes finds: a unit too many.
    Table rescan(&sample);
    ASSERT_EQ(PositionRBSPsFromNALUs(&rescan.t, 0), kErrNone);
    EXPECT_EQ(rescan.t.nalCount, 3);
    Table second(&sample);
    ASSERT_EQ(PositionRBSPsFromNALUs(&second.t, 0, 1, &kept), kErrNone);
    ASSERT_EQ(second.t.nalCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(second.t.nalPointers[i], first.t.nalPointers[i]);
        EXPECT_EQ(second.t.nalSizes[i], first.t.nalSizes[i]);
    }
    EXPECT_EQ(kept.kept, 0);
    // Used up; and units kept from start codes are not sizes for a length-prefixed pass.
    Table third(&sample);
    ASSERT_EQ(PositionRBSPsFromNALUs(&third.t, 0, 1, &kept), kErrNone);
    EXPECT_EQ(third.t.nalCount, 3);
    Bytes again = original;
    Table strip(&again);
    ASSERT_EQ(PositionRBSPsFromNALUs(&strip.t, 1, 0, &kept), kErrNone);
    Bytes wrapped = {0, 4, 0x65, 0, 0, 3};
    Table length(&wrapped);
    ASSERT_EQ(PositionRBSPsFromWrappedNALUs_NoStartCode(&length.t, 2, 100, 0, 1, &kept), kErrNone);
    EXPECT_EQ(length.t.nalSizes[0], 4u);
    // Kept units beyond the bytes of a later sample are refused, not read.
    Bytes shorter(original.begin(), original.begin() + 8);
    Table beyond(&shorter);
    EXPECT_EQ(PositionRBSPsFromNALUs(&beyond.t, 0, 1, &kept), kErrH264Invalid);
    EXPECT_EQ(beyond.t.nalCount, 0);
}

TEST(PositionRBSPsFromaVYAtoms, StopsAtAnotherTypeAShortAtomOrTheEnd) {
    auto atom = [](const char* type, Bytes payload) {
        const uint32_t size = static_cast<uint32_t>(payload.size() + 8);
        Bytes b = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes tooLong = atom("vyjv", {0x65, 1});
    tooLong[3] = 11;
    Bytes tiny = {0, 0, 0, 4, 'v', 'y', 'j', 'v'};
    struct Case {
        const char* what;
        Bytes sample;
        int status;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"two atoms", join({atom("vyjv", {0x67, 1, 2}), atom("vyjv", {0x65, 0, 0, 3})}), kErrNone, {3, 4}},
        {"another type stops the walk",
         join({atom("vyjv", {0x67}), atom("free", {1}), atom("vyjv", {0x65})}),
         kErrNone,
         {1}},
        {"an atom past the end", join({atom("vyjv", {0x67}), tooLong}), kErrNone, {1}},
        {"an atom below 8 bytes", join({tiny, atom("vyjv", {0x67})}), kErrNone, {}},
        {"bytes short of a header at the end", join({atom("vyjv", {0x67}), Bytes{0, 0}}), kErrNone, {1}},
        {"no data", {}, kErrH264Invalid, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table(&c.sample);
        EXPECT_EQ(PositionRBSPsFromaVYAtoms(&table.t), c.status);
        ASSERT_EQ(static_cast<size_t>(table.t.nalCount), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(table.t.nalSizes[i], c.sizes[i]);
    }
}

TEST(ComputeMaxNumBytesInNALU, IsAKilobytePerMacroblock) {
    EXPECT_EQ(ComputeMaxNumBytesInNALU(120, 68), 120u * 68u * 1024u);
    EXPECT_EQ(ComputeMaxNumBytesInNALU(1, 1), 1024u);
    EXPECT_EQ(ComputeMaxNumBytesInNALU(0, 68), 0u);
}

// Every fixture sample cut at every length and with bytes changed: the locators keep to
// the sample (the sanitizer tree sees any read outside) and give -1 with an empty table
// or units inside it.
TEST(NALULocators, CutAndChangedSamplesStayInside) {
    const Bytes mp4 = ReadBinaryFile(H264FixturePath("baseline_cavlc.mp4"));
    const auto packets = Packets("baseline_cavlc", "mp4");
    ASSERT_FALSE(packets.empty());
    const Bytes whole = Slice(mp4, packets[1]);
    for (size_t cut = 0; cut <= whole.size(); cut += 1 + cut / 16) {
        for (int layout : {0, 2, 3, 4, 5}) {
            // Exactly the cut bytes, so that a read past them is a read outside the block.
            auto sample = std::make_unique<uint8_t[]>(cut ? cut : 1);
            std::memcpy(sample.get(), whole.data(), cut);
            if (cut > 6) sample[cut / 2] ^= 0x5A;
            Bytes view(sample.get(), sample.get() + cut);
            Table table(&view);
            table.t.data = sample.get();
            int status;
            if (layout == 0) {
                status = PositionRBSPsFromNALUs(&table.t, 1);
            } else if (layout == 2) {
                status = PositionRBSPsFromaVYAtoms(&table.t);
            } else {
                const int prefix = layout == 3 ? 1 : layout == 4 ? 2 : 4;
                status =
                    PositionRBSPsFromWrappedNALUs_NoStartCode(&table.t, prefix, 0x7FFFFFFF, 1, 0, nullptr);
            }
            if (status != kErrNone) {
                EXPECT_EQ(table.t.nalCount, 0);
            }
            for (int i = 0; i < table.t.nalCount; ++i) {
                EXPECT_GE(table.t.nalPointers[i], sample.get());
                EXPECT_LE(table.t.nalPointers[i] + table.t.nalSizes[i], sample.get() + cut);
            }
        }
    }
}

}  // namespace
