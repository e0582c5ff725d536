// The host's graphics importers over the committed still fixtures: each file found by the lookup, drawn
// into a 32-bit world, gives ffmpeg's ARGB decode of it (the fixtures' own goldens); the lookup by file type,
// extension and content; damaged headers; drawing large data through the window procedure; the geometry
// against ffmpeg's crop and nearest-pixel scale; a component layered on the generic importer; profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/md5.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphicsimport/still_describers.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/atoms/atom_container.h"
#include "host/colour/colour_space.h"
#include "tests/support/layered_importer.h"
#include "tests/support/requirements.h"
#include "tests/support/short_read_data_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

#define VISTREL_SOURCE_FUZZ_CORPUS VISTREL_TEST_DATA "/../../fuzz/corpus/grip_describe/"

class GraphicsImporters : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone) << path;
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone) << path;
    return spec;
}

struct Importer {
    GraphicsImportComponent gi = nullptr;
    ~Importer() { CloseGraphicsImporter(gi); }
};

// A 32-bit world of the importer's destination rectangle (or `bounds`), drawn into; its pixels packed.
struct Drawn {
    VYStatus status = kErrNone;
    int width = 0, height = 0;
    std::vector<UInt8> argb;
};

Drawn DrawInto(GraphicsImportComponent gi, Rect bounds, UInt8 fill = 0) {
    Drawn d;
    d.width = bounds.right - bounds.left;
    d.height = bounds.bottom - bounds.top;
    std::vector<UInt8> pixels(static_cast<size_t>(d.width) * d.height * 4, fill);
    GWorldPtr world = nullptr;
    EXPECT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                 d.width * 4),
              kErrNone);
    EXPECT_EQ(GraphicsImportSetGWorld(gi, world, nullptr), kErrNone);
    d.status = GraphicsImportDraw(gi);
    GraphicsImportSetGWorld(gi, nullptr, nullptr);
    DisposeGWorld(world);
    d.argb = std::move(pixels);
    return d;
}

Drawn DrawNatural(GraphicsImportComponent gi) {
    Rect r{};
    EXPECT_EQ(GraphicsImportGetDestRect(gi, &r), kErrNone);
    return DrawInto(gi, r);
}

// A handle reference over the bytes, with a name after the handle when one is given.
Handle HandleRef(Handle data, const std::string& name) {
    Handle ref = NewHandle(sizeof(Handle));
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
    if (!name.empty()) {
        std::vector<UInt8> p{static_cast<UInt8>(name.size())};
        p.insert(p.end(), name.begin(), name.end());
        EXPECT_EQ(PtrAndHand(p.data(), ref, static_cast<Size>(p.size())), kErrNone);
    }
    return ref;
}

OSType SubtypeOf(GraphicsImportComponent gi) {
    ComponentDescription cd{};
    EXPECT_EQ(GetComponentInfo(gi, &cd, nullptr, nullptr, nullptr), kErrNone);
    return cd.componentSubType;
}

// The lookup: the name's extension first, passed over when its importer does not take the bytes; then the
// bytes. Bytes no importer takes: -2003.
TEST_F(GraphicsImporters, LookupByExtensionThenContent) {
    const std::vector<uint8_t> png = ReadBinaryFile(TestDataPath("/still/png/ff_rgb24.png"));
    const std::vector<uint8_t> bmp = ReadBinaryFile(TestDataPath("/still/bmp/pal8.bmp"));
    ASSERT_FALSE(png.empty());
    struct Case {
        const std::vector<uint8_t>* bytes;
        const char* name;
        OSType found;
        VYGraphicsImporterFoundBy how;
    };
    const Case cases[] = {
        {&png, "picture.png", kVYPNGFileType, VYGraphicsImporterFoundBy::kExtension},
        {&png, "picture.jpg", kVYPNGFileType, VYGraphicsImporterFoundBy::kContent},
        {&png, "", kVYPNGFileType, VYGraphicsImporterFoundBy::kContent},
        {&bmp, "picture.gif", kVYBMPFileType, VYGraphicsImporterFoundBy::kContent},
        {&bmp, "picture.BMP", kVYBMPFileType, VYGraphicsImporterFoundBy::kExtension},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle data = nullptr;
        ASSERT_EQ(PtrToHand(c.bytes->data(), &data, static_cast<Size>(c.bytes->size())), kErrNone);
        Handle ref = HandleRef(data, c.name);
        Importer im;
        ASSERT_EQ(GetGraphicsImporterForDataRef(ref, kHandleDataRefType, &im.gi), kErrNone);
        EXPECT_EQ(SubtypeOf(im.gi), c.found);
        EXPECT_EQ(VYLastGraphicsImporterLookup(), c.how);
        // The importer's MIME list: the MIME table's type and extension of its format.
        VYAtomContainer mime = nullptr;
        ASSERT_EQ(GraphicsImportGetMIMETypeList(im.gi, &mime), kErrNone);
        const VYAtom type = VYFindChildByID(mime, kParentAtomIsContainer, FourCC("mime"), 1, nullptr);
        ASSERT_NE(type, 0);
        int32_t length = 0;
        Ptr text = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(mime, type, &length, &text), kErrNone);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)),
                  c.found == kVYPNGFileType ? "image/png" : "image/bmp");
        VYDisposeAtomContainer(mime);
        UInt32 offset = 1, size = 0;
        ASSERT_EQ(GraphicsImportGetDataOffsetAndSize(im.gi, &offset, &size), kErrNone);
        if (c.found == kVYPNGFileType) {
            EXPECT_EQ(offset, 0u);
            EXPECT_EQ(size, c.bytes->size());
        }
        DisposeHandle(ref);
        DisposeHandle(data);
    }
    Handle junk = NewHandle(64);
    std::memset(*junk, 0x5A, 64);
    Handle ref = HandleRef(junk, "junk.png");
    GraphicsImportComponent gi = reinterpret_cast<GraphicsImportComponent>(1);
    EXPECT_EQ(GetGraphicsImporterForDataRef(ref, kHandleDataRefType, &gi), kErrCantFindHandler);
    EXPECT_EQ(gi, nullptr);
    EXPECT_EQ(VYLastGraphicsImporterLookup(), VYGraphicsImporterFoundBy::kNone);
    DisposeHandle(ref);
    DisposeHandle(junk);
}

// Every format is found by its bytes alone (a handle with no name), and describes its first image.
TEST_F(GraphicsImporters, EveryFormatFoundByItsBytes) {
    struct Case {
        const char* seed;
        OSType type;
        OSType codec;
    };
    const Case cases[] = {
        {"pal8.bmp", kVYBMPFileType, FourCC("WRLE")},       {"ff_pal8.png", kVYPNGFileType, FourCC("png ")},
        {"anim.gif", kVYGIFFileType, FourCC("gif ")},       {"ff_lzw_45x45.tif", kVYTIFFFileType, FourCC("tiff")},
        {"cmap24.tga", kVYTargaFileType, FourCC("tga ")},   {"ff_rgb24_rle1.sgi", kVYSGIFileType, FourCC(".SGI")},
        {"mono.pict", kVYPictureFileType, FourCC("pwrw")},  {"bitmap_rle.psd", kVYPhotoshopFileType, FourCC("8BPS")},
        {"dc_grey.jpg", kVYJPEGFileType, FourCC("jpeg")},   {"palette.jp2", kVYJPEG2000FileType, FourCC("mjp2")},
        {"grey_lossy.j2k", kVYJPEG2000FileType, FourCC("mjp2")}, {"raw.vyif", kVYImageFileType, FourCC("raw ")},
        {"short.mac", kVYPaintFileType, FourCC("opnt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::vector<UInt8> bytes = ReadBinaryFile(std::string(VISTREL_SOURCE_FUZZ_CORPUS) + c.seed);
        ASSERT_FALSE(bytes.empty());
        Handle data = nullptr;
        ASSERT_EQ(PtrToHand(bytes.data(), &data, static_cast<Size>(bytes.size())), kErrNone);
        Handle ref = HandleRef(data, "");
        Importer im;
        ASSERT_EQ(GetGraphicsImporterForDataRef(ref, kHandleDataRefType, &im.gi), kErrNone);
        EXPECT_EQ(SubtypeOf(im.gi), c.type);
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(GraphicsImportGetImageDescription(im.gi, &desc), kErrNone);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
        EXPECT_EQ(f.cType, c.codec);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        const Drawn d = DrawNatural(im.gi);
        EXPECT_EQ(d.status, kErrNone);
        DisposeHandle(ref);
        DisposeHandle(data);
    }
}

void WriteProfile(BKStringRef name, const std::string& path) {
    ZGColorSpaceRef space = ZGColorSpaceCreateWithName(name);
    BKDataRef icc = ZGColorSpaceCopyICCProfile(space);
    ASSERT_NE(icc, nullptr);
    const UInt8* p = BKDataGetBytePtr(icc);
    ASSERT_TRUE(WriteBinaryFile(path, std::vector<UInt8>(p, p + BKDataGetLength(icc))));
    BKRelease(icc);
    BKRelease(space);
}

// ImageMagick-made JPEG, PNG and TIFF files given the host's Rec. 709 profile by exiftool: the importer's
// profile is exiftool's bytes; the same files without one have none; drawn into the default (sRGB)
// destination the colours are matched as ImageMagick's -profile conversion matches them (both through
// Little CMS), within 2 levels; flag 8 turns matching off, and WillUseColorMatching says so.
TEST_F(GraphicsImporters, ProfilesAsExiftoolEmbedsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("exiftool") && ProgramOnPath("convert"), "no exiftool or ImageMagick");
    ScopedTempDir tmp;
    WriteProfile(kZGColorSpaceITUR_709, tmp.Join("rec709.icc"));
    WriteProfile(kZGColorSpaceSRGB, tmp.Join("srgb.icc"));
    const std::string q = "'";
    for (const char* ext : {"jpg", "png", "tif"}) {
        SCOPED_TRACE(ext);
        const std::string plain = tmp.Join(std::string("plain.") + ext), tagged = tmp.Join(std::string("tagged.") + ext);
        ASSERT_EQ(RunCommand("convert -size 24x12 gradient:'#20c040'-'#f03010' -strip " + q + plain + q).status, 0);
        ASSERT_EQ(RunCommand("cp " + q + plain + q + " " + q + tagged + q + " && exiftool -q -overwrite_original '-icc_profile<=" +
                             tmp.Join("rec709.icc") + "' " + q + tagged + q)
                      .status,
                  0);
        ASSERT_EQ(RunCommand("exiftool -icc_profile -b " + q + tagged + q + " > " + q + tmp.Join("out.icc") + q).status, 0);
        const std::vector<UInt8> expected = ReadBinaryFile(tmp.Join("out.icc"));
        ASSERT_GT(expected.size(), 128u);
        const FSSpec taggedSpec = SpecOf(tagged), plainSpec = SpecOf(plain);
        Importer im, none;
        ASSERT_EQ(GetGraphicsImporterForFile(&taggedSpec, &im.gi), kErrNone);
        ASSERT_EQ(GetGraphicsImporterForFile(&plainSpec, &none.gi), kErrNone);
        Handle profile = nullptr;
        ASSERT_EQ(GraphicsImportGetHuelinkProfile(im.gi, &profile), kErrNone);
        ASSERT_NE(profile, nullptr);
        EXPECT_TRUE(std::vector<UInt8>(*profile, *profile + GetHandleSize(profile)) == expected);
        DisposeHandle(profile);
        ASSERT_EQ(GraphicsImportGetHuelinkProfile(none.gi, &profile), kErrNone);
        EXPECT_EQ(profile, nullptr);
        Boolean matching = false;
        ASSERT_EQ(GraphicsImportWillUseColorMatching(im.gi, &matching), kErrNone);
        EXPECT_TRUE(matching);
        ASSERT_EQ(GraphicsImportWillUseColorMatching(none.gi, &matching), kErrNone);
        EXPECT_FALSE(matching);
        const Drawn matched = DrawNatural(im.gi);
        ASSERT_EQ(matched.status, kErrNone);
        ASSERT_EQ(GraphicsImportSetFlags(im.gi, kVYGraphicsImportNoColorMatching), kErrNone);
        ASSERT_EQ(GraphicsImportWillUseColorMatching(im.gi, &matching), kErrNone);
        EXPECT_FALSE(matching);
        const Drawn unmatched = DrawNatural(im.gi);
        ASSERT_EQ(unmatched.status, kErrNone);
        EXPECT_TRUE(unmatched.argb == DrawNatural(none.gi).argb) << "flag 8 still matched";
        if (std::string(ext) == "jpg") continue;  // decoders of lossy data differ: the lossless files compare
        ASSERT_EQ(RunCommand("convert " + q + tagged + q + " -profile " + q + tmp.Join("srgb.icc") + q + " -depth 8 rgb:" + q +
                             tmp.Join("im.rgb") + q)
                      .status,
                  0);
        const std::vector<UInt8> magick = ReadBinaryFile(tmp.Join("im.rgb"));
        ASSERT_EQ(magick.size(), 24u * 12 * 3);
        int worst = 0, changed = 0;
        for (size_t i = 0; i < 24u * 12; ++i)
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int{matched.argb[i * 4 + 1 + c]} - int{magick[i * 3 + c]}));
                changed += matched.argb[i * 4 + 1 + c] != unmatched.argb[i * 4 + 1 + c];
            }
        EXPECT_LE(worst, 2);
        EXPECT_GT(changed, 0) << "nothing was matched";
    }
}

// The streams Flash movies hand the JPEG importer: an empty SOI EOI pair before the image's SOI, the pair
// blanked to FF bytes, no final EOI; each is sized and drawn as the plain file.
TEST_F(GraphicsImporters, JPEGStreamsAsFlashHandsThem) {
    const std::vector<UInt8> plain = ReadBinaryFile(TestDataPath("/codecs/jpeg/420.jpg"));
    ASSERT_GT(plain.size(), 4u);
    auto drawn = [&](const std::vector<UInt8>& bytes, Rect* bounds) {
        Handle data = nullptr;
        EXPECT_EQ(PtrToHand(bytes.data(), &data, static_cast<Size>(bytes.size())), kErrNone);
        Importer im;
        EXPECT_EQ(OpenADefaultComponent(kGraphicsImporterComponentType, kVYJPEGFileType, &im.gi), kErrNone);
        EXPECT_EQ(GraphicsImportSetDataHandle(im.gi, data), kErrNone);
        EXPECT_EQ(GraphicsImportGetNaturalBounds(im.gi, bounds), kErrNone);
        Drawn d = DrawInto(im.gi, *bounds);
        CloseGraphicsImporter(im.gi);
        im.gi = nullptr;
        DisposeHandle(data);
        return d;
    };
    Rect expected{};
    const Drawn reference = drawn(plain, &expected);
    ASSERT_EQ(reference.status, kErrNone);
    std::vector<UInt8> pair = {0xFF, 0xD8, 0xFF, 0xD9};
    pair.insert(pair.end(), plain.begin(), plain.end());
    std::vector<UInt8> blanked = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF};
    blanked.insert(blanked.end(), plain.begin() + 2, plain.end());
    std::vector<UInt8> noEnd(plain.begin(), plain.end() - 2);
    for (const auto* bytes : {&pair, &blanked, &noEnd}) {
        SCOPED_TRACE(bytes == &pair ? "SOI EOI first" : bytes == &blanked ? "blanked" : "no EOI");
        Rect bounds{};
        const Drawn d = drawn(*bytes, &bounds);
        EXPECT_TRUE(EqualRect(&bounds, &expected));
        EXPECT_EQ(d.status, kErrNone);
        EXPECT_TRUE(d.argb == reference.argb);
    }
}

// Every still fixture that carries ffmpeg's ARGB decode (NAME.argb: every frame; PNG's NAME.md5: its
// framemd5 line in argb; the Targa and SGI colour files' NAME.ref), found by the lookup over the file and
// drawn image by image.
TEST_F(GraphicsImporters, EveryFixtureAsFfmpegDecodesIt) {
    namespace fs = std::filesystem;
    struct Fixture {
        std::string file, golden;
        bool md5;
    };
    // Left out where our drawing is meant to differ from ffmpeg's and the tool's tests hold it to other
    // references: GIF screens where ffmpeg paints the background or splits one picture into frames
    // (ImageMagick's and the GIF test suite's pictures), PNG's 16-bit, keyed and gamma files (libpng's
    // decoding), TIFF's subsampled Y'CbCr (ffmpeg's chroma is not the decompressor's).
    const std::vector<std::string> differ = {
        "colours300.gif", "delay0_mixed.gif", "dispose2.gif", "erase.gif", "missing_pixels.gif",
        "place_edge.gif", "place_inside.gif", "place_inside_bg.gif", "ff_gray16.png", "ff_rgb48.png",
        "ff_rgba64.png", "ff_ya16.png", "gama_45455.png", "im_i33x17_16.png", "key_gray16.png", "key_gray8.png",
        "key_rgb16.png", "key_rgb8.png", "ycbcr_1x1.tif", "ycbcr_2x2.tif", "ycbcr_4x2.tif", "ycbcr_4x4.tif"};
    std::vector<Fixture> fixtures;
    const std::string still = TestDataPath("/still/");
    for (const char* dir : {"bmp", "gif", "tiff", "png"})
        for (const auto& entry : fs::directory_iterator(still + dir)) {
            const fs::path path = entry.path();
            const std::string ext = path.extension().string();
            if (ext != ".bmp" && ext != ".gif" && ext != ".tif" && ext != ".png") continue;
            if (std::find(differ.begin(), differ.end(), path.filename().string()) != differ.end()) continue;
            fs::path golden = path;
            golden.replace_extension(ext == ".png" ? ".md5" : ".argb");
            if (fs::exists(golden)) fixtures.push_back({path.string(), golden.string(), ext == ".png"});
        }
    for (const char* name : {"bgr24_rle0", "bgr24_rle1", "bgra_rle0", "bgra_rle1", "bottomup", "bottomup_rle", "rtl",
                             "cmap24", "span"})
        fixtures.push_back({still + "targa/" + name + ".tga", still + "targa/" + name + ".ref", false});
    for (const char* name : {"ff_rgb24_rle0", "ff_rgb24_rle1", "ff_rgba_rle0", "ff_rgba_rle1", "im_rgb_rle0",
                             "im_rgb_rle1", "im_rgba_rle0", "im_rgba_rle1"})
        fixtures.push_back({still + "sgi/" + name + ".sgi", still + "sgi/" + name + ".ref", false});
    ASSERT_GT(fixtures.size(), 50u);
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const FSSpec spec = SpecOf(f.file);
        Importer im;
        ASSERT_EQ(GetGraphicsImporterForFile(&spec, &im.gi), kErrNone);
        UInt32 count = 0;
        ASSERT_EQ(GraphicsImportGetImageCount(im.gi, &count), kErrNone);
        const std::vector<UInt8> golden = ReadBinaryFile(f.golden);
        std::string lines(golden.begin(), golden.end());
        size_t at = 0;
        for (UInt32 n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(GraphicsImportSetImageIndex(im.gi, n), kErrNone);
            const Drawn d = DrawNatural(im.gi);
            ASSERT_EQ(d.status, kErrNone);
            if (f.md5) {
                const size_t line = lines.find("argb ", at);
                ASSERT_NE(line, std::string::npos) << "no argb line for image " << n;
                EXPECT_EQ(lines.substr(line + 5, 32), MD5::Hex(d.argb.data(), d.argb.size()));
                at = line + 5;
            } else {
                ASSERT_LE(at + d.argb.size(), golden.size()) << "more images than ffmpeg's frames";
                EXPECT_TRUE(std::equal(d.argb.begin(), d.argb.end(), golden.begin() + static_cast<ptrdiff_t>(at)))
                    << "pixels differ from ffmpeg's";
                at += d.argb.size();
            }
        }
        if (!f.md5) {
            EXPECT_EQ(at, golden.size()) << "fewer images than ffmpeg's frames";
        }
    }
}

// The file's type comes before its name: a PNG named .bmp with the type 'PNGf' is found by its type; given
// the type 'JPEG' (whose importer does not take it) it is passed over to the name, then the bytes.
TEST_F(GraphicsImporters, LookupByFileTypeFirst) {
    ScopedTempDir tmp;
    const std::string path = tmp.Join("picture.bmp");
    ASSERT_TRUE(WriteBinaryFile(path, ReadBinaryFile(TestDataPath("/still/png/ff_rgb24.png"))));
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    for (const auto& [type, how] : {std::pair{kVYPNGFileType, VYGraphicsImporterFoundBy::kFileType},
                                    std::pair{kVYJPEGFileType, VYGraphicsImporterFoundBy::kContent}}) {
        FSCatalogInfo info{};
        info.fileInfo.fileType = type;
        ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFileInfo, &info), kErrNone);
        const FSSpec spec = SpecOf(path);
        Importer im;
        ASSERT_EQ(GetGraphicsImporterForFile(&spec, &im.gi), kErrNone);
        EXPECT_EQ(SubtypeOf(im.gi), kVYPNGFileType);
        EXPECT_EQ(VYLastGraphicsImporterLookup(), how);
    }
}

// Every fixture that carries ffmpeg's ARGB decode: drawn at its natural size it gives those bytes. A GIF's
// golden holds every frame: image N is frame N.
TEST_F(GraphicsImporters, DrawGivesFfmpegsDecode) {
    struct Case {
        const char* file;
        const char* golden;  // raw ARGB frames, or a framemd5-style "argb HASH" file (.md5)
        OSType type;
        int width, height;
        UInt32 images;
    };
    const Case cases[] = {
        {"still/bmp/bgr24.bmp", "still/bmp/bgr24.argb", kVYBMPFileType, 37, 21, 1},
        {"still/bmp/bgra.bmp", "still/bmp/bgra.argb", kVYBMPFileType, 37, 21, 1},
        {"still/bmp/pal8.bmp", "still/bmp/pal8.argb", kVYBMPFileType, 37, 21, 1},
        {"still/bmp/rle4.bmp", "still/bmp/rle4.argb", kVYBMPFileType, 37, 21, 1},
        {"still/bmp/topdown.bmp", "still/bmp/topdown.argb", kVYBMPFileType, 37, 21, 1},
        {"still/bmp/monob.bmp", "still/bmp/monob.argb", kVYBMPFileType, 37, 21, 1},
        {"still/gif/anim.gif", "still/gif/anim.argb", kVYGIFFileType, 0, 0, 0},
        {"still/gif/interlace.gif", "still/gif/interlace.argb", kVYGIFFileType, 0, 0, 0},
        {"still/tiff/ff_lzw_45x45.tif", "still/tiff/ff_lzw_45x45.argb", kVYTIFFFileType, 45, 45, 1},
        {"still/tiff/ff_lzw_90x50.tif", "still/tiff/ff_lzw_90x50.argb", kVYTIFFFileType, 90, 50, 1},
        {"still/sgi/ff_rgb24_rle0.sgi", "still/sgi/ff_rgb24_rle0.ref", kVYSGIFileType, 0, 0, 1},
        {"still/sgi/ff_rgba_rle1.sgi", "still/sgi/ff_rgba_rle1.ref", kVYSGIFileType, 0, 0, 1},
        {"still/targa/bgr24_rle1.tga", "still/targa/bgr24_rle1.ref", kVYTargaFileType, 0, 0, 1},
        {"still/targa/cmap24.tga", "still/targa/cmap24.ref", kVYTargaFileType, 0, 0, 1},
        {"still/png/ff_rgb24.png", "still/png/ff_rgb24.md5", kVYPNGFileType, 0, 0, 1},
        {"still/png/ff_pal8.png", "still/png/ff_pal8.md5", kVYPNGFileType, 0, 0, 1},
        {"still/png/ff_rgba.png", "still/png/ff_rgba.md5", kVYPNGFileType, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FSSpec spec = SpecOf(TestDataPath("/", c.file));
        Importer im;
        ASSERT_EQ(GetGraphicsImporterForFile(&spec, &im.gi), kErrNone);
        ComponentDescription cd{};
        ASSERT_EQ(GetComponentInfo(im.gi, &cd, nullptr, nullptr, nullptr), kErrNone);
        EXPECT_EQ(cd.componentSubType, c.type);
        EXPECT_EQ(VYLastGraphicsImporterLookup(), VYGraphicsImporterFoundBy::kExtension);
        Boolean valid = false;
        EXPECT_EQ(GraphicsImportValidate(im.gi, &valid), kErrNone);
        EXPECT_TRUE(valid);
        UInt32 count = 0;
        ASSERT_EQ(GraphicsImportGetImageCount(im.gi, &count), kErrNone);
        if (c.images) {
            EXPECT_EQ(count, c.images);
        }
        Rect natural{};
        ASSERT_EQ(GraphicsImportGetNaturalBounds(im.gi, &natural), kErrNone);
        if (c.width) {
            EXPECT_EQ(natural.right, c.width);
            EXPECT_EQ(natural.bottom, c.height);
        }
        const std::vector<uint8_t> golden = ReadBinaryFile(TestDataPath("/", c.golden));
        ASSERT_FALSE(golden.empty());
        const size_t frameBytes = static_cast<size_t>(natural.right) * natural.bottom * 4;
        const bool md5 = std::string(c.golden).ends_with(".md5");
        if (!md5) {
            ASSERT_EQ(golden.size() % frameBytes, 0u);
        }
        const UInt32 frames = md5 ? 1 : static_cast<UInt32>(golden.size() / frameBytes);
        ASSERT_EQ(count, frames);
        for (UInt32 n = 1; n <= frames; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(GraphicsImportSetImageIndex(im.gi, n), kErrNone);
            const Drawn d = DrawNatural(im.gi);
            ASSERT_EQ(d.status, kErrNone);
            if (md5) {
                EXPECT_EQ("argb " + MD5::Hex(d.argb.data(), d.argb.size()),
                          std::string(golden.begin(), golden.begin() + 37));
            } else {
                EXPECT_TRUE(std::equal(d.argb.begin(), d.argb.end(), golden.begin() + (n - 1) * frameBytes))
                    << "pixels differ from ffmpeg's";
            }
        }
        EXPECT_EQ(GraphicsImportSetImageIndex(im.gi, count + 1), kErrParam);
    }
}


std::vector<UInt8> Crop(const std::vector<UInt8>& argb, int width, Rect r) {
    std::vector<UInt8> out;
    for (int y = r.top; y < r.bottom; ++y)
        out.insert(out.end(), argb.begin() + (y * width + r.left) * 4, argb.begin() + (y * width + r.right) * 4);
    return out;
}

// Source rectangles and matrices against ffmpeg's crop and nearest-pixel scale of the same file
// (tests/data/graphicsimport/make_fixtures.sh); a translation places the drawing; a clip region keeps every
// pixel outside it as it was.
TEST_F(GraphicsImporters, GeometryAsFfmpegCropsAndScales) {
    const FSSpec spec = SpecOf(TestDataPath("/still/bmp/bgr24.bmp"));
    const std::vector<UInt8> whole = ReadBinaryFile(TestDataPath("/still/bmp/bgr24.argb"));
    Importer im;
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &im.gi), kErrNone);
    const Rect source{3, 4, 17, 24};  // top, left, bottom, right: 20 x 14 at (4, 3)
    ASSERT_EQ(GraphicsImportSetSourceRect(im.gi, &source), kErrNone);
    struct Case {
        const char* golden;
        Fixed scale;
        Rect dest;
    };
    const std::vector<UInt8> crop = ReadBinaryFile(TestDataPath("/graphicsimport/crop.argb"));
    for (const Case& c : {Case{"crop.argb", 0x10000, {0, 0, 14, 20}}, Case{"crop_x2.argb", 0x20000, {0, 0, 28, 40}},
                          Case{nullptr, 0x8000, {0, 0, 7, 10}}}) {
        SCOPED_TRACE(c.golden ? c.golden : "half");
        MatrixRecord m;
        SetIdentityMatrix(&m);
        ScaleMatrix(&m, c.scale, c.scale, 0, 0);
        ASSERT_EQ(GraphicsImportSetMatrix(im.gi, &m), kErrNone);
        Rect dest{};
        ASSERT_EQ(GraphicsImportGetDestRect(im.gi, &dest), kErrNone);
        EXPECT_TRUE(EqualRect(&dest, &c.dest));
        const Drawn d = DrawInto(im.gi, dest);
        ASSERT_EQ(d.status, kErrNone);
        if (c.golden) {
            EXPECT_TRUE(d.argb == ReadBinaryFile(TestDataPath("/graphicsimport/", c.golden))) << "pixels differ";
            continue;
        }
        // At half size each pixel is one of the four it stands for.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x) {
                const UInt8* p = d.argb.data() + (y * 10 + x) * 4;
                bool one = false;
                for (int k = 0; k < 4; ++k)
                    one = one || std::memcmp(p, crop.data() + ((2 * y + k / 2) * 20 + 2 * x + k % 2) * 4, 4) == 0;
                EXPECT_TRUE(one) << x << "," << y;
            }
    }
    // Translated by (5, 2) into a larger world: the crop lands there, the rest keeps the fill.
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, 5 << 16, 2 << 16);
    ASSERT_EQ(GraphicsImportSetMatrix(im.gi, &m), kErrNone);
    Rect dest{};
    ASSERT_EQ(GraphicsImportGetDestRect(im.gi, &dest), kErrNone);
    const Rect placed{2, 5, 16, 25};
    EXPECT_TRUE(EqualRect(&dest, &placed));
    const Drawn moved = DrawInto(im.gi, Rect{0, 0, 20, 30}, 0x77);
    ASSERT_EQ(moved.status, kErrNone);
    EXPECT_TRUE(Crop(moved.argb, 30, placed) == ReadBinaryFile(TestDataPath("/graphicsimport/crop.argb")));
    EXPECT_EQ(std::count(moved.argb.begin(), moved.argb.end(), 0x77), (30 * 20 - 20 * 14) * 4);
    // The whole image through a clip region: inside it ffmpeg's pixels, outside the fill.
    ASSERT_EQ(GraphicsImportSetSourceRect(im.gi, nullptr), kErrNone);
    ASSERT_EQ(GraphicsImportSetMatrix(im.gi, nullptr), kErrNone);
    RgnHandle clip = NewRgn();
    const Rect box{5, 10, 15, 30};
    RectRgn(clip, &box);
    ASSERT_EQ(GraphicsImportSetClip(im.gi, clip), kErrNone);
    DisposeRgn(clip);
    const Drawn clipped = DrawInto(im.gi, Rect{0, 0, 21, 37}, 0x77);
    ASSERT_EQ(clipped.status, kErrNone);
    EXPECT_TRUE(Crop(clipped.argb, 37, box) == Crop(whole, 37, box));
    EXPECT_EQ(std::count(clipped.argb.begin(), clipped.argb.end(), 0x77), (37 * 21 - 20 * 10) * 4);
}

// The questions the graphics exporter asks before it takes an importer's data for its drawing: the matrix
// type, the source rectangle against the natural bounds, a clip that covers the destination, the mode and
// colour matching, for a table of set-ups of a PNG's importer.
TEST_F(GraphicsImporters, TranscodeSourceQuestions) {
    const FSSpec spec = SpecOf(TestDataPath("/still/png/ff_rgb24.png"));
    Importer im;
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &im.gi), kErrNone);
    Rect natural{};
    ASSERT_EQ(GraphicsImportGetNaturalBounds(im.gi, &natural), kErrNone);
    auto transcodable = [&]() {
        MatrixRecord m;
        Rect source{}, dest{};
        SInt32 mode = 0;
        Boolean matching = true;
        EXPECT_EQ(GraphicsImportGetMatrix(im.gi, &m), kErrNone);
        EXPECT_EQ(GraphicsImportGetSourceRect(im.gi, &source), kErrNone);
        EXPECT_EQ(GraphicsImportGetDestRect(im.gi, &dest), kErrNone);
        EXPECT_EQ(GraphicsImportGetGraphicsMode(im.gi, &mode, nullptr), kErrNone);
        EXPECT_EQ(GraphicsImportWillUseColorMatching(im.gi, &matching), kErrNone);
        RgnHandle clip = nullptr;
        EXPECT_EQ(GraphicsImportGetClip(im.gi, &clip), kErrNone);
        bool covered = true;
        if (clip != nullptr) {
            RgnHandle rest = NewRgn();
            RectRgn(rest, &dest);
            DiffRgn(rest, clip, rest);
            covered = EmptyRgn(rest);
            DisposeRgn(rest);
            DisposeRgn(clip);
        }
        return GetMatrixType(&m) <= kTranslateMatrixType && EqualRect(&source, &natural) && covered &&
               mode == kDitherCopyMode && !matching;
    };
    EXPECT_TRUE(transcodable());
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, 3 << 16, 0);
    ASSERT_EQ(GraphicsImportSetMatrix(im.gi, &m), kErrNone);
    EXPECT_TRUE(transcodable()) << "a translation";
    ScaleMatrix(&m, 0x20000, 0x20000, 0, 0);
    ASSERT_EQ(GraphicsImportSetMatrix(im.gi, &m), kErrNone);
    EXPECT_FALSE(transcodable()) << "a scale";
    ASSERT_EQ(GraphicsImportSetMatrix(im.gi, nullptr), kErrNone);
    const Rect part{0, 0, 4, 4};
    ASSERT_EQ(GraphicsImportSetSourceRect(im.gi, &part), kErrNone);
    EXPECT_FALSE(transcodable()) << "a part of the image";
    ASSERT_EQ(GraphicsImportSetSourceRect(im.gi, nullptr), kErrNone);
    RgnHandle clip = NewRgn();
    RectRgn(clip, &natural);
    ASSERT_EQ(GraphicsImportSetClip(im.gi, clip), kErrNone);
    EXPECT_TRUE(transcodable()) << "a clip covering the destination";
    RectRgn(clip, &part);
    ASSERT_EQ(GraphicsImportSetClip(im.gi, clip), kErrNone);
    EXPECT_FALSE(transcodable()) << "a clip inside it";
    DisposeRgn(clip);
    ASSERT_EQ(GraphicsImportSetClip(im.gi, nullptr), kErrNone);
    ASSERT_EQ(GraphicsImportSetGraphicsMode(im.gi, kSrcCopyMode, nullptr), kErrNone);
    EXPECT_FALSE(transcodable()) << "mode 0";
    ASSERT_EQ(GraphicsImportSetGraphicsMode(im.gi, kDitherCopyMode, nullptr), kErrNone);
    // A source profile of another space than the destination's: matching, unless flag 8 turns it off.
    ZGColorSpaceRef rec709 = ZGColorSpaceCreateWithName(kZGColorSpaceITUR_709);
    ASSERT_EQ(GraphicsImportSetOverrideSourceHuelinkProfileRef(im.gi, rec709), kErrNone);
    EXPECT_FALSE(transcodable()) << "colour matching";
    ASSERT_EQ(GraphicsImportSetFlags(im.gi, kVYGraphicsImportNoColorMatching), kErrNone);
    EXPECT_TRUE(transcodable()) << "matching turned off";
    ASSERT_EQ(GraphicsImportSetFlags(im.gi, 0), kErrNone);
    ASSERT_EQ(GraphicsImportSetDestinationHuelinkProfileRef(im.gi, rec709), kErrNone);
    EXPECT_TRUE(transcodable()) << "the destination's own space";
    BKRelease(rec709);
}

// A component layered on the generic importer that takes over the description, the default source
// rectangle and the data's offset and size: the generic importer's geometry, Draw and reads follow it.
TEST_F(GraphicsImporters, LayeredImporterIsHeard) {
    constexpr int kW = 8, kH = 6;
    constexpr UInt32 kPrefix = 16;
    ASSERT_EQ(RegisterLayeredImporter({kW, kH, kPrefix, Rect{1, 2, 5, 6}}), kErrNone);
    std::vector<UInt8> bytes(kPrefix, 0xEE);
    for (int i = 0; i < kW * kH; ++i)
        for (UInt8 b : {UInt8{0xFF}, static_cast<UInt8>(i), static_cast<UInt8>(i * 3), static_cast<UInt8>(255 - i)})
            bytes.push_back(b);
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(bytes.data(), &data, static_cast<Size>(bytes.size())), kErrNone);
    Importer im;
    ASSERT_EQ(OpenADefaultComponent(kGraphicsImporterComponentType, kLayeredImporterSubType, &im.gi), kErrNone);
    ASSERT_EQ(GraphicsImportSetDataHandle(im.gi, data), kErrNone);
    Rect natural{}, source{}, dest{};
    ASSERT_EQ(GraphicsImportGetNaturalBounds(im.gi, &natural), kErrNone);
    EXPECT_EQ(natural.right, kW);
    EXPECT_EQ(natural.bottom, kH);
    ASSERT_EQ(GraphicsImportGetSourceRect(im.gi, &source), kErrNone);
    const Rect wanted{1, 2, 5, 6};
    EXPECT_TRUE(EqualRect(&source, &wanted));
    ASSERT_EQ(GraphicsImportGetDestRect(im.gi, &dest), kErrNone);
    const Rect four{0, 0, 4, 4};
    EXPECT_TRUE(EqualRect(&dest, &four));
    const Drawn d = DrawInto(im.gi, dest);
    ASSERT_EQ(d.status, kErrNone);
    const std::vector<UInt8> image(bytes.begin() + kPrefix, bytes.end());
    EXPECT_TRUE(d.argb == Crop(image, kW, wanted)) << "Draw did not take the layered data";
    // Reads are of the importer's data: the prefix, and -39 past the end with the bytes that were there.
    UInt8 head[kPrefix + 4] = {};
    EXPECT_EQ(GraphicsImportReadData(im.gi, head, 0, kPrefix), kErrNone);
    EXPECT_EQ(head[0], 0xEE);
    std::memset(head, 0, sizeof head);
    EXPECT_EQ(GraphicsImportReadData(im.gi, head, static_cast<UInt32>(bytes.size() - 4), 8), kErrEOF);
    EXPECT_TRUE(std::equal(head, head + 4, bytes.end() - 4));
    EXPECT_EQ(GraphicsImportReadData(im.gi, head, static_cast<UInt32>(bytes.size() + 10), 1), kErrEOF);
    // An offset and limit narrow the data.
    ASSERT_EQ(GraphicsImportSetDataReferenceOffsetAndLimit(im.gi, 4, 10), kErrNone);
    EXPECT_EQ(GraphicsImportReadData(im.gi, head, 0, 8), kErrEOF);
    EXPECT_EQ(GraphicsImportSetDataReferenceOffsetAndLimit(im.gi, 10, 4), kErrParam);
    CloseGraphicsImporter(im.gi);
    im.gi = nullptr;
    DisposeHandle(data);
}

// An uncompressed RGB TIFF of width x height with one strip, as libtiff lays one out.
std::vector<UInt8> PlainTIFF(int width, int height) {
    std::vector<UInt8> t = {'M', 'M', 0, 42, 0, 0, 0, 8};
    auto u16 = [&](UInt32 v) { t.push_back(static_cast<UInt8>(v >> 8)), t.push_back(static_cast<UInt8>(v)); };
    auto u32 = [&](UInt32 v) { u16(v >> 16), u16(v & 0xFFFF); };
    const UInt32 pixels = static_cast<UInt32>(width) * height * 3;
    const UInt32 entries = 10, dataAt = 8 + 2 + entries * 12 + 4 + 8;
    u16(entries);
    auto entry = [&](UInt32 tag, UInt32 type, UInt32 n, UInt32 v) {
        u16(tag), u16(type), u32(n);
        if (type == 3 && n == 1) u16(v), u16(0);
        else u32(v);
    };
    entry(256, 4, 1, static_cast<UInt32>(width));
    entry(257, 4, 1, static_cast<UInt32>(height));
    entry(258, 3, 3, dataAt - 8);  // bits per sample: three 8s, stored before the pixels
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, static_cast<UInt32>(height));
    entry(279, 4, 1, pixels);
    entry(284, 3, 1, 1);
    u32(0);
    u16(8), u16(8), u16(8), u16(0);
    for (UInt32 i = 0; i < pixels; ++i) t.push_back(static_cast<UInt8>((i * 7) ^ (i >> 11)));
    return t;
}

// Image data above 4 MiB is drawn through the window procedure, from a file and from a handle: the same
// pixels as the decompressor gives the bytes in memory.
TEST_F(GraphicsImporters, LargeDataDrawsThroughTheWindow) {
    const std::vector<UInt8> tiff = PlainTIFF(1450, 1450);
    ASSERT_GT(tiff.size(), 6u << 20);
    ScopedTempDir tmp;
    const std::string path = tmp.Join("large.tif");
    ASSERT_TRUE(WriteBinaryFile(path, tiff));
    ImageDescriptionHandle desc = nullptr;
    VYStillFrame frame;
    ASSERT_EQ(VYDescribeStillFile(kVYTIFFFileType, tiff.data(), tiff.size(), 1, 0, &desc, &frame, nullptr), kErrNone);
    const Rect bounds{0, 0, 1450, 1450};
    std::vector<UInt8> memory(1450u * 1450 * 4, 0);
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(memory.data()), 1450 * 4),
              kErrNone);
    ASSERT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<UInt8*>(tiff.data())), desc, GetGWorldPixMap(world),
                              nullptr, nullptr, kSrcCopyMode, nullptr),
              kErrNone);
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    const FSSpec spec = SpecOf(path);
    Importer file;
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &file.gi), kErrNone);
    const Drawn fromFile = DrawInto(file.gi, bounds);
    ASSERT_EQ(fromFile.status, kErrNone);
    EXPECT_TRUE(fromFile.argb == memory) << "the windowed draw from a file differs";
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(tiff.data(), &data, static_cast<Size>(tiff.size())), kErrNone);
    Importer handle;
    ASSERT_EQ(OpenADefaultComponent(kGraphicsImporterComponentType, kVYTIFFFileType, &handle.gi), kErrNone);
    ASSERT_EQ(GraphicsImportSetDataHandle(handle.gi, data), kErrNone);
    const Drawn fromHandle = DrawInto(handle.gi, bounds);
    ASSERT_EQ(fromHandle.status, kErrNone);
    EXPECT_TRUE(fromHandle.argb == memory) << "the windowed draw from a handle differs";
    CloseGraphicsImporter(handle.gi);
    handle.gi = nullptr;
    DisposeHandle(data);

    // A handler that answers every read of more than 1000 bytes short (the first 1000 bytes and -39, as a
    // network handler may when the rest has not come): the lookup's reads, the window's and a whole read
    // of the data still get every byte.
    ShortReadDataHandler shortReads;
    shortReads.bytes.assign(reinterpret_cast<const char*>(tiff.data()), tiff.size());
    ShortReadDataHandler::current = &shortReads;
    ShortReadDataHandler::Register();
    Handle ref = ShortReadDataRef();
    Importer overShortReads;
    ASSERT_EQ(GetGraphicsImporterForDataRef(ref, kShortReadDataRefType, &overShortReads.gi), kErrNone);
    const Drawn fromShortReads = DrawInto(overShortReads.gi, bounds);
    ASSERT_EQ(fromShortReads.status, kErrNone);
    EXPECT_GT(shortReads.shortReads.load(), 0);
    EXPECT_TRUE(fromShortReads.argb == memory) << "the windowed draw over short reads differs";
    std::vector<UInt8> whole(tiff.size() + 10, 0xA5);
    EXPECT_EQ(GraphicsImportReadData(overShortReads.gi, whole.data(), 0, static_cast<UInt32>(whole.size())), kErrEOF);
    EXPECT_TRUE(std::equal(tiff.begin(), tiff.end(), whole.begin())) << "a read over short reads lost bytes";
    EXPECT_EQ(whole[tiff.size()], 0xA5) << "a read wrote past the data";
    CloseGraphicsImporter(overShortReads.gi);
    overShortReads.gi = nullptr;
    ShortReadDataHandler::current = nullptr;
    DisposeHandle(ref);
}

// Headers cut short or damaged, for each format: the lookup finds no importer, or the importer it finds
// refuses to describe the image with -50; never a read outside the bytes (the ASan tree runs this).
TEST_F(GraphicsImporters, DamagedHeaders) {
    struct Case {
        const char* file;
        size_t keep;  // bytes kept; 0: the damage below alone
        size_t at;    // a byte set to 0xFF (0: none)
        VYStatus lookup;
    };
    const Case cases[] = {
        {"still/bmp/pal8.bmp", 40, 0, kErrCantFindHandler},
        {"still/bmp/pal8.bmp", 60, 0, kErrNone},          // a palette cut: -50 from the description
        {"still/png/ff_rgb24.png", 20, 0, kErrCantFindHandler},
        {"still/gif/anim.gif", 40, 0, kErrNone},          // frames cut
        {"still/tiff/ff_lzw_45x45.tif", 0, 7, kErrNone},  // the first directory's offset past the end
        {"still/sgi/ff_rgb24_rle0.sgi", 600, 0, kErrNone},
        {"still/targa/bgr24_rle0.tga", 30, 0, kErrNone},
        {"still/tiff/ff_lzw_45x45.tif", 6, 0, kErrCantFindHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.keep) + " " + std::to_string(c.at));
        std::vector<UInt8> bytes = ReadBinaryFile(TestDataPath("/", c.file));
        ASSERT_FALSE(bytes.empty());
        if (c.keep) bytes.resize(c.keep);
        if (c.at) bytes[c.at] = 0xFF;
        Handle data = nullptr;
        ASSERT_EQ(PtrToHand(bytes.data(), &data, static_cast<Size>(bytes.size())), kErrNone);
        const std::string name = c.file;
        Handle ref = HandleRef(data, name.substr(name.rfind('/') + 1));
        Importer im;
        EXPECT_EQ(GetGraphicsImporterForDataRef(ref, kHandleDataRefType, &im.gi), c.lookup);
        if (im.gi != nullptr) {
            ImageDescriptionHandle desc = nullptr;
            EXPECT_EQ(GraphicsImportGetImageDescription(im.gi, &desc), kErrParam);
            EXPECT_EQ(desc, nullptr);
            EXPECT_NE(DrawInto(im.gi, Rect{0, 0, 8, 8}).status, kErrNone);
        }
        DisposeHandle(ref);
        DisposeHandle(data);
    }
}

}  // namespace
