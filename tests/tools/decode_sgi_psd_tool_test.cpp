// `vistrel decode` on SGI files and Photoshop documents run as a program: the tool describes each from its
// header and the SGI or Photoshop decompressor draws it; every fixture equals its reference decode
// (tests/data/still/sgi and tests/data/still/photoshop, ffmpeg's and ImageMagick's), as ARGB or in the deep
// and CMYK formats asked for; 16-bit SGI files are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kData = std::string(VISTREL_TEST_DATA "/still/");

Bytes GreyToArgb(const Bytes& g) {
    Bytes out;
    for (uint8_t v : g)
        out.insert(out.end(), {0xFF, v, v, v});
    return out;
}
// 37-pixel rows of bits, 1 black.
Bytes BitsToArgb(const Bytes& bits) {
    Bytes out;
    for (size_t y = 0; y < bits.size() / 5; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint8_t v = bits[y * 5 + x / 8] & (0x80 >> (x % 8)) ? 0 : 0xFF;
            out.insert(out.end(), {0xFF, v, v, v});
        }
    return out;
}
Bytes Rgb48HighToArgb(const Bytes& r) {
    Bytes out;
    for (size_t i = 0; i + 5 < r.size(); i += 6)
        out.insert(out.end(), {0xFF, r[i], r[i + 2], r[i + 4]});
    return out;
}
Bytes Same(const Bytes& r) {
    return r;
}

TEST(DecodeSgiPsdTool, FilesAsTheReferencesDecodeThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* file;
        const char* depth;  // the destination asked for, "" for ARGB
        const char* ref;
        Bytes (*expect)(const Bytes&);
    } cases[] = {
        {"sgi/ff_rgb24_rle1.sgi", "", "sgi/ff_rgb24_rle1.ref", Same},
        {"sgi/im_rgba_rle0.sgi", "", "sgi/im_rgba_rle0.ref", Same},
        {"sgi/ff_gray_rle1.sgi", "", "sgi/ff_gray_rle1.ref", GreyToArgb},
        {"photoshop/rgb_rle.psd", "", "photoshop/rgb.ref", Same},
        {"photoshop/rgba_raw.psd", "", "photoshop/rgba.ref", Same},
        {"photoshop/layers_rle.psd", "", "photoshop/rgb.ref", Same},
        {"photoshop/gray_rle.psd", "", "photoshop/gray.ref", GreyToArgb},
        {"photoshop/bitmap_rle.psd", "", "photoshop/bitmap.ref", BitsToArgb},
        {"photoshop/rgb16_rle.psd", "", "photoshop/rgb16.ref", Rgb48HighToArgb},
        {"photoshop/rgb16_rle.psd", "b48r", "photoshop/rgb16.ref", Same},
        {"photoshop/gray16_rle.psd", "b16g", "photoshop/gray16.ref", Same},
        {"photoshop/cmyk_rle.psd", "cmyk", "photoshop/cmyk.ref", Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.depth);
        const std::string ours = tmp.Join("ours");
        const std::string depth = *c.depth ? std::string(" --depth ") + c.depth : "";
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(kData + c.file) + depth + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ("37 21\n", run.out);
        EXPECT_TRUE(ReadBinaryFile(ours) == c.expect(ReadBinaryFile(kData + c.ref))) << "pixels differ";
    }
    const ToolRun deep = RunVistrel(
        "decode " + ShellQuoted(kData + "sgi/im_rgb16.sgi") + " --out " + ShellQuoted(tmp.Join("deep")),
        true);
    EXPECT_EQ(1, deep.status);
    EXPECT_NE(std::string::npos, deep.out.find("not an SGI file we can read")) << deep.out;
}

// `vistrel encode --codec tga|8BPS`: the Targa file, and the Photoshop data in a minimal document, read
// back by ffmpeg as the source the tool drew (exactly at 24 and 32 bits; at 8 bits and grey levels as the
// tool reads the same file). The compressors' own tests cover every depth.
TEST(DecodeSgiPsdTool, EncodedFilesOpenInFfmpeg) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string source = kData + "targa/bgr24_rle0.tga";
    const std::string drawn = tmp.Join("drawn");
    ASSERT_EQ(0, RunVistrel("decode " + ShellQuoted(source) + " --out " + ShellQuoted(drawn)).status);
    const struct {
        const char* codec;
        const char* ext;
        int depth;
    } cases[] = {{"tga", "tga", 32}, {"tga", "tga", 8}, {"8BPS", "psd", 24}, {"8BPS", "psd", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.depth));
        const std::string out = tmp.Join(std::string("out.") + c.ext);
        const ToolRun enc = RunVistrel("encode " + ShellQuoted(source) + " " + ShellQuoted(out) +
                                       " --codec " + c.codec + " --depth " + std::to_string(c.depth));
        ASSERT_EQ(0, enc.status) << enc.out;
        const ToolRun ff = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(out) +
                                      " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(0, ff.status);
        const Bytes theirs(ff.out.begin(), ff.out.end());
        if (c.depth == 24 || c.depth == 32) {
            EXPECT_TRUE(theirs == ReadBinaryFile(drawn)) << "ffmpeg's decode differs from the source";
        } else {
            const std::string back = tmp.Join("back");
            ASSERT_EQ(0, RunVistrel("decode " + ShellQuoted(out) + " --out " + ShellQuoted(back)).status);
            EXPECT_TRUE(theirs == ReadBinaryFile(back)) << "ffmpeg and the tool read the file apart";
        }
    }
}

}  // namespace
