// The image transcoders: Motion-JPEG A to B and back over ffmpeg's format A fields (mjpegadump) and the
// JPEG compressor's two-field samples, checked by ffmpeg and by our JPEG decompressor; 'raw ' and 'WRAW'
// against ffmpeg's flipped, byte-swapped frames; both found through the host; hostile samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/transcoders/mjpeg_format.h"
#include "compression/transcoders/transcoders.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_transcode.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"
#include "tests/support/jpeg_component.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::JPEGComponentOptions;
using vistrel::test::JPEGDecompressor;

const std::string kJPEGData = std::string(VISTREL_TEST_DATA) + "/codecs/jpeg/";
const std::string kFixtures = std::string(VISTREL_TEST_DATA) + "/transcoders/";

struct Transcoder {
    ComponentInstance ci = nullptr;
    explicit Transcoder(CodecType from) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ComponentDescription looking{kImageTranscoderComponentType, from, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        // The bundle's, not a test one: its manufacturer is the destination type.
        while (c) {
            ComponentDescription d{};
            GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
            if (d.componentManufacturer != FourCC("test")) break;
            c = FindNextComponent(c, &looking);
        }
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(OpenAComponent(c, &ci), kErrNone);
    }
    ~Transcoder() { CloseComponent(ci); }
    ImageDescriptionHandle Begin(CodecType type, int16_t width, int16_t height, int16_t depth, OSType vendor = 0,
                                 int16_t version = 0, int16_t revision = 0) {
        ImageDescriptionFields f{};
        f.cType = type;
        f.width = width;
        f.height = height;
        f.depth = depth;
        f.vendor = vendor;
        f.version = version;
        f.revisionLevel = revision;
        f.hRes = f.vRes = 72 << 16;
        f.frameCount = 1;
        f.clutID = -1;
        ImageDescriptionHandle src = nullptr, dst = nullptr;
        EXPECT_EQ(NewImageDescription(f, &src), kErrNone);
        EXPECT_EQ(ImageTranscoderBeginSequence(ci, src, &dst, nullptr, 0), kErrNone);
        DisposeHandle(src);
        return dst;
    }
    // The converted sample, or the status.
    VYStatus Convert(const Bytes& in, Bytes* out) {
        void* data = nullptr;
        int32_t size = 0;
        const VYStatus err = static_cast<VYStatus>(ImageTranscoderConvert(
            ci, const_cast<uint8_t*>(in.data()), static_cast<int32_t>(in.size()), &data, &size));
        out->clear();
        if (err == kErrNone) {
            EXPECT_NE(data, nullptr);
            EXPECT_EQ(GetPtrSize(static_cast<Ptr>(data)), size);  // a block holding what it reports
            out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0);
        }
        ImageTranscoderDisposeData(ci, data);
        return err;
    }
};

// The width and height of a JPEG field from its start of frame.
void FrameSize(const Bytes& field, int16_t* width, int16_t* height) {
    for (size_t i = 0; i + 9 < field.size(); ++i) {
        if (field[i] == 0xFF && field[i + 1] == 0xC0) {
            *height = static_cast<int16_t>(LoadBE16(field.data() + i + 5));
            *width = static_cast<int16_t>(LoadBE16(field.data() + i + 7));
            return;
        }
    }
}

// A plain JPEG made a one-field format A sample: the 'mjpg' APP1 right after SOI, its field size the
// whole field (the other offsets are not read in this direction).
Bytes WithMJPGHeader(const Bytes& jpeg) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x2A};
    out.insert(out.end(), app1, app1 + 4);
    Bytes header(40, 0);
    std::memcpy(header.data() + 4, "mjpg", 4);
    const uint32_t fieldSize = static_cast<uint32_t>(jpeg.size() + 44);
    StoreBE32(header.data() + 8, fieldSize);
    StoreBE32(header.data() + 12, fieldSize);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::vector<std::string> FfmpegFrameMD5(const std::string& path, const std::string& demuxer) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -f " + demuxer + " -i " + ShellQuoted(path) +
                                   " -f framemd5 -");
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> md5s;
    size_t pos = 0;
    while ((pos = run.out.find('\n', pos)) != std::string::npos) {
        const size_t start = pos + 1;
        const size_t end = run.out.find('\n', start);
        const std::string line = run.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 1));
        pos = start;
    }
    return md5s;
}

// Every field of a format B sample, by its header's next-field offsets, as its fields' structure says.
void ExpectWellFormedB(const Bytes& b, int expectedFields) {
    size_t at = 0;
    int fields = 0;
    for (;;) {
        ASSERT_LE(at + 40, b.size());
        EXPECT_EQ(std::memcmp(b.data() + at + 4, "mjpg", 4), 0);
        const uint32_t size = LoadBE32(b.data() + at + 8);
        EXPECT_EQ(LoadBE32(b.data() + at + 12), size);  // real sizes, no padding after the data
        const uint32_t dataOffset = LoadBE32(b.data() + at + 36);
        EXPECT_EQ(dataOffset % 16, 0u);
        EXPECT_LE(at + size, b.size());
        EXPECT_LE(dataOffset, size);
        ++fields;
        const uint32_t next = LoadBE32(b.data() + at + 16);
        if (next == 0) break;
        EXPECT_EQ(next, size);
        at += next;
    }
    EXPECT_EQ(fields, expectedFields);
}

TEST(MotionJPEGTranscoders, FormatAToBAndBackKeepEveryFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        std::string file;
        int fields;
        int16_t frameHeight;  // 0: the field's
    } cases[] = {
        {kJPEGData + "420.mjpa", 1, 0},          // ffmpeg's mjpegadump of a 4:2:0 frame (cjpeg's tables)
        {kFixtures + "422.mjpa", 1, 0},          // ffmpeg's encoder, 4:2:2
        {kFixtures + "grey.mjpa", 1, 0},         // one component
        {kFixtures + "odd_420.mjpa", 1, 0},      // 4:2:0 at 35 x 19
        {kJPEGData + "fields.mjpa", 2, 48},      // two fields
        {kJPEGData + "fields_odd.mjpa", 2, 29},  // two fields of odd sizes
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes a = ReadBinaryFile(c.file);
        ASSERT_FALSE(a.empty());
        int16_t width = 0, height = 0;
        FrameSize(a, &width, &height);
        if (c.frameHeight) height = c.frameHeight;
        Transcoder toB(FourCC("mjpa")), toA(FourCC("mjpb"));
        ImageDescriptionHandle bDesc = toB.Begin(FourCC("mjpa"), width, height, 24);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(bDesc, &f), kErrNone);
        EXPECT_EQ(f.cType, FourCC("mjpb"));
        EXPECT_EQ(f.vendor, FourCC("brnk"));
        DisposeHandle(bDesc);
        DisposeHandle(toA.Begin(FourCC("mjpb"), width, height, 24));
        Bytes b, back;
        ASSERT_EQ(toB.Convert(a, &b), kErrNone);
        ExpectWellFormedB(b, c.fields);
        ASSERT_EQ(toA.Convert(b, &back), kErrNone);
        EXPECT_EQ(back.size() % 16, 0u);
        // ffmpeg decodes the round trip's fields to the source's frames.
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        const std::string src = dir.Join(name + ".src"), out = dir.Join(name + ".out");
        ASSERT_TRUE(WriteBinaryFile(src, a));
        ASSERT_TRUE(WriteBinaryFile(out, back));
        const std::vector<std::string> expected = FfmpegFrameMD5(src, "mjpeg");
        EXPECT_EQ(static_cast<int>(expected.size()), c.fields);
        EXPECT_EQ(FfmpegFrameMD5(out, "mjpeg"), expected);
        // Our decompressor draws the B sample as it draws the source.
        JPEGComponentOptions options;
        options.subtype = FourCC("mjpa");
        if (c.fields == 2) options.extensions = {0, 0, 0, 10, 'f', 'i', 'e', 'l', 2, 0};
        JPEGDecompressor decodeA(FourCC("mjpa")), decodeB(FourCC("mjpb"));
        const auto fromA = decodeA.Decode(a, width, height, options);
        options.subtype = FourCC("mjpb");
        const auto fromB = decodeB.Decode(b, width, height, options);
        EXPECT_EQ(fromA.decode, kErrNone);
        EXPECT_EQ(fromB.decode, kErrNone);
        EXPECT_EQ(fromA.pixels, fromB.pixels);
        // And A to B of the round trip gives the same B.
        Bytes again;
        ASSERT_EQ(toB.Convert(back, &again), kErrNone);
        EXPECT_EQ(again, b);
    }
}

TEST(MotionJPEGTranscoders, RestartMarkersGoInFormatB) {
    const Bytes a = ReadBinaryFile(kJPEGData + "restart_2b.mjpa");
    ASSERT_FALSE(a.empty());
    Transcoder toB(FourCC("mjpa"));
    DisposeHandle(toB.Begin(FourCC("mjpa"), 64, 48, 24));
    Bytes b;
    ASSERT_EQ(toB.Convert(a, &b), kErrNone);
    // The scan data of A without its stuffing and its restart markers is the data of B.
    const uint32_t sos = LoadBE32(a.data() + 6 + 32), from = LoadBE32(a.data() + 6 + 36);
    ASSERT_GT(from, sos);
    Bytes expected;
    int restarts = 0;
    for (size_t i = from; i < LoadBE32(a.data() + 6 + 8); ++i) {
        if (a[i] == 0xFF && i + 1 < a.size()) {
            if (a[i + 1] == 0x00) expected.push_back(0xFF);
            restarts += a[i + 1] >= 0xD0 && a[i + 1] <= 0xD7;
            ++i;
            continue;
        }
        expected.push_back(a[i]);
    }
    EXPECT_GT(restarts, 0);
    const uint32_t data = LoadBE32(b.data() + 36);
    EXPECT_EQ(Bytes(b.begin() + data, b.end()), expected);
}

TEST(MotionJPEGTranscoders, OnlyBaselineFieldsWithAnMJPGHeader) {
    Transcoder toB(FourCC("mjpa"));
    DisposeHandle(toB.Begin(FourCC("mjpa"), 64, 48, 24));
    const Bytes plain = ReadBinaryFile(kJPEGData + "420.jpg");
    ASSERT_FALSE(plain.empty());
    Bytes out;
    EXPECT_EQ(toB.Convert(WithMJPGHeader(plain), &out), kErrNone);
    struct Case {
        const char* name;
        Bytes sample;
    } cases[] = {
        {"no 'mjpg' header", plain},
        {"progressive", WithMJPGHeader(ReadBinaryFile(kJPEGData + "411_progressive.jpg"))},
        {"12-bit", WithMJPGHeader(ReadBinaryFile(kJPEGData + "12bit.jpg"))},
        {"arithmetic", WithMJPGHeader(ReadBinaryFile(kJPEGData + "arithmetic.jpg"))},
        {"starts with DA", Bytes{0xDA, 0xFF, 0xD8}},
    };
    for (const Case& c : cases) EXPECT_EQ(toB.Convert(c.sample, &out), kErrCodecBadData) << c.name;
    EXPECT_EQ(toB.Convert(Bytes{}, &out), kErrParam);
}

TEST(MotionJPEGTranscoders, FormatBWithoutHuffmanTablesAndTrustedOffsets) {
    const Bytes b = ReadBinaryFile(kJPEGData + "420_nodht.mjpb");
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(LoadBE32(b.data() + 24), 0u);
    Transcoder toA(FourCC("mjpb"));
    DisposeHandle(toA.Begin(FourCC("mjpb"), 64, 48, 24));
    Bytes a;
    ASSERT_EQ(toA.Convert(b, &a), kErrNone);
    EXPECT_EQ(LoadBE32(a.data() + 6 + 24), 0u);  // no Huffman table: its offset is 0
    EXPECT_NE(LoadBE32(a.data() + 6 + 20), 0u);
    EXPECT_EQ(LoadBE32(a.data() + 6 + 20) % 16, 0u);  // the table after FF padding to 16
    EXPECT_EQ(a[LoadBE32(a.data() + 6 + 20)], 0xFF);
    EXPECT_EQ(a[LoadBE32(a.data() + 6 + 20) + 1], 0xDB);
    // A trusted next-field offset bounds the data: a single field has none.
    Transcoder trusting(FourCC("mjpb"));
    DisposeHandle(trusting.Begin(FourCC("mjpb"), 64, 48, 24, FourCC("rop1"), 1, 0));
    Bytes bare;
    ASSERT_EQ(trusting.Convert(b, &bare), kErrNone);
    const uint32_t data = LoadBE32(bare.data() + 6 + 36);
    EXPECT_EQ(bare[data], 0xFF);
    EXPECT_EQ(bare[data + 1], 0xD9);
    // 'rop1' version 2 revision 3 is trusted no more.
    Transcoder later(FourCC("mjpb"));
    DisposeHandle(later.Begin(FourCC("mjpb"), 64, 48, 24, FourCC("rop1"), 2, 3));
    Bytes full;
    ASSERT_EQ(later.Convert(b, &full), kErrNone);
    EXPECT_EQ(full, a);
}

TEST(MotionJPEGTranscoders, AllFFScanDataFitsTheOutput) {
    // A B field whose scan data is nothing but FF bytes doubles in A; with no tables the result is
    // more than twice the source.
    Bytes b = ReadBinaryFile(kJPEGData + "420_nodht.mjpb");
    ASSERT_FALSE(b.empty());
    const uint32_t data = LoadBE32(b.data() + 36);
    const uint32_t frame = LoadBE32(b.data() + 28), scan = LoadBE32(b.data() + 32);
    // Keep only the frame and scan segments, then 4000 FF bytes.
    Bytes small(40, 0);
    std::memcpy(small.data(), b.data(), 40);
    const size_t frameLen = LoadBE16(b.data() + frame), scanLen = LoadBE16(b.data() + scan);
    StoreBE32(small.data() + 20, 0);
    StoreBE32(small.data() + 28, 40);
    small.insert(small.end(), b.begin() + frame, b.begin() + frame + static_cast<ptrdiff_t>(frameLen));
    StoreBE32(small.data() + 32, static_cast<uint32_t>(small.size()));
    small.insert(small.end(), b.begin() + scan, b.begin() + scan + static_cast<ptrdiff_t>(scanLen));
    small.resize((small.size() + 15) & ~size_t{15}, 0);
    StoreBE32(small.data() + 36, static_cast<uint32_t>(small.size()));
    small.insert(small.end(), 4000, 0xFF);
    StoreBE32(small.data() + 8, static_cast<uint32_t>(small.size()));
    StoreBE32(small.data() + 12, static_cast<uint32_t>(small.size()));
    StoreBE32(small.data() + 16, 0);
    (void)data;
    Transcoder toA(FourCC("mjpb"));
    DisposeHandle(toA.Begin(FourCC("mjpb"), 64, 48, 24));
    Bytes a;
    ASSERT_EQ(toA.Convert(small, &a), kErrNone);
    EXPECT_EQ(a.size() % 16, 0u);
    const uint32_t from = LoadBE32(a.data() + 6 + 36), fieldSize = LoadBE32(a.data() + 6 + 8);
    ASSERT_EQ(fieldSize - from, 2u * 4000 + 2);  // every FF followed by 00, then the end of image
    for (uint32_t i = from; i < from + 8000; i += 2) {
        ASSERT_EQ(a[i], 0xFF);
        ASSERT_EQ(a[i + 1], 0x00);
    }
}

TEST(MotionJPEGTranscoders, HostileSamplesGiveAStatus) {
    const Bytes a = ReadBinaryFile(kJPEGData + "fields.mjpa");
    const Bytes b = ReadBinaryFile(kJPEGData + "fields.mjpb");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    Transcoder toB(FourCC("mjpa")), toA(FourCC("mjpb"));
    DisposeHandle(toB.Begin(FourCC("mjpa"), 64, 48, 24));
    DisposeHandle(toA.Begin(FourCC("mjpb"), 64, 48, 24));
    Bytes out;
    // Every cut of the samples, and header words pointing anywhere.
    for (size_t cut = 1; cut < a.size(); cut += 7) toB.Convert(Bytes(a.begin(), a.begin() + static_cast<ptrdiff_t>(cut)), &out);
    for (size_t cut = 1; cut < b.size(); cut += 7) toA.Convert(Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(cut)), &out);
    const uint32_t values[] = {0, 1, 15, 16, 40, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(b.size()),
                               static_cast<uint32_t>(b.size() - 1)};
    for (size_t word = 8; word < 40; word += 4) {
        for (uint32_t v : values) {
            Bytes bad = b;
            StoreBE32(bad.data() + word, v);
            toA.Convert(bad, &out);
            Bytes badA = a;
            StoreBE32(badA.data() + 6 + word, v);
            toB.Convert(badA, &out);
        }
    }
    // A next field before the first one's end is refused.
    Bytes loop = a;
    StoreBE32(loop.data() + 6 + 16, 2);
    EXPECT_EQ(toB.Convert(loop, &out), kErrCodecBadData);
}

// ffmpeg's rawvideo of a testsrc2 frame in a pixel format; and that frame, flipped by ffmpeg into another
// format of the same components in the other byte order (an exact conversion).
Bytes FfmpegFrame(const ScopedTempDir& dir, const std::string& format, int width, int height) {
    const std::string path = dir.Join(format + ".raw");
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=" + std::to_string(width) +
                                   "x" + std::to_string(height) + ":rate=1 -frames:v 1 -vf format=" + format +
                                   " -f rawvideo -y " + ShellQuoted(path));
    EXPECT_EQ(run.status, 0) << run.out;
    return ReadBinaryFile(path);
}
Bytes FfmpegFlipped(const ScopedTempDir& dir, const std::string& from, const std::string& to, int width,
                    int height) {
    const std::string in = dir.Join(from + ".raw"), out = dir.Join(to + ".flipped");
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -f rawvideo -pix_fmt " + from + " -video_size " +
                                   std::to_string(width) + "x" + std::to_string(height) + " -i " + ShellQuoted(in) +
                                   " -vf vflip,format=" + to + " -f rawvideo -y " + ShellQuoted(out));
    EXPECT_EQ(run.status, 0) << run.out;
    return ReadBinaryFile(out);
}

TEST(RawTranscoder, WRAWIsTheFrameFlippedWithItsPixelBytesReversed) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* raw;
        const char* wraw;
        int16_t depth;
    } cases[] = {{"rgb24", "bgr24", 24}, {"argb", "bgra", 32}, {"rgb555be", "rgb555le", 16}};
    const int width = 34, height = 18;  // testsrc2 keeps even sizes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const Bytes raw = FfmpegFrame(dir, c.raw, width, height);
        const Bytes expected = FfmpegFlipped(dir, c.raw, c.wraw, width, height);
        ASSERT_EQ(raw.size(), static_cast<size_t>(width * height * c.depth / 8));
        ASSERT_EQ(raw.size(), expected.size());
        Transcoder toW(FourCC("raw ")), toRaw(FourCC("WRAW"));
        ImageDescriptionHandle d = toW.Begin(FourCC("raw "), width, height, c.depth);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(d, &f), kErrNone);
        EXPECT_EQ(f.cType, FourCC("WRAW"));
        DisposeHandle(d);
        d = toRaw.Begin(FourCC("WRAW"), width, height, c.depth);
        ASSERT_EQ(GetImageDescriptionFields(d, &f), kErrNone);
        EXPECT_EQ(f.cType, FourCC("raw "));
        DisposeHandle(d);
        Bytes wraw, back;
        ASSERT_EQ(toW.Convert(raw, &wraw), kErrNone);
        EXPECT_EQ(wraw, expected);
        ASSERT_EQ(toRaw.Convert(wraw, &back), kErrNone);
        EXPECT_EQ(back, raw);
    }
}

TEST(RawTranscoder, RowsOnlyAtDepth8AndShortSamples) {
    Transcoder t(FourCC("raw "));
    DisposeHandle(t.Begin(FourCC("raw "), 3, 2, 8));
    Bytes out;
    ASSERT_EQ(t.Convert(Bytes{1, 2, 3, 4, 5, 6}, &out), kErrNone);
    EXPECT_EQ(out, (Bytes{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(t.Convert(Bytes{1}, &out), kErrCodecBadData);  // under `height` bytes
    // A width the rows cannot hold reverses only whole pixels inside each row; the bytes after the
    // last whole row are cleared.
    DisposeHandle(t.Begin(FourCC("raw "), 100, 2, 24));
    ASSERT_EQ(t.Convert(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, &out), kErrNone);
    EXPECT_EQ(out, (Bytes{8, 7, 6, 9, 10, 3, 2, 1, 4, 5, 0}));
    // After the sequence ends there are no rows to turn over.
    EXPECT_EQ(ImageTranscoderEndSequence(t.ci), kErrNone);
    EXPECT_EQ(t.Convert(Bytes{1, 2, 3}, &out), kErrCodecBadData);
}

TEST(Transcoders, FoundThroughTheHostByBothTypes) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Case {
        CodecType from, to;
        int16_t depth;
    } cases[] = {{FourCC("mjpa"), FourCC("mjpb"), 24},
                 {FourCC("mjpb"), FourCC("mjpa"), 24},
                 {FourCC("raw "), FourCC("WRAW"), 24},
                 {FourCC("WRAW"), FourCC("raw "), 24}};
    for (const Case& c : cases) {
        ImageDescriptionFields f{};
        f.cType = c.from;
        f.width = 2;
        f.height = 2;
        f.depth = c.depth;
        f.hRes = f.vRes = 72 << 16;
        f.frameCount = 1;
        f.clutID = -1;
        ImageDescriptionHandle src = nullptr, dst = nullptr;
        ASSERT_EQ(NewImageDescription(f, &src), kErrNone);
        ImageTranscodeSequence its = nullptr;
        ASSERT_EQ(ImageTranscodeSequenceBegin(&its, src, c.to, &dst, nullptr, 0), kErrNone);
        ImageDescriptionFields g{};
        ASSERT_EQ(GetImageDescriptionFields(dst, &g), kErrNone);
        EXPECT_EQ(g.cType, c.to);
        if (c.from == FourCC("raw ") || c.from == FourCC("WRAW")) {
            Bytes frame(12, 7);
            frame[0] = 1;
            void* out = nullptr;
            int32_t size = 0;
            ASSERT_EQ(ImageTranscodeFrame(its, frame.data(), 12, &out, &size), kErrNone);
            EXPECT_EQ(size, 12);
            EXPECT_EQ(static_cast<uint8_t*>(out)[6 + 2], 1);  // the first row went last, its pixel reversed
            ImageTranscodeDisposeFrameData(its, out);
        }
        ImageTranscodeSequenceEnd(its);
        DisposeHandle(src);
        DisposeHandle(dst);
    }
}

TEST(Transcoders, VersionAndSelectors) {
    for (CodecType type : {FourCC("mjpa"), FourCC("mjpb"), FourCC("raw "), FourCC("WRAW")}) {
        Transcoder t(type);
        EXPECT_EQ(GetComponentVersion(t.ci), 0x0001000E);
        for (int16_t s : {-4, -3, -2, -1, 1, 2, 3, 4}) EXPECT_EQ(CallComponentCanDo(t.ci, s), 1) << s;
        for (int16_t s : {-5, -6, 0, 5, 0x100}) EXPECT_EQ(CallComponentCanDo(t.ci, s), 0) << s;
        EXPECT_EQ(CallComponent(t.ci, 0), kErrBadComponentSelector);
    }
}

}  // namespace
