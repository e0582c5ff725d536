// Header parsing: what the parser reads against libjpeg-turbo's reading of the same files,
// the frames it refuses, the three header forms, table modes, default tables, data requests
// and the size measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

using jpeg_reference::ReadFixture;
using Bytes = std::vector<uint8_t>;

constexpr OSType kJPEG = FourCC("jpeg");

// The marker segments of a JPEG up to its first scan: code, offset of the marker, length.
struct Segment {
    int code;
    size_t at;
    size_t length;  // the segment's length field (without the marker)
};

std::vector<Segment> SegmentsOf(const Bytes& data) {
    std::vector<Segment> out;
    size_t pos = 2;
    while (pos + 4 <= data.size() && data[pos] == 0xFF) {
        const int code = data[pos + 1];
        const size_t length = LoadBE16(&data[pos + 2]);
        out.push_back({code, pos, length});
        if (code == 0xDA) break;
        pos += 2 + length;
    }
    return out;
}

Bytes Without(const Bytes& data, int code) {
    Bytes out(data.begin(), data.begin() + 2);
    size_t pos = 2;
    for (const Segment& s : SegmentsOf(data)) {
        if (s.code != code) out.insert(out.end(), data.begin() + s.at, data.begin() + s.at + 2 + s.length);
        pos = s.at + 2 + s.length;
        if (s.code == 0xDA) break;
    }
    out.insert(out.end(), data.begin() + pos, data.end());
    return out;
}

// data with `segment` (marker included) inserted after SOI.
Bytes WithSegment(const Bytes& data, const Bytes& segment) {
    Bytes out(data.begin(), data.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), data.begin() + 2, data.end());
    return out;
}

// The bodies (length field on) of every segment of one kind, merged into one segment.
Bytes MergedBody(const Bytes& data, int code) {
    Bytes tables;
    for (const Segment& s : SegmentsOf(data)) {
        if (s.code == code)
            tables.insert(tables.end(), data.begin() + s.at + 4, data.begin() + s.at + 2 + s.length);
    }
    Bytes out(2);
    StoreBE16(out.data(), static_cast<UInt16>(tables.size() + 2));
    out.insert(out.end(), tables.begin(), tables.end());
    return out;
}

Handle HandleOf(const Bytes& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

VYStatus Parse(JPEGDGlobals* g, const Bytes& data, int tableMode = kJPEGTablesFree,
            int fullMode = kJPEGFullParse, const ICMDataProcRecord* proc = nullptr, UInt16* width = nullptr,
            UInt16* height = nullptr) {
    UInt16 w = 0, h = 0;
    Ptr p = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data.data()));
    return jpegpredecompress(g, &g->reader, 512, width ? width : &w, height ? height : &h, &p,
                             static_cast<SInt32>(data.size()), proc, tableMode, fullMode);
}

class JPEGMarkers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(initSharedDGlobals(), nullptr);
        handles_ = LiveHandleCount();
        ptrs_ = LivePtrCount();
    }
    void TearDown() override {
        EXPECT_EQ(LiveHandleCount(), handles_);
        EXPECT_EQ(LivePtrCount(), ptrs_);
    }
    size_t handles_ = 0, ptrs_ = 0;
};

// ---- What is read, against libjpeg-turbo ------------------------------------------------

TEST_F(JPEGMarkers, FrameHeadersMatchLibjpeg) {
    for (const char* name : {"420.jpg", "422.jpg", "444.jpg", "440.jpg", "grey.jpg", "grey_s22.jpg",
                             "grey_odd.jpg", "restart_1b.jpg", "restart_2b.jpg", "optimised.jpg",
                             "odd_420.jpg", "odd_422.jpg", "big_restart.jpg", "progressive.jpg"}) {
        const Bytes data = ReadFixture(name);
        jpeg_reference::Header want;
        ASSERT_TRUE(jpeg_reference::HeaderOf(data, &want)) << name;
        JPEGEngineFrame frame(kJPEG, 0);
        JPEGDGlobals* g = frame.globals();
        SetDefaultTables(g);
        UInt16 width = 0, height = 0;
        ASSERT_EQ(Parse(g, data, kJPEGTablesFree, kJPEGFullParse, nullptr, &width, &height), kErrNone) << name;
        EXPECT_EQ(width, want.width) << name;
        EXPECT_EQ(height, want.height) << name;
        EXPECT_EQ(g->progressive != 0, want.progressive) << name;
        if (want.progressive) {
            // The parse stops at the frame header; the progressive decoder takes it from there.
            EXPECT_EQ(g->progressiveComponentCount, want.components) << name;
            EXPECT_EQ(g->progressiveComponentIDs[0], 1) << name;
            continue;
        }
        EXPECT_EQ(g->componentCount, want.components) << name;
        EXPECT_EQ(g->reader.restartInterval, want.restartInterval) << name;
        if (want.restartInterval) {
            EXPECT_EQ(g->reader.restartCountdown, static_cast<SInt32>(want.restartInterval) + 1);
        }
        int hMax = 0, vMax = 0;
        for (int c = 0; c < want.components; ++c) {
            hMax = std::max(hMax, want.h[c]);
            vMax = std::max(vMax, want.v[c]);
        }
        if (want.components == 1) {
            // A single component decodes in 8x8 MCUs whatever its header says.
            EXPECT_EQ(g->sampling[0], 0x11) << name;
            EXPECT_EQ(g->mcuShape, 0x11) << name;
            EXPECT_EQ(g->blocksPerMCU[0], 1) << name;
        } else {
            EXPECT_EQ(g->mcuShape, hMax * 16 + vMax) << name;
            for (int c = 0; c < want.components; ++c) {
                EXPECT_EQ(g->sampling[c], want.h[c] * 16 + want.v[c]) << name << " " << c;
                EXPECT_EQ(g->blocksPerMCU[c], want.h[c] * want.v[c]) << name << " " << c;
            }
        }
        // The entropy-coded data starts right after the scan header.
        const std::vector<Segment> segs = SegmentsOf(data);
        EXPECT_EQ(g->reader.position - data.data(),
                  static_cast<ptrdiff_t>(segs.back().at + 2 + segs.back().length))
            << name;
    }
}

TEST_F(JPEGMarkers, RefusedFrames) {
    struct Case {
        const char* fixture;
        OSType subtype;
    };
    const Case cases[] = {
        {"arithmetic.jpg", kJPEG},            // arithmetic coding (SOF9)
        {"12bit.jpg", kJPEG},                 // 12-bit samples
        {"noninterleaved.jpg", kJPEG},        // one component per scan
        {"progressive.jpg", FourCC("mjpa")},  // progressive frames are for 'jpeg' only
    };
    for (const Case& c : cases) {
        JPEGEngineFrame frame(c.subtype, 0);
        SetDefaultTables(frame.globals());
        EXPECT_EQ(Parse(frame.globals(), ReadFixture(c.fixture)), kErrCodecBadData) << c.fixture;
    }
    // Hostile segment contents.
    const Bytes good = ReadFixture("420.jpg");
    struct Patch {
        const char* what;
        int code;
        size_t offset;  // from the segment's marker
        UInt8 value;
    };
    const Patch patches[] = {
        {"five-plus components", 0xC0, 9, 6},        {"no components", 0xC0, 9, 0},
        {"quantisation table 4", 0xC0, 12, 4},       {"quantisation precision 2", 0xDB, 4, 0x20},
        {"Huffman class 2", 0xC4, 4, 0x20},          {"scan of two components", 0xDA, 4, 2},
        {"scan component out of order", 0xDA, 5, 2}, {"scan DC table 4", 0xDA, 6, 0x40},
        {"spectral start 1", 0xDA, 11, 1},           {"successive approximation", 0xDA, 13, 0x10},
    };
    for (const Patch& p : patches) {
        Bytes bad = good;
        for (const Segment& s : SegmentsOf(good)) {
            if (s.code == p.code) {
                bad[s.at + p.offset] = p.value;
                break;
            }
        }
        JPEGEngineFrame frame(kJPEG, 0);
        SetDefaultTables(frame.globals());
        EXPECT_EQ(Parse(frame.globals(), bad), kErrCodecBadData) << p.what;
    }
    // Sampling factors: valid ones the decoder does not draw say so; invalid ones are bad data.
    const struct {
        const char* what;
        UInt8 luma, chroma;
        VYStatus status;
    } samplings[] = {
        {"4x1 luma (4:1:1)", 0x41, 0x11, kErrNone},
        {"4x2 luma", 0x42, 0x11, kErrNone},
        {"luma 4 down", 0x14, 0x11, kErrCodecUnsupportedSampling},
        {"3x3 luma: 11 blocks", 0x33, 0x11, kErrCodecUnsupportedSampling},
        {"3x1 luma over 2x1 chroma", 0x31, 0x21, kErrCodecUnsupportedSampling},
        {"luma factor 5", 0x51, 0x11, kErrCodecBadData},
        {"luma factor 0", 0x01, 0x11, kErrCodecBadData},
    };
    for (const auto& c : samplings) {
        Bytes bad = good;
        for (const Segment& s : SegmentsOf(good)) {
            if (s.code == 0xC0) {
                bad[s.at + 11] = c.luma;
                bad[s.at + 14] = c.chroma;
                break;
            }
        }
        JPEGEngineFrame frame(kJPEG, 0);
        SetDefaultTables(frame.globals());
        EXPECT_EQ(Parse(frame.globals(), bad), c.status) << c.what;
    }
    // A Huffman segment claiming more than 256 values.
    Bytes dht = good;
    for (const Segment& s : SegmentsOf(good)) {
        if (s.code == 0xC4) {
            dht[s.at + 5 + 15] = 255;
            break;
        }
    }
    JPEGEngineFrame frame(kJPEG, 0);
    SetDefaultTables(frame.globals());
    EXPECT_EQ(Parse(frame.globals(), dht), kErrCodecBadData);
}

// ---- Tables ---------------------------------------------------------------------------

TEST_F(JPEGMarkers, FramesWithoutQuantisationTablesUseTheDefaultsThenTheLastDefined) {
    const Bytes with = ReadFixture("420.jpg");
    const Bytes without = Without(with, 0xDB);
    JPEGEngineFrame frame(kJPEG, 0);
    JPEGDGlobals* g = frame.globals();
    SetDefaultTables(g);
    ASSERT_EQ(Parse(g, without), kErrNone);
    // K.1 and K.2 halved plus one, scaled for the inverse DCT.
    JPEGQuantTable lum = {}, chrom = {};
    for (int i = 0; i < 64; ++i) {
        lum.entries[i] = static_cast<UInt16>(tables.luminanceQuant[i] / 2 + 1);
        chrom.entries[i] = static_cast<UInt16>((i < 26 ? tables.chrominanceQuant[i] : 99) / 2 + 1);
    }
    scale_QT(g, &lum, 0);
    scale_QT(g, &chrom, 0);
    EXPECT_EQ(std::memcmp(&g->quantTables[0], &lum, sizeof lum), 0);
    EXPECT_EQ(std::memcmp(&g->quantTables[1], &chrom, sizeof chrom), 0);

    ASSERT_EQ(Parse(g, with), kErrNone);
    const JPEGQuantTable defined = g->quantTables[0];
    EXPECT_NE(std::memcmp(&defined, &lum, sizeof lum), 0);
    ASSERT_EQ(Parse(g, without), kErrNone);
    EXPECT_EQ(std::memcmp(&g->quantTables[0], &defined, sizeof defined), 0);
}

TEST_F(JPEGMarkers, HuffmanSegmentsAndTableModes) {
    const Bytes standard = ReadFixture("420.jpg");         // the standard's tables
    const Bytes optimised = ReadFixture("optimised.jpg");  // tables of its own
    JPEGEngineFrame frame(kJPEG, 0);
    JPEGDGlobals* g = frame.globals();
    JPEGSharedDGlobals* shared = initSharedDGlobals();
    SetDefaultTables(g);

    ASSERT_EQ(Parse(g, standard), kErrNone);
    // A segment equal to a standard table takes the shared one.
    EXPECT_EQ(g->dcDecodeTables[0].firstLevel, shared->tables[kJPEGSharedDCLuminance].firstLevel);
    EXPECT_EQ(g->acDecodeTables[1].firstLevel, shared->tables[kJPEGSharedACChrominance].firstLevel);
    EXPECT_EQ(g->dcDecodeTables[0].owned, 0);

    ASSERT_EQ(Parse(g, optimised), kErrNone);
    EXPECT_EQ(g->acDecodeTables[0].owned, 1);
    const Handle built = g->acDecodeTables[0].firstLevel;
    const UInt8* saved = g->savedHuffmanSegments[4];
    // The same segments again build nothing.
    ASSERT_EQ(Parse(g, optimised, kJPEGTablesQueuedFrame), kErrNone);
    ASSERT_EQ(Parse(g, optimised, kJPEGTablesUnchanged), kErrNone);
    EXPECT_EQ(g->acDecodeTables[0].firstLevel, built);
    EXPECT_EQ(g->savedHuffmanSegments[4], saved);
    // Different ones: refused while another frame needs the tables, bad data at draw time.
    EXPECT_EQ(Parse(g, standard, kJPEGTablesQueuedFrame), kErrCodecCantQueue);
    EXPECT_EQ(Parse(g, standard, kJPEGTablesUnchanged), kErrCodecBadData);
    EXPECT_EQ(g->acDecodeTables[0].firstLevel, built);

    // After the default tables stood in for a frame without any, the same segments are
    // built again rather than taken for the tables in place.
    ASSERT_EQ(simulate_read_HT(g), kErrNone);
    EXPECT_EQ(g->acDecodeTables[0].firstLevel, shared->tables[kJPEGSharedACLuminance].firstLevel);
    ASSERT_EQ(Parse(g, optimised), kErrNone);
    EXPECT_EQ(g->acDecodeTables[0].owned, 1);
}

TEST_F(JPEGMarkers, ParseOnlyStoresNoLayout) {
    JPEGEngineFrame frame(kJPEG, 0);
    JPEGDGlobals* g = frame.globals();
    SetDefaultTables(g);
    const JPEGQuantTable before = g->quantTables[0];
    ASSERT_EQ(Parse(g, ReadFixture("422.jpg"), kJPEGTablesFree, kJPEGParseOnly), kErrNone);
    EXPECT_EQ(std::memcmp(&g->quantTables[0], &before, sizeof before), 0);
    EXPECT_EQ(g->componentCount, 0);
    EXPECT_EQ(g->mcuShape, 0);
    EXPECT_EQ(g->dcTableOfScanComponent[0], &initSharedDGlobals()->tables[kJPEGSharedDCLuminance]);
    // The Huffman tables are built all the same.
    EXPECT_NE(g->dcDecodeTables[0].firstLevel, nullptr);
}

TEST_F(JPEGMarkers, QuantisationScaling) {
    // Decoder form: q f(r) f(c) 2^20 truncated, rounded off by the smallest shift that fits
    // 16 bits; the 65th word is 13 minus that shift.
    JPEGQuantTable t = {};
    for (int i = 0; i < 64; ++i)
        t.entries[i] = tables.luminanceQuant[i];
    scale_QT(nullptr, &t, 0);
    const long double pi = 3.14159265358979323846264338327950288L;
    auto f = [&](int k) {
        return k == 0 ? std::cos(pi / 4) / 4 : std::cos((k <= 4 ? k : 8 - k) * pi / 16) / 4;
    };
    long long exact[64], largest = 1;
    for (int i = 0; i < 64; ++i) {
        exact[i] = static_cast<long long>(tables.luminanceQuant[i] * f(i / 8) * f(i % 8) * 1048576.0L);
        largest = std::max(largest, exact[i]);
    }
    int s = 1;
    while (((largest + (1LL << (s - 1))) >> s) > 65535)
        ++s;
    EXPECT_EQ(t.shift, 13 - s);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(t.entries[i], (exact[i] + (1LL << (s - 1))) >> s) << i;
    // The DC entry is exact: q 2^(15 - s), so a DC coefficient D dequantises to 4 D q.
    EXPECT_EQ(t.entries[0], 16 << (15 - s));

    // Compressor form: reciprocals in zigzag order, 29 minus the shift.
    JPEGQuantTable c = {};
    for (int i = 0; i < 64; ++i)
        c.entries[i] = tables.luminanceQuant[i];
    scale_QT(nullptr, &c, 1);
    EXPECT_GE(c.shift, 13);
    const int natural = JPEGNaturalIndex(2);  // zigzag 2 is row 1, column 0
    EXPECT_EQ(natural, 8);
    const long double reciprocal = f(1) * f(0) * 1073741824.0L / tables.luminanceQuant[natural];
    EXPECT_NEAR(c.entries[2], reciprocal / std::pow(2.0L, 29 - c.shift), 1.0);
}

TEST_F(JPEGMarkers, QualityTables) {
    JPEGEngineFrame frame(kJPEG, 0);
    JPEGDGlobals* g = frame.globals();
    struct Case {
        int quality;
        bool percentage;
        int lum0, lum63, chrom0, chrom63;
    };
    const Case cases[] = {
        {512, false, 16 * 256 / 512 + 1, 99 * 256 / 512 + 1, 17 * 256 / 512 + 1, 25344 / 512 + 1},
        {256, false, 17, 100, 18, 100},
        {0, false, 2, 1, 2, 1},
        // Percentage scaling, quality 512: p 50, 75 percent, factor 50.
        {512, true, (16 * 50 + 50) / 100, (99 * 50 + 50) / 100, (17 * 50 + 50) / 100, (99 * 50 + 50) / 100},
        {0, true, 1, 2, 1, 2},  // factor 2: entries clamped up to 1
    };
    for (const Case& c : cases) {
        g->percentageScaling = c.percentage;
        setiqstep(g, c.quality, false);
        EXPECT_EQ(g->quantTables[0].entries[0], c.lum0) << c.quality;
        EXPECT_EQ(g->quantTables[0].entries[63], c.lum63) << c.quality;
        EXPECT_EQ(g->quantTables[1].entries[0], c.chrom0) << c.quality;
        EXPECT_EQ(g->quantTables[1].entries[63], c.chrom63) << c.quality;
    }
    g->percentageScaling = 0;
}

// ---- Motion-JPEG and 'avr ' ----------------------------------------------------------------

TEST_F(JPEGMarkers, FormatAFieldHeader) {
    const Bytes data = ReadFixture("420.mjpa");
    JPEGEngineFrame frame(FourCC("mjpa"), 0);
    JPEGDGlobals* g = frame.globals();
    SetDefaultTables(g);
    ASSERT_EQ(Parse(g, data), kErrNone);
    ASSERT_EQ(g->reader.fieldHeader, data.data() + 6);  // the APP1 payload
    EXPECT_EQ(MJPGHeaderWord(g->reader.fieldHeader, kMJPGTag), FourCC("mjpg"));
    EXPECT_EQ(MJPGHeaderWord(g->reader.fieldHeader, kMJPGFieldSize), data.size());
    EXPECT_EQ(g->reader.position - data.data(),
              static_cast<ptrdiff_t>(MJPGHeaderWord(g->reader.fieldHeader, kMJPGStartOfDataOffset)));

    // A start-of-data offset outside the field, or none.
    for (UInt32 offset : {0u, static_cast<UInt32>(data.size()), 0x7FFFFFF0u}) {
        Bytes bad = data;
        StoreBE32(&bad[6 + 4 * kMJPGStartOfDataOffset], offset);
        EXPECT_EQ(Parse(g, bad), kErrCodecBadData) << offset;
    }
}

Bytes FieldWithWord(const Bytes& field, int word, UInt32 value) {
    Bytes out = field;
    StoreBE32(&out[4 * word], value);
    return out;
}

TEST_F(JPEGMarkers, FormatBFieldHeader) {
    const Bytes field = ReadFixture("420.mjpb");
    JPEGEngineFrame frame(FourCC("mjpb"), 0);
    JPEGDGlobals* g = frame.globals();
    EXPECT_EQ(g->reader.stuffingByte, kJPEGNoStuffing);
    SetDefaultTables(g);
    ASSERT_EQ(Parse(g, field), kErrNone);
    EXPECT_EQ(g->reader.fieldHeader, field.data());
    EXPECT_EQ(g->reader.position - field.data(), static_cast<ptrdiff_t>(MJPGHeaderWord(field.data(), 9)));
    EXPECT_EQ(g->componentCount, 3);
    EXPECT_EQ(g->mcuShape, 0x22);

    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"wrong tag", FieldWithWord(field, kMJPGTag, FourCC("mjpa"))},
        {"no quantisation tables anywhere", FieldWithWord(field, kMJPGQuantTableOffset, 0)},
        {"no frame header", FieldWithWord(field, kMJPGFrameHeaderOffset, 0)},
        {"no scan header", FieldWithWord(field, kMJPGScanHeaderOffset, 0)},
        {"no data offset", FieldWithWord(field, kMJPGStartOfDataOffset, 0)},
        {"frame header past the field", FieldWithWord(field, kMJPGFrameHeaderOffset, 0x7FFFFFFF)},
        {"Huffman tables past the field", FieldWithWord(field, kMJPGHuffmanTableOffset, field.size())},
        {"scan header past the stated size",
         FieldWithWord(FieldWithWord(field, kMJPGFieldSize, 100), kMJPGScanHeaderOffset, 200)},
        {"shorter than its header", Bytes(field.begin(), field.begin() + 39)},
    };
    for (const Case& c : cases) {
        JPEGEngineFrame other(FourCC("mjpb"), 0);
        SetDefaultTables(other.globals());
        EXPECT_EQ(Parse(other.globals(), c.data), kErrCodecBadData) << c.what;
    }

    // Without Huffman tables in the field or the description: the standard's tables.
    JPEGEngineFrame bare(FourCC("mjpb"), 0);
    SetDefaultTables(bare.globals());
    ASSERT_EQ(Parse(bare.globals(), ReadFixture("420_nodht.mjpb")), kErrNone);
    EXPECT_EQ(bare.globals()->acDecodeTables[0].firstLevel,
              initSharedDGlobals()->tables[kJPEGSharedACLuminance].firstLevel);
}

// 'dmb1': an APP0 'AVI1' record gives the field size, and with it the offset of the second field.
TEST_F(JPEGMarkers, AVI1RecordBuildsTheFieldHeader) {
    const Bytes frameData = ReadFixture("420.jpg");
    Bytes app0 = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0, 0, 0, 0};
    UInt8 buffer[kMJPGHeaderSize] = {};
    JPEGEngineFrame frame(FourCC("dmb1"), 0);
    JPEGDGlobals* g = frame.globals();
    g->fieldHeaderBuffer = buffer;
    SetDefaultTables(g);
    ASSERT_EQ(Parse(g, WithSegment(frameData, app0)), kErrNone);
    EXPECT_EQ(g->reader.fieldHeader, buffer);
    EXPECT_EQ(MJPGHeaderWord(buffer, kMJPGFieldSize), 0x1234u);
    EXPECT_EQ(MJPGHeaderWord(buffer, kMJPGPaddedFieldSize), 0x1234u);
    EXPECT_EQ(MJPGHeaderWord(buffer, kMJPGOffsetToNextField), 0x1234u);
    // Without the record the buffer says one field of unknown size.
    ASSERT_EQ(Parse(g, frameData), kErrNone);
    EXPECT_EQ(MJPGHeaderWord(buffer, kMJPGFieldSize), kJPEGSizeNotGiven);
    EXPECT_EQ(MJPGHeaderWord(buffer, kMJPGOffsetToNextField), 0u);
    // A record too short for the size while two fields are expected.
    g->fieldCount = 2;
    const Bytes shortRecord = {0xFF, 0xE0, 0x00, 0x0C, 'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Parse(g, WithSegment(frameData, shortRecord)), kErrCodecBadData);
    g->fieldHeaderBuffer = nullptr;
}

// 'avr ': no headers in the data; the tables come from the description, the layout is fixed
// (4:2:2). The coefficients must be libjpeg's of the JPEG the fields were taken from.
TEST_F(JPEGMarkers, AvrFramesTakeTheirTablesFromTheDescription) {
    const Bytes jpeg = ReadFixture("422.jpg");
    const std::vector<Segment> segs = SegmentsOf(jpeg);
    const size_t dataStart = segs.back().at + 2 + segs.back().length;
    const Bytes entropy(jpeg.begin() + static_cast<long>(dataStart), jpeg.end());
    UInt8 buffer[kMJPGHeaderSize] = {};
    JPEGEngineFrame frame(FourCC("avr "), 0);
    JPEGDGlobals* g = frame.globals();
    g->fieldHeaderBuffer = buffer;
    g->frameWidth = 64;
    g->frameHeight = 48;
    SetDefaultTables(g);
    UInt16 width = 0, height = 0;
    EXPECT_EQ(Parse(g, entropy, kJPEGTablesFree, kJPEGFullParse, nullptr, &width, &height), kErrCodecBadData);
    g->huffmanTableExtension = HandleOf(MergedBody(jpeg, 0xC4));
    g->quantTableExtension = HandleOf(MergedBody(jpeg, 0xDB));
    ASSERT_EQ(Parse(g, entropy, kJPEGTablesFree, kJPEGFullParse, nullptr, &width, &height), kErrNone);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(g->mcuShape, 0x21);
    EXPECT_EQ(g->reader.fieldHeader, buffer);
    EXPECT_EQ(MJPGHeaderWord(buffer, kMJPGTag), FourCC("mjpg"));

    jpeg_reference::Coefficients ref;
    ASSERT_TRUE(jpeg_reference::CoefficientsOf(jpeg, &ref));
    for (JPEGQuantTable& t : g->quantTables) {
        for (UInt16& e : t.entries)
            e = 1;
        t.shift = 0;
    }
    alignas(16) SInt16 coefficients[kJPEGMaxBlocksPerMCU * 64];
    UInt8 rowCounts[kJPEGMaxBlocksPerMCU + 1];
    for (int my = 0; my < 6; ++my) {
        for (int mx = 0; mx < 4; ++mx) {
            ASSERT_EQ(DecodeBlocks(g, coefficients, rowCounts), 0);
            for (int b = 0; b < 2; ++b) {
                const int16_t* want = &ref.blocks[0][(static_cast<size_t>(my) * 8 + mx * 2 + b) * 64];
                ASSERT_EQ(std::memcmp(coefficients + 64 * b, want, 128), 0) << mx << "," << my;
            }
            ASSERT_EQ(std::memcmp(coefficients + 128, &ref.blocks[1][(my * 4 + mx) * 64], 128), 0);
            ASSERT_EQ(std::memcmp(coefficients + 192, &ref.blocks[2][(my * 4 + mx) * 64], 128), 0);
        }
    }
    DisposeHandle(g->huffmanTableExtension);
    DisposeHandle(g->quantTableExtension);
    g->huffmanTableExtension = g->quantTableExtension = nullptr;
    g->fieldHeaderBuffer = nullptr;
}

// ---- Data-loading procedures ----------------------------------------------------------------

struct Loader {
    const Bytes* data;
    std::vector<int32_t> asked;
    int failAt = -1;
};

VYStatus Load(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
    auto* l = reinterpret_cast<Loader*>(refCon);
    l->asked.push_back(bytesNeeded);
    if (static_cast<int>(l->asked.size()) - 1 == l->failAt) return kErrEOF;
    // Everything is in memory already; a request past the end is refused as the host would.
    const UInt8* at = reinterpret_cast<const UInt8*>(*dataP);
    return at + bytesNeeded <= l->data->data() + l->data->size() + 708 ? kErrNone : kErrEOF;
}

TEST_F(JPEGMarkers, DataRequestsAheadOfTheParse) {
    // A 40000-byte application segment is skipped in pieces of 16384, each asked for first.
    Bytes app(40004, 0x20);
    app[0] = 0xFF, app[1] = 0xE5;
    StoreBE16(&app[2], 40002);
    Bytes data = WithSegment(ReadFixture("420.jpg"), app);
    data.resize(data.size() + 708);  // room for the last requests ahead
    Loader loader{&data, {}};
    const ICMDataProcRecord proc = {Load, reinterpret_cast<RefConType>(&loader)};
    JPEGEngineFrame frame(kJPEG, 0);
    JPEGDGlobals* g = frame.globals();
    SetDefaultTables(g);
    ASSERT_EQ(Parse(g, data, kJPEGTablesFree, kJPEGFullParse, &proc), kErrNone);
    ASSERT_GE(loader.asked.size(), 6u);
    EXPECT_EQ(loader.asked[0], 708);
    const std::vector<int32_t> skip = {16384, 16384, 40000 - 2 * 16384 + 708};
    EXPECT_NE(std::search(loader.asked.begin(), loader.asked.end(), skip.begin(), skip.end()),
              loader.asked.end());
    EXPECT_EQ(g->componentCount, 3);

    // The first request failing is the procedure's failure; a later one is bad data.
    Loader failing{&data, {}, 0};
    const ICMDataProcRecord failingProc = {Load, reinterpret_cast<RefConType>(&failing)};
    EXPECT_EQ(Parse(g, data, kJPEGTablesFree, kJPEGFullParse, &failingProc), kErrCodecAborted);
    Loader later{&data, {}, 3};
    const ICMDataProcRecord laterProc = {Load, reinterpret_cast<RefConType>(&later)};
    EXPECT_EQ(Parse(g, data, kJPEGTablesFree, kJPEGFullParse, &laterProc), kErrCodecBadData);
}

// ---- Size measurement --------------------------------------------------------------------

TEST_F(JPEGMarkers, CompressedSizeIsTheFileUpToItsEndMarker) {
    for (const char* name : {"420.jpg", "422.jpg", "444.jpg", "grey.jpg", "grey_odd.jpg", "restart_1b.jpg",
                             "restart_2b.jpg", "optimised.jpg", "odd_420.jpg", "odd_422.jpg",
                             "big_restart.jpg", "progressive.jpg", "dc_grey.jpg"}) {
        Bytes data = ReadFixture(name);
        const size_t size = data.size();
        data.insert(data.end(), {0x00, 0xFF, 0xD8, 0x12, 0x34});  // what follows in a stream
        JPEGEngineFrame frame(kJPEG, 0);
        SetDefaultTables(frame.globals());
        EXPECT_EQ(jpeggetsize(frame.globals(), reinterpret_cast<Ptr>(data.data()),
                              static_cast<SInt32>(data.size()), nullptr, 512),
                  static_cast<SInt32>(size))
            << name;
        // Cut short of its end marker: no size.
        EXPECT_EQ(jpeggetsize(frame.globals(), reinterpret_cast<Ptr>(data.data()),
                              static_cast<SInt32>(size - 2), nullptr, 512),
                  kErrCodecBadData)
            << name;
    }
    // With a data-loading procedure: asked for data ahead, same size.
    Bytes data = ReadFixture("big_restart.jpg");
    const size_t size = data.size();
    data.resize(size + 8192);
    Loader loader{&data, {}};
    const ICMDataProcRecord proc = {Load, reinterpret_cast<RefConType>(&loader)};
    JPEGEngineFrame frame(kJPEG, 0);
    EXPECT_EQ(jpeggetsize(frame.globals(), reinterpret_cast<Ptr>(data.data()),
                          static_cast<SInt32>(data.size()), &proc, 512),
              static_cast<SInt32>(size));
    EXPECT_GT(loader.asked.size(), 6u);
}

}  // namespace
