// Large baseline pictures decoded with their MCU rows drawn on helper threads while the calling thread
// decodes the rows after them: on 3 and 8 threads the pixels and status are those of one thread, for
// cjpeg's 4:2:0 (also into '2vuy'), 4:2:2 with restart markers, 4:4:4 and grey pictures of a million
// pixels into ARGB, a size of cut MCUs (drawn on one thread), and each file cut short (the rows before
// the damage drawn, -8969).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/jpeg/jpeg_decode.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/requirements.h"
#include "tests/support/still_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

struct Drawn {
    VYStatus status = kErrNone;
    std::vector<uint8_t> pixels;
};

// The picture through the decompressor in one band, as the image compression manager draws a still.
Drawn Draw(const std::vector<uint8_t>& data, int width, int height, OSType format) {
    ImageDescriptionHandle desc = vistrel::test::StillDescription(
        FourCC("jpeg"), static_cast<int16_t>(width), static_cast<int16_t>(height), 24, 0,
        static_cast<int32_t>(data.size()));
    const int bpp = format == 32 ? 4 : 2;
    vistrel::test::PixelWorld world(format, static_cast<int16_t>(width), static_cast<int16_t>(height),
                     ((width + 1) & ~1) * bpp + 16);
    vistrel::test::StillDecodeRun run;
    Drawn out;
    out.status = vistrel::test::DecodeStill(FourCC("jpeg"), desc, data, world.pm(), &run);
    out.pixels = world.bytes;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return out;
}

// A picture of gradients and noise as a PPM file.
void WritePicture(const std::string& path, int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width + (seed >> 29));
            p[1] = static_cast<uint8_t>(y * 255 / height + (seed >> 27 & 7));
            p[2] = static_cast<uint8_t>(((x / 37 + y / 23) & 1) ? seed >> 24 : 128);
        }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class DecodeThreads {
  public:
    explicit DecodeThreads(unsigned threads) : before_(JPEGSetDecodeThreads(threads)) {}
    ~DecodeThreads() { JPEGSetDecodeThreads(before_); }

  private:
    unsigned before_;
};

TEST(JPEGRowsThreads, EveryThreadCountDrawsTheOneThreadPixels) {
    REQUIRE_OR_SKIP(ProgramOnPath("cjpeg"), "no cjpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const struct {
        const char* name;
        int width, height;
        const char* options;
        bool packed;  // also into '2vuy'
    } kCases[] = {
        {"4:2:0", 1024, 1024, "-sample 2x2", true},
        {"4:2:2 with restarts", 1024, 1024, "-sample 2x1 -restart 3B", false},
        {"4:4:4", 1024, 1024, "-sample 1x1", false},
        {"grey", 1024, 1024, "-grayscale", false},
        {"cut MCUs", 1027, 1021, "-sample 2x2", false},
    };
    ScopedTempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string ppm = dir.path() + "/p.ppm", jpg = dir.path() + "/p.jpg";
        WritePicture(ppm, c.width, c.height);
        ASSERT_EQ(RunCommand(std::string("cjpeg -quality 85 ") + c.options + " -outfile " + jpg + " " + ppm).status,
                  0);
        const std::vector<uint8_t> whole = ReadFile(jpg);
        ASSERT_FALSE(whole.empty());
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() * 3 / 5));
        const struct {
            OSType format;
            const std::vector<uint8_t>* data;
        } kRuns[] = {{32, &whole}, {32, &cut}, {FourCC("2vuy"), &whole}};
        for (const auto& r : kRuns) {
            if (r.format != 32 && !c.packed) continue;
            SCOPED_TRACE(std::string(r.format == 32 ? "ARGB" : "2vuy") + (r.data == &cut ? ", cut short" : ""));
            Drawn one;
            {
                const DecodeThreads scope(1);
                one = Draw(*r.data, c.width, c.height, r.format);
            }
            EXPECT_EQ(one.status, r.data == &cut ? kErrCodecBadData : kErrNone);
            for (const unsigned threads : {3u, 8u}) {
                const DecodeThreads scope(threads);
                const Drawn got = Draw(*r.data, c.width, c.height, r.format);
                EXPECT_EQ(got.status, one.status) << threads << " threads";
                EXPECT_TRUE(got.pixels == one.pixels) << threads << " threads";
            }
        }
    }
}

}  // namespace
