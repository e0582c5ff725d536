// `vistrel decode` on TIFF files run as a program: the tool describes image N of a file from its directory
// ('cspc', 'plnr', 'tile', 'strp', 'indx') and the image compression manager has the TIFF decompressor draw
// it. As ARGB each file equals ffmpeg's (or ImageMagick's) decode of it (tests/data/still/tiff/make_fixtures.sh),
// grey and bilevel images drawn as their grey levels; 'cmyk' and 'b16g' destinations take the samples as they
// are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/still/tiff/");

// ARGB from 8-bit grey, and from bilevel rows (1 black) of the given width.
std::vector<uint8_t> GreyToARGB(const std::vector<uint8_t>& grey) {
    std::vector<uint8_t> out;
    for (uint8_t g : grey)
        out.insert(out.end(), {0xFF, g, g, g});
    return out;
}
std::vector<uint8_t> BitsToARGB(const std::vector<uint8_t>& rows, int width, int height) {
    std::vector<uint8_t> out;
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t v = (rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 0xFF;
            out.insert(out.end(), {0xFF, v, v, v});
        }
    return out;
}

// ImageMagick's grey bits (1 white) as bilevel rows (1 black).
std::vector<uint8_t> Inverted(std::vector<uint8_t> bits) {
    for (uint8_t& b : bits)
        b = static_cast<uint8_t>(~b);
    return bits;
}

TEST(DecodeTiffTool, FilesAsTheReferenceDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::vector<uint8_t> rgb = ReadBinaryFile(kDir + "rgb.argb");
    const std::vector<uint8_t> gray = GreyToARGB(ReadBinaryFile(kDir + "gray.gray"));
    const std::vector<uint8_t> fax = BitsToARGB(ReadBinaryFile(kDir + "fax.monow"), 200, 120);
    struct Case {
        const char* file;
        const char* options;
        std::vector<uint8_t> want;
        const char* size;
    } cases[] = {
        {"rgb.tif", "", rgb, "37 21\n"},
        {"rgb_tiles.tif", "", rgb, "37 21\n"},
        {"rgb_strips.tif", "", rgb, "37 21\n"},
        {"rgb_be.tif", "", rgb, "37 21\n"},
        {"rgba_lzw_pred.tif", "", ReadBinaryFile(kDir + "rgba.argb"), "37 21\n"},
        {"pal8_packbits.tif", "", ReadBinaryFile(kDir + "pal8.argb"), "37 21\n"},
        {"monow.tif", "", ReadBinaryFile(kDir + "monow.argb"), "37 21\n"},
        {"gray_lzw_pred.tif", "", gray, "37 21\n"},
        {"multi.tif", " --index 2", gray, "37 21\n"},
        {"fax_g4.tif", "", fax, "200 120\n"},
        {"fax_g3_1d.tif", "", fax, "200 120\n"},
        {"im_cmyk.tif", " --depth cmyk", ReadBinaryFile(kDir + "im_cmyk.ref"), "37 21\n"},
        {"gray16_be.tif", " --depth b16g", ReadBinaryFile(kDir + "gray16.gray16be"), "37 21\n"},
        {"rgb_zip_pred.tif", "", rgb, "37 21\n"},
        {"ff_packbits_45x45.tif", "", ReadBinaryFile(kDir + "ff_lzw_45x45.argb"), "45 45\n"},
        {"ff_norps.tif", "", ReadBinaryFile(kDir + "ff_lzw_45x45.argb"), "45 45\n"},
        {"faxb_g4.tif", "", BitsToARGB(Inverted(ReadBinaryFile(kDir + "faxb.ref")), 203, 61), "203 61\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string ours = tmp.Join("ours");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(kDir + c.file) + c.options + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ(c.size, run.out);
        ASSERT_FALSE(c.want.empty());
        EXPECT_TRUE(ReadBinaryFile(ours) == c.want) << "pixels differ from the reference decode";
    }
    const ToolRun refused = RunVistrel(
        "decode " + ShellQuoted(kDir + "rgb.tif") + " --index 3 --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.out.find("no image 3 (the file has 1)")) << refused.out;
    // JPEG-compressed images are refused in words that say so.
    const ToolRun jpeg = RunVistrel(
        "decode " + ShellQuoted(kDir + "rgb_jpeg.tif") + " --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, jpeg.status);
    EXPECT_NE(std::string::npos, jpeg.out.find("JPEG-compressed TIFF images (Compression 7) are not decoded"))
        << jpeg.out;
}

}  // namespace
