// `vistrel storage`: a compound file's listing (lines and JSON) and one stream's bytes, which must be what
// olefile read of the same stream; a file the reader refuses prints one line with the status and exits 1.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>

#include "host/core/md5.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// Runs `vistrel storage` on small fixture files and compares its listings, extracted streams,
// property sets, FlashPix pixels and error messages with known results. Listings are matched whole
// where the full text is short, and by fragments where only certain fields matter. Tests that
// extract data write to files in /tmp named after the process id, read them back and remove them
// before trying a request that must fail, so that the file's absence afterwards shows the failed
// run created nothing. This helper turns a fixture's name into its unquoted path: commands need it
// quoted for the shell, while expected error messages contain it as it is.
std::string Fixture(const char* name) { return std::string(VISTREL_TEST_DATA "/flashpix/") + name; }

TEST(StorageTool, ListsTheTree) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun run = RunVistrel("storage " + ShellQuoted(Fixture("small.cf")));
    ASSERT_EQ(run.status, 0) << run.out;
    // The whole text is compared, so the order of entries counts too. The root's size is that of
    // the mini stream, which holds streams under 4096 bytes in 64-byte sectors: 200, 40 and 100
    // bytes take 256 + 64 + 128 = 448, while Big, at 5000, lies outside it.
    EXPECT_EQ(run.out,
              "/  root  448  -  -  -\n"
              "/\\x05Image Info  stream  200  -  -  2027-01-01T00:00:00.000000Z\n"
              "/Next  stream  40  -  -  2027-01-01T00:00:00.000000Z\n"
              "/Store  storage  0  -  -  -\n"
              "/Store/Big  stream  5000  -  -  2027-01-01T00:00:00.000000Z\n"
              "/Store/Mini  stream  100  -  -  2027-01-01T00:00:00.000000Z\n");
    const ToolRun json = RunVistrel("storage " + ShellQuoted(Fixture("tree.cf")) + " --json");
    ASSERT_EQ(json.status, 0) << json.out;
    // What the line listing shows as a dash is null in JSON.
    EXPECT_NE(json.out.find("{\"path\": \"/\", \"type\": \"root\", \"size\": 7616, \"clsid\": "
                            "\"56616700-C154-11CE-8553-00AA00A1F95B\", \"ctime\": null, \"mtime\": null},"),
              std::string::npos)
        << json.out;
    // The first three groups of a class id are stored little-endian, so the stored bytes 10, 11,
    // 12, 13 read as 13121110, while the last two groups keep their byte order.
    EXPECT_NE(json.out.find("\"path\": \"/Data Object Store 000001\", \"type\": \"storage\", \"size\": 0, \"clsid\": "
                            "\"13121110-1514-1716-1819-1A1B1C1D1E1F\", \"ctime\": \"2024-12-30T02:40:00.123456Z\""),
              std::string::npos)
        << json.out;
}

TEST(StorageTool, WritesOneStreamsBytes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    // The process id keeps test processes that run at the same time from writing to each other's
    // file.
    const std::string out = "/tmp/storage_tool_" + std::to_string(getpid()) + ".bin";
    // Stream paths are given without the leading slash of the listing. A control character is
    // typed as the listing prints it, so the doubled backslash here hands the tool the four
    // characters \x05.
    const struct {
        const char* path;
        const char* md5;  // olefile's read (tests/data/flashpix/olefile_report.tsv)
    } cases[] = {
        {"Data Object Store 000001/Resolution 0000/Subimage 0000 Data", "169a5510781224184e190ea229d227bf"},
        {"\\x05Image Info", "e26e7ebcc8e9d86732ea9ce1079a699a"},
        {"Empty", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunVistrel("storage " + ShellQuoted(Fixture("tree.cf")) + " --stream " +
                                       ShellQuoted(c.path) + " --out " + out);
        ASSERT_EQ(run.status, 0) << c.path << ": " << run.out;
        std::ifstream in(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(MD5::Hex(bytes.data(), bytes.size()), c.md5) << c.path;
    }
    // The file left by the loop has to go first, or the check at the end of this test would find
    // it and blame the failed run.
    std::remove(out.c_str());
    const ToolRun missing =
        RunVistrel("storage " + ShellQuoted(Fixture("tree.cf")) + " --stream abc --out " + out, true);
    EXPECT_EQ(missing.status, 1);
    // The status is printed as a signed number: 0x80030002 as an int32_t is -2147287038.
    EXPECT_EQ(missing.out, "vistrel storage: " + Fixture("tree.cf") + ": no stream abc: " +
                               std::to_string(static_cast<int32_t>(0x80030002u)) + " (no such stream or storage)\n");
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST(StorageTool, PrintsAPropertySet) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun run = RunVistrel("storage " + ShellQuoted(Fixture("props.cf")) + " --properties '\\x05Values'");
    ASSERT_EQ(run.status, 0) << run.out;
    // The inner find locates the first newline and the outer one the second, so just the format
    // line and the first property are compared.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
              "format F29F85E0-4FF9-1068-AB91-08002B27B3D9\n0x00000002  2  2  -1234\n");
    // Type 4108 is 0x1000 + 12, a vector of variants, which is why each element shows its own type
    // in brackets. The size of 28 is a 4-byte count plus three elements of 8 bytes, a type and a
    // value each.
    EXPECT_NE(run.out.find("0x0000001E  4108  28  [(4) 2.5, (4) 4, (19) 1]\n"), std::string::npos) << run.out;
    const ToolRun json = RunVistrel("storage " + ShellQuoted(Fixture("props.cf")) + " --properties '\\x05Values' --json");
    ASSERT_EQ(json.status, 0) << json.out;
    // The id is decimal in JSON, so 30 here is the 0x0000001E of the lines.
    EXPECT_NE(json.out.find("{\"id\": 30, \"type\": 4108, \"size\": 28, \"value\": [{\"type\": 4, \"value\": 2.5}, "
                            "{\"type\": 4, \"value\": 4}, {\"type\": 19, \"value\": 1}]}"),
              std::string::npos)
        << json.out;
    // Here the stream is found but cannot be parsed, which gives another message than the missing
    // abc of the same file; the lookup must therefore tell upper from lower case.
    const ToolRun notASet = RunVistrel("storage " + ShellQuoted(Fixture("tree.cf")) + " --properties Abc", true);
    EXPECT_EQ(notASet.status, 1);
    EXPECT_EQ(notASet.out, "vistrel storage: " + Fixture("tree.cf") +
                               ": the stream Abc is not a property set the reader can read: -50001 (not a compound "
                               "file, or a damaged one)\n");
}

TEST(StorageTool, DescribesAFlashPixImageAndWritesAResolution) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string file = ShellQuoted(Fixture("jpeg_tiles.cf"));
    const ToolRun run = RunVistrel("storage " + file + " --image");
    ASSERT_EQ(run.status, 0) << run.out;
    // Tiles are 64 pixels square, so 100 x 100 needs two across and two down, and the kinds add up
    // to those 4: 1 + 1 + 2. Resolution 1 is described although its tiles are not stored.
    EXPECT_EQ(run.out,
              "image: 100 x 100, 2 resolutions, colour 24, depth 24, alpha 0\n"
              "display: 2.5 x 1.5, unit 3\n"
              "image info: present\n"
              "resolution 0: 100 x 100, colour 24, depth 24, alpha 0, tiles 4: uncompressed 1, single colour 1, "
              "JPEG 2, other 0\n"
              "resolution 1: 50 x 50, colour 24, depth 24, alpha 0, not stored\n");
    const ToolRun json = RunVistrel("storage " + file + " --image --json");
    ASSERT_EQ(json.status, 0) << json.out;
    EXPECT_NE(json.out.find("\"tile_table\": {\"tiles\": 4, \"uncompressed\": 1, \"single_colour\": 1, \"jpeg\": 2"),
              std::string::npos)
        << json.out;
    // Resolution 0's pixels: the uncompressed tile (bottom left) as stored, the single colour bottom right.
    const std::string out = "/tmp/storage_tool_" + std::to_string(getpid()) + ".pix";
    const std::string data = out + ".data";
    ASSERT_EQ(RunVistrel("storage " + file + " --resolution 0 --out " + out).status, 0);
    ASSERT_EQ(RunVistrel("storage " + file + " --stream 'Resolution 0000/Subimage 0000 Data' --out " + data).status, 0);
    // A file that cannot be opened yields an empty string, which the size checks below turn into a
    // failure.
    auto slurp = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string pixels = slurp(out), stored = slurp(data);
    // Both files are removed before the assertions, so a failing one leaves nothing behind, and
    // the later check on the output file starts from its absence.
    std::remove(out.c_str());
    std::remove(data.c_str());
    // The output has four bytes a pixel, one byte ahead of the three colour bytes, and no padding
    // between rows.
    ASSERT_EQ(pixels.size(), 100u * 100 * 4);
    ASSERT_GE(stored.size(), 64u * 64 * 3);
    const std::string tile = stored.substr(stored.size() - 64 * 64 * 3);  // the last tile stored
    int wrong = 0;
    // The bottom left tile begins at row 64, and only 100 - 64 = 36 of its rows lie inside the
    // image. Its own rows are still 64 pixels long, so the two offsets use different strides: x =
    // 0, y = 1 is byte 26000 of the output and byte 192 of the tile.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const char* p = pixels.data() + ((64 + y) * 100 + x) * 4;
            // The lengths are given explicitly because pixel bytes may be zero, which would end a
            // C string early. Mismatches are counted rather than reported one by one, so a wrong
            // tile gives a single failure.
            wrong += p[0] != 0 || std::string(p + 1, 3) != tile.substr((y * 64 + x) * 3, 3);
        }
    EXPECT_EQ(wrong, 0);
    // The last pixel, at byte 39996, lies in the bottom right tile and stands for its single
    // colour.
    EXPECT_EQ(pixels.substr((99 * 100 + 99) * 4, 4), std::string("\xFF\x10\x40\xFF", 4));
    const ToolRun missing = RunVistrel("storage " + file + " --resolution 1 --out " + out, true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("reading the tiles of resolution 1: -50004"), std::string::npos) << missing.out;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    // small.cf opens as a compound file, so this failure comes from the absent image and not from
    // the container.
    const ToolRun noImage = RunVistrel("storage " + ShellQuoted(Fixture("small.cf")) + " --image", true);
    EXPECT_EQ(noImage.status, 1);
    EXPECT_NE(noImage.out.find("no FlashPix image object"), std::string::npos) << noImage.out;
}

TEST(StorageTool, RefusesWhatIsNotACompoundFile) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    // The script that makes the fixtures serves as a file that exists and can be read but is plain
    // text.
    const std::string notOne = std::string(VISTREL_TEST_DATA "/flashpix/make_fixtures.py");
    const ToolRun run = RunVistrel("storage " + ShellQuoted(notOne), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "vistrel storage: " + notOne +
                           ": not a compound file the reader can open: -50001 (not a compound file, or a damaged one)\n");
}

}  // namespace
