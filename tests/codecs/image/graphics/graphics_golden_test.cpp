// The graphics decompressor against ffmpeg's decodes of ffmpeg's 'smc ' movies (tests/ref/graphics), frame by
// frame through decompression sequences: 32-bit ARGB, and the 8-bit indices in a world of the movie's own
// colour table; 16-bit frames are the host's 16-bit remap entries of those indices, and doubled frames are
// the frames with every pixel doubled both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/golden_frames.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

std::string Fixture(const std::string& name) {
    return TestDataPath("/codecs/graphics/", name);
}

using vistrel::test::Bytes;
using vistrel::test::DrawGraphicsFrames;
using vistrel::test::PaletteOfDescription;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;

// Adapter that CheckGoldenFamily calls for each case: it draws the whole movie first, then hands
// the frames to the sink in order. The status returned is that of the drawing, so a sink that
// stops early does not turn into an error here.
VYStatus DecodeGraphicsMovie(const GoldenCase& c, const FrameSink& sink) {
    const VideoSamples movie = ReadVideoSamples(c.FixturePath());
    if (movie.samples.empty()) return kErrCodecBadData;
    // Two case formats are known: "pal8" draws at depth 8 and "argb" at depth 32. Another name
    // gives kErrParam before anything is drawn, rather than frames of the wrong pixel size.
    const bool indexed = c.pixelFormat == "pal8";
    if (!indexed && c.pixelFormat != "argb") return kErrParam;
    VYStatus status = kErrNone;
    const std::vector<Bytes> frames = DrawGraphicsFrames(movie, indexed ? 8 : 32, 1, &status);
    const Bytes palette = PaletteOfDescription(movie.description);
    // Taken by value because an indexed frame grows: the palette bytes follow its indices, so the
    // sink sees one buffer of indices and then colours. A palette read wrongly from the
    // description therefore fails every pal8 frame, even where the indices are right.
    for (Bytes f : frames) {
        if (indexed) f.insert(f.end(), palette.begin(), palette.end());
        if (!sink(f.data(), f.size())) break;
    }
    return status;
}

TEST(GraphicsGolden, EveryFrameMatchesFfmpeg) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // Once first: the host's lazily made tables (standard colour tables, devices) stay.
    DrawGraphicsFrames(ReadVideoSamples(Fixture("edge_5x3.mov")), 8, 1, nullptr);
    DrawGraphicsFrames(ReadVideoSamples(Fixture("edge_5x3.mov")), 32, 1, nullptr);
    // Counted after one draw at each depth, so that handles made once and kept by the host are
    // already in the figure. Growth from here on can only come from decoding the family, and the
    // check below wants exactly the same count.
    const size_t handles = LiveHandleCount();
    CheckGoldenFamily("graphics", DecodeGraphicsMovie);
    EXPECT_EQ(LiveHandleCount(), handles);
}

TEST(GraphicsGolden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The script is told to write into this temporary directory, and the loop below compares its
    // files with the references byte for byte. Case names come from the reference root's table, so
    // each listed case needs a regenerated file named after it with ".md5".
    ScopedTempDir dir;
    const std::string cmd =
        TestDataPath("/../../scripts/regen_refs.sh graphics --out '", dir.path(), "' >/dev/null");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/graphics/cases.txt", "graphics", &cases, &error)) << error;
    for (const GoldenCase& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
}

// The host's remap table for the description's colour table on a 16-bit device: each index's entry.
std::vector<uint16_t> SixteenBitEntries(const Bytes& description) {
    // The colour table is read from a description held in a Handle, so the movie's bytes are
    // copied into one first. It is disposed of at the end with the table, device and remap table
    // made here; the caller's live handle count should not grow.
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    CTabHandle table = nullptr;
    EXPECT_EQ(GetImageDescriptionCTable(desc, &table), kErrNone);
    // A private device stands in for a 16-bit screen: three components of 5 bits each in a 16-bit
    // pixel. Its pixel map is edited in place, so GDeviceChanged has to follow the edits and come
    // before the device is used.
    GDHandle device = NewGDevice(0, 0);
    PixMap& pm = **(*device)->gdPMap;
    pm.pixelSize = 16;
    pm.pixelFormat = k16BE555PixelFormat;
    pm.pixelType = 16;
    pm.cmpCount = 3;
    pm.cmpSize = 5;
    GDeviceChanged(device);
    GDHandle saved = GetGDevice();
    // The remap table is built for the current device, as no device is passed to UpdateRemapTable.
    // The previous device is put back straight afterwards, before the private one is disposed of,
    // so the current device never points at a disposed one.
    SetGDevice(device);
    RemapTableHandle remap = nullptr;
    EXPECT_EQ(UpdateRemapTable(table, nullptr, &remap, 0, nullptr), kErrNone);
    SetGDevice(saved);
    // Entries lie 4 bytes apart after the header, and the first two bytes of each, read
    // big-endian, are the 16-bit pixel. Index 3, for example, is read at header + 12.
    std::vector<uint16_t> entries(256);
    for (int k = 0; k < 256; ++k)
        entries[k] = LoadBE16(reinterpret_cast<uint8_t*>(*remap) + kRemapTableHeaderSize + 4 * k);
    DisposeRemapTable(remap);
    DisposeGDevice(device);
    DisposeCTable(table);
    DisposeHandle(desc);
    return entries;
}

// Draws each movie twice, at depth 8 and at depth 16, and uses the 8-bit result as the key to the
// 16-bit one. Both drawings must agree on which index belongs to each pixel; the golden references
// check the indices themselves.
TEST(GraphicsGolden, SixteenBitFramesAreTheRemapEntriesOfTheIndices) {
    for (const char* name : {"testsrc2_64x48.mov", "edge_13x10.mov", "grey_32x24.mov", "still_32x24.mov"}) {
        SCOPED_TRACE(name);
        const VideoSamples movie = ReadVideoSamples(Fixture(name));
        VYStatus s8 = kErrNone, s16 = kErrNone;
        const auto indices = DrawGraphicsFrames(movie, 8, 1, &s8);
        const auto at16 = DrawGraphicsFrames(movie, 16, 1, &s16);
        ASSERT_EQ(s8, kErrNone);
        ASSERT_EQ(s16, kErrNone);
        ASSERT_EQ(indices.size(), movie.samples.size());
        ASSERT_EQ(at16.size(), indices.size());
        const std::vector<uint16_t> entry = SixteenBitEntries(movie.description);
        // An index takes one byte and its 16-bit pixel two, so index i is compared with bytes 2i
        // and 2i + 1: pixel 10 is read from bytes 20 and 21. The match relies on both results
        // having rows without padding.
        for (size_t f = 0; f < indices.size(); ++f)
            for (size_t i = 0; i < indices[f].size(); ++i)
                ASSERT_EQ(LoadBE16(&at16[f][2 * i]), entry[indices[f][i]]) << "frame " << f << " pixel " << i;
    }
}

TEST(GraphicsGolden, DoubledFramesAreTheFramesDoubledBothWays) {
    for (const char* name : {"testsrc2_64x48.mov", "edge_13x10.mov", "edge_5x3.mov"}) {
        const VideoSamples movie = ReadVideoSamples(Fixture(name));
        // The format is the plain depth number, so dividing by 8 gives the bytes per pixel: 1, 2
        // or 4.
        for (OSType format : {OSType{8}, OSType{16}, OSType{32}}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(format));
            const int bpp = format / 8;
            VYStatus s1 = kErrNone, s2 = kErrNone;
            const auto once = DrawGraphicsFrames(movie, format, 1, &s1);
            const auto twice = DrawGraphicsFrames(movie, format, 2, &s2);
            ASSERT_EQ(s1, kErrNone);
            ASSERT_EQ(s2, kErrNone);
            ASSERT_EQ(once.size(), movie.samples.size());
            ASSERT_EQ(twice.size(), once.size());
            const int w = movie.width, h = movie.height;
            // Each pixel of the doubled frame is traced back by halving its coordinates. In a
            // movie 5 wide at 4 bytes per pixel, doubled pixel (5, 3) is at byte (3 * 10 + 5) * 4
            // = 140 and must equal pixel (2, 1) at byte (1 * 5 + 2) * 4 = 28.
            for (size_t f = 0; f < once.size(); ++f)
                for (int y = 0; y < 2 * h; ++y)
                    for (int x = 0; x < 2 * w; ++x)
                        ASSERT_EQ(0, std::memcmp(&twice[f][(static_cast<size_t>(y) * 2 * w + x) * bpp],
                                                 &once[f][(static_cast<size_t>(y / 2) * w + x / 2) * bpp], bpp))
                            << "frame " << f << " pixel " << x << "," << y;
        }
    }
}

// ffmpeg writes each 1x1 frame as a sixteen-colour code with 3 of its 16 values: the reader stops at the
// frame's end and draws nothing of it, where ffmpeg reads on into its own zero padding.
TEST(GraphicsGolden, FramesThatEndInsideTheirLastCodeDrawNothingOfIt) {
    const VideoSamples movie = ReadVideoSamples(Fixture("edge_1x1.mov"));
    ASSERT_EQ(movie.samples.size(), 3u);
    for (const Bytes& s : movie.samples)
        ASSERT_EQ(s.size(), 8u);
    // Starts as a failure value, so the check below passes only if the drawing itself reports
    // success: a truncated last code is not an error.
    VYStatus status = -1;
    const auto frames = DrawGraphicsFrames(movie, 32, 1, &status);
    EXPECT_EQ(status, kErrNone);
    ASSERT_EQ(frames.size(), 3u);
    for (const Bytes& f : frames)
        EXPECT_EQ(LoadBE32(f.data()), 0u) << "the cleared world is left as it was";
}

}  // namespace
