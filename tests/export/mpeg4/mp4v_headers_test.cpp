// The bit reader and the MPEG-4 visual header parser: layers written bit by bit here (every tool
// the parser refuses, the fields it skips, short headers, sprites, complexity estimation, version 2
// layers, truncations), and ffmpeg's configurations, whose sizes ffprobe reports.
#include "export/mpeg4/mp4_structures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/support/json_lite.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Reports = std::vector<VYStatus>;

// Builds a bit stream most significant bit first. `used` counts the bits taken in the last byte; 8
// means that byte is full or there is none yet, so the next bit opens a zero byte. Put(5, 3) on an
// empty writer leaves the single byte 0xA0.
struct BitWriter {
    Bytes bytes;
    int used = 8;
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // Only ones are stored; zeros are there already, because each byte is pushed as 0.
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    // Closing the byte is enough: its unwritten low bits stay zero, and an already full or empty
    // writer gains no extra byte.
    void Align() { used = 8; }
    void StartCode(uint8_t code) {
        Align();
        Put(0x000001, 24);
        Put(code, 8);
    }
};

// The reads run on from one another, so an expectation depends on the position the earlier calls
// left, until the next BitBuffer_Init.
TEST(BitBuffer, ReadsMostSignificantFirstAndZerosPastTheEnd) {
    const Bytes data = {0xA5, 0x0F, 0xFF, 0x00, 0x12, 0x34, 0x56};
    BitBuffer b;
    BitBuffer_Init(&b, data.data(), data.size());
    // The field counts what is left of the loaded 32-bit word, not of the 56 bits of data;
    // BitBuffer_BitsLeft below counts the data.
    EXPECT_EQ(b.bitsLeft, 32u);
    EXPECT_EQ(BitBuffer_GetBits(&b, 1), 1u);
    EXPECT_EQ(BitBuffer_GetBits(&b, 3), 0x2u);
    // Peeking must not advance: the 4 bits read next are 0x5, the first digit of the 0x50F seen
    // here.
    EXPECT_EQ(BitBuffer_PeekBits(&b, 12), 0x50Fu);
    EXPECT_EQ(BitBuffer_GetBits(&b, 4), 0x5u);
    EXPECT_EQ(BitBuffer_GetBits(&b, 32), 0x0FFF0012u);  // across the word boundary
    // 1 + 3 + 4 + 32 = 40 of the 56 bits are read, the peek not counted.
    EXPECT_EQ(BitBuffer_BitsLeft(&b), 16u);
    EXPECT_EQ(BitBuffer_GetBits(&b, 24), 0x345600u);    // the last 8 bits come from past the end
    EXPECT_EQ(BitBuffer_BitsLeft(&b), 0u);
    EXPECT_EQ(BitBuffer_GetBits(&b, 32), 0u);
    BitBuffer_Init(&b, data.data(), data.size());
    // 36 bits are four bytes and the high half of 0x12, so the next 8 bits join its 2 with the 3
    // of 0x34.
    BitBuffer_SkipBits(&b, 36);
    EXPECT_EQ(BitBuffer_GetBits(&b, 8), 0x23u);
    // The position is bit 44, inside 0x34; aligning moves it to bit 48, where 0x56 starts.
    BitBuffer_ByteAlign(&b);
    EXPECT_EQ(BitBuffer_GetBits(&b, 8), 0x56u);
    BitBuffer_SkipBits(&b, 1000);
    EXPECT_EQ(BitBuffer_GetBits(&b, 7), 0u);
    // A null pointer with length 0 is a valid empty buffer and reads as zeros, like any read past
    // the end.
    BitBuffer_Init(&b, nullptr, 0);
    EXPECT_EQ(BitBuffer_GetBits(&b, 32), 0u);
}

// What a test layer holds; the defaults make a plain rectangular version-1 layer.
struct Layer {
    uint8_t level = 0xF3;
    int objectType = 1;     // visual_object_type
    int videoFormat = -1;   // -1: no video signal type
    // Written only when videoFormat is 0 or more; primaries then decides whether the three colour
    // bytes are there at all.
    int primaries = -1, transfer = 1, matrix = 1;
    bool userDataAfterSequence = false;
    bool groupOfVops = false;
    int unknownStartCode = -1;
    bool shortHeader = false;
    uint8_t typeIndication = 1;
    // Any value but 0 and 1 gives the longer version 2 layout, so 5 tests an unknown version on a
    // layer that can still be read to its end.
    int verid = 0;          // 0: no identifier (version 1)
    int aspect = 1;
    bool vbv = false;
    int shape = 0;
    uint32_t resolution = 25;
    int fixedIncrementBits = 0;  // 0: no fixed rate
    uint32_t width = 640, height = 480;
    // Mixed senses: the "Disable" fields are 1 when the tool is off, the others 0. A field only
    // reaches the stream if the version and shape have a place for it.
    int interlaced = 0, obmcDisable = 1, sprite = 0, sadctDisable = 1, not8Bit = 0, quantType = 0;
    int quarterSample = 0;
    int complexity = -1;    // -1: disabled, else the estimation method
    int dataPartitioned = 0, newpred = 0, reducedResolution = 0, scalability = 0;
    bool trailer = true;
};

// Writes the headers in stream order: sequence, visual object, optional extras, video object,
// layer. Fields are written as given without checking that they agree, which lets a test make
// layers the parser must refuse. A field that is too wide loses its high bits without notice.
Bytes Build(const Layer& l) {
    BitWriter w;
    w.StartCode(0xB0);
    w.Put(l.level, 8);
    if (l.userDataAfterSequence) {
        w.StartCode(0xB2);
        w.Put(0x4C617663, 32);
    }
    // For the default object this is 0, 0001, 0 and two padding bits, the byte 0x08 that the
    // hand-written headers in the tests below also hold.
    w.StartCode(0xB5);
    w.Put(0, 1);
    w.Put(uint32_t(l.objectType), 4);
    if (l.videoFormat >= 0) {
        w.Put(1, 1);
        w.Put(uint32_t(l.videoFormat), 3);
        w.Put(0, 1);
        w.Put(l.primaries >= 0, 1);
        if (l.primaries >= 0) {
            w.Put(uint32_t(l.primaries), 8);
            w.Put(uint32_t(l.transfer), 8);
            w.Put(uint32_t(l.matrix), 8);
        }
    } else if (l.objectType == 1) {
        w.Put(0, 1);
    }
    w.Align();
    if (l.shortHeader) {
        // The short header's 22-bit marker; with the ten zero bits it makes the bytes 00 00 80 00,
        // which contain no 00 00 01 prefix. No layer follows, so building ends here.
        w.Put(0x20, 22);
        w.Put(0, 10);
        return w.bytes;
    }
    if (l.groupOfVops) {
        w.StartCode(0xB3);
        w.Put(0xABCDE, 20);
    }
    if (l.unknownStartCode >= 0) {
        w.StartCode(uint8_t(l.unknownStartCode));
        w.Put(0x55, 8);
    }
    w.StartCode(0x00);
    w.StartCode(0x20);
    w.Put(0, 1);
    w.Put(l.typeIndication, 8);
    // A layer without an identifier counts as version 1, and this value picks the layout of the
    // fields further down.
    const int verid = l.verid ? l.verid : 1;
    if (l.verid) {
        w.Put(1, 1);
        w.Put(uint32_t(l.verid), 4);
        w.Put(1, 3);
    } else {
        w.Put(0, 1);
    }
    w.Put(uint32_t(l.aspect), 4);
    // Aspect code 15 means the pixel width and height follow explicitly, 8 bits each.
    if (l.aspect == 15) w.Put(0xFFFF, 16);
    w.Put(1, 1);  // vol_control_parameters
    w.Put(1, 2);
    w.Put(1, 1);
    w.Put(l.vbv, 1);
    if (l.vbv) {
        // The VBV block is 79 bits, markers included. The parser has to step over exactly that
        // many, or the size below is read from the wrong place.
        w.Put(0x7FFF, 15), w.Put(1, 1), w.Put(0x7FFF, 15), w.Put(1, 1), w.Put(0x7FFF, 15), w.Put(1, 1);
        w.Put(7, 3), w.Put(0x7FF, 11), w.Put(1, 1), w.Put(0x7FFF, 15), w.Put(1, 1);
    }
    w.Put(uint32_t(l.shape), 2);
    w.Put(1, 1);
    w.Put(l.resolution, 16);
    w.Put(1, 1);
    w.Put(l.fixedIncrementBits > 0, 1);
    // The increment is as wide as resolution - 1 needs, at least one bit: 30 and 32 take 5 bits, 1
    // and 2 take 1, 65535 takes 16. Reading 6 bits instead of 5 would shift the width by one and
    // turn 640 into 1281.
    if (l.fixedIncrementBits > 0) w.Put((1u << l.fixedIncrementBits) - 1, l.fixedIncrementBits);
    // Only a rectangular layer carries its size; for other shapes the parser has none to report.
    if (l.shape == 0) {
        w.Put(1, 1);
        w.Put(l.width, 13);
        w.Put(1, 1);
        w.Put(l.height, 13);
        w.Put(1, 1);
    }
    w.Put(uint32_t(l.interlaced), 1);
    w.Put(uint32_t(l.obmcDisable), 1);
    // One bit in version 1, two later. A GMC sprite (2) therefore needs verid 2: in one bit it
    // would be written as 0, no sprite.
    w.Put(uint32_t(l.sprite), verid == 1 ? 1 : 2);
    if (verid != 1 && l.shape != 0) w.Put(uint32_t(l.sadctDisable), 1);
    w.Put(uint32_t(l.not8Bit), 1);
    if (l.shape != 3) w.Put(uint32_t(l.quantType), 1);
    if (verid != 1) w.Put(uint32_t(l.quarterSample), 1);
    w.Put(l.complexity < 0, 1);
    if (l.complexity >= 0) {
        // Every part enabled, every count set: a skip of the wrong length reads ones below.
        w.Put(uint32_t(l.complexity), 2);
        w.Put(0, 1), w.Put(0x3F, 6);
        w.Put(0, 1), w.Put(0xF, 4);
        w.Put(1, 1);
        w.Put(0, 1), w.Put(0xF, 4);
        w.Put(0, 1), w.Put(0x3F, 6);
        w.Put(1, 1);
        if (l.complexity == 1) w.Put(0, 1), w.Put(3, 2);
    }
    w.Put(1, 1);  // resync_marker_disable
    w.Put(uint32_t(l.dataPartitioned), 1);
    // The reversible VLC flag exists only when data is partitioned.
    if (l.dataPartitioned) w.Put(0, 1);
    if (verid != 1) {
        w.Put(uint32_t(l.newpred), 1);
        if (!l.newpred) w.Put(uint32_t(l.reducedResolution), 1);
    }
    w.Put(uint32_t(l.scalability), 1);
    if (l.trailer) w.Put(0xFFFFFFFF, 32);  // what follows a layer header: never read
    return w.bytes;
}

struct Result {
    VYStatus status;
    UInt32 width, height;
    Reports reports;
};

// Runs the parser on a handle of the bytes and collects its status, size and error reports. The
// address of the local `target` is the key the reports are kept under.
Result Parse(const Bytes& bytes) {
    Handle h = HandleWithBytes(bytes);
    int target = 0;
    // Stack addresses are reused between calls, so reports left under this one would otherwise be
    // counted as this parse's.
    VYClearMovieErrors(&target);
    // The odd sizes show whether the parser wrote its outputs: they survive when it reads no size.
    Result r{0, 0xDEAD, 0xBEEF, {}};
    r.status = MP4VParseVisualHeaders(h, &target, &r.width, &r.height);
    // Copied before the list is cleared, and cleared before `target` goes out of scope.
    r.reports = VYCopyMovieErrors(&target);
    VYClearMovieErrors(&target);
    DisposeHandle(h);
    return r;
}

// Each case changes a default layer just enough to reach one check. The reports are compared as an
// ordered list, so an extra, missing or swapped one fails. Where the layer is accepted the reports
// are only warnings; a refusal starts with -3, mostly followed by the code of the tool at fault.
TEST(MP4VParseVisualHeaders, LayersWrittenHere) {
    struct Case {
        const char* name;
        Layer layer;
        VYStatus status;
        Reports reports;
    };
    // Returns a default layer after `change` has edited it, so a case names only what differs.
    auto with = [](auto change) {
        Layer l;
        change(l);
        return l;
    };
    // Fields that exist only after version 1 (quarter sample, NEWPRED, reduced resolution,
    // shape-adaptive DCT) need verid 2 as well, or Build leaves them out and the layer parses as
    // plain.
    const std::vector<Case> cases = {
        {"advanced simple 640x480", Layer{}, kErrNone, {}},
        {"increment resolution 32, 5-bit increment", with([](Layer& l) { l.resolution = 32, l.fixedIncrementBits = 5; }),
         kErrNone, {}},
        {"increment resolution 30, 5-bit increment", with([](Layer& l) { l.resolution = 30, l.fixedIncrementBits = 5; }),
         kErrNone, {}},
        {"increment resolution 1, 1-bit increment", with([](Layer& l) { l.resolution = 1, l.fixedIncrementBits = 1; }),
         kErrNone, {}},
        {"increment resolution 2, 1-bit increment", with([](Layer& l) { l.resolution = 2, l.fixedIncrementBits = 1; }),
         kErrNone, {}},
        {"increment resolution 65535, 16 bits",
         with([](Layer& l) { l.resolution = 65535, l.fixedIncrementBits = 16; }), kErrNone, {}},
        {"extended aspect and VBV parameters", with([](Layer& l) { l.aspect = 15, l.vbv = true; }), kErrNone, {}},
        {"complexity estimation method 0", with([](Layer& l) { l.complexity = 0; }), kErrNone, {}},
        {"complexity estimation method 1, version 2",
         with([](Layer& l) { l.complexity = 1, l.verid = 2; }), kErrNone, {}},
        {"data partitioned", with([](Layer& l) { l.dataPartitioned = 1; }), kErrNone, {}},
        {"version 2 layer", with([](Layer& l) { l.verid = 2; }), kErrNone, {}},
        {"unknown layer version goes on", with([](Layer& l) { l.verid = 5; }), kErrNone, {-20}},
        {"level outside the simple levels goes on", with([](Layer& l) { l.level = 0x33; }), kErrNone, {-18}},
        {"video format 6 goes on", with([](Layer& l) { l.videoFormat = 6; }), kErrNone, {-19}},
        {"colour values out of range go on",
         with([](Layer& l) { l.videoFormat = 5, l.primaries = 3, l.transfer = 11, l.matrix = 8; }), kErrNone,
         {-19, -19, -19}},
        {"colour values in range", with([](Layer& l) { l.videoFormat = 2, l.primaries = 8, l.transfer = 10, l.matrix = 7; }),
         kErrNone, {}},
        {"user data after the sequence header", with([](Layer& l) { l.userDataAfterSequence = true; }), kErrNone, {}},
        {"group of VOPs", with([](Layer& l) { l.groupOfVops = true; }), kErrNone, {}},
        {"unknown start code goes on", with([](Layer& l) { l.unknownStartCode = 0xC5; }), kErrNone, {-6}},
        {"fine granularity scalable", with([](Layer& l) { l.typeIndication = 0x12; }), kErrInvalidMovie, {-3, -7}},
        {"binary-only shape", with([](Layer& l) { l.shape = 2; }), kErrInvalidMovie, {-3, -8}},
        {"grayscale shape, version 2", with([](Layer& l) { l.shape = 3, l.verid = 2; }), kErrInvalidMovie, {-3, -8}},
        {"grayscale shape, version 1", with([](Layer& l) { l.shape = 3; }), kErrInvalidMovie, {-3, -8}},
        {"interlaced", with([](Layer& l) { l.interlaced = 1; }), kErrInvalidMovie, {-3, -9}},
        {"overlapped block motion", with([](Layer& l) { l.obmcDisable = 0; }), kErrInvalidMovie, {-3, -10}},
        {"sprite, version 1", with([](Layer& l) { l.sprite = 1; }), kErrInvalidMovie, {-3, -11}},
        {"GMC sprite, version 2", with([](Layer& l) { l.sprite = 2, l.verid = 2; }), kErrInvalidMovie, {-3, -11}},
        {"shape-adaptive DCT", with([](Layer& l) { l.shape = 1, l.verid = 2, l.sadctDisable = 0; }), kErrInvalidMovie,
         {-3, -12}},
        {"not 8 bits", with([](Layer& l) { l.not8Bit = 1; }), kErrInvalidMovie, {-3, -13}},
        {"MPEG quantisation", with([](Layer& l) { l.quantType = 1; }), kErrInvalidMovie, {-3, -14}},
        {"quarter sample", with([](Layer& l) { l.quarterSample = 1, l.verid = 2; }), kErrInvalidMovie, {-3}},
        {"NEWPRED", with([](Layer& l) { l.newpred = 1, l.verid = 2; }), kErrInvalidMovie, {-3, -15}},
        {"reduced resolution", with([](Layer& l) { l.reducedResolution = 1, l.verid = 2; }), kErrInvalidMovie,
         {-3, -16}},
        {"scalability", with([](Layer& l) { l.scalability = 1; }), kErrInvalidMovie, {-3, -17}},
        {"short video header", with([](Layer& l) { l.shortHeader = true; }), kErrInvalidMovie, {-3, -5}},
        {"still texture object", with([](Layer& l) { l.objectType = 2; }), kErrInvalidMovie, {-3, -4}},
    };
    for (const Case& c : cases) {
        const Result r = Parse(Build(c.layer));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.reports, c.reports) << c.name;
        // The size is compared only for accepted layers.
        if (c.status == kErrNone) {
            EXPECT_EQ(r.width, c.layer.width) << c.name;
            EXPECT_EQ(r.height, c.layer.height) << c.name;
        }
    }
}

TEST(MP4VParseVisualHeaders, NoLayerEndedDataAndNonRectangularLayers) {
    Layer l;
    Bytes bytes = Build(l);
    // Only the sequence and object headers.
    Bytes noLayer = {0x00, 0x00, 0x01, 0xB0, 0xF3, 0x00, 0x00, 0x01, 0xB5, 0x08};
    Result r = Parse(noLayer);
    EXPECT_EQ(r.status, kErrInvalidMovie);
    EXPECT_EQ(r.reports, (Reports{-1, -6}));
    r = Parse({});
    EXPECT_EQ(r.status, kErrInvalidMovie);
    EXPECT_EQ(r.reports, (Reports{-1, -6}));
    // User data running to the end.
    r = Parse({0x00, 0x00, 0x01, 0xB0, 0xF3, 0x00, 0x00, 0x01, 0xB2, 'L', 'a', 'v', 'c'});
    EXPECT_EQ(r.status, kErrInvalidMovie);
    EXPECT_EQ(r.reports, (Reports{-1, -6}));
    // A layer cut anywhere: a status, and no size read from past the end.
    l.trailer = false;
    bytes = Build(l);
    for (size_t n = 0; n < bytes.size(); ++n) {
        const Result cut = Parse(Bytes(bytes.begin(), bytes.begin() + long(n)));
        EXPECT_TRUE(cut.status == kErrInvalidMovie || cut.status == kErrNone) << n;
        if (cut.status == kErrNone) {
            // A cut may fall after the last field that matters, so success is allowed, but only
            // with the true width.
            EXPECT_EQ(cut.width, 640u) << n;
        } else {
            EXPECT_EQ(cut.reports, (Reports{-1, -6})) << n;
        }
    }
    // A binary shape (version 1) has no size: success, the outputs untouched.
    Layer binary;
    binary.shape = 1;
    r = Parse(Build(binary));
    EXPECT_EQ(r.status, kErrNone);
    EXPECT_EQ(r.width, 0xDEADu);
    EXPECT_EQ(r.height, 0xBEEFu);
    UInt32 w, h;
    // A null handle is reported as invalid data, and a null target is accepted with it.
    EXPECT_EQ(MP4VParseVisualHeaders(nullptr, nullptr, &w, &h), kErrInvalidMovie);
    // The handle is null here too, so the missing output pointer must be checked first to give
    // this status.
    EXPECT_EQ(MP4VParseVisualHeaders(nullptr, nullptr, nullptr, &h), kErrParam);
}

// Checks two steps on real files: the configuration taken out of the file's first sample entry
// must equal ffprobe's extradata byte for byte, and parsing it must then give ffprobe's size.
TEST(MP4VParseVisualHeaders, FfmpegConfigurationsGiveFfprobesSize) {
    // The reports each file's header values call for: ffmpeg marks its simple profile streams at
    // level 1 (0x01, outside the table's levels: -18) and writes layer version 5 (-20) for B-frames and
    // quarter samples; its interlaced, quarter-sample and MPEG-quantisation layers are refused.
    const struct {
        const char* name;
        VYStatus status;
        Reports reports;
    } cases[] = {
        {"mp4v_simple", kErrNone, {-18}},
        {"mp4v_asp", kErrNone, {}},
        {"mp4v_data_partitioning", kErrNone, {-18}},
        {"mp4v_bframes", kErrNone, {-20}},
        {"mp4v_ildct", kErrInvalidMovie, {-18, -3, -9}},
        {"mp4v_qpel", kErrInvalidMovie, {-20, -3}},
        {"mp4v_mpeg_quant", kErrInvalidMovie, {-18, -3, -14}},
    };
    for (const auto& c : cases) {
        const std::string json = TestDataPath("/mpeg4/", c.name, ".mp4.json");
        const Bytes extradata = FfprobeExtradata(json);
        // Guards the comparison below, where two empty configurations would count as equal.
        ASSERT_GT(extradata.size(), 5u) << c.name;
        const Bytes entry = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/", c.name, ".mp4")));
        Handle description = HandleWithBytes(entry);
        Handle headers = NewHandle(0);
        ASSERT_EQ(MP4GetVideoDecoderSpecificInfo(description, headers, nullptr), kErrNone) << c.name;
        EXPECT_EQ(BytesOfHandle(headers), extradata) << c.name;
        const Result r = Parse(BytesOfHandle(headers));
        EXPECT_EQ(r.status, c.status) << c.name;
        // The warnings about level and layer version come before -3, since those fields are read
        // ahead of the one that causes the refusal.
        EXPECT_EQ(r.reports, c.reports) << c.name;
        const JsonValue stream = ReadJsonFile(json)["streams"][0];
        if (c.status == kErrNone) {
            EXPECT_EQ(r.width, UInt32(stream["width"].asInt())) << c.name;
            EXPECT_EQ(r.height, UInt32(stream["height"].asInt())) << c.name;
        } else {
            // Refused after the size was read: the size is still ffprobe's.
            EXPECT_EQ(r.width, UInt32(stream["width"].asInt())) << c.name;
        }
        DisposeHandle(headers);
        DisposeHandle(description);
    }
}

}  // namespace
