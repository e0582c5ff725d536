// The PICT graphics exporter: files whose structure a plain python reader lists (the lead, the size word,
// the frame, the header, one compressed image holding the input's JPEG bytes unchanged, the profile's
// comments), JPEG pictures read back by ImageMagick equal to djpeg's decode of the same bytes, the default
// 'raw ' pictures drawn back through the picture decompressor equal to the input, the paths chosen for
// picture inputs, the settings and their text, and an output failing in the middle of the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/pict/pict_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/json_lite.h"
#include "tests/support/layered_graphics_exporter.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace format_test;
using Bytes = std::vector<UInt8>;

Bytes Jpeg64x48() {
    return ReadBinaryFile(TestDataPath("/export/graphics/jfif/", "baseline.jpg"));
}

ImageDescriptionHandle Description(OSType type, SInt16 width, SInt16 height, SInt16 depth, size_t size,
                                   Fixed res = 72 << 16) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = res;
    f.frameCount = 1;
    f.depth = depth;
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(size);
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

// An ICC profile's header of that size and colour space, the rest filled.
Handle Profile(size_t size, OSType space) {
    Handle h = NewHandleClear(static_cast<Size>(size));
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, static_cast<UInt32>(size));
    StoreBE32(p + 16, space);
    StoreBE32(p + 36, FourCC("acsp"));
    for (size_t i = 132; i < size; ++i)
        p[i] = static_cast<UInt8>(i * 7);
    return h;
}

struct Result {
    VYStatus status = 0;
    Bytes out;
    UInt32 written = 0;
};

// One export by `e` (set up by `input` and `setup`) into a handle.
Result ExportInto(ComponentInstance e, const std::function<void(ComponentInstance)>& setup) {
    Result r;
    Handle out = NewHandle(0);
    EXPECT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
    if (setup) setup(e);
    r.status = GraphicsExportDoExport(e, &r.written);
    const auto* p = reinterpret_cast<const UInt8*>(*out);
    r.out.assign(p, p + std::min<size_t>(r.written, static_cast<size_t>(GetHandleSize(out))));
    DisposeHandle(out);
    return r;
}

// JPEG bytes given as a pointer input with a 'jpeg' description.
Result ExportJpeg(const Bytes& jpeg, const std::function<void(ComponentInstance)>& setup = {},
                  Fixed res = 72 << 16) {
    ComponentInstance e = nullptr;
    EXPECT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
    ImageDescriptionHandle desc = Description(FourCC("jpeg"), 64, 48, 24, jpeg.size(), res);
    EXPECT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                        static_cast<UInt32>(jpeg.size()), desc),
              kErrNone);
    Result r = ExportInto(e, setup);
    CloseComponent(e);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return r;
}

// A w x h world of a smooth picture with an opaque alpha.
void Fill(ArgbWorld& w) {
    for (int y = 0; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x) {
            UInt8* p = w.at(x, y);
            p[0] = 0xFF;
            p[1] = static_cast<UInt8>(x * 255 / (w.w - 1));
            p[2] = static_cast<UInt8>(y * 255 / (w.h - 1));
            p[3] = static_cast<UInt8>((x + y) * 3);
        }
    w.Make();
}

// The compressor's settings for 'sptl' codec type and quality, with don't-recompress off.
void UseCompressor(ComponentInstance e, OSType type, UInt32 quality) {
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom video = 0;
    ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video), kErrNone);
    UInt8 b[14] = {};
    StoreBE32(b, type);
    StoreBE32(b + 10, quality);
    ASSERT_EQ(VYInsertChild(c, video, FourCC("sptl"), 1, 0, sizeof b, b, nullptr), kErrNone);
    const UInt8 off = 0;
    ASSERT_EQ(VYInsertChild(c, video, FourCC("dntr"), 1, 0, 1, &off, nullptr), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, c), kErrNone);
    VYDisposeAtomContainer(c);
}

std::string Script() {
    return TestDataPath("/export/graphics/", "pict_structure.py");
}

// The structures of several files from one run of the reader.
std::vector<JsonValue> Structures(const std::vector<std::string>& paths) {
    std::string command = "python3 " + ShellQuoted(Script());
    for (const std::string& p : paths)
        command += " " + ShellQuoted(p);
    const ToolRun r = RunCommand(command);
    EXPECT_EQ(r.status, 0) << r.out;
    if (r.status != 0) return std::vector<JsonValue>(paths.size());
    return ParseJson(r.out).items;
}
JsonValue Structure(const std::string& path) {
    return Structures({path})[0];
}

// The ops of a structure of one kind.
std::vector<const JsonValue*> Ops(const JsonValue& s, const std::string& kind) {
    std::vector<const JsonValue*> v;
    for (const JsonValue& op : s["ops"].items)
        if (op["op"].text == kind) v.push_back(&op);
    return v;
}

// The pixels of a binary PPM after its header.
std::string PpmPixels(const std::string& ppm) {
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < ppm.size(); ++fields) {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
    }
    return at < ppm.size() ? ppm.substr(at + 1) : std::string();
}

class PICTExporter : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    ScopedTempDir dir;
    std::string Save(const std::string& name, const Bytes& b) {
        const std::string path = dir.Join(name);
        EXPECT_TRUE(WriteBinaryFile(path, b));
        return path;
    }
    // ImageMagick's and djpeg's pixels of the picture's compressed image (the JPEG bytes at its data).
    void ExpectMagickEqualsDjpeg(const std::string& pict, const Bytes& file, const JsonValue& image) {
        const auto at = static_cast<size_t>(image["data_offset"].number);
        const auto n = static_cast<size_t>(image["data_length"].number);
        ASSERT_LE(at + n, file.size());
        const std::string jpeg = Save("image.jpg", Bytes(file.begin() + static_cast<long>(at),
                                                         file.begin() + static_cast<long>(at + n)));
        const ToolRun magick = RunCommand("convert pct:" + ShellQuoted(pict) + " ppm:-");
        const ToolRun djpeg = RunCommand("djpeg -pnm " + ShellQuoted(jpeg));
        ASSERT_EQ(magick.status, 0) << magick.out;
        ASSERT_EQ(djpeg.status, 0);
        const std::string a = PpmPixels(magick.out), b = PpmPixels(djpeg.out);
        EXPECT_EQ(a.size(), static_cast<size_t>(image["width"].number * image["height"].number * 3));
        EXPECT_TRUE(a == b) << "ImageMagick's pixels differ from djpeg's";
    }
};

// A transcode of JPEG data, by pointer and by a file streamed through the base's window: the lead, size word
// 0, the frame, the version 2 header with the description's resolution, one compressed image holding the
// input's bytes unchanged, the end; ImageMagick decodes the picture to djpeg's pixels.
TEST_F(PICTExporter, TranscodeHoldsTheJpegBytesUnchanged) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3") && ProgramOnPath("convert") && ProgramOnPath("djpeg") &&
                        ProgramOnPath("cjpeg") && ProgramOnPath("ffmpeg"),
                    "python3, ImageMagick, djpeg, cjpeg or ffmpeg missing");
    // A larger JPEG, many stream windows long.
    const std::string ppm = dir.Join("big.ppm"), bigPath = dir.Join("big.jpg");
    ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=640x480 -frames:v 1 -pix_fmt rgb24 " +
                         ShellQuoted(ppm) + " && cjpeg -quality 100 " + ShellQuoted(ppm) + " > " +
                         ShellQuoted(bigPath))
                  .status,
              0);
    const Bytes big = ReadBinaryFile(bigPath);
    ASSERT_GT(big.size(), 32768u);  // more than one window

    struct Case {
        const char* name;
        bool fromFile;
        Fixed res;
    };
    for (const Case& c : {Case{"pointer", false, 72 << 16}, Case{"file", true, 150 << 16}}) {
        SCOPED_TRACE(c.name);
        const Bytes& jpeg = c.fromFile ? big : Jpeg64x48();
        const SInt16 w = c.fromFile ? 640 : 64, h = c.fromFile ? 480 : 48;
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
        ImageDescriptionHandle desc = Description(FourCC("jpeg"), w, h, 24, jpeg.size(), c.res);
        if (c.fromFile) {
            const FSSpec spec = SpecOf(bigPath);
            ASSERT_EQ(GraphicsExportSetInputFile(e, &spec, desc), kErrNone);
        } else {
            ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                                static_cast<UInt32>(jpeg.size()), desc),
                      kErrNone);
        }
        const Result r = ExportInto(e, {});
        CloseComponent(e);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        ASSERT_EQ(r.status, kErrNone);
        const std::string path = Save(std::string(c.name) + ".pct", r.out);
        const JsonValue s = Structure(path);
        EXPECT_TRUE(s["lead_zero"].boolean);
        EXPECT_EQ(s["size_word"].number, 0);
        EXPECT_EQ(s["frame"][2].number, h);
        EXPECT_EQ(s["frame"][3].number, w);
        EXPECT_FALSE(s.has("error")) << s["error"].text;
        std::vector<std::string> kinds;
        for (const JsonValue& op : s["ops"].items)
            kinds.push_back(op["op"].text);
        EXPECT_EQ(kinds, (std::vector<std::string>{"version", "header", "image", "end"}));
        const JsonValue& header = *Ops(s, "header")[0];
        EXPECT_EQ(header["hres"].number, c.res);
        EXPECT_EQ(header["vres"].number, c.res);
        const JsonValue& image = *Ops(s, "image")[0];
        EXPECT_EQ(image["codec"].text, "jpeg");
        ASSERT_EQ(image["data_length"].number, jpeg.size());
        const auto at = static_cast<size_t>(image["data_offset"].number);
        EXPECT_EQ(std::memcmp(r.out.data() + at, jpeg.data(), jpeg.size()), 0);
        // The whole file is what the driver reports.
        EXPECT_EQ(s["end_offset"].number, r.written);
        ExpectMagickEqualsDjpeg(path, r.out, image);
    }
}

// The compressor path with 'jpeg' at quality 512 from a world: ImageMagick's pixels are djpeg's of the
// picture's JPEG data. The default 'raw ' path drawn back through the picture decompressor is the input.
TEST_F(PICTExporter, CompressorPathsReadBack) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3") && ProgramOnPath("convert") && ProgramOnPath("djpeg"),
                    "python3, ImageMagick or djpeg missing");
    ArgbWorld world(90, 70);
    Fill(world);
    for (const OSType codec : {FourCC("jpeg"), FourCC("raw ")}) {
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
        ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
        const Result r = ExportInto(e, [&](ComponentInstance x) {
            if (codec == FourCC("jpeg")) UseCompressor(x, codec, 512);
        });
        CloseComponent(e);
        ASSERT_EQ(r.status, kErrNone);
        const std::string path = Save("world.pct", r.out);
        const JsonValue s = Structure(path);
        ASSERT_EQ(Ops(s, "image").size(), 1u);
        const JsonValue& image = *Ops(s, "image")[0];
        EXPECT_EQ(image["codec"].text, codec == FourCC("jpeg") ? "jpeg" : "raw ");
        EXPECT_EQ(image["desc_data_size"].number, image["data_length"].number);
        EXPECT_EQ(image["width"].number, 90);
        if (codec == FourCC("jpeg")) {
            ExpectMagickEqualsDjpeg(path, r.out, image);
            continue;
        }
        // The picture after the lead, drawn through the picture decompressor into a world of its frame.
        const Bytes picture(r.out.begin() + 512, r.out.end());
        ImageDescriptionHandle pd = Description(FourCC("pwrw"), 90, 70, 32, picture.size());
        ArgbWorld back(90, 70);
        back.Make();
        const Rect frame{0, 0, 70, 90};
        EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<UInt8*>(picture.data())), pd,
                                  GetGWorldPixMap(back.world), &frame, &frame, kSrcCopyMode, nullptr),
                  kErrNone);
        DisposeHandle(reinterpret_cast<Handle>(pd));
        size_t differ = 0;
        for (size_t i = 0; i < back.pixels.size(); ++i)
            if (i % 4 != 0) differ += back.pixels[i] != world.pixels[i];
        EXPECT_EQ(differ, 0u);
    }
}

// Profiles: 70,000 bytes give comments of kind 224 with selectors 0, 1, 1 (32763, 32763 and 4474 bytes of
// the profile, in order) and a final 4-byte comment with selector 2, after the image; a grey profile on an
// RGB image and a profile of no bytes give no comments and status 0.
TEST_F(PICTExporter, ProfileComments) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "python3 missing");
    struct Case {
        size_t size;
        OSType space;
        std::vector<int> selectors;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {70000, FourCC("RGB "), {0, 1, 1, 2}, {32763, 32763, 4474, 0}},
        {32763, FourCC("RGB "), {0, 2}, {32763, 0}},
        {70000, FourCC("GRAY"), {}, {}},
        {0, FourCC("RGB "), {}, {}},
    };
    std::vector<Handle> profiles;
    std::vector<Result> results;
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        profiles.push_back(c.size > 0 ? Profile(c.size, c.space) : NewHandle(0));
        results.push_back(ExportJpeg(Jpeg64x48(), [&](ComponentInstance e) {
            ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profiles.back()), kErrNone);
        }));
        paths.push_back(Save("profile" + std::to_string(paths.size()) + ".pct", results.back().out));
    }
    const std::vector<JsonValue> structures = Structures(paths);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const Result& r = results[k];
        const JsonValue& s = structures[k];
        Handle profile = profiles[k];
        SCOPED_TRACE(c.size);
        EXPECT_EQ(r.status, kErrNone);
        std::vector<int> selectors, pieces;
        size_t from = 0;
        bool afterImage = false, inOrder = true;
        for (const JsonValue& op : s["ops"].items) {
            if (op["op"].text == "image") afterImage = true;
            if (op["op"].text != "comment") continue;
            inOrder = inOrder && afterImage && op["kind"].number == 224;
            selectors.push_back(static_cast<int>(op["selector"].number));
            const int piece = static_cast<int>(op["size"].number) - 4;
            pieces.push_back(piece);
            if (piece > 0) {
                EXPECT_EQ(std::memcmp(r.out.data() + static_cast<size_t>(op["offset"].number) + 4,
                                      *profile + from, static_cast<size_t>(piece)),
                          0);
            }
            from += static_cast<size_t>(piece);
        }
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(selectors, c.selectors);
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(Ops(s, "end").size(), 1u);
        DisposeHandle(profile);
    }
}

// The paths: a picture input with don't-recompress on goes to the compressor (its data may not be read),
// as does 'pwrw' data; JPEG data with don't-recompress off is recompressed by the settings' compressor.
TEST_F(PICTExporter, PictureInputsAreRecompressed) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "python3 missing");
    ArgbWorld world(40, 30);
    Fill(world);
    // A picture of the world, recorded.
    CGrafPtr saved = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&saved, &savedDevice);
    ArgbWorld port(40, 30);
    port.Make();
    SetGWorld(port.world, nullptr);
    const Rect frame{0, 0, 30, 40};
    const OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    ASSERT_NE(picture, nullptr);
    CopyBits(GetGWorldPixMap(world.world), GetGWorldPixMap(port.world), &frame, &frame, kSrcCopyMode,
             nullptr);
    ClosePicture();
    SetGWorld(saved, savedDevice);
    const auto pictureSize = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(picture)));
    std::vector<std::string> paths;

    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
        ImageDescriptionHandle desc = nullptr;
        const Bytes jpeg = Jpeg64x48();
        if (kind == 0) {
            ASSERT_EQ(GraphicsExportSetInputPicture(e, picture), kErrNone);
        } else if (kind == 1) {
            desc = Description(FourCC("pwrw"), 40, 30, 32, pictureSize);
            HLock(reinterpret_cast<Handle>(picture));
            ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(*picture),
                                                static_cast<UInt32>(pictureSize), desc),
                      kErrNone);
        } else {
            desc = Description(FourCC("jpeg"), 64, 48, 24, jpeg.size());
            ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                                static_cast<UInt32>(jpeg.size()), desc),
                      kErrNone);
            ASSERT_EQ(GraphicsExportSetDontRecompress(e, false), kErrNone);
        }
        Boolean can = true;
        EXPECT_EQ(GraphicsExportCanTranscode(e, &can), kErrNone);
        EXPECT_EQ(can, kind == 2);
        const Result r = ExportInto(e, {});
        CloseComponent(e);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        HUnlock(reinterpret_cast<Handle>(picture));
        ASSERT_EQ(r.status, kErrNone);
        paths.push_back(Save("picture" + std::to_string(kind) + ".pct", r.out));
    }
    KillPicture(picture);
    for (const JsonValue& s : Structures(paths)) {
        ASSERT_EQ(Ops(s, "image").size(), 1u);
        // The default compressor, 'raw '.
        EXPECT_EQ((*Ops(s, "image")[0])["codec"].text, "raw ");
    }
}

// An output that fails on the second spooled block: the export returns that write's status after the
// picture is closed (a picture can be recorded again on this thread), and nothing more is written.
TEST_F(PICTExporter, FailedSpoolWriteIsReportedAfterTheClose) {
    LayeredGraphicsExporter::innerSubType = FourCC("PICT");
    LayeredGraphicsExporter::settingsCodecType = FourCC("raw ");
    LayeredGraphicsExporter::settingsDepth = 32;
    ASSERT_NE(LayeredGraphicsExporter::Register(), nullptr);
    ArgbWorld world(200, 100);  // 80,000 bytes of 'raw ' data: several blocks
    Fill(world);
    for (const int failAt : {0, 4, 1}) {
        SCOPED_TRACE(failAt);
        LayeredGraphicsExporter::heard.clear();
        LayeredGraphicsExporter::failWriteAt = failAt;  // 1 the lead, 2 the header, 3 on the spooled blocks
        LayeredGraphicsExporter::failWriteStatus = kErrIO;
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), kLayeredGraphicsExporterSubType, &e), kErrNone);
        ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
        const Result r = ExportInto(e, {});
        const int writes = LayeredGraphicsExporter::heard[kGraphicsExportWriteOutputDataSelect];
        CloseComponent(e);
        if (failAt == 0) {
            EXPECT_EQ(r.status, kErrNone);
            EXPECT_GE(writes, 5);
        } else {
            EXPECT_EQ(r.status, kErrIO);
            EXPECT_EQ(writes, failAt);  // the rest dropped
        }
        // No picture was left open.
        ArgbWorld port(4, 4);
        port.Make();
        CGrafPtr saved = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&saved, &device);
        SetGWorld(port.world, nullptr);
        const Rect f{0, 0, 4, 4};
        const OpenCPicParams params{f, 0, 0, -2, 0, 0};
        PicHandle p = OpenCPicture(&params);
        EXPECT_NE(p, nullptr);
        ClosePicture();
        KillPicture(p);
        SetGWorld(saved, device);
    }
    LayeredGraphicsExporter::failWriteAt = 0;
}

// The settings: defaults ('raw ' at 0x200, 'dntr' 1, no 'reso'), the resolution and flag taken from a
// container, the whole container kept as the compressor settings; the text: one line while
// don't-recompress is on, nothing for default settings, the standard compression component's otherwise.
TEST_F(PICTExporter, SettingsAndText) {
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
    VYAtomContainer c = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &c), kErrNone);
    VYSpatialSettings sp;
    ASSERT_TRUE(VYExporterReadSpatial(c, &sp));
    EXPECT_EQ(sp.codecType, FourCC("raw "));
    EXPECT_EQ(sp.codec, 0);
    EXPECT_EQ(sp.depth, 0);
    EXPECT_EQ(sp.quality, 0x200u);
    UInt8 flag = 0;
    EXPECT_TRUE(VYExporterReadOption(c, FourCC("dntr"), &flag, 1));
    EXPECT_EQ(flag, 1);
    UInt8 reso[8];
    EXPECT_FALSE(VYExporterReadOption(c, FourCC("reso"), reso, 8));
    VYDisposeAtomContainer(c);

    Handle text = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &text), kErrNone);
    const std::string line(*text, *text + GetHandleSize(text));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), 1);
    EXPECT_EQ(line.back(), '\r');
    DisposeHandle(text);

    // Don't-recompress off, no settings stored: nothing to report.
    ASSERT_EQ(GraphicsExportSetDontRecompress(e, false), kErrNone);
    ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &text), kErrNone);
    EXPECT_EQ(GetHandleSize(text), 0);
    DisposeHandle(text);

    // A container: 'jpeg' at 512, don't-recompress off; then a resolution.
    UseCompressor(e, FourCC("jpeg"), 512);
    ASSERT_EQ(GraphicsExportSetResolution(e, 300 << 16, 150 << 16), kErrNone);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &c), kErrNone);
    ASSERT_TRUE(VYExporterReadSpatial(c, &sp));
    EXPECT_EQ(sp.codecType, FourCC("jpeg"));
    EXPECT_EQ(sp.quality, 512u);
    EXPECT_TRUE(VYExporterReadOption(c, FourCC("dntr"), &flag, 1));
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(VYExporterReadOption(c, FourCC("reso"), reso, 8));
    EXPECT_EQ(LoadBE32(reso), 300u << 16);
    EXPECT_EQ(LoadBE32(reso + 4), 150u << 16);
    // The standard compression component's text of the stored settings.
    ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &text), kErrNone);
    EXPECT_GT(GetHandleSize(text), 0);
    DisposeHandle(text);

    // Restored into a fresh exporter: the flag and resolution come back.
    ComponentInstance f = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &f), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(f, c), kErrNone);
    Boolean dont = true;
    Fixed h = 0, v = 0;
    EXPECT_EQ(GraphicsExportGetDontRecompress(f, &dont), kErrNone);
    EXPECT_FALSE(dont);
    EXPECT_EQ(GraphicsExportGetResolution(f, &h, &v), kErrNone);
    EXPECT_EQ(h, 300 << 16);
    EXPECT_EQ(v, 150 << 16);
    VYDisposeAtomContainer(c);
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(f, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetResolution(f, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportCanUseCompressor(f, nullptr, nullptr), kErrParam);
    CloseComponent(f);
    CloseComponent(e);
}

// ---- The settings dialog -------------------------------------------------------------------------------

// What the responder saw of the don't-recompress box (item 3) and the options button (item 4) at each
// round of the exporter's dialog, and its answers in turn.
struct DialogRound {
    bool boxActive, boxOn, optionsActive;
};
struct DialogScript {
    std::vector<SInt16> answers;
    size_t next = 0;
    std::vector<DialogRound> seen;
};
bool Active(DialogRef d, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(d, item, &c) == kErrNone && IsControlActive(c);
}
SInt16 Respond(DialogRef d, RefConType refCon) {
    auto* s = reinterpret_cast<DialogScript*>(refCon);
    VYControlHandle box = nullptr;
    EXPECT_EQ(GetDialogItemAsControl(d, 3, &box), kErrNone);
    s->seen.push_back({Active(d, 3), box != nullptr && GetControlValue(box) == 1, Active(d, 4)});
    return s->next < s->answers.size() ? s->answers[s->next++] : 2;
}

// Dialog -19121 driven by a scripted responder: the box enabled only when the input can be copied, the
// options button only while the box is off (after each click on the box), OK storing the flag and the
// options' settings, Cancel (-128) leaving both; the options button runs the standard compression dialog,
// whose OK (its own script) replaces the settings.
TEST_F(PICTExporter, SettingsDialog) {
    const Bytes jpeg = Jpeg64x48();
    ArgbWorld world(8, 8);
    Fill(world);
    struct Case {
        bool jpegInput;
        std::vector<SInt16> answers;
        const char* compressionScript;  // the standard compression dialog's, null for none
        VYStatus status;
        std::vector<DialogRound> seen;
        Boolean dontRecompress;
        OSType codec;
    };
    const Case cases[] = {
        // The box on and enabled, the button off; a click turns the box off and the button on; OK keeps it.
        {true, {3, 1}, nullptr, kErrNone, {{true, true, false}, {true, false, true}}, false, FourCC("raw ")},
        // Cancel after the click: nothing changes.
        {true,
         {3, 2},
         nullptr,
         kErrUserCanceled,
         {{true, true, false}, {true, false, true}},
         true,
         FourCC("raw ")},
        // A world cannot be copied: the box off and disabled (its clicks never answer), the button on.
        {false,
         {3, 1},
         nullptr,
         kErrNone,
         {{false, false, true}, {false, false, true}},
         false,
         FourCC("raw ")},
        // The options, confirmed there (the standard dialog's default, 'jpeg') and here.
        {false,
         {4, 1},
         "ok\n",
         kErrNone,
         {{false, false, true}, {false, false, true}},
         false,
         FourCC("jpeg")},
        // The options confirmed there, then Cancel here: the old settings stay.
        {false,
         {4, 2},
         "ok\n",
         kErrUserCanceled,
         {{false, false, true}, {false, false, true}},
         true,
         FourCC("raw ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.jpegInput << " " << c.answers[0] << c.answers[1]);
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
        ImageDescriptionHandle desc = Description(FourCC("jpeg"), 64, 48, 24, jpeg.size());
        if (c.jpegInput) {
            ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                                static_cast<UInt32>(jpeg.size()), desc),
                      kErrNone);
        } else {
            ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
        }
        DialogScript script;
        script.answers = c.answers;
        VYSetDialogResponder(Respond, reinterpret_cast<RefConType>(&script));
        VYDialogScript* compression = nullptr;
        if (c.compressionScript) {
            std::string error;
            ASSERT_EQ(VYParseDialogScript(c.compressionScript, &compression, &error), kErrNone) << error;
            VYSetDialogScript(compression);
        }
        EXPECT_EQ(GraphicsExportRequestSettings(e, nullptr, nullptr), c.status);
        VYSetDialogResponder(nullptr, 0);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(compression);
        ASSERT_EQ(script.seen.size(), c.seen.size());
        for (size_t k = 0; k < c.seen.size(); ++k) {
            EXPECT_EQ(script.seen[k].boxActive, c.seen[k].boxActive) << k;
            EXPECT_EQ(script.seen[k].boxOn, c.seen[k].boxOn) << k;
            EXPECT_EQ(script.seen[k].optionsActive, c.seen[k].optionsActive) << k;
        }
        Boolean dont = 2;
        EXPECT_EQ(GraphicsExportGetDontRecompress(e, &dont), kErrNone);
        EXPECT_EQ(dont, c.dontRecompress);
        VYAtomContainer settings = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &settings), kErrNone);
        VYSpatialSettings sp;
        EXPECT_TRUE(VYExporterReadSpatial(settings, &sp));
        EXPECT_EQ(sp.codecType, c.codec);
        VYDisposeAtomContainer(settings);
        CloseComponent(e);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

}  // namespace
