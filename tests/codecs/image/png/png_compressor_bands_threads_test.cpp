// The PNG compressor spreading one image's rows over threads: each band deflated apart and the streams
// joined into one. The joined stream inflates (its adler32 checked) to the very filtered rows one thread
// writes, whatever the sizes (a single pixel, a single row, bands of one row, more threads than rows,
// a band's first row filtered against the row above it in the band before); the other chunks are the
// same; ffmpeg decodes the files to the source's pixels and pngcheck finds nothing wrong in them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/png/png_compressor.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "tests/support/png_encode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace png_test;

constexpr OSType kAdaptive = 0x61666C74;  // 'aflt'

// The file's chunks but its image data and its time.
std::vector<PngChunk> OtherChunks(const Bytes& file) {
    std::vector<PngChunk> out;
    for (const PngChunk& c : PngChunks(file))
        if (c.type != "IDAT" && c.type != "tIME") out.push_back(c);
    return out;
}

Bytes ImageData(const Bytes& file) {
    Bytes z;
    for (const PngChunk& c : PngChunks(file))
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    return z;
}

// The image compressed on this thread with the rows over `threads` threads.
Bytes Encode(GWorldPtr world, int16_t depth, const EncodeOptions& options, unsigned threads, uint32_t bandBytes) {
    const unsigned before = PNGSetCompressThreads(threads, bandBytes);
    VYStatus err = kErrNone;
    Bytes file = EncodeWorld(world, depth, options, &err);
    PNGSetCompressThreads(before);
    EXPECT_EQ(kErrNone, err);
    return file;
}

struct Case {
    const char* name;
    size_t kind;  // in kSourceKinds
    int width, height;
    unsigned threads;
    uint32_t bandBytes;
    OSType filter;
    bool banded;  // whether the rows are split at all
};

const Case kCases[] = {
    {"pixel", 0, 1, 1, 4, 1, kAdaptive, false},               // one row: one stream
    {"row", 1, 257, 1, 4, 1, kAdaptive, false},               // likewise
    {"two_rows", 1, 33, 2, 2, 1, kAdaptive, true},            // a band a row: row 1 filtered against row 0
    {"rows_fewer_than_threads", 0, 5, 3, 8, 1, kAdaptive, true},
    {"uneven_bands_argb", 0, 37, 21, 4, 1, kAdaptive, true},  // 21 rows in bands of 5 and 6
    {"uneven_bands_rgb", 1, 37, 21, 3, 64, 0x62666C74, true},
    {"grey8", 8, 40, 17, 3, 1, kAdaptive, true},
    {"b48r", 11, 19, 9, 2, 1, kAdaptive, true},
    {"b64a", 12, 23, 11, 5, 1, kAdaptive, true},
    {"indexed1", 2, 61, 13, 3, 1, 0x62666C74, true},          // packed rows, never filtered
    {"too_small_for_a_band", 1, 64, 64, 8, 1 << 20, kAdaptive, false},
};

TEST(PNGCompressorBandsThreads, BandedFilesHoldTheRowsOneThreadWrites) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const bool tools = ProgramOnPath("ffmpeg") && ProgramOnPath("pngcheck");
    REQUIRE_OR_SKIP(tools, "no ffmpeg or pngcheck on the PATH");
    ScopedTempDir tmp;
    std::string check = "pngcheck -q", decode = "ffmpeg -hide_banner -loglevel error -y", outputs;
    struct Written {
        std::string name, path;
        Bytes expected;
    };
    std::vector<Written> files;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const SourceKind& kind = kSourceKinds[c.kind];
        GWorldPtr world = PatternWorld(kind.format, c.width, c.height, 11);
        ASSERT_NE(world, nullptr);
        const EncodeOptions options{0, c.filter, nullptr};
        const Bytes alone = Encode(world, kind.depth, options, 1, 1);
        const Bytes banded = Encode(world, kind.depth, options, c.threads, c.bandBytes);
        EXPECT_EQ(InflatedImageData(banded), InflatedImageData(alone));
        EXPECT_EQ(c.banded, ImageData(banded) != ImageData(alone)) << "the rows were split or not as asked";
        const std::vector<PngChunk> a = OtherChunks(alone), b = OtherChunks(banded);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].type, b[i].type);
            EXPECT_EQ(a[i].data, b[i].data) << a[i].type;
            EXPECT_TRUE(b[i].crcOk) << b[i].type;
        }
        const std::string path = tmp.Join(std::string(c.name) + ".png");
        ASSERT_TRUE(WriteBinaryFile(path, banded));
        check += " " + ShellQuoted(path);
        decode += " -i " + ShellQuoted(path);
        outputs += " -map " + std::to_string(files.size()) + " -f rawvideo -pix_fmt " + kind.ffmpegPixFmt + " " +
                   ShellQuoted(path + ".raw");
        files.push_back({c.name, path, ExpectedFfmpegPixels(kind, world)});
        DisposeGWorld(world);
    }
    const ToolRun checked = RunCommand(check + " 2>&1");
    EXPECT_EQ(0, checked.status) << checked.out;
    const ToolRun decoded = RunCommand(decode + outputs);
    ASSERT_EQ(0, decoded.status);
    for (const Written& w : files)
        EXPECT_EQ(w.expected, ReadBinaryFile(w.path + ".raw")) << w.name;
}

// An interlaced image is one stream whatever the setting: the file is the one a single thread writes.
TEST(PNGCompressorBandsThreads, InterlacedImagesStayOneStream) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    GWorldPtr world = PatternWorld(32, 29, 31, 5);
    ASSERT_NE(world, nullptr);
    const EncodeOptions options{1, kAdaptive, nullptr};
    EXPECT_EQ(ImageData(Encode(world, 32, options, 4, 1)), ImageData(Encode(world, 32, options, 1, 1)));
    DisposeGWorld(world);
}

}  // namespace
