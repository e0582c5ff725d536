// The format graphics exporters' shared shape over every registered one (identity, CanDo through the base,
// the default queries, a missing base, the 'mime' list), and the BMP, Targa and Photoshop exporters: files
// of every accepted depth read back by ffmpeg and ImageMagick, the Photoshop sections as a reader outside
// the library sees them, the depth refusals, settings round trips and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/base/graphics_export_base.h"
#include "export/graphics/common/format_exporter.h"
#include "export/graphics/photoshop/photoshop_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/core/endian.h"
#include "host/files/internet_config.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/layered_graphics_exporter.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using namespace format_test;

// The exporters this build registers, by their rows of the table.
constexpr size_t kRegistered[] = {kVYExporterPICT, kVYExporterBMP,  kVYExporterJFIF,  kVYExporterJP2,
                                  kVYExporterPaint, kVYExporterPhotoshop, kVYExporterPNG, kVYExporterVistrelImage,
                                  kVYExporterSGI,  kVYExporterTarga, kVYExporterTIFF};

class FormatExporters : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

std::string Text(const char* s, size_t n) {
    return std::string(s, n);
}

// Each registered exporter against its row: identity, CanDo through the base, the default queries with null
// pointers, the 'mime' list (the MIME table's type and extension), its own selectors answered, and a
// selector neither it nor the base has (the settings dialog, 0xb) refused.
TEST_F(FormatExporters, EachRegisteredExporterMatchesItsRow) {
    ICInstance ic = nullptr;
    ASSERT_EQ(ICStart(&ic, FourCC("vyim")), kErrNone);
    for (size_t row : kRegistered) {
        const VYFormatExporterInfo& info = kVYFormatExporters[row];
        SCOPED_TRACE(info.component);
        const ComponentDescription looking{FourCC("grex"), info.fileType, 0, 0, 0};
        const Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(c, nullptr);
        ComponentDescription d{};
        ASSERT_EQ(GetComponentInfo(c, &d, nullptr, nullptr, nullptr), kErrNone);
        EXPECT_EQ(d.componentManufacturer, FourCC("brnk"));
        EXPECT_EQ(d.componentFlags, 0u);
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenAComponent(c, &e), kErrNone);
        EXPECT_EQ(static_cast<UInt32>(GetComponentVersion(e)), info.version);
        OSType type = 0, creator = 0, extension = 0;
        ASSERT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(e, &type, &creator), kErrNone);
        EXPECT_EQ(type, info.fileType);
        EXPECT_EQ(creator, info.creator);
        creator = 0;
        EXPECT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(e, nullptr, &creator), kErrNone);
        EXPECT_EQ(creator, info.creator);
        // Both null: -50, or 0 for the one exporter whose row says so.
        const VYStatus nullQueries = info.nullDefaultQueriesAnswerZero ? kErrNone : kErrParam;
        EXPECT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(e, nullptr, nullptr), nullQueries);
        ASSERT_EQ(GraphicsExportGetDefaultFileNameExtension(e, &extension), kErrNone);
        EXPECT_EQ(extension, info.extension);
        EXPECT_EQ(GraphicsExportGetDefaultFileNameExtension(e, nullptr), nullQueries);

        // The 'mime' list: the MIME table's type and extension for the file type.
        VYAtomContainer mime = nullptr;
        ASSERT_EQ(GraphicsExportGetMIMETypeList(e, &mime), kErrNone);
        ASSERT_EQ(VYValidateAtomContainer(mime), kErrNone);
        ICMapEntry entry{};
        ASSERT_EQ(ICMapTypeCreator(ic, info.fileType, 0, nullptr, &entry), kErrNone);
        const VYAtom m = VYFindChildByID(mime, kParentAtomIsContainer, FourCC("mime"), 1, nullptr);
        const VYAtom x = VYFindChildByID(mime, kParentAtomIsContainer, FourCC("ext "), 1, nullptr);
        ASSERT_NE(m, 0);
        ASSERT_NE(x, 0);
        int32_t n = 0;
        Ptr p = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(mime, m, &n, &p), kErrNone);
        EXPECT_EQ(Text(p, static_cast<size_t>(n)), Text(reinterpret_cast<char*>(entry.MIMEType + 1), entry.MIMEType[0]));
        ASSERT_EQ(VYGetAtomDataPtr(mime, x, &n, &p), kErrNone);
        EXPECT_EQ("." + Text(p, static_cast<size_t>(n)),
                  Text(reinterpret_cast<char*>(entry.extension + 1), entry.extension[0]));
        VYDisposeAtomContainer(mime);

        // CanDo: input selectors through the base; stand-alone only where the row offers it; its own rows.
        EXPECT_EQ(CallComponentCanDo(e, kGraphicsExportSetInputDataReferenceSelect), 1);
        EXPECT_EQ(CallComponentCanDo(e, kGraphicsExportDoStandaloneExportSelect),
                  (info.paths & kVYExporterPathStandalone) ? 1 : 0);
        // Every format exporter but OrvanePaint and SGI has a settings dialog.
        const bool hasDialog = info.fileType != FourCC("PNTG") && info.fileType != FourCC(".SGI");
        for (const VYSelectorSpan& span : info.ownSelectors)
            for (SInt16 s = span.first; s <= span.last; ++s) {
                if (s != kGraphicsExportRequestSettingsSelect) {
                    EXPECT_EQ(CallComponentCanDo(e, s), 1) << s;
                }
            }
        EXPECT_EQ(CallComponentCanDo(e, kGraphicsExportRequestSettingsSelect), hasDialog ? 1 : 0);
        if (!hasDialog) {
            EXPECT_EQ(GraphicsExportRequestSettings(e, nullptr, nullptr), kErrBadComponentSelector);
        }
        CloseComponent(e);
    }
    ICStop(ic);
    // A search for format exporters (flags 0 under the base's flag) never finds the base.
    const ComponentDescription formats{FourCC("grex"), 0, 0, 0, 0x20000001};
    size_t found = 0;
    for (Component c = FindNextComponent(nullptr, &formats); c != nullptr; c = FindNextComponent(c, &formats)) {
        ComponentDescription d{};
        GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
        EXPECT_NE(d.componentSubType, FourCC("base"));
        found += VYFindFormatExporterInfo(d.componentSubType) != nullptr;
    }
    EXPECT_EQ(found, std::size(kRegistered));
}

// Without a base exporter registered, BMP and Photoshop fail to open with -2004, Targa, paint and SGI with
// the component manager's own status; nothing stays open.
TEST_F(FormatExporters, MissingBaseRefusesOpen) {
    const ComponentDescription looking{FourCC("grex"), FourCC("base"), 0, 0, 0};
    Component base = FindNextComponent(nullptr, &looking);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(UnregisterComponent(base), kErrNone);
    struct Case {
        OSType type;
        VYStatus status;
    };
    for (const Case& c : {Case{FourCC("BMPf"), kErrCantOpenHandler}, Case{FourCC("8BPS"), kErrCantOpenHandler},
                          Case{FourCC("TPIC"), kErrNoComponent}, Case{FourCC("PNTG"), kErrNoComponent},
                          Case{FourCC(".SGI"), kErrNoComponent}}) {
        ComponentInstance e = nullptr;
        EXPECT_EQ(OpenADefaultComponent(FourCC("grex"), c.type, &e), c.status);
        EXPECT_EQ(e, nullptr);
    }
    ASSERT_NE(RegisterComponentWithEntry(kGraphicsExportBaseRegistration), nullptr);
}

// A new target changes where the exporter sends its own calls, not where the base sends its calls: the
// base's driver still asks the exporter itself for its paths.
TEST_F(FormatExporters, TargetIsKeptNotPassedOn) {
    ComponentInstance bmp = nullptr, other = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("BMPf"), &bmp), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("TPIC"), &other), kErrNone);
    ASSERT_EQ(GraphicsExportSetDepth(other, 16), kErrNone);
    ASSERT_EQ(ComponentSetTarget(bmp, other), kErrNone);
    // CanUseCompressor takes its settings from the target: the Targa exporter's.
    Boolean can = false;
    VYAtomContainer settings = nullptr;
    ASSERT_EQ(GraphicsExportCanUseCompressor(bmp, &can, &settings), kErrNone);
    VYSpatialSettings s;
    ASSERT_TRUE(VYExporterReadSpatial(settings, &s));
    EXPECT_EQ(s.codecType, FourCC("tga "));
    EXPECT_EQ(s.depth, 16);
    VYDisposeAtomContainer(settings);
    CloseComponent(bmp);
    CloseComponent(other);
}

// ---- BMP, Targa, Photoshop files ---------------------------------------------------------------------

// A world whose pixels are all colours of the table for `depth` (24 and 32: free colours; 32 with alpha),
// so that a file of that depth keeps every pixel.
void FillForDepth(ArgbWorld& in, int depth) {
    CTabHandle table = nullptr;
    if (depth <= 8 || depth > 32) table = GetCTable(static_cast<int16_t>(depth));
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            UInt8* p = in.at(x, y);
            if (table != nullptr) {
                const int n = (**table).ctSize + 1;
                const RGBColor& c = (**table).ctTable[(x * 7 + y * 13) % n].rgb;
                p[0] = 255, p[1] = static_cast<UInt8>(c.red >> 8), p[2] = static_cast<UInt8>(c.green >> 8),
                p[3] = static_cast<UInt8>(c.blue >> 8);
            } else {
                p[0] = depth == 32 ? static_cast<UInt8>(x * 9 + y) : 255;
                p[1] = static_cast<UInt8>(x * 5 + y), p[2] = static_cast<UInt8>(y * 7), p[3] = static_cast<UInt8>(x ^ (y * 3));
            }
        }
    if (table != nullptr) DisposeCTable(table);
}

struct FileCase {
    OSType type;
    const char* ext;
    int depth;
    bool alpha;        // the file keeps the alpha channel
    int magickChannels;  // what ImageMagick is asked for (0: not asked)
};

// Every accepted depth but 0 (the input's) of each exporter, read back by ffmpeg and ImageMagick. This
// ImageMagick refuses every indexed Photoshop document (its own too), and reads a document without layers
// as opaque: ffmpeg alone reads those palettes and that alpha.
TEST_F(FormatExporters, FilesOfEveryDepthReadBackEqual) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("convert"), "ffmpeg or ImageMagick missing");
    const FileCase cases[] = {
        {FourCC("BMPf"), "bmp", 1, false, 3},  {FourCC("BMPf"), "bmp", 4, false, 3},
        {FourCC("BMPf"), "bmp", 8, false, 3},  {FourCC("BMPf"), "bmp", 24, false, 3},
        {FourCC("BMPf"), "bmp", 32, false, 3}, {FourCC("BMPf"), "bmp", 33, false, 3},
        {FourCC("BMPf"), "bmp", 36, false, 3}, {FourCC("BMPf"), "bmp", 40, false, 3},
        {FourCC("TPIC"), "tga", 8, false, 3},  {FourCC("TPIC"), "tga", 24, false, 3},
        {FourCC("TPIC"), "tga", 32, true, 4},  {FourCC("TPIC"), "tga", 40, false, 3},
        {FourCC("8BPS"), "psd", 8, false, 0},  {FourCC("8BPS"), "psd", 24, false, 3},
        {FourCC("8BPS"), "psd", 32, true, 3},  {FourCC("8BPS"), "psd", 40, false, 0},
    };
    ScopedTempDir tmp;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " depth " + std::to_string(c.depth));
        ArgbWorld in(37, 23);
        FillForDepth(in, c.depth);
        in.Make();
        const std::string path = tmp.Join("out" + std::to_string(c.depth) + "." + c.ext);
        UInt32 written = 0;
        ASSERT_EQ(ExportWorld(c.type, in.world, path, c.depth, &written), kErrNone);
        EXPECT_EQ(written, ReadBinaryFile(path).size());
        const int channels = c.alpha ? 4 : 3;
        EXPECT_EQ(Differences(FfmpegPixels(path, c.alpha ? "rgba" : "rgb24"), in, channels), 0u) << "ffmpeg";
        if (c.magickChannels != 0) {
            EXPECT_EQ(Differences(MagickPixels(path, c.magickChannels == 4 ? "rgba" : "rgb"), in, c.magickChannels), 0u)
                << "ImageMagick";
        }
    }
}

// Depth 16 is a Targa depth only; every exporter refuses depths outside its list and keeps its depth.
TEST_F(FormatExporters, DepthsOutsideTheListAreRefused) {
    struct Case {
        OSType type;
        std::vector<SInt32> accepted;
    };
    const Case cases[] = {{FourCC("BMPf"), {0, 1, 4, 8, 24, 32, 33, 36, 40}},
                          {FourCC("8BPS"), {0, 8, 24, 32, 40}},
                          {FourCC("TPIC"), {0, 8, 16, 24, 32, 40}}};
    for (const Case& c : cases) {
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), c.type, &e), kErrNone);
        for (SInt32 d = -1; d <= 41; ++d) {
            const bool ok = std::find(c.accepted.begin(), c.accepted.end(), d) != c.accepted.end();
            ASSERT_EQ(GraphicsExportSetDepth(e, 8), kErrNone);
            EXPECT_EQ(GraphicsExportSetDepth(e, d), ok ? kErrNone : kErrParam) << d;
            SInt32 now = 0;
            ASSERT_EQ(GraphicsExportGetDepth(e, &now), kErrNone);
            EXPECT_EQ(now, ok ? d : 8) << d;
        }
        EXPECT_EQ(GraphicsExportGetDepth(e, nullptr), kErrParam);
        CloseComponent(e);
    }
}

// The Photoshop sections as tests/data/export/graphics/psd_sections.py reads them.
TEST_F(FormatExporters, PhotoshopSectionsReadByAnOutsideReader) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "python3 missing");
    ScopedTempDir tmp;
    const std::string reader = TestDataPath("/export/graphics/psd_sections.py");
    // A small ICC-shaped profile of an odd size: 'RGB ' at byte 16, as the host's check reads it.
    std::string profile(131, '\0');
    StoreBE32(&profile[0], 131);
    std::memcpy(&profile[12], "mntr", 4);
    std::memcpy(&profile[16], "RGB ", 4);
    std::memcpy(&profile[20], "XYZ ", 4);
    std::memcpy(&profile[36], "acsp", 4);
    struct Case {
        int w, h, depth;
        bool withProfile;
        const char* expect;
    };
    const Case cases[] = {
        {640, 480, 24, false, "channels 3 height 480 width 640 mode 3 colours 0 resources 28 compression 1"},
        {40, 10, 40, false, "channels 1 height 10 width 40 mode 2 colours 768 grey resources 28 compression 1"},
        {40, 10, 32, true, "channels 4 height 10 width 40 mode 3 colours 0 resources 171 profile 131 compression 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        ArgbWorld in(c.w, c.h);
        FillForDepth(in, c.depth == 40 ? 40 : 24);
        in.Make();
        const std::string path = tmp.Join("sections.psd");
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("8BPS"), &e), kErrNone);
        ASSERT_EQ(GraphicsExportSetInputGWorld(e, in.world), kErrNone);
        const FSSpec spec = SpecOf(path);
        ASSERT_EQ(GraphicsExportSetOutputFile(e, &spec), kErrNone);
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        if (c.withProfile) {
            Handle h = nullptr;
            ASSERT_EQ(PtrToHand(profile.data(), &h, static_cast<Size>(profile.size())), kErrNone);
            ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, h), kErrNone);
            DisposeHandle(h);
        }
        ASSERT_EQ(GraphicsExportDoExport(e, nullptr), kErrNone);
        CloseComponent(e);
        const ToolRun r = RunCommand("python3 " + ShellQuoted(reader) + " " + ShellQuoted(path));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, std::string(c.expect) + "\n");
    }
}

// A side past 30,000 pixels is refused before anything is written.
TEST_F(FormatExporters, PhotoshopRefusesSidesPastItsLimit) {
    ArgbWorld in(kVYPhotoshopMaxSide + 1, 1);
    in.Make();
    Handle out = NewHandle(0);
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("8BPS"), &e), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, in.world), kErrNone);
    ASSERT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
    EXPECT_EQ(GraphicsExportDoExport(e, nullptr), kErrParam);
    EXPECT_EQ(GetHandleSize(out), 0);
    CloseComponent(e);
    DisposeHandle(out);
}

// ---- Settings ----------------------------------------------------------------------------------------

// The settings containers: what each exporter writes, and what a container gives back to a fresh one.
TEST_F(FormatExporters, SettingsRoundTrip) {
    struct Case {
        OSType type;
        OSType codecType;
        bool hasResolution;
    };
    for (const Case& c : {Case{FourCC("BMPf"), FourCC("WRLE"), true}, Case{FourCC("8BPS"), FourCC("8BPS"), true},
                          Case{FourCC("TPIC"), FourCC("tga "), false}}) {
        SCOPED_TRACE(c.codecType);
        ComponentInstance e = nullptr, fresh = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), c.type, &e), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), c.type, &fresh), kErrNone);
        VYAtomContainer s = nullptr;
        // Defaults: depth 0, quality 1024, no 'reso' until a resolution is set.
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        VYSpatialSettings sp;
        ASSERT_TRUE(VYExporterReadSpatial(s, &sp));
        EXPECT_EQ(sp.codecType, c.codecType);
        EXPECT_EQ(sp.depth, 0);
        EXPECT_EQ(sp.quality, 1024u);
        UInt8 reso[8];
        EXPECT_FALSE(VYExporterReadOption(s, FourCC("reso"), reso, 8));
        VYDisposeAtomContainer(s);
        ASSERT_EQ(GraphicsExportSetDepth(e, 8), kErrNone);
        if (c.hasResolution) {
            Fixed h = 0, v = 0;
            ASSERT_EQ(GraphicsExportGetResolution(e, &h, &v), kErrNone);
            EXPECT_EQ(h, 72 << 16);
            EXPECT_EQ(v, 72 << 16);
            EXPECT_EQ(GraphicsExportGetResolution(e, nullptr, nullptr), kErrParam);
            ASSERT_EQ(GraphicsExportSetResolution(e, 300 << 16, 150 << 16), kErrNone);
        }
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        EXPECT_EQ(VYExporterReadOption(s, FourCC("reso"), reso, 8), c.hasResolution);
        ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(fresh, s), kErrNone);
        SInt32 depth = 0;
        ASSERT_EQ(GraphicsExportGetDepth(fresh, &depth), kErrNone);
        EXPECT_EQ(depth, 8);
        if (c.hasResolution) {
            Fixed h = 0, v = 0;
            ASSERT_EQ(GraphicsExportGetResolution(fresh, &h, &v), kErrNone);
            EXPECT_EQ(h, 300 << 16);
            EXPECT_EQ(v, 150 << 16);
        }
        VYDisposeAtomContainer(s);
        // Null: -50. Without 'vide': nothing changes. An 'sptl' of the wrong size is not read.
        EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(fresh, nullptr), kErrParam);
        ASSERT_EQ(VYNewAtomContainer(&s), kErrNone);
        EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(fresh, s), kErrNone);
        const UInt8 shortSpatial[10] = {};
        ASSERT_EQ(VYExporterSetOption(s, FourCC("sptl"), shortSpatial, sizeof shortSpatial), kErrNone);
        EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(fresh, s), kErrNone);
        ASSERT_EQ(GraphicsExportGetDepth(fresh, &depth), kErrNone);
        EXPECT_EQ(depth, 8);
        VYDisposeAtomContainer(s);
        CloseComponent(e);
        CloseComponent(fresh);
    }
}

// BMP: a depth the exporter refuses stops the restore before 'reso' is taken.
TEST_F(FormatExporters, BMPRestoreStopsAtARefusedDepth) {
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("BMPf"), &e), kErrNone);
    VYAtomContainer s = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&s), kErrNone);
    ASSERT_EQ(VYExporterWriteSpatial(s, {FourCC("WRLE"), 0, 16, 1024}), kErrNone);
    UInt8 reso[8];
    StoreBE32(reso, 300 << 16);
    StoreBE32(reso + 4, 300 << 16);
    ASSERT_EQ(VYExporterSetOption(s, FourCC("reso"), reso, 8), kErrNone);
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrParam);
    Fixed h = 0;
    ASSERT_EQ(GraphicsExportGetResolution(e, &h, nullptr), kErrNone);
    EXPECT_EQ(h, 72 << 16);
    VYDisposeAtomContainer(s);
    CloseComponent(e);
}

// The compressor choices: BMP's 'copa' holds 'bmeh' 1; Photoshop maps a depth of 0 from the input's;
// Targa's is its own container unchanged.
TEST_F(FormatExporters, CompressorSettingsOfEachExporter) {
    ArgbWorld in(4, 4);
    FillForDepth(in, 24);
    in.Make();
    ComponentInstance bmp = nullptr, psd = nullptr, tga = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("BMPf"), &bmp), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("8BPS"), &psd), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("TPIC"), &tga), kErrNone);
    Boolean can = false;
    VYAtomContainer s = nullptr;
    for (ComponentInstance e : {bmp, psd, tga}) {
        EXPECT_EQ(GraphicsExportCanUseCompressor(e, nullptr, nullptr), kErrParam);
        can = false;
        EXPECT_EQ(GraphicsExportCanUseCompressor(e, &can, nullptr), kErrNone);
        EXPECT_TRUE(can);
    }
    ASSERT_EQ(GraphicsExportCanUseCompressor(bmp, &can, &s), kErrNone);
    {
        const VYAtom video = VYFindChildByID(s, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        const VYAtom copa = VYFindChildByID(s, video, FourCC("copa"), 1, nullptr);
        ASSERT_NE(copa, 0);
        Handle bytes = NewHandle(0);
        ASSERT_EQ(VYCopyAtomDataToHandle(s, copa, bytes), kErrNone);
        VYAtomContainer codec = nullptr;
        ASSERT_EQ(VYNewAtomContainerFromBytes(*bytes, static_cast<size_t>(GetHandleSize(bytes)), &codec), kErrNone);
        const VYAtom bmeh = VYFindChildByID(codec, kParentAtomIsContainer, FourCC("bmeh"), 1, nullptr);
        ASSERT_NE(bmeh, 0);
        UInt8 v = 0;
        ASSERT_EQ(VYCopyAtomDataToPtr(codec, bmeh, false, 1, &v, nullptr), kErrNone);
        EXPECT_EQ(v, 1);
        VYDisposeAtomContainer(codec);
        DisposeHandle(bytes);
    }
    VYDisposeAtomContainer(s);
    // Photoshop, depth 0: the input's depth mapped (a 32-bit world of opaque pixels is 24).
    ASSERT_EQ(GraphicsExportSetInputGWorld(psd, in.world), kErrNone);
    ASSERT_EQ(GraphicsExportCanUseCompressor(psd, &can, &s), kErrNone);
    VYSpatialSettings sp;
    ASSERT_TRUE(VYExporterReadSpatial(s, &sp));
    EXPECT_EQ(sp.depth, 24);
    VYDisposeAtomContainer(s);
    ASSERT_EQ(GraphicsExportSetDepth(tga, 40), kErrNone);
    ASSERT_EQ(GraphicsExportCanUseCompressor(tga, &can, &s), kErrNone);
    ASSERT_TRUE(VYExporterReadSpatial(s, &sp));
    EXPECT_EQ(sp.codecType, FourCC("tga "));
    EXPECT_EQ(sp.depth, 40);
    VYDisposeAtomContainer(s);
    CloseComponent(bmp);
    CloseComponent(psd);
    CloseComponent(tga);
}

// The settings text: one line from the exporter's string list naming the depth, ended by a carriage return.
TEST_F(FormatExporters, SettingsTextNamesTheDepth) {
    struct Case {
        OSType type;
        SInt32 depth;
        const char* line;
    };
    const Case cases[] = {
        {FourCC("BMPf"), 0, "Depth: Best depth\r"},        {FourCC("BMPf"), 1, "Depth: Black and white\r"},
        {FourCC("BMPf"), 33, "Depth: Black and white\r"},  {FourCC("BMPf"), 36, "Depth: 16 greys\r"},
        {FourCC("BMPf"), 4, "Depth: 16 colours\r"},        {FourCC("BMPf"), 40, "Depth: 256 greys\r"},
        {FourCC("BMPf"), 8, "Depth: 256 colours\r"},       {FourCC("BMPf"), 24, "Depth: Millions of colours\r"},
        {FourCC("BMPf"), 32, "Depth: Millions of colours\r"},
        {FourCC("8BPS"), 32, "Depth: Millions of colours and alpha\r"},
        {FourCC("8BPS"), 40, "Depth: 256 greys\r"},        {FourCC("TPIC"), 16, "Depth: Thousands of colours\r"},
        {FourCC("TPIC"), 8, "Depth: 256 colours\r"},       {FourCC("TPIC"), 0, "Depth: Best depth\r"},
    };
    for (const Case& c : cases) {
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), c.type, &e), kErrNone);
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        Handle text = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &text), kErrNone);
        EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), c.line) << c.depth;
        DisposeHandle(text);
        EXPECT_EQ(GraphicsExportGetSettingsAsText(e, nullptr), kErrParam);
        CloseComponent(e);
    }
}

// The text line helper: the first "^0" from the template's second byte on, the rest kept.
TEST_F(FormatExporters, TextLineReplacesTheFirstMarkerAfterTheFirstByte) {
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("BMPf"), &e), kErrNone);
    Handle text = NewHandle(0);
    const UInt8 value[] = {'x', 'y'};
    ASSERT_EQ(VYExporterAppendTextLine(e, -19124, 1, value, 2, text), kErrNone);
    ASSERT_EQ(VYExporterAppendTextLine(e, -19124, 2, value, 2, text), kErrNone);
    EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), "Depth: xy\rBest depth\r");
    EXPECT_EQ(VYExporterAppendTextLine(e, -19124, 99, value, 2, text), kErrResNotFound);
    DisposeHandle(text);
    CloseComponent(e);
}

}  // namespace

namespace {

// A component layered above the BMP exporter that answers GetSettingsAsAtomContainer itself: the exporter's
// CanUseCompressor hears it (the file is written at the layer's depth, 8, not the exporter's 0), while the
// base still asks the exporter, not the layer, for its default type and creator.
TEST_F(FormatExporters, LayerAboveAnExporterIsHeardByItsCalls) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "ffmpeg missing");
    LayeredGraphicsExporter::Register();
    LayeredGraphicsExporter::innerSubType = FourCC("BMPf");
    LayeredGraphicsExporter::settingsCodecType = FourCC("WRLE");
    LayeredGraphicsExporter::settingsDepth = 8;
    LayeredGraphicsExporter::heard.clear();
    ArgbWorld in(9, 5);
    FillForDepth(in, 8);
    in.Make();
    ScopedTempDir tmp;
    const std::string path = tmp.Join("layered.bmp");
    ASSERT_EQ(ExportWorld(kLayeredGraphicsExporterSubType, in.world, path), kErrNone);
    EXPECT_GE(LayeredGraphicsExporter::heard[kGraphicsExportGetSettingsAsAtomContainerSelect], 1);
    EXPECT_EQ(LayeredGraphicsExporter::heard[kGraphicsExportGetDefaultFileTypeAndCreatorSelect], 0);
    EXPECT_EQ(LayeredGraphicsExporter::heard[kGraphicsExportCanUseCompressorSelect], 0);
    const std::vector<uint8_t> file = ReadBinaryFile(path);
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[28] | (file[29] << 8), 8) << "bits per pixel";
    EXPECT_EQ(Differences(FfmpegPixels(path, "rgb24"), in, 3), 0u);
}

}  // namespace

namespace {

// An 8-bit world of a 16-colour table: the document's planes hold those 16 colours and 0 past them, and
// ffmpeg reads the pixels back in those colours.
TEST_F(FormatExporters, PhotoshopPlanesOfAShortColourTable) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "ffmpeg missing");
    RGBColor colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {static_cast<uint16_t>(i * 0x1111), static_cast<uint16_t>((15 - i) * 0x1111),
                      static_cast<uint16_t>((i * 5 % 16) * 0x1111)};
    CTabHandle table = NewColorTable(colours, 16);
    ASSERT_NE(table, nullptr);
    const int w = 13, h = 6;
    const Rect bounds{0, 0, h, w};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorld(&world, 8, &bounds, table, nullptr, 0), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) base[y * GetPixRowBytes(pm) + x] = static_cast<UInt8>((x + y * 3) % 16);
    ScopedTempDir tmp;
    const std::string path = tmp.Join("short.psd");
    ASSERT_EQ(ExportWorld(FourCC("8BPS"), world, path, 8), kErrNone);
    const std::vector<uint8_t> f = ReadBinaryFile(path);
    ASSERT_GT(f.size(), 30u + 768);
    ASSERT_EQ(LoadBE32(&f[26]), 768u);
    size_t wrong = 0;
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 256; ++i) {
            const RGBColor& c = colours[i < 16 ? i : 0];
            const uint16_t v = plane == 0 ? c.red : plane == 1 ? c.green : c.blue;
            wrong += f[30 + plane * 256 + i] != (i < 16 ? v >> 8 : 0);
        }
    EXPECT_EQ(wrong, 0u);
    const std::string rgb = FfmpegPixels(path, "rgb24");
    ASSERT_EQ(rgb.size(), size_t{w} * h * 3);
    size_t differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGBColor& c = colours[(x + y * 3) % 16];
            const UInt8* p = reinterpret_cast<const UInt8*>(&rgb[(static_cast<size_t>(y) * w + x) * 3]);
            differ += p[0] != c.red >> 8 || p[1] != c.green >> 8 || p[2] != c.blue >> 8;
        }
    EXPECT_EQ(differ, 0u);
    DisposeGWorld(world);
    DisposeCTable(table);
}

}  // namespace

namespace {

// ---- The settings dialog frame ---------------------------------------------------------------------

constexpr SInt16 kFrameDialogID = 7001;
constexpr auto kFrameDialog = DialogTemplateBytes(0, 0, 120, 240, kFrameDialogID, "Settings");
constexpr auto kFrameItems = [] {
    DialogResourceBytes<256> b;
    b.I16(3);
    b.Item(kDialogItemButton, 90, 160, 110, 230, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 90, 80, 110, 150, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 20, 20, 40, 220, 0, 0, 1, 0, "An option");
    return b;
}();
constexpr ComponentResourceSpec kFrameResources[] = {
    {FourCC("DLOG"), kFrameDialogID, kFrameDialog.bytes.data(), kFrameDialog.size},
    {FourCC("DITL"), kFrameDialogID, kFrameItems.bytes.data(), kFrameItems.size},
};

VYStatus FrameDispatch(ComponentParameters* p, void*) {
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone : kErrBadComponentSelector;
}

struct FrameScript {
    std::vector<SInt16> answers;  // the responder's items, in turn
    size_t next = 0;
    std::vector<std::string> heard;
    int callerFilterCalls = 0;
    void* callerRefCon = nullptr;
};

SInt16 FrameResponder(DialogRef, RefConType refCon) {
    auto* s = reinterpret_cast<FrameScript*>(refCon);
    return s->next < s->answers.size() ? s->answers[s->next++] : 2;
}

Boolean CallerFilter(DialogRef, EventRecord*, int16_t*, void* refCon) {
    auto* s = static_cast<FrameScript*>(refCon);
    ++s->callerFilterCalls;
    s->callerRefCon = refCon;
    return false;
}

// The frame around an exporter's dialog: OK runs the accept step, Cancel gives -128 without it, other
// items reach the item step; the caller's filter is called with its reference value; a missing dialog is
// -108; the resource file in use before is current again after every exit.
TEST_F(FormatExporters, SettingsDialogFrame) {
    static const Component component = RegisterComponentWithEntry(
        {{FourCC("grex"), FourCC("tDlg"), FourCC("test"), 0, 0}, FrameDispatch, "Dialog frame", nullptr, 1,
         kFrameResources});
    ASSERT_NE(component, nullptr);
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenAComponent(component, &e), kErrNone);
    VYExporterDialogSteps steps;
    steps.prepare = [](DialogRef, void* r) {
        static_cast<FrameScript*>(r)->heard.push_back("prepare");
        return kErrNone;
    };
    steps.item = [](DialogRef, SInt16 item, void* r) {
        static_cast<FrameScript*>(r)->heard.push_back("item " + std::to_string(item));
    };
    steps.accept = [](DialogRef, void* r) {
        static_cast<FrameScript*>(r)->heard.push_back("accept");
        return kErrNone;
    };
    struct Case {
        std::vector<SInt16> answers;
        SInt16 dialogID;
        VYStatus status;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {{3, 1}, kFrameDialogID, kErrNone, {"prepare", "item 3", "accept"}},
        {{2}, kFrameDialogID, kErrUserCanceled, {"prepare"}},
        {{1}, 7002, kErrMemFull, {}},
    };
    for (const Case& c : cases) {
        FrameScript script;
        script.answers = c.answers;
        steps.refCon = &script;
        VYSetDialogResponder(FrameResponder, reinterpret_cast<RefConType>(&script));
        const SInt16 before = CurResFile();
        EXPECT_EQ(VYExporterRunSettingsDialog(e, c.dialogID, reinterpret_cast<void*>(&CallerFilter), &script, steps),
                  c.status);
        EXPECT_EQ(CurResFile(), before);
        EXPECT_EQ(script.heard, c.heard);
        if (c.status != kErrMemFull) {
            EXPECT_GE(script.callerFilterCalls, 1);
            EXPECT_EQ(script.callerRefCon, &script);
        }
        VYSetDialogResponder(nullptr, 0);
    }
    CloseComponent(e);
}

}  // namespace
