// The stream analyser over every fixture, read through its callbacks from memory: the
// units it records are the stream's with their positions, types and reference codes, the
// slice headers hold what ffmpeg's trace_headers read, the pictures it groups are
// ffprobe's packets (position, size, count) with the flags ffmpeg's -debug pict gives
// them, alike for start codes and 4-byte lengths; its dump against a golden file; and
// hand-made streams for its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/hrd_tests.h"
#include "codecs/h264/bitstream/nalu_info.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h264;
using Bytes = std::vector<uint8_t>;

// A stream over bytes in memory, through the analyser's five callbacks.
struct MemoryStream {
    NALUStream s{};
    const Bytes* bytes = nullptr;
    int64_t at = 0;

    explicit MemoryStream(const Bytes* b) : bytes(b) {
        s.ref = this;
        s.read = [](NALUStream* st, void* buffer, size_t size, size_t count) -> size_t {
            auto* m = static_cast<MemoryStream*>(st->ref);
            const size_t left = m->bytes->size() - static_cast<size_t>(m->at);
            const size_t n = size == 0 ? 0 : std::min(count, left / size);
            if (n > 0) std::memcpy(buffer, m->bytes->data() + m->at, n * size);
            m->at += static_cast<int64_t>(n * size);
            return n;
        };
        s.readByte = [](NALUStream* st) -> int {
            auto* m = static_cast<MemoryStream*>(st->ref);
            if (m->at >= static_cast<int64_t>(m->bytes->size())) return -1;
            return (*m->bytes)[static_cast<size_t>(m->at++)];
        };
        s.skip = [](NALUStream* st, int64_t delta, int fromCurrent) -> int {
            auto* m = static_cast<MemoryStream*>(st->ref);
            const int64_t to = (fromCurrent ? m->at : 0) + delta;
            if (to < 0 || to > static_cast<int64_t>(m->bytes->size())) return -1;
            m->at = to;
            return 0;
        };
        s.atEnd = [](NALUStream* st) -> int {
            auto* m = static_cast<MemoryStream*>(st->ref);
            return m->at >= static_cast<int64_t>(m->bytes->size());
        };
        s.position = [](NALUStream* st) -> int64_t { return static_cast<MemoryStream*>(st->ref)->at; };
    }
};

struct InfoHolder {
    NALUInfo* info = nullptr;
    InfoHolder() { EXPECT_EQ(NewNALUInfo(&info), kErrNone); }
    ~InfoHolder() { DisposeNALUInfo(info); }
};

struct Packet {
    int64_t pos = 0;
    uint32_t size = 0;
};

std::vector<Packet> RawPackets(const std::string& name, int* frames) {
    std::vector<Packet> packets;
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".packets.txt")));
    std::string kind;
    while (in >> kind) {
        if (kind == "frames") {
            in >> *frames;
            continue;
        }
        Packet p;
        in >> p.pos >> p.size;
        if (kind == "264") packets.push_back(p);
    }
    return packets;
}

// What ffmpeg's -debug pict says of each picture (its first slice), in decoding order.
struct PictLine {
    bool idr = false;
    int refIdc = -1;
    char type = '?';
};
std::vector<PictLine> Pictures(const std::string& name) {
    std::vector<PictLine> pictures;
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".pict.txt")));
    std::string line;
    int refIdc = -1;
    while (std::getline(in, line)) {
        if (line.rfind("nal ", 0) == 0) {
            int type = 0;
            std::sscanf(line.c_str(), "nal %d %d", &type, &refIdc);
        } else if (line.rfind("slice:1 ", 0) == 0) {
            PictLine p;
            p.refIdc = refIdc;
            p.idr = line.find(" IDR ") != std::string::npos;
            // "slice:1 STRUCTURE mb:N TYPE ...": the type is the fourth word.
            std::istringstream words(line);
            std::string w;
            for (int k = 0; k < 4 && words >> w; ++k) {
                if (k == 3 && w.size() == 1)
                    p.type = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            }
            pictures.push_back(p);
        }
    }
    return pictures;
}

Bytes WithLengths(const Bytes& annexB) {
    Bytes out;
    for (const Bytes& u : SplitAnnexB(annexB)) {
        const uint32_t n = static_cast<uint32_t>(u.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

bool IsSlice(uint32_t type) {
    return type == 1 || type == 5 || type == 19;
}

class FixtureAnalyser : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureAnalyser, UnitsAndSliceHeadersAreTheStreams) {
    const std::string name = GetParam();
    const Bytes stream = ReadBinaryFile(H264FixturePath(name + ".264"));
    const auto units = SplitAnnexB(stream);
    std::vector<HeaderUnit> tracedSlices;
    for (const HeaderUnit& u : ParseHeaderTrace(ReadTextFile(H264FixturePath(name + ".trace.txt")))) {
        if (u.kind == "Slice Header") tracedSlices.push_back(u);
    }

    for (int lengthPrefixed : {0, 1}) {
        SCOPED_TRACE(lengthPrefixed ? "4-byte lengths" : "start codes");
        const Bytes bytes = lengthPrefixed ? WithLengths(stream) : stream;
        MemoryStream ms(&bytes);
        InfoHolder h;
        ASSERT_EQ(MarkHeaderAndSliceNALUs(&ms.s, lengthPrefixed, h.info, 0), kErrNone);
        NALUInfo& info = *h.info;
        ASSERT_EQ(info.entryCount, units.size());
        EXPECT_LE(info.entriesAllocated, info.entryCapacity);
        EXPECT_EQ(info.entryCapacity, kNALUInfoEntryCapacity);
        int64_t end = 0;
        size_t slice = 0;
        for (uint32_t i = 0; i < info.entryCount; ++i) {
            SCOPED_TRACE("unit " + std::to_string(i));
            const NALUInfoEntry& e = info.entries[i];
            EXPECT_EQ(e.position, end);
            end = e.position + e.totalLength;
            const Bytes& unit = units[i];
            EXPECT_EQ(e.nal_unit_type, unit[0] & 0x1Fu);
            EXPECT_EQ(e.nal_ref_idc, (unit[0] >> 5) & 3u);
            // The unit's bytes end where the entry says.
            EXPECT_EQ(0, std::memcmp(bytes.data() + end - unit.size(), unit.data(), unit.size()));
            if (IsSlice(e.nal_unit_type)) {
                ASSERT_LT(slice, tracedSlices.size());
                ExpectRecordHolds(e.sliceHeader, AsLibrarySyntax(tracedSlices[slice++].fields));
            }
        }
        EXPECT_EQ(slice, tracedSlices.size());
        EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));

        // The first sets as read, and the picture size they give.
        ASSERT_GT(info.firstSPSLength, 0u);
        EXPECT_EQ(info.firstSPSRecordSize, info.firstSPSLength + 21);
        EXPECT_EQ(Bytes(info.firstSPS, info.firstSPS + info.firstSPSLength), units[0]);
        ASSERT_GT(info.firstPPSLength, 0u);
        EXPECT_EQ(Bytes(info.firstPPS, info.firstPPS + info.firstPPSLength), units[1]);
        EXPECT_EQ(info.firstPPSPosition, info.entries[1].position);
        EXPECT_EQ(info.width % 16, 0u);
        EXPECT_GT(info.width, 0u);
        EXPECT_GT(info.height, 0u);
    }
}

// Grouped into pictures, start codes: each picture's entry is the packet ffprobe cuts
// (position and size), as many as the frames it decodes; with 4-byte lengths, the same
// pictures. The flags are those ffmpeg's debug output gives each picture.
TEST_P(FixtureAnalyser, PicturesAreFfprobesPackets) {
    const std::string name = GetParam();
    const Bytes stream = ReadBinaryFile(H264FixturePath(name + ".264"));
    int frames = -1;
    const auto packets = RawPackets(name, &frames);
    const auto pict = Pictures(name);
    ASSERT_EQ(pict.size(), packets.size());

    MemoryStream ms(&stream);
    InfoHolder h;
    ASSERT_EQ(ParseNALUs(nullptr, 0, &ms.s, h.info, 0), kErrNone);
    ASSERT_EQ(static_cast<int>(h.info->entryCount), frames);
    ASSERT_EQ(h.info->entryCount, packets.size());
    for (uint32_t i = 0; i < h.info->entryCount; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const NALUInfoEntry& e = h.info->entries[i];
        EXPECT_EQ(e.position, packets[i].pos);
        EXPECT_EQ(e.totalLength, packets[i].size);
        EXPECT_EQ(e.isIDR != 0, pict[i].idr);
        EXPECT_EQ(e.isNonReference != 0, pict[i].refIdc == 0);
        EXPECT_EQ(e.isNotB != 0, pict[i].type != 'B');
        EXPECT_EQ(e.sliceHeader.first_mb_in_slice, 0u);
        // A non-IDR reference picture of I slices only (x264 writes none at these sizes).
        EXPECT_EQ(e.isNonIDRIntraReference != 0, !pict[i].idr && pict[i].refIdc > 0 && pict[i].type == 'I');
    }

    const Bytes lengths = WithLengths(stream);
    MemoryStream ls(&lengths);
    InfoHolder l;
    ASSERT_EQ(ParseNALUs(nullptr, 1, &ls.s, l.info, 0), kErrNone);
    ASSERT_EQ(l.info->entryCount, h.info->entryCount);
    int64_t end = 0;
    for (uint32_t i = 0; i < l.info->entryCount; ++i) {
        const NALUInfoEntry& e = l.info->entries[i];
        EXPECT_EQ(e.position, end);
        end += e.totalLength;
        EXPECT_EQ(e.sliceHeader.frame_num, h.info->entries[i].sliceHeader.frame_num);
        EXPECT_EQ(e.sliceHeader.pic_order_cnt_lsb, h.info->entries[i].sliceHeader.pic_order_cnt_lsb);
        EXPECT_EQ(e.isNotB, h.info->entries[i].isNotB);
    }
    EXPECT_EQ(end, static_cast<int64_t>(lengths.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAnalyser, ::testing::ValuesIn(H264FixtureNames()),
                         [](const auto& info) { return info.param; });

std::string Dump(NALUInfo* info) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/dump.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    DumpNALUsInfoTo(info, f);
    std::fclose(f);
    return ReadTextFile(path);
}

// The dump of the monochrome CAVLC stream, unit by unit (NAME.nalus.txt, written by this
// build and checked against the stream's trace: sets, offsets, sizes, slice headers).
TEST(NALUInfoDump, MatchesTheGoldenFile) {
    const Bytes stream = ReadBinaryFile(H264FixturePath("gray_cavlc.264"));
    MemoryStream ms(&stream);
    InfoHolder h;
    ASSERT_EQ(MarkHeaderAndSliceNALUs(&ms.s, 0, h.info, 0), kErrNone);
    EXPECT_EQ(Dump(h.info), ReadTextFile(H264FixturePath("gray_cavlc.nalus.txt")));
}

// An annex B stream of units given as (header byte, payload length) with filler payloads.
Bytes Units(std::initializer_list<std::pair<uint8_t, size_t>> units) {
    Bytes b;
    for (const auto& [header, length] : units) {
        b.insert(b.end(), {0, 0, 0, 1, header});
        for (size_t i = 0; i < length; ++i)
            b.push_back(static_cast<uint8_t>(0x40 | (i & 0x3F)));
    }
    return b;
}

TEST(NALUInfoLimits, TheWalkEndsOrCutsAsTheLimitsSay) {
    const Bytes stream = ReadBinaryFile(H264FixturePath("gray_cavlc.264"));
    const auto units = SplitAnnexB(stream);
    auto withUnit = [&](size_t at, const Bytes& unit) {
        Bytes b;
        for (size_t i = 0; i < units.size(); ++i) {
            if (i == at) {
                b.insert(b.end(), {0, 0, 0, 1});
                b.insert(b.end(), unit.begin(), unit.end());
            }
            b.insert(b.end(), {0, 0, 0, 1});
            b.insert(b.end(), units[i].begin(), units[i].end());
        }
        return b;
    };
    // A picture parameter set padded past 599 bytes with trailing payload.
    Bytes bigPps = units[1];
    bigPps.resize(600, 0x55);
    // An SEI of 4000 bytes: cut to 3000 and recorded.
    Bytes bigSei = {0x06, 0x05, 0xFF, 0xFF};
    bigSei.resize(4000, 0x44);
    struct Case {
        const char* what;
        Bytes stream;
        int status;
        std::vector<uint32_t> types;  // of the entries recorded
    } cases[] = {
        {"a slice before any sequence parameter set is type 0", Units({{0x65, 4}, {0x09, 1}}), kErrNone, {0, 9}},
        {"an SEI before any sequence parameter set is type 0", Units({{0x06, 4}}), kErrNone, {0}},
        {"a picture parameter set before any sequence parameter set is type 0",
         Units({{0x68, 4}}),
         kErrNone,
         {0}},
        {"a parameter set above 599 bytes ends the walk", withUnit(1, bigPps), kErrCodecBadData, {7}},
        {"an SEI above 2999 bytes is cut and kept", withUnit(2, bigSei), kErrNone, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream ms(&c.stream);
        InfoHolder h;
        EXPECT_EQ(MarkHeaderAndSliceNALUs(&ms.s, 0, h.info, 0), c.status);
        if (c.types.empty()) continue;
        ASSERT_EQ(h.info->entryCount, c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(h.info->entries[i].nal_unit_type, c.types[i]);
    }
    MemoryStream ms(&cases[4].stream);
    InfoHolder h;
    ASSERT_EQ(MarkHeaderAndSliceNALUs(&ms.s, 0, h.info, 0), kErrNone);
    ASSERT_EQ(h.info->entryCount, units.size() + 1);
    EXPECT_EQ(h.info->entries[2].totalLength, 4u + 4000u);
    EXPECT_EQ(h.info->entries[3].position, h.info->entries[2].position + 4 + 4000);
}

// A unit above 1 MiB: with start codes the walk ends there; with a length prefix the
// unit is cut to 1 MiB and the walk goes on after its last byte.
TEST(NALUInfoLimits, UnitsAboveAMebibyte) {
    const size_t big = kNALUInfoMaxUnit + 100;
    Bytes annexB = Units({{0x09, 1}, {0x0C, big}, {0x09, 1}});
    MemoryStream ms(&annexB);
    InfoHolder h;
    EXPECT_EQ(MarkHeaderAndSliceNALUs(&ms.s, 0, h.info, 0), kErrH264Invalid);
    EXPECT_EQ(h.info->entryCount, 1u);

    Bytes lengths = WithLengths(annexB);
    MemoryStream ls(&lengths);
    InfoHolder l;
    ASSERT_EQ(MarkHeaderAndSliceNALUs(&ls.s, 1, l.info, 0), kErrNone);
    ASSERT_EQ(l.info->entryCount, 3u);
    EXPECT_EQ(l.info->entries[1].nal_unit_type, 12u);
    EXPECT_EQ(l.info->entries[2].nal_unit_type, 9u);
    EXPECT_EQ(l.info->entries[2].position, static_cast<int64_t>(4 + 2 + 4 + big + 1));

    // A length that promises more than the stream holds ends the walk with what was read.
    lengths.resize(lengths.size() - 1);
    MemoryStream cut(&lengths);
    InfoHolder c;
    EXPECT_EQ(MarkHeaderAndSliceNALUs(&cut.s, 1, c.info, 0), kErrH264Invalid);
    EXPECT_EQ(c.info->entryCount, 2u);
}

// The table starts small and grows as units arrive, keeping every entry.
TEST(NALUInfoLimits, TheEntryTableGrowsOnDemand) {
    InfoHolder fresh;
    EXPECT_LT(static_cast<uint64_t>(fresh.info->entriesAllocated) * sizeof(NALUInfoEntry), 16u << 20);
    Bytes stream;
    for (uint32_t i = 0; i < 5000; ++i)
        stream.insert(stream.end(), {0, 0, 1, 0x09, static_cast<uint8_t>(0x10 | (i & 0xE0))});
    MemoryStream ms(&stream);
    InfoHolder h;
    ASSERT_EQ(MarkHeaderAndSliceNALUs(&ms.s, 0, h.info, 0), kErrNone);
    ASSERT_EQ(h.info->entryCount, 5000u);
    EXPECT_GE(h.info->entriesAllocated, 5000u);
    EXPECT_LE(h.info->entriesAllocated, h.info->entryCapacity);
    for (uint32_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(h.info->entries[i].position, 5 * static_cast<int64_t>(i));
        ASSERT_EQ(h.info->entries[i].nal_unit_type, 9u);
    }
}

// Start-code forms: a 3-byte prefix, bytes ahead of the first start code counted in the
// first prefix, and a 4-byte start code that ends the unit before it.
TEST(NALUInfoLimits, StartCodePrefixes) {
    Bytes stream = {0x11, 0x22, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x09, 0x30, 0, 0, 1, 0x0C, 0xFF};
    MemoryStream ms(&stream);
    InfoHolder h;
    ASSERT_EQ(MarkHeaderAndSliceNALUs(&ms.s, 0, h.info, 0), kErrNone);
    ASSERT_EQ(h.info->entryCount, 3u);
    const int64_t positions[] = {0, 7, 13};
    const uint32_t lengths[] = {7, 6, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.info->entries[i].position, positions[i]);
        EXPECT_EQ(h.info->entries[i].totalLength, lengths[i]);
    }
}

// ---- HRD conformance tests ----------------------------------------------------------------

// x264 kept the stream within a VBV of 192 kbit/s and 500 kbit, the limits of level 1.1,
// while declaring level 1.1 (nothing to record) or 1.0 (level 1.1, or 1b, is needed).
TEST(HrdConformance, X264StreamsUnderAVbvAtADeclaredLevel) {
    struct Case {
        const char* name;
        uint32_t declared;
        bool needsMore;
    } cases[] = {{"buffers/hrd_vbv192_level11.264", 11, false}, {"buffers/hrd_vbv192_level10.264", 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = ReadBinaryFile(H264FixturePath(c.name));
        MemoryStream ms(&stream);
        InfoHolder h;
        h.info->hrdTests = 1;
        h.info->frameRate = 25;
        ASSERT_EQ(ParseNALUs(nullptr, 0, &ms.s, h.info, 0), kErrNone);
        ASSERT_EQ(h.info->paramSets.spsList[0].level_idc, c.declared);
        EXPECT_EQ(h.info->entryCount, 24u);
        if (c.needsMore) {
            EXPECT_EQ(h.info->requiredLevel, 11u);
            EXPECT_EQ(h.info->requiredLevelTypeII, 11u);
        } else {
            EXPECT_EQ(h.info->requiredLevel, 0u);
            EXPECT_EQ(h.info->requiredLevel1b, 0u);
        }
    }
}

struct SyntheticPictures {
    InfoHolder h;
    SyntheticPictures(uint32_t level, std::vector<uint32_t> sizes, double frameRate) {
        h.info->paramSets.spsCount = 1;
        h.info->paramSets.spsList[0].level_idc = level;
        h.info->frameRate = frameRate;
        for (size_t i = 0; i < sizes.size(); ++i)
            h.info->entries[i].totalLength = sizes[i];
        h.info->entryCount = static_cast<uint32_t>(sizes.size());
    }
};

TEST(HrdConformance, BucketModelCases) {
    // Pictures below one period of the lowest row pass there: nothing recorded.
    SyntheticPictures small(10, std::vector<uint32_t>(50, 200), 30);
    TestTypeII_HRD(small.h.info);
    EXPECT_EQ(small.h.info->requiredLevel, 0u);
    // A frame rate of 0 is taken, and kept, as 30.
    SyntheticPictures zero(10, std::vector<uint32_t>(50, 200), 0);
    TestTypeII_HRD(zero.h.info);
    EXPECT_EQ(zero.h.info->frameRate, 30.0);
    EXPECT_EQ(zero.h.info->requiredLevel, 0u);
    // Level 3.0 declared, 50000 bytes a picture at 30 a second: 3.0 brings 41667 a period,
    // its 1.25 MB buffer runs dry; 3.1 brings 58333.
    SyntheticPictures over(30, std::vector<uint32_t>(200, 50000), 30);
    TestTypeII_HRD(over.h.info);
    EXPECT_EQ(over.h.info->requiredLevel, 31u);
    EXPECT_EQ(over.h.info->requiredLevel1b, 0u);
    // The same pictures under level 4.0 suffice; with the report switch the result is cleared.
    SyntheticPictures enough(40, std::vector<uint32_t>(200, 50000), 30);
    enough.h.info->requiredLevelTypeII = 99;
    enough.h.info->hrdReport = 1;
    TestTypeII_HRD(enough.h.info);
    EXPECT_EQ(enough.h.info->requiredLevelTypeII, 0u);
    EXPECT_EQ(enough.h.info->requiredLevel, 0u);

    EXPECT_EQ(HrdDeclaredRow(11, 1), 1);
    EXPECT_EQ(HrdDeclaredRow(11, 0), 2);
    EXPECT_EQ(HrdDeclaredRow(30, 0), 8);
    EXPECT_EQ(HrdDeclaredRow(9, 0), -1);
    // One large picture needs the buffer of level 1.2 (1000 kbit); pass 2 finds the same.
    const std::vector<uint64_t> burst = {100000};
    EXPECT_EQ(HrdFirstPassingRow(burst, 30, 1), 3);
    EXPECT_EQ(HrdFirstPassingRow(burst, 30, 2), 3);
}

}  // namespace
