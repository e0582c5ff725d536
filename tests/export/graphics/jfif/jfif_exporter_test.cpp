// The JFIF graphics exporter: the transcode of cjpeg-made files (tables and scans byte for byte as a plain
// python reader sees them, pixels as djpeg decodes them, the header and kept segments as exiftool lists
// them), profiles in APP2 pieces, Exif directories with thumbnails in both paths, the walk's refusals on
// damaged streams, the options, the settings container and the text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/common/exporter_options.h"
#include "export/graphics/jfif/jfif_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/log.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<UInt8>;

Bytes Fixture(const char* name) {
    return ReadBinaryFile(TestDataPath("/export/graphics/jfif/", name));
}

std::string Script(const char* name) {
    return TestDataPath("/export/graphics/jfif/", name);
}

ImageDescriptionHandle JpegDescription(SInt16 width, SInt16 height, SInt16 depth, size_t size, Fixed res = 72 << 16) {
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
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

struct Result {
    VYStatus status = 0;
    Bytes out;
};

// One export by the JFIF exporter of JPEG bytes given as a pointer input, into a handle, with don't-recompress
// on; `setup` sets the options.
Result Export(const Bytes& jpeg, const std::function<void(ComponentInstance)>& setup = {}, SInt16 depth = 24,
              SInt16 width = 64, SInt16 height = 48, Fixed res = 72 << 16) {
    Result r;
    ComponentInstance e = nullptr;
    r.status = OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &e);
    if (r.status) return r;
    ImageDescriptionHandle desc = JpegDescription(width, height, depth, jpeg.size(), res);
    Handle out = NewHandle(0);
    EXPECT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                        static_cast<UInt32>(jpeg.size()), desc),
              kErrNone);
    EXPECT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
    EXPECT_EQ(GraphicsExportSetDontRecompress(e, true), kErrNone);
    if (setup) setup(e);
    UInt32 written = 0;
    r.status = GraphicsExportDoExport(e, &written);
    const auto* p = reinterpret_cast<const UInt8*>(*out);
    r.out.assign(p, p + std::min<size_t>(written, static_cast<size_t>(GetHandleSize(out))));
    CloseComponent(e);
    DisposeHandle(out);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return r;
}

// The 14 bytes of the mark comment.
const Bytes kMark = {0xFF, 0xFE, 0, 12, 'V', 'i', 's', 't', 'r', 'e', 'l', ' ', '7', '\n'};

Bytes App0(UInt16 x, UInt16 y) {
    return {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1, UInt8(x >> 8), UInt8(x), UInt8(y >> 8), UInt8(y), 0, 0};
}

bool StartsWith(const Bytes& b, const Bytes& head, size_t at = 0) {
    return b.size() >= at + head.size() && std::equal(head.begin(), head.end(), b.begin() + static_cast<long>(at));
}

JsonValue Segments(const std::string& path) {
    const ToolRun r = RunCommand("python3 " + ShellQuoted(Script("jpeg_segments.py")) + " " + ShellQuoted(path));
    EXPECT_EQ(r.status, 0) << path;
    return ParseJson(r.out);
}

std::vector<int> Markers(const JsonValue& s) {
    std::vector<int> m;
    for (const JsonValue& item : s["markers"].items) m.push_back(static_cast<int>(item[0].number));
    return m;
}

std::vector<std::string> Strings(const JsonValue& list) {
    std::vector<std::string> v;
    for (const JsonValue& item : list.items) v.push_back(item.text);
    return v;
}

std::string Djpeg(const std::string& path) {
    const ToolRun r = RunCommand("djpeg -pnm " + ShellQuoted(path));
    return r.status == 0 ? r.out : std::string();
}

// exiftool's -j -a -G1 listing of a file, as one JSON object.
JsonValue Exiftool(const std::string& path, const std::string& options = "-a -G1") {
    const ToolRun r = RunCommand("exiftool -j " + options + " " + ShellQuoted(path));
    EXPECT_EQ(r.status, 0) << path;
    return ParseJson(r.out)[0];
}

class JFIFExporter : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    ScopedTempDir dir;
    std::string Save(const std::string& name, const Bytes& b) {
        const std::string path = dir.Join(name);
        EXPECT_TRUE(WriteBinaryFile(path, b));
        return path;
    }
};

// Every fixture, with the other markers dropped and kept: the tables and scans equal the input's byte for
// byte, djpeg decodes the same pixels, the header is APP0 JFIF with the input's resolution and the mark, and
// only the kept kinds of the input's segments remain (APP13 and APP14 with keepOtherMarkers, never the
// input's JFIF or comment).
TEST_F(JFIFExporter, TranscodeCopiesTablesAndScansOfCjpegFiles) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3") && ProgramOnPath("djpeg") && ProgramOnPath("exiftool"),
                    "python3, djpeg or exiftool missing");
    struct Case {
        const char* file;
        SInt16 depth;
        bool keep;
    };
    const Case cases[] = {{"baseline.jpg", 24, false}, {"progressive.jpg", 24, false}, {"restart.jpg", 24, false},
                          {"grey.jpg", 40, false},     {"markers.jpg", 24, false},     {"markers.jpg", 24, true}};
    // The exports first, then one python and one exiftool run over every file.
    std::vector<std::string> inputs, outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.keep ? " keeping markers" : ""));
        const Bytes in = Fixture(c.file);
        ASSERT_FALSE(in.empty());
        const Result r = Export(in, [&](ComponentInstance e) {
            if (c.keep) {
                VYAtomContainer s = nullptr;
                ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
                const UInt8 one = 1;
                ASSERT_EQ(VYExporterSetOption(s, FourCC("cpum"), &one, 1), kErrNone);
                ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
                VYDisposeAtomContainer(s);
            }
        }, c.depth, 64, 48, 150 << 16);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_TRUE(StartsWith(r.out, {0xFF, 0xD8}));
        EXPECT_TRUE(StartsWith(r.out, App0(150, 150), 2));
        EXPECT_TRUE(StartsWith(r.out, kMark, 20));
        inputs.push_back(Script(c.file));
        outputs.push_back(Save(std::to_string(outputs.size()) + "-" + c.file, r.out));
    }
    std::string all;
    for (const std::vector<std::string>* list : {&inputs, &outputs})
        for (const std::string& path : *list) all += " " + ShellQuoted(path);
    const ToolRun segments = RunCommand("python3 " + ShellQuoted(Script("jpeg_segments.py")) + all);
    ASSERT_EQ(segments.status, 0);
    std::vector<JsonValue> lists;
    for (size_t at = 0, end; (end = segments.out.find('\n', at)) != std::string::npos; at = end + 1)
        lists.push_back(ParseJson(segments.out.substr(at, end - at)));
    ASSERT_EQ(lists.size(), 2 * std::size(cases));
    std::string outs;
    for (const std::string& path : outputs) outs += " " + ShellQuoted(path);
    const ToolRun listing = RunCommand("exiftool -j -a -G1" + outs);
    ASSERT_EQ(listing.status, 0);
    const JsonValue tagsOf = ParseJson(listing.out);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.file) + (c.keep ? " keeping markers" : ""));
        const JsonValue& a = lists[i];
        const JsonValue& b = lists[std::size(cases) + i];
        EXPECT_EQ(Strings(a["tables"]), Strings(b["tables"]));
        EXPECT_EQ(Strings(a["scans"]), Strings(b["scans"]));
        std::vector<int> want{0xD8, 0xE0, 0xFE};
        for (int m : Markers(a)) {
            if (m == 0xD8 || m == 0xE0 || m == 0xFE) continue;
            if ((m == 0xED || m == 0xEE) && !c.keep) continue;
            want.push_back(m);
        }
        EXPECT_EQ(Markers(b), want);
        const std::string pixels = Djpeg(inputs[i]);
        EXPECT_FALSE(pixels.empty());
        EXPECT_EQ(Djpeg(outputs[i]), pixels);
        const JsonValue& tags = tagsOf[i];
        EXPECT_EQ(tags["JFIF:XResolution"].number, 150);
        EXPECT_EQ(tags["JFIF:ResolutionUnit"].text, "inches");
        EXPECT_NE(tags["File:Comment"].text.find("Vistrel 7"), std::string::npos);
        EXPECT_EQ(tags.has("IPTC:City"), c.keep);
        EXPECT_EQ(tags.has("Adobe:DCTEncodeVersion"), c.keep);
    }
}

// A set resolution replaces the input's in the APP0 header (its integer part).
TEST_F(JFIFExporter, TranscodeWritesTheSetResolution) {
    const Result r = Export(Fixture("baseline.jpg"), [](ComponentInstance e) {
        ASSERT_EQ(GraphicsExportSetResolution(e, (300 << 16) | 0x8000, 200 << 16), kErrNone);
    });
    ASSERT_EQ(r.status, kErrNone);
    EXPECT_TRUE(StartsWith(r.out, App0(300, 200), 2));
}

Handle Profile(size_t size, OSType space) {
    Handle h = NewHandleClear(static_cast<Size>(size));
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, static_cast<UInt32>(size));
    StoreBE32(p + 16, space);
    StoreBE32(p + 36, FourCC("acsp"));
    for (size_t i = 132; i < size; ++i) p[i] = static_cast<UInt8>(i * 7);  // after a tag count of 0
    return h;
}

// Profiles of 32000 and 32001 bytes: one APP2 piece (1 of 1, length 32016) or two (count 2), right after the
// frame header, joined back by exiftool into the same bytes; an RGB profile on a grey frame is left out.
TEST_F(JFIFExporter, ProfilesGoInPiecesAfterTheFrameHeader) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3") && ProgramOnPath("exiftool"), "python3 or exiftool missing");
    struct Case {
        size_t size;
        const char* file;
        std::vector<int> lengths;  // of the APP2 segments
    };
    const Case cases[] = {{32000, "baseline.jpg", {32016}}, {32001, "baseline.jpg", {32016, 17}}, {500, "grey.jpg", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Handle profile = Profile(c.size, FourCC("RGB "));
        const Result r = Export(Fixture(c.file), [&](ComponentInstance e) {
            ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profile), kErrNone);
        });
        ASSERT_EQ(r.status, kErrNone);
        const std::string path = Save("profile.jpg", r.out);
        const JsonValue s = Segments(path);
        std::vector<int> lengths;
        bool afterFrame = false;
        for (const JsonValue& m : s["markers"].items) {
            if (m[0].number == 0xE2) {
                lengths.push_back(static_cast<int>(m[1].number));
                EXPECT_TRUE(afterFrame);
            }
            afterFrame = m[0].number == 0xC0 || (afterFrame && m[0].number == 0xE2);
        }
        EXPECT_EQ(lengths, c.lengths);
        if (!c.lengths.empty()) {
            // Each piece: "ICC_PROFILE", its number from 1 and the count.
            size_t at = 0, k = 1;
            const Bytes id = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
            for (size_t i = 0; i + 1 < r.out.size(); ++i)
                if (r.out[i] == 0xFF && r.out[i + 1] == 0xE2 && StartsWith(r.out, id, i + 4)) {
                    EXPECT_EQ(r.out[i + 16], k++);
                    EXPECT_EQ(r.out[i + 17], c.lengths.size());
                    at = i;
                }
            EXPECT_NE(at, 0u);
            const ToolRun joined = RunCommand("exiftool -q -q -b -icc_profile " + ShellQuoted(path));
            ASSERT_EQ(joined.out.size(), c.size);
            EXPECT_EQ(std::memcmp(joined.out.data(), *profile, c.size), 0);
        }
        DisposeHandle(profile);
    }
}

// A 640 x 480 world through the compressor path with Exif on, in both byte orders, with a copyright text and a
// thumbnail: exiftool reads the directory, the text and a thumbnail djpeg decodes at 160 x 120.
TEST_F(JFIFExporter, ExifDirectoriesWithThumbnailsInBothPaths) {
    REQUIRE_OR_SKIP(ProgramOnPath("exiftool") && ProgramOnPath("djpeg"), "exiftool or djpeg missing");
    format_test::ArgbWorld world(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            UInt8* p = world.at(x, y);
            p[0] = 255;
            p[1] = static_cast<UInt8>(x / 3);
            p[2] = static_cast<UInt8>(y / 2);
            p[3] = static_cast<UInt8>((x + y) / 5);
        }
    ASSERT_NO_FATAL_FAILURE(world.Make());
    UserData meta = nullptr;
    ASSERT_EQ(NewUserData(&meta), kErrNone);
    Handle text = NewHandle(0);
    const char copyright[] = "Vistrel test picture";
    PtrAndHand(copyright, text, sizeof copyright - 1);
    ASSERT_EQ(AddUserDataText(meta, text, FourCC("\xA9" "cpy"), 1, 0), kErrNone);
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        ComponentInstance e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &e), kErrNone);
        Handle out = NewHandle(0);
        ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
        ASSERT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
        ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
        ASSERT_EQ(GraphicsExportSetMetaData(e, meta), kErrNone);
        ASSERT_EQ(GraphicsExportSetThumbnailEnabled(e, true, 0, 0), kErrNone);
        VYAtomContainer s = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
        const UInt8 order = little ? 1 : 0;
        ASSERT_EQ(VYExporterSetOption(s, FourCC("tife"), &order, 1), kErrNone);
        ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, s), kErrNone);
        VYDisposeAtomContainer(s);
        UInt32 written = 0;
        ASSERT_EQ(GraphicsExportDoExport(e, &written), kErrNone);
        const std::string path = Save("exif.jpg", Bytes(reinterpret_cast<UInt8*>(*out), reinterpret_cast<UInt8*>(*out) + written));
        CloseComponent(e);
        DisposeHandle(out);
        const JsonValue tags = Exiftool(path);
        EXPECT_EQ(tags["IFD0:Copyright"].text, copyright);
        EXPECT_EQ(tags["File:ExifByteOrder"].text.find(little ? "Little" : "Big"), 0u) << tags["File:ExifByteOrder"].text;
        const ToolRun thumb = RunCommand("exiftool -b -ThumbnailImage " + ShellQuoted(path));
        ASSERT_FALSE(thumb.out.empty());
        const std::string thumbPath = Save("thumb.jpg", Bytes(thumb.out.begin(), thumb.out.end()));
        EXPECT_EQ(Djpeg(thumbPath).substr(0, 11), "P6\n160 120\n");
        EXPECT_EQ(Djpeg(path).substr(0, 11), "P6\n640 480\n");
    }
    DisposeHandle(text);
    DisposeUserData(meta);
}

// The transcode with Exif on: APP1 "Exif" in place of APP0, the TIFF compressor's directory after it, the
// thumbnail made from the input; an input of another depth than 24 is not transcoded (the compressor's file has no mark).
TEST_F(JFIFExporter, TranscodeWithExifAndItsLimits) {
    REQUIRE_OR_SKIP(ProgramOnPath("exiftool"), "exiftool missing");
    const Bytes in = Fixture("baseline.jpg");
    const Result r = Export(in, [](ComponentInstance e) {
        ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
        ASSERT_EQ(GraphicsExportSetThumbnailEnabled(e, true, 32, 0), kErrNone);
    });
    ASSERT_EQ(r.status, kErrNone);
    ASSERT_TRUE(StartsWith(r.out, {0xFF, 0xD8, 0xFF, 0xE1}));
    EXPECT_TRUE(StartsWith(r.out, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}, 6));
    const size_t app1 = LoadBE16(&r.out[4]);
    EXPECT_TRUE(StartsWith(r.out, kMark, 4 + app1));
    const std::string path = Save("exif-transcode.jpg", r.out);
    const JsonValue tags = Exiftool(path);
    EXPECT_EQ(tags["IFD1:ThumbnailImage"].text.empty(), false);
    const ToolRun thumb = RunCommand("exiftool -b -ThumbnailImage " + ShellQuoted(path));
    EXPECT_EQ(Djpeg(Save("t.jpg", Bytes(thumb.out.begin(), thumb.out.end()))).substr(0, 9), "P6\n32 24\n");

    // A grey input with Exif on goes through the compressor.
    const Result grey = Export(Fixture("grey.jpg"), [](ComponentInstance e) {
        ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
    }, 40);
    ASSERT_EQ(grey.status, kErrNone);
    EXPECT_FALSE(StartsWith(grey.out, kMark, 4 + LoadBE16(&grey.out[4])));
}

// Without a TIFF compressor Exif cannot be turned on: -1856, the missing component reported, the flag off.
TEST_F(JFIFExporter, MissingTIFFCompressorIsReported) {
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &e), kErrNone);
    {
        vistrel::test::BundleComponentsAside aside(ComponentDescription{FourCC("imco"), FourCC("tiff"), 0, 0, 0},
                                                   nullptr);
        HostLogCapture log;
        EXPECT_EQ(GraphicsExportSetExifEnabled(e, true), kErrMissingComponent);
        bool heard = false;
        for (const std::string& line : log.SystemLogLines())
            heard |= line.find("Missing software") != std::string::npos && line.find("'tiff'") != std::string::npos;
        EXPECT_TRUE(heard);
        Boolean on = true;
        ASSERT_EQ(GraphicsExportGetExifEnabled(e, &on), kErrNone);
        EXPECT_FALSE(on);
    }
    EXPECT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
    CloseComponent(e);
}

// The walk's refusals and its edge cases on streams made from a cjpeg file or by hand.
TEST_F(JFIFExporter, WalkRefusesDamagedStreams) {
    const Bytes base = Fixture("baseline.jpg");
    ASSERT_GT(base.size(), 100u);
    auto find = [&](UInt8 marker) {
        for (size_t i = 2; i + 1 < base.size(); ++i)
            if (base[i] == 0xFF && base[i + 1] == marker) return i;
        return size_t{0};
    };
    const size_t sof = find(0xC0), dht = find(0xC4), sos = find(0xDA);
    ASSERT_TRUE(sof && dht && sos);
    auto insert = [&](size_t at, const Bytes& extra) {
        Bytes b = base;
        b.insert(b.begin() + static_cast<long>(at), extra.begin(), extra.end());
        return b;
    };
    const Bytes sofSegment(base.begin() + static_cast<long>(sof),
                           base.begin() + static_cast<long>(sof + 2 + LoadBE16(&base[sof + 2])));
    struct Case {
        const char* name;
        Bytes in;
        bool nothingWritten;
    };
    const Case cases[] = {
        {"not a start of image", Bytes{0xFF, 0xD9, 0xFF, 0xD9, 0, 0}, true},
        {"3 bytes", Bytes{0xFF, 0xD8, 0xFF}, true},
        {"a second frame header", insert(sos, sofSegment), false},
        {"a restart marker between segments", insert(dht, {0xFF, 0xD3}), false},
        {"a start of image between segments", insert(dht, {0xFF, 0xD8}), false},
        {"a segment length of 1", insert(dht, {0xFF, 0xE5, 0x00, 0x01}), false},
        {"a segment length of 0", insert(dht, {0xFF, 0xDB, 0x00, 0x00}), false},
        {"a segment past the end", Bytes(base.begin(), base.begin() + static_cast<long>(dht + 10)), false},
        {"a frame header cut short", Bytes(base.begin(), base.begin() + static_cast<long>(sof + 6)), false},
        {"a scan without its end", Bytes(base.begin(), base.begin() + static_cast<long>(sos + 40)), false},
        {"no marker after a segment", insert(dht, {0x12, 0x34}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Export(c.in);
        EXPECT_EQ(r.status, kErrCodecBadData);
        EXPECT_EQ(r.out.empty(), c.nothingWritten);
    }
    // Fill bytes before a marker are skipped; the output equals the plain file's.
    const Result plain = Export(base);
    const Result filled = Export(insert(dht, {0xFF, 0xFF}));
    ASSERT_EQ(filled.status, kErrNone);
    EXPECT_EQ(filled.out, plain.out);
}

// Scan data by hand: 0xFF 0x00 and 0xFF 0xD3 are data, 0xFF 0xC4 ends the scan and is copied as a table; a
// 0xFF 0x00 across the working buffer's end stays data; 9,999 segments end the walk as its end marker does.
TEST_F(JFIFExporter, ScanDataEndsAtTheNextMarker) {
    const Bytes sos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    const Bytes data = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56};
    const Bytes dht = {0xFF, 0xC4, 0x00, 0x03, 0x10};
    Bytes in = {0xFF, 0xD8};
    for (const Bytes* b : {&sos, &data, &dht}) in.insert(in.end(), b->begin(), b->end());
    in.insert(in.end(), {0xFF, 0xD9, 0xAA, 0xBB});
    const Result r = Export(in);
    ASSERT_EQ(r.status, kErrNone);
    Bytes want = {0xFF, 0xD8};
    const Bytes app0 = App0(72, 72);
    for (const Bytes* b : {&app0, &kMark, &sos, &data, &dht}) want.insert(want.end(), b->begin(), b->end());
    want.insert(want.end(), {0xFF, 0xD9});
    EXPECT_EQ(r.out, want);

    // A 40,000-byte scan whose 0xFF 0x00 falls across the 32,768-byte buffer: the 0xFF is the buffer's last
    // byte from the scan's start at 12.
    Bytes big = {0xFF, 0xD8};
    big.insert(big.end(), sos.begin(), sos.end());
    Bytes scan(40000, 0x11);
    scan[32767] = 0xFF;
    scan[32768] = 0x00;
    big.insert(big.end(), scan.begin(), scan.end());
    big.insert(big.end(), {0xFF, 0xD9});
    const Result across = Export(big);
    ASSERT_EQ(across.status, kErrNone);
    ASSERT_EQ(across.out.size(), 2 + 18 + 14 + sos.size() + scan.size() + 2);
    EXPECT_TRUE(std::equal(scan.begin(), scan.end(), across.out.begin() + 2 + 18 + 14 + static_cast<long>(sos.size())));
    // A scan ending in one lone 0xFF.
    Bytes lone = {0xFF, 0xD8};
    lone.insert(lone.end(), sos.begin(), sos.end());
    lone.insert(lone.end(), {0x11, 0x22, 0xFF});
    EXPECT_EQ(Export(lone).status, kErrCodecBadData);

    // 9,999 comments and then garbage: the walk stops at its limit and writes the end marker.
    Bytes many = {0xFF, 0xD8};
    for (int i = 0; i < 9999; ++i) many.insert(many.end(), {0xFF, 0xFE, 0x00, 0x02});
    many.insert(many.end(), {0x00, 0x00, 0x00});
    const Result limited = Export(many);
    ASSERT_EQ(limited.status, kErrNone);
    EXPECT_EQ(limited.out.size(), 2u + 18 + 14 + 2);
}

// Depths, the Exif invariant, getters with no outs, and the thumbnail fit.
TEST_F(JFIFExporter, OptionsKeepTheirRules) {
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &e), kErrNone);
    SInt32 depth = -1;
    struct DepthCase {
        SInt32 set;
        VYStatus status;
        SInt32 stored;
    };
    for (const DepthCase& c : {DepthCase{24, 0, 24}, {32, 0, 24}, {40, 0, 40}, {16, kErrParam, 40}, {8, kErrParam, 40},
                               {0, 0, 0}}) {
        EXPECT_EQ(GraphicsExportSetDepth(e, c.set), c.status) << c.set;
        ASSERT_EQ(GraphicsExportGetDepth(e, &depth), kErrNone);
        EXPECT_EQ(depth, c.stored) << c.set;
    }
    CodecQ q = 0;
    ASSERT_EQ(GraphicsExportGetCompressionQuality(e, &q), kErrNone);
    EXPECT_EQ(q, 512u);
    ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
    const std::function<VYStatus()> setters[] = {
        [&] { return GraphicsExportSetDepth(e, 40); },
        [&] { return GraphicsExportSetDontRecompress(e, true); },
        [&] { return GraphicsExportSetTargetDataSize(e, 1000); },
        [&] { return GraphicsExportSetCompressionQuality(e, 100); },
        [&] { return GraphicsExportSetResolution(e, 1 << 16, 1 << 16); },
        [&] { return GraphicsExportSetHuelinkProfile(e, nullptr); },
        [&] { return GraphicsExportSetMetaData(e, nullptr); },
        [&] { return GraphicsExportSetThumbnailEnabled(e, true, 1, 1); },
    };
    for (const auto& set : setters) {
        EXPECT_EQ(set(), kErrNone);
        ASSERT_EQ(GraphicsExportGetDepth(e, &depth), kErrNone);
        EXPECT_EQ(depth, 24);
    }
    EXPECT_EQ(GraphicsExportGetResolution(e, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetThumbnailEnabled(e, nullptr, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetDepth(e, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportGetMetaData(e, nullptr), kErrParam);
    CloseComponent(e);

    struct Fit {
        SInt32 w, h, boxW, boxH, outW, outH;
        VYStatus status;
    };
    for (const Fit& f : {Fit{640, 480, 0, 0, 160, 120, 0}, {100, 50, 0, 0, 100, 50, 0}, {1600, 1200, 0, 0, 160, 120, 0},
                         {480, 640, 0, 0, 120, 160, 0}, {640, 480, 100, -5, 100, 75, 0}, {0, 480, 0, 0, 0, 0, kErrParam},
                         {640, 0, 0, 0, 0, 0, kErrParam}, {30000, 30000, 30000, 7, 7, 7, 0}, {32767, 3, 0, 0, 160, 0, 0}}) {
        SInt32 w = 0, h = 0;
        EXPECT_EQ(VYExporterFitThumbnail(f.w, f.h, f.boxW, f.boxH, &w, &h), f.status) << f.w << "x" << f.h;
        if (f.status == kErrNone) {
            EXPECT_EQ(w, f.outW) << f.w << "x" << f.h;
            EXPECT_EQ(h, f.outH) << f.w << "x" << f.h;
        }
    }
}

std::vector<OSType> ChildTypes(VYAtomContainer c, VYAtom parent) {
    std::vector<OSType> types;
    VYAtom a = 0;
    while (VYNextChildAnyType(c, parent, a, &a) == kErrNone && a != 0) {
        VYAtomType t = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, a, &t, &id);
        types.push_back(t);
    }
    return types;
}

// The settings container's atoms in order, a round trip into a fresh exporter, an unreadable 'meta' keeping the
// old list, the 'copa' container of the compressor path with Exif off and on, and the text.
TEST_F(JFIFExporter, SettingsContainersAndText) {
    ComponentInstance e = nullptr, f = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &e), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &f), kErrNone);
    auto video = [](VYAtomContainer c) { return VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr); };
    VYAtomContainer s = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    EXPECT_EQ(ChildTypes(s, video(s)),
              (std::vector<OSType>{FourCC("dntr"), FourCC("sptl"), FourCC("exif"), FourCC("tife"), FourCC("thum")}));
    VYDisposeAtomContainer(s);

    UserData meta = nullptr;
    ASSERT_EQ(NewUserData(&meta), kErrNone);
    Handle item = NewHandle(0);
    PtrAndHand("abc", item, 3);
    ASSERT_EQ(AddUserData(meta, item, FourCC("\xA9" "cpy")), kErrNone);
    ASSERT_EQ(AddUserData(meta, item, FourCC("\xA9" "nam")), kErrNone);
    ASSERT_EQ(AddUserData(meta, item, FourCC("\xA9" "cpy")), kErrNone);
    ASSERT_EQ(GraphicsExportSetMetaData(e, meta), kErrNone);
    ASSERT_EQ(GraphicsExportSetDepth(e, 40), kErrNone);
    ASSERT_EQ(GraphicsExportSetCompressionQuality(e, 700), kErrNone);
    ASSERT_EQ(GraphicsExportSetResolution(e, 300 << 16, 150 << 16), kErrNone);
    ASSERT_EQ(GraphicsExportSetTargetDataSize(e, 5000), kErrNone);
    ASSERT_EQ(GraphicsExportSetThumbnailEnabled(e, true, 90, 80), kErrNone);
    Handle profile = Profile(200, FourCC("RGB "));
    ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profile), kErrNone);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &s), kErrNone);
    const UInt8 one = 1;
    ASSERT_EQ(VYExporterSetOption(s, FourCC("cpum"), &one, 1), kErrNone);
    ASSERT_EQ(VYExporterSetOption(s, FourCC("jpqt"), "tables", 6), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(f, s), kErrNone);
    VYDisposeAtomContainer(s);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(f, &s), kErrNone);
    EXPECT_EQ(ChildTypes(s, video(s)),
              (std::vector<OSType>{FourCC("dntr"), FourCC("sptl"), FourCC("reso"), FourCC("dasz"), FourCC("meta"),
                                   FourCC("exif"), FourCC("tife"), FourCC("thum"), FourCC("cpum"), FourCC("jpqt")}));
    VYSpatialSettings spatial;
    ASSERT_TRUE(VYExporterReadSpatial(s, &spatial));
    EXPECT_EQ(spatial.codecType, FourCC("jpeg"));
    EXPECT_EQ(spatial.depth, 40);
    EXPECT_EQ(spatial.quality, 700u);
    UInt8 thum[12];
    ASSERT_TRUE(VYExporterReadOption(s, FourCC("thum"), thum, 12));
    EXPECT_EQ(LoadBE32(thum), 1u);
    EXPECT_EQ(LoadBE32(thum + 4), 90u);
    // The metadata, type by type and by index: two 'cpy' then 'nam'.
    UserData back = nullptr;
    ASSERT_EQ(NewUserData(&back), kErrNone);
    ASSERT_EQ(GraphicsExportGetMetaData(f, back), kErrNone);
    EXPECT_EQ(CountUserDataType(back, FourCC("\xA9" "cpy")), 2);
    EXPECT_EQ(GetNextUserDataType(back, 0), FourCC("\xA9" "cpy"));
    DisposeUserData(back);
    // An unreadable 'meta' keeps the list; a quality above 1024 is not taken.
    ASSERT_EQ(VYExporterSetOption(s, FourCC("meta"), "\0\0\0\x03xx", 6), kErrNone);
    ASSERT_EQ(VYExporterWriteSpatial(s, VYSpatialSettings{FourCC("jpeg"), 0, 24, 2000}), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(f, s), kErrNone);
    ASSERT_EQ(NewUserData(&back), kErrNone);
    ASSERT_EQ(GraphicsExportGetMetaData(f, back), kErrNone);
    EXPECT_EQ(CountUserDataType(back, FourCC("\xA9" "nam")), 1);
    DisposeUserData(back);
    CodecQ q = 0;
    ASSERT_EQ(GraphicsExportGetCompressionQuality(f, &q), kErrNone);
    EXPECT_EQ(q, 700u);
    VYDisposeAtomContainer(s);

    ASSERT_EQ(GraphicsExportSetHuelinkProfile(f, profile), kErrNone);
    // The compressor's 'copa': Exif off holds the profile, the metadata, the flag and the tables.
    for (bool exif : {false, true}) {
        SCOPED_TRACE(exif ? "Exif on" : "Exif off");
        format_test::ArgbWorld world(8, 8);
        ASSERT_NO_FATAL_FAILURE(world.Make());
        ASSERT_EQ(GraphicsExportSetInputGWorld(f, world.world), kErrNone);
        ASSERT_EQ(GraphicsExportSetThumbnailEnabled(f, false, 0, 0), kErrNone);
        ASSERT_EQ(GraphicsExportSetExifEnabled(f, exif), kErrNone);
        Boolean can = false;
        VYAtomContainer settings = nullptr;
        ASSERT_EQ(GraphicsExportCanUseCompressor(f, &can, &settings), kErrNone);
        EXPECT_TRUE(can);
        const VYAtom copa = VYFindChildByID(settings, video(settings), FourCC("copa"), 1, nullptr);
        ASSERT_NE(copa, 0);
        int32_t size = 0;
        Ptr data = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(settings, copa, &size, &data), kErrNone);
        VYAtomContainer codec = nullptr;
        ASSERT_EQ(VYNewAtomContainerFromBytes(data, static_cast<size_t>(size), &codec), kErrNone);
        EXPECT_EQ(ChildTypes(codec, kParentAtomIsContainer),
                  exif ? (std::vector<OSType>{FourCC("iccp"), FourCC("exif"), FourCC("exdi"), FourCC("jpqt")})
                       : (std::vector<OSType>{FourCC("iccp"), FourCC("meta"), FourCC("exif"), FourCC("jpqt")}));
        VYDisposeAtomContainer(codec);
        VYDisposeAtomContainer(settings);
    }
    ASSERT_EQ(GraphicsExportSetExifEnabled(f, false), kErrNone);

    // The text: don't-recompress alone is one line; otherwise depth, quality and size.
    struct TextCase {
        bool dontRecompress;
        SInt32 depth;
        CodecQ quality;
        UInt32 size;
        const char* text;
    };
    for (const TextCase& c : {TextCase{true, 24, 512, 0, "Copy the JPEG data without recompressing\r"},
                              {false, 24, 127, 0, "Depth: Millions of colours\rQuality: Minimum\rTarget data size: 0 bytes\r"},
                              {false, 40, 383, 10, "Depth: 256 greys\rQuality: Low\rTarget data size: 10 bytes\r"},
                              {false, 0, 639, 7, "Depth: Best depth\rQuality: Medium\rTarget data size: 7 bytes\r"},
                              {false, 32, 895, 1, "Depth: Millions of colours\rQuality: High\rTarget data size: 1 bytes\r"},
                              {false, 0, 1024, 2, "Depth: Best depth\rQuality: Best\rTarget data size: 2 bytes\r"}}) {
        ASSERT_EQ(GraphicsExportSetDontRecompress(e, c.dontRecompress), kErrNone);
        ASSERT_EQ(GraphicsExportSetDepth(e, c.depth), kErrNone);
        ASSERT_EQ(GraphicsExportSetCompressionQuality(e, c.quality), kErrNone);
        ASSERT_EQ(GraphicsExportSetTargetDataSize(e, c.size), kErrNone);
        Handle t = nullptr;
        ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &t), kErrNone);
        EXPECT_EQ(std::string(*t, static_cast<size_t>(GetHandleSize(t))), c.text);
        DisposeHandle(t);
    }
    EXPECT_EQ(GraphicsExportGetSettingsAsText(e, nullptr), kErrParam);
    DisposeHandle(profile);
    DisposeHandle(item);
    DisposeUserData(meta);
    CloseComponent(e);
    CloseComponent(f);
}

}  // namespace

namespace {

// The size of the Exif directory a transcode writes with a copyright text of `length` characters, read from
// its APP1 length; 0 when the export fails (its status in *status).
size_t DirectoryWithText(size_t length, VYStatus* status) {
    UserData meta = nullptr;
    EXPECT_EQ(NewUserData(&meta), kErrNone);
    Handle text = NewHandle(static_cast<Size>(length));
    std::memset(*text, 'a', length);
    EXPECT_EQ(AddUserDataText(meta, text, FourCC("\xA9" "cpy"), 1, 0), kErrNone);
    const Result r = Export(Fixture("baseline.jpg"), [&](ComponentInstance e) {
        ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
        ASSERT_EQ(GraphicsExportSetMetaData(e, meta), kErrNone);
    });
    DisposeHandle(text);
    DisposeUserData(meta);
    *status = r.status;
    if (r.status != kErrNone || r.out.size() < 6) return 0;
    return LoadBE16(&r.out[4]) - 8u;
}

// The APP1 segment's limit: a directory of 65522 bytes fits (length 65530), a larger one fails with -50.
// The TIFF compressor pads its texts to even sizes, so the directories go by twos: the text that gives 65522
// is found from one that gives a small directory.
TEST_F(JFIFExporter, ExifDirectoryLimitOfOneSegment) {
    VYStatus status = 0;
    const size_t small = DirectoryWithText(1000, &status);
    ASSERT_EQ(status, kErrNone);
    ASSERT_EQ(small % 2, 0u);
    const size_t length = 1000 + 65522 - small;
    EXPECT_EQ(DirectoryWithText(length, &status), 65522u);
    EXPECT_EQ(status, kErrNone);
    EXPECT_EQ(DirectoryWithText(length + 2, &status), 0u);
    EXPECT_EQ(status, kErrParam);
}

}  // namespace
