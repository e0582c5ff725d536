// The TIFF graphics exporter: files read back by libtiff's tiffinfo and tiffdump and by ImageMagick (pixels
// equal to the input), the Exif invariant, the depth and compression refusals, the depth asked of the
// compressor, the RGB thumbnail, the settings containers and the text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/common/format_exporter.h"
#include "export/graphics/tiff/tiff_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace format_test;

// Drives the TIFF exporter through its component calls and compares what comes out with known
// pixels, atoms and strings. The fixture opens a new exporter for each test and closes it
// afterwards, so settings made on it last until the test ends unless the test reopens it. Checks
// run at three levels: getters and settings containers, the settings handed to the compressor, and
// finished files read by outside tools. Settings without a setter call here, such as the byte
// order, go in by fetching the settings container, changing an atom and restoring it.
class TIFFExporter : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("TIFF"), &e), kErrNone);
    }
    void TearDown() override { CloseComponent(e); }
    ComponentInstance e = nullptr;
    ScopedTempDir dir;

    // Applies the input and output to the fixture's exporter and returns the first status that is
    // not zero. Options set earlier on the exporter stay in force, so tests configure it first and
    // call this last. The written byte count is needed for the call but not checked.
    VYStatus ExportTo(GWorldPtr world, const std::string& path) {
        if (VYStatus err = GraphicsExportSetInputGWorld(e, world)) return err;
        const FSSpec spec = SpecOf(path);
        if (VYStatus err = GraphicsExportSetOutputFile(e, &spec)) return err;
        UInt32 written = 0;
        return GraphicsExportDoExport(e, &written);
    }
    // The compressor's settings as the exporter hands them to the base, and its 'copa' container.
    void CompressorSettings(VYSpatialSettings* spatial, VYAtomContainer* codec) {
        // The ASSERT macros return from this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a codec container that was not
        // filled in. On success the caller disposes of that container.
        Boolean can = false;
        VYAtomContainer s = nullptr;
        ASSERT_EQ(GraphicsExportCanUseCompressor(e, &can, &s), kErrNone);
        EXPECT_TRUE(can);
        ASSERT_TRUE(VYExporterReadSpatial(s, spatial));
        const VYAtom video = VYFindChildByID(s, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        const VYAtom copa = VYFindChildByID(s, video, FourCC("copa"), 1, nullptr);
        ASSERT_NE(copa, 0);
        int32_t size = 0;
        Ptr data = nullptr;
        // The bytes come out of s, so the new container is built from them before s is disposed.
        ASSERT_EQ(VYGetAtomDataPtr(s, copa, &size, &data), kErrNone);
        ASSERT_EQ(VYNewAtomContainerFromBytes(data, static_cast<size_t>(size), codec), kErrNone);
        VYDisposeAtomContainer(s);
    }
};

// Lists the types in the container's own order, which lets tests compare order as well as
// presence. IDs are read but dropped, and a type that occurs twice is listed twice.
std::vector<OSType> ChildTypes(VYAtomContainer c, VYAtom parent) {
    std::vector<OSType> types;
    VYAtom a = 0;
    // An atom of 0 asks for the first child; after that each result is passed back in as the one
    // to continue from. An error or a 0 ends the walk, so a parent without children gives an empty
    // list.
    while (VYNextChildAnyType(c, parent, a, &a) == kErrNone && a != 0) {
        VYAtomType t = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, a, &t, &id);
        types.push_back(t);
    }
    return types;
}

// Bytes are alpha, red, green, blue. At 40 x 30 nothing wraps: alpha runs from 3 to 39 * 4 + 3 =
// 159, red reaches 195 and green 203. Alpha would wrap from x = 64, where 259 becomes 3. Colours
// change along both axes, so swapped channels or shifted rows show up as differences.
void Fill(ArgbWorld& w, bool alpha) {
    for (int y = 0; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x) {
            UInt8* p = w.at(x, y);
            p[0] = alpha ? static_cast<UInt8>(x * 4 + 3) : 255;
            p[1] = static_cast<UInt8>(x * 5);
            p[2] = static_cast<UInt8>(y * 7);
            p[3] = static_cast<UInt8>(x ^ y);
        }
}

// A failed command is recorded without stopping the test, and whatever it printed is still
// returned for the searches that follow.
std::string Output(const std::string& command) {
    const ToolRun r = RunCommand(command);
    EXPECT_EQ(r.status, 0) << command;
    return r.out;
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Fresh exporters write PackBits, big-endian, 72 dpi files at the input's depth (24 for an opaque world, 32
// with alpha), read back equal by ImageMagick; little-endian and uncompressed when set; Exif on gives an
// uncompressed 24-bit file whatever the input.
TEST_F(TIFFExporter, FilesAsLibtiffAndImageMagickReadThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("tiffinfo") && ProgramOnPath("tiffdump") && ProgramOnPath("convert"),
                    "libtiff's tools or ImageMagick missing");
    // An empty set function leaves the exporter as opened. The samples value is both the text
    // expected from tiffinfo and the choice between comparing RGB and RGBA.
    struct Case {
        const char* name;
        bool alpha;
        std::function<void(ComponentInstance)> set;
        const char* compression;
        const char* magic;
        int samples;
    };
    const Case cases[] = {
        {"fresh, opaque", false, {}, "PackBits", "Magic: 0x4d4d", 3},
        {"fresh, alpha", true, {}, "PackBits", "Magic: 0x4d4d", 4},
        {"little-endian, none", false,
         [](ComponentInstance x) {
             // An ASSERT in this lambda leaves the lambda and not the test, so the loop would
             // still export and check the case after a failure here.
             VYAtomContainer s = nullptr;
             ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(x, &s), kErrNone);
             const UInt8 one = 1;
             ASSERT_EQ(VYExporterSetOption(s, FourCC("tife"), &one, 1), kErrNone);
             ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(x, s), kErrNone);
             VYDisposeAtomContainer(s);
             ASSERT_EQ(GraphicsExportSetCompressionMethod(x, 1), kErrNone);
         },
         "None", "Magic: 0x4949", 3},
        {"Exif", true, [](ComponentInstance x) { ASSERT_EQ(GraphicsExportSetExifEnabled(x, true), kErrNone); }, "None",
         "Magic: 0x4d4d", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening discards the previous case's options, which would otherwise carry over, such
        // as Exif forcing 24 bits. The fixture closes the last one opened.
        CloseComponent(e);
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("TIFF"), &e), kErrNone);
        ArgbWorld world(40, 30);
        Fill(world, c.alpha);
        ASSERT_NO_FATAL_FAILURE(world.Make());
        if (c.set) c.set(e);
        const std::string path = dir.Join("out.tif");
        // The cases share one file name, so a failed export has to stop here; going on could check
        // the file left by the case before.
        ASSERT_EQ(ExportTo(world.world, path), kErrNone);
        const std::string info = Output("tiffinfo " + ShellQuoted(path));
        EXPECT_TRUE(Has(info, std::string("Compression Scheme: ") + c.compression)) << info;
        EXPECT_TRUE(Has(info, "Resolution: 72, 72 pixels/inch")) << info;
        EXPECT_TRUE(Has(info, "Samples/Pixel: " + std::to_string(c.samples))) << info;
        EXPECT_TRUE(Has(info, "Image Width: 40 Image Length: 30")) << info;
        EXPECT_TRUE(Has(Output("tiffdump " + ShellQuoted(path)), c.magic));
        // The Exif case has varying alpha in its input but three samples in its file, so its
        // colours must equal the input's colours as filled, with alpha simply left out.
        EXPECT_EQ(Differences(MagickPixels(path, c.samples == 4 ? "rgba" : "rgb"), world, c.samples), 0u);
    }
}

// Exif on forces depth 24 and no compression, whatever is set after; refused depths and methods keep the
// old values; a 'tife' of 2 changes nothing; getters without outs fail.
TEST_F(TIFFExporter, OptionsKeepTheirRules) {
    // Starting at -1, a value no case expects, shows up a getter that reports success without
    // storing anything.
    SInt32 depth = -1, method = -1;
    // The order matters: 40 is the last depth accepted, so it is the value that must survive the
    // refused 16 below. The method has not been set yet, so 32773 there is the fresh exporter's
    // own.
    for (SInt32 d : {0, 1, 2, 4, 8, 24, 32, 33, 34, 36, 40}) EXPECT_EQ(GraphicsExportSetDepth(e, d), kErrNone) << d;
    EXPECT_EQ(GraphicsExportSetDepth(e, 16), kErrParam);
    EXPECT_EQ(GraphicsExportSetCompressionMethod(e, 5), kErrParam);
    ASSERT_EQ(GraphicsExportGetDepth(e, &depth), kErrNone);
    ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
    EXPECT_EQ(depth, 40);
    EXPECT_EQ(method, 32773);
    ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
    const std::function<VYStatus()> setters[] = {
        [&] { return GraphicsExportSetDepth(e, 8); },
        [&] { return GraphicsExportSetCompressionMethod(e, 32773); },
        [&] { return GraphicsExportSetResolution(e, 300 << 16, 300 << 16); },
        [&] { return GraphicsExportSetMetaData(e, nullptr); },
        [&] { return GraphicsExportSetHuelinkProfile(e, nullptr); },
        [&] { return GraphicsExportSetThumbnailEnabled(e, true, 10, 10); },
    };
    // Each setter must report success even though depth 8 and method 32773 do not take effect. The
    // other setters are here to show that they leave the forced pair alone.
    for (const auto& set : setters) {
        EXPECT_EQ(set(), kErrNone);
        ASSERT_EQ(GraphicsExportGetDepth(e, &depth), kErrNone);
        ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
        EXPECT_EQ(depth, 24);
        EXPECT_EQ(method, 1);
    }
    VYAtomContainer s = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    const UInt8 two = 2;
    ASSERT_EQ(VYExporterSetOption(s, FourCC("tife"), &two, 1), kErrNone);
    // Tries to get depth 8 in through the container instead of the setter. The container was
    // fetched with Exif on, so the restore must still end at 24.
    ASSERT_EQ(VYExporterWriteSpatial(s, VYSpatialSettings{FourCC("tiff"), 0, 8, 1024}), kErrNone);
    // The restore succeeds although the container holds a byte order that is not taken; the old
    // value is kept without an error.
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
    VYDisposeAtomContainer(s);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    // Starts at 9 so that the 0 checked below must have come from the container.
    UInt8 tife = 9;
    ASSERT_TRUE(VYExporterReadOption(s, FourCC("tife"), &tife, 1));
    EXPECT_EQ(tife, 0);
    VYSpatialSettings spatial;
    ASSERT_TRUE(VYExporterReadSpatial(s, &spatial));
    EXPECT_EQ(spatial.depth, 24);
    VYDisposeAtomContainer(s);
    EXPECT_EQ(GraphicsExportGetResolution(e, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetThumbnailEnabled(e, nullptr, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetCompressionMethod(e, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetExifEnabled(e, nullptr), kErrParam);
}

// Depth 0 with a 16-bit input asks the compressor for 24; the 'copa' atoms in order; a 1600 x 1200 input
// with a 0 x 0 box gives a 160 x 120 thumbnail of 57,600 bytes of red, green, blue, in the file's IFD1.
TEST_F(TIFFExporter, CompressorSettingsAndTheThumbnail) {
    REQUIRE_OR_SKIP(ProgramOnPath("tiffdump"), "libtiff's tiffdump missing");
    const Rect small{0, 0, 8, 8};
    GWorldPtr sixteen = nullptr;
    ASSERT_EQ(VYNewGWorld(&sixteen, 16, &small, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, sixteen), kErrNone);
    VYSpatialSettings spatial;
    VYAtomContainer codec = nullptr;
    // No depth has been set, so the depth asked for has to be derived from the 16-bit input, and
    // 16 itself is a depth the setter refuses.
    ASSERT_NO_FATAL_FAILURE(CompressorSettings(&spatial, &codec));
    EXPECT_EQ(spatial.codecType, FourCC("tiff"));
    EXPECT_EQ(spatial.depth, 24);
    // A fresh exporter hands over these three atoms; the profile, metadata and thumbnail atoms
    // appear further down, once each has been set.
    EXPECT_EQ(ChildTypes(codec, kParentAtomIsContainer),
              (std::vector<OSType>{FourCC("tife"), FourCC("tifc"), FourCC("exif")}));
    VYDisposeAtomContainer(codec);

    ArgbWorld world(1600, 1200);
    // One flat colour stays the same however the image is scaled down, so the thumbnail's bytes
    // can be checked exactly without depending on the scaling method.
    for (size_t i = 0; i < world.pixels.size(); i += 4) {
        world.pixels[i] = 255;
        world.pixels[i + 1] = 200;
        world.pixels[i + 2] = 100;
        world.pixels[i + 3] = 50;
    }
    ASSERT_NO_FATAL_FAILURE(world.Make());
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
    // With no box given, the expected size is a tenth of the input on each side: 1600 / 10 = 160
    // and 1200 / 10 = 120.
    ASSERT_EQ(GraphicsExportSetThumbnailEnabled(e, true, 0, 0), kErrNone);
    Handle profile = NewHandleClear(300);
    ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profile), kErrNone);
    UserData meta = nullptr;
    ASSERT_EQ(NewUserData(&meta), kErrNone);
    Handle item = NewHandle(0);
    PtrAndHand("abc", item, 3);
    // The literal is split because c is a hex digit: written in one piece, the escape would run on
    // into the c and no longer mean the single byte A9.
    ASSERT_EQ(AddUserData(meta, item, FourCC("\xA9" "cpy")), kErrNone);
    ASSERT_EQ(GraphicsExportSetMetaData(e, meta), kErrNone);
    ASSERT_NO_FATAL_FAILURE(CompressorSettings(&spatial, &codec));
    EXPECT_EQ(ChildTypes(codec, kParentAtomIsContainer),
              (std::vector<OSType>{FourCC("tife"), FourCC("tifc"), FourCC("iccp"), FourCC("meta"), FourCC("exif"),
                                   FourCC("titi"), FourCC("tith")}));
    UInt8 titi[20];
    ASSERT_EQ(VYCopyAtomDataToPtr(codec, VYFindChildByID(codec, kParentAtomIsContainer, FourCC("titi"), 1, nullptr),
                                  false, 20, titi, nullptr),
              kErrNone);
    // Five big-endian 32-bit values, 20 bytes in all. The last is the row length, 160 * 3 = 480,
    // and 480 * 120 rows gives the 57,600 bytes expected below.
    const UInt32 want[5] = {1, 160, 120, 24, 480};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(LoadBE32(titi + 4 * i), want[i]) << i;
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(codec, VYFindChildByID(codec, kParentAtomIsContainer, FourCC("tith"), 1, nullptr), &size,
                               &data),
              kErrNone);
    ASSERT_EQ(size, 57600);
    size_t wrong = 0;
    // Counts bad pixels so that a wrong thumbnail gives one failure instead of up to 19,200. The
    // casts matter where char is signed: 200 would read as -56 and never match.
    for (int32_t i = 0; i < size; i += 3)
        wrong += UInt8(data[i]) != 200 || UInt8(data[i + 1]) != 100 || UInt8(data[i + 2]) != 50;
    EXPECT_EQ(wrong, 0u);
    VYDisposeAtomContainer(codec);
    // Takes the profile away before the file is written; the metadata and the thumbnail stay set
    // for the export.
    ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, nullptr), kErrNone);

    const std::string path = dir.Join("thumb.tif");
    ASSERT_EQ(ExportTo(world.world, path), kErrNone);
    const std::string dump = Output("tiffdump " + ShellQuoted(path));
    // tiffdump numbers directories from 0, so this heading starts the second one. Cutting the text
    // here keeps the main image's tags from satisfying the checks below.
    const size_t second = dump.find("Directory 1:");
    ASSERT_NE(second, std::string::npos) << dump;
    const std::string ifd1 = dump.substr(second);
    // TIFF allows the width and length to be stored as SHORT or LONG, so either form passes.
    EXPECT_TRUE(Has(ifd1, "ImageWidth (256) SHORT (3) 1<160>") || Has(ifd1, "ImageWidth (256) LONG (4) 1<160>")) << ifd1;
    EXPECT_TRUE(Has(ifd1, "ImageLength (257) SHORT (3) 1<120>") || Has(ifd1, "ImageLength (257) LONG (4) 1<120>")) << ifd1;
    EXPECT_TRUE(Has(ifd1, "StripByteCounts (279) LONG (4) 1<57600>")) << ifd1;
    DisposeHandle(profile);
    DisposeHandle(item);
    DisposeUserData(meta);
}

// The settings container's atoms, a round trip into a fresh exporter, an unreadable 'meta' keeping the old
// list, and the text as a table.
TEST_F(TIFFExporter, SettingsContainersAndText) {
    auto video = [](VYAtomContainer c) { return VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr); };
    VYAtomContainer s = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    // Without a resolution or metadata set, 'reso' and 'meta' are absent; the second list below
    // shows where they go once set.
    EXPECT_EQ(ChildTypes(s, video(s)),
              (std::vector<OSType>{FourCC("sptl"), FourCC("tife"), FourCC("tifc"), FourCC("exif"), FourCC("thum")}));
    VYDisposeAtomContainer(s);
    UserData meta = nullptr;
    ASSERT_EQ(NewUserData(&meta), kErrNone);
    Handle item = NewHandle(0);
    PtrAndHand("abc", item, 3);
    ASSERT_EQ(AddUserData(meta, item, FourCC("\xA9" "nam")), kErrNone);
    ASSERT_EQ(GraphicsExportSetMetaData(e, meta), kErrNone);
    ASSERT_EQ(GraphicsExportSetDepth(e, 8), kErrNone);
    ASSERT_EQ(GraphicsExportSetCompressionMethod(e, 1), kErrNone);
    // Resolutions are 16.16 fixed point, so 300 << 16 is 300.0. The two differ, as do the 64 and
    // 48 of the thumbnail box, so a round trip that swapped a pair would be caught.
    ASSERT_EQ(GraphicsExportSetResolution(e, 300 << 16, 150 << 16), kErrNone);
    ASSERT_EQ(GraphicsExportSetThumbnailEnabled(e, true, 64, 48), kErrNone);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    EXPECT_EQ(ChildTypes(s, video(s)),
              (std::vector<OSType>{FourCC("sptl"), FourCC("reso"), FourCC("tife"), FourCC("tifc"), FourCC("meta"),
                                   FourCC("exif"), FourCC("thum")}));
    // A second exporter takes the restored settings, so the values read back can only have come
    // through the container. The first stays open for the text cases below.
    ComponentInstance f = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("TIFF"), &f), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(f, s), kErrNone);
    SInt32 depth = 0, method = 0, w = 0, h = 0;
    Fixed hr = 0, vr = 0;
    Boolean thumb = false;
    ASSERT_EQ(GraphicsExportGetDepth(f, &depth), kErrNone);
    ASSERT_EQ(GraphicsExportGetCompressionMethod(f, &method), kErrNone);
    ASSERT_EQ(GraphicsExportGetResolution(f, &hr, &vr), kErrNone);
    ASSERT_EQ(GraphicsExportGetThumbnailEnabled(f, &thumb, &w, &h), kErrNone);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(hr, 300 << 16);
    EXPECT_EQ(vr, 150 << 16);
    EXPECT_TRUE(thumb);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // The length is given as 6 because the data starts with zero bytes, which would end a C string
    // at once. The restore must still succeed, leaving the list from the first restore in place.
    ASSERT_EQ(VYExporterSetOption(s, FourCC("meta"), "\0\0\0\x03xx", 6), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(f, s), kErrNone);
    UserData back = nullptr;
    // The getter fills a list the caller supplies, so an empty one is made first and the single
    // item counted must come from the exporter.
    ASSERT_EQ(NewUserData(&back), kErrNone);
    ASSERT_EQ(GraphicsExportGetMetaData(f, back), kErrNone);
    EXPECT_EQ(CountUserDataType(back, FourCC("\xA9" "nam")), 1);
    DisposeUserData(back);
    VYDisposeAtomContainer(s);
    CloseComponent(f);

    struct TextCase {
        SInt32 depth;
        bool little;
        SInt32 method;
        const char* text;
    };
    // Grey depths are 32 plus the bits per pixel: 34 is 2 bits and 4 greys, 36 is 16 greys, 40 is
    // 256. Every line of the text ends in a carriage return, the last included.
    for (const TextCase& c :
         {TextCase{0, false, 32773, "Depth: Best depth\rByte order: big-endian (MM)\rCompression: PackBits\r"},
          {1, true, 1, "Depth: Black and white\rByte order: little-endian (II)\rCompression: None\r"},
          {34, false, 1, "Depth: 4 greys\rByte order: big-endian (MM)\rCompression: None\r"},
          {2, false, 1, "Depth: 4 colours\rByte order: big-endian (MM)\rCompression: None\r"},
          {36, false, 1, "Depth: 16 greys\rByte order: big-endian (MM)\rCompression: None\r"},
          {4, false, 1, "Depth: 16 colours\rByte order: big-endian (MM)\rCompression: None\r"},
          {40, false, 1, "Depth: 256 greys\rByte order: big-endian (MM)\rCompression: None\r"},
          {8, false, 1, "Depth: 256 colours\rByte order: big-endian (MM)\rCompression: None\r"},
          {24, false, 1, "Depth: Millions of colours\rByte order: big-endian (MM)\rCompression: None\r"},
          {32, false, 1, "Depth: Millions of colours and alpha\rByte order: big-endian (MM)\rCompression: None\r"}}) {
        // Depth and method are set before the container is fetched, so restoring it brings them
        // back unchanged with the new byte order. Exif must be off here, or every row would report
        // 24 bits and no compression.
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        ASSERT_EQ(GraphicsExportSetCompressionMethod(e, c.method), kErrNone);
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        const UInt8 order = c.little ? 1 : 0;
        // Written for every row, not just the little-endian one: the exporter is shared, so the
        // second row's order would otherwise stay for the rows after it.
        ASSERT_EQ(VYExporterSetOption(s, FourCC("tife"), &order, 1), kErrNone);
        ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
        VYDisposeAtomContainer(s);
        Handle t = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &t), kErrNone);
        // The length comes from the handle's size, so the comparison covers exactly the bytes
        // returned and does not rely on a terminating zero.
        EXPECT_EQ(std::string(*t, static_cast<size_t>(GetHandleSize(t))), c.text);
        DisposeHandle(t);
    }
    EXPECT_EQ(GraphicsExportGetSettingsAsText(e, nullptr), kErrParam);
    DisposeHandle(item);
    DisposeUserData(meta);
}

}  // namespace
