// `vistrel decode` on picture and paint files and `vistrel encode --codec opnt` run as programs: pictures
// (after their 512-byte header) drawn as ImageMagick decodes them, paint pages (after a 512- or 640-byte
// prefix) as ImageMagick decodes them, and our paint files read back by the tool and by ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA "/still/");
using Bytes = std::vector<uint8_t>;

// A 1-bit page (1 = black, as the format stores it) as the tool's ARGB.
Bytes PageArgb(const Bytes& bits) {
    Bytes out;
    for (uint8_t byte : bits)
        for (int b = 7; b >= 0; --b) {
            const uint8_t v = (byte >> b) & 1 ? 0x00 : 0xFF;
            out.insert(out.end(), {0xFF, v, v, v});
        }
    return out;
}

TEST(PicturePaintTool, DecodeAsImageMagickDecodes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    for (const char* name : {"rgb32", "pal8", "wide32"}) {
        SCOPED_TRACE(name);
        const std::string out = tmp.Join("out");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(kData + "picture/" + name + ".pict") +
                                       " --out " + ShellQuoted(out));
        ASSERT_EQ(0, run.status) << run.out;
        const Bytes rgba = ReadBinaryFile(kData + "picture/" + name + ".rgba");
        Bytes argb;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            argb.insert(argb.end(), {rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
        EXPECT_TRUE(ReadBinaryFile(out) == argb) << "pixels differ from ImageMagick's";
    }
    for (const char* name : {"literal", "short"}) {
        SCOPED_TRACE(name);
        const Bytes gray = ReadBinaryFile(kData + "paint/" + name + ".gray");
        Bytes bits;
        for (uint8_t g : gray)
            bits.push_back(static_cast<uint8_t>(~g));
        const Bytes want = PageArgb(bits);
        // The fixture's 640-byte prefix, and the same page behind the format's 512-byte header alone.
        const Bytes file = ReadBinaryFile(kData + "paint/" + name + ".mac");
        Bytes shorter(512, 0);
        shorter.insert(shorter.end(), file.begin() + 640, file.end());
        ASSERT_TRUE(WriteBinaryFile(tmp.Join("short.mac"), shorter));
        for (const std::string& path : {kData + "paint/" + name + ".mac", tmp.Join("short.mac")}) {
            const std::string out = tmp.Join("out");
            const ToolRun run = RunVistrel("decode " + ShellQuoted(path) + " --out " + ShellQuoted(out));
            ASSERT_EQ(0, run.status) << run.out;
            EXPECT_EQ("576 720\n", run.out);
            EXPECT_TRUE(ReadBinaryFile(out) == want) << "pixels differ from ImageMagick's";
        }
    }
    const ToolRun bad = RunVistrel(
        "decode " + ShellQuoted(kData + "paint/minus128.mac") + " --out " + ShellQuoted(tmp.Join("out")),
        true);
    EXPECT_EQ(1, bad.status);
}

TEST(PicturePaintTool, EncodeWritesPaintFilesOthersRead) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("convert"), "no ImageMagick convert on the PATH");
    ScopedTempDir tmp;
    // A black-and-white picture to start from: the tool draws it, the compressor writes the page.
    const std::string paint = tmp.Join("page.mac");
    const ToolRun run = RunVistrel("encode " + ShellQuoted(kData + "picture/mono.pict") + " " +
                                   ShellQuoted(paint) + " --codec opnt");
    ASSERT_EQ(0, run.status) << run.out;
    const Bytes file = ReadBinaryFile(paint);
    ASSERT_GT(file.size(), 512u + 720u * 2);
    EXPECT_EQ(Bytes(512, 0), Bytes(file.begin(), file.begin() + 512));
    // Our decode of our file: the 64 x 48 picture at the page's top-left, white elsewhere.
    const std::string back = tmp.Join("back");
    ASSERT_EQ(0, RunVistrel("decode " + ShellQuoted(paint) + " --out " + ShellQuoted(back)).status);
    const Bytes page = ReadBinaryFile(back);
    ASSERT_EQ(576u * 720u * 4, page.size());
    const Bytes rgba = ReadBinaryFile(kData + "picture/mono.rgba");
    int mismatches = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 576; ++x) {
            const uint8_t want = x < 64 && y < 48 ? rgba[(static_cast<size_t>(y) * 64 + x) * 4] : 0xFF;
            if (page[(static_cast<size_t>(y) * 576 + x) * 4 + 1] != want) ++mismatches;
        }
    EXPECT_EQ(0, mismatches);
    // ImageMagick reads the page behind a 640-byte zero prefix with the same bits.
    Bytes wrapped(640, 0);
    wrapped.insert(wrapped.end(), file.begin() + 512, file.end());
    ASSERT_TRUE(WriteBinaryFile(tmp.Join("wrapped.mac"), wrapped));
    ASSERT_EQ(0, RunCommand("convert " + ShellQuoted(tmp.Join("wrapped.mac")) +
                            " gray:" + ShellQuoted(tmp.Join("wrapped.gray")))
                     .status);
    const Bytes gray = ReadBinaryFile(tmp.Join("wrapped.gray"));
    ASSERT_EQ(72u * 720u, gray.size());
    Bytes bits;
    for (uint8_t g : gray)
        bits.push_back(static_cast<uint8_t>(~g));
    EXPECT_TRUE(PageArgb(bits) == page);
}

}  // namespace
