// The picture defaults: ImageMagick's picture files (tests/data/compression/image/make_fixtures.sh) scanned
// and checked against what ImageMagick reads from them, pictures built in place for the forms ImageMagick
// does not write (bitmaps, 4-bit and 16-bit images, standard colour tables, compressed images), and the
// scan's edges: a compressed image ends it, short handles, the test-image flag, hostile pictures, and
// scans on several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_manager.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/pict_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace stdimage;
using pict::Builder;
using pict::Bytes;
using pict::Image;

std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/compression/image/" + name;
}

// An open component with no settings made yet. A test can therefore tell what a scan chose from
// what was there before, since asking for spatial settings fails until something sets them.
struct Instance {
    ComponentInstance ci = nullptr;
    Instance() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
    // Reaches the component's own storage for state that the tests read or set directly: the
    // colour table kept by a scan and the test-image flags. The pointer is valid only while the
    // instance is open.
    StdCGlobals* globals() const { return reinterpret_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
    // Expects settings to exist, so it belongs after a scan that succeeded. Where a scan should
    // choose nothing, the tests call SCGetInfo themselves and check its error.
    SCSpatialSettings Spatial() const {
        SCSpatialSettings s{};
        EXPECT_EQ(SCGetInfo(ci, kSCSpatialSettingsType, &s), kErrNone);
        return s;
    }
};

// PtrToHand copies the bytes, so the handle does not depend on the vector passed in. The caller
// frees it with KillPicture.
PicHandle PictureHandle(const Bytes& picture) {
    Handle h = nullptr;
    EXPECT_EQ(kErrNone, PtrToHand(picture.data(), &h, static_cast<Size>(picture.size())));
    return reinterpret_cast<PicHandle>(h);
}

// A file's data fork opened for reading and closed at the end of the scope. The path goes through
// FSRef and FSSpec because FSpOpenDF takes the latter, so the file must already exist.
struct OpenFile {
    SInt16 ref = 0;
    explicit OpenFile(const std::string& path) {
        FSRef fsref{};
        FSSpec spec{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &fsref, nullptr), kErrNone) << path;
        EXPECT_EQ(FSMakeFSSpecFromRef(&fsref, &spec), kErrNone);
        EXPECT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), kErrNone);
    }
    ~OpenFile() { FSClose(ref); }
};

// What the scan found: the spatial settings it chose and the colour table it kept.
struct Scan {
    SCSpatialSettings spatial{};
    std::vector<RGBColor> table;  // empty: no custom table
};

// Copies the colours out of the component's table, so the result stays usable whatever later
// happens to the instance. The table itself remains the component's and is not disposed of here.
Scan ScanOf(const Instance& s) {
    Scan r;
    r.spatial = s.Spatial();
    CTabHandle t = s.globals()->colorTable;
    if (t && *t)
        for (int i = 0; i <= (*t)->ctSize; ++i) r.table.push_back((*t)->ctTable[i].rgb);
    return r;
}

// Flattens a table into red, green, blue triples of 16-bit values, the form in which Image takes
// its colours. An 8-bit table of 256 entries gives 768 values.
std::vector<uint16_t> ColorsOf(CTabHandle t) {
    std::vector<uint16_t> c;
    for (int i = 0; i <= (*t)->ctSize; ++i) {
        c.push_back((*t)->ctTable[i].rgb.red);
        c.push_back((*t)->ctTable[i].rgb.green);
        c.push_back((*t)->ctTable[i].rgb.blue);
    }
    return c;
}

// An 8 by 4 image with a colour table. Every pixel byte is 0x21, which is index 33 at 8 bits and
// the indices 2 and 1 at 4 bits, so the indices stay inside a full table of either depth.
Image Indexed(int depth, const std::vector<uint16_t>& colors, uint32_t seed = 0) {
    Image im;
    im.width = 8;
    im.height = 4;
    im.pixelSize = depth;
    im.colors = colors;
    im.seed = seed;
    im.pixels.assign(static_cast<size_t>(im.RowBytes()) * im.height, 0x21);
    return im;
}

Image Direct(int depth) {
    Image im;
    im.width = 8;
    im.height = 4;
    im.pixelSize = depth;
    // Direct pixels name a packing that suits their depth: type 4 packs 32-bit pixels by
    // component, type 3 packs 16-bit pixels by whole pixel.
    im.packType = depth == 32 ? 4 : 3;
    im.pixels.assign(static_cast<size_t>(im.RowBytes()) * im.height, 0x40);
    return im;
}

// Top, left, bottom, right: 8 wide and 4 high, the size of the images built above and of the
// compressed image below, so nothing is scaled.
const Rect kFrame{0, 0, 4, 8};

// A compressed image: the fixed part (version, matrix, matte, mode, source, accuracy, mask), then an
// image description of the codec and depth (with an inline table when given), then the data.
void AddCompressed(Builder* b, OSType codec, int16_t depth, const std::vector<uint16_t>& inlineColors = {}) {
    // 86 bytes is the fixed part of an image description. Fields not written below stay zero.
    Bytes desc(86, 0);
    // Pictures are big-endian, so values are stored byte by byte, whatever the order of the host.
    auto be16 = [&](size_t at, uint16_t v) {
        desc[at] = static_cast<uint8_t>(v >> 8);
        desc[at + 1] = static_cast<uint8_t>(v);
    };
    auto be32 = [&](size_t at, uint32_t v) {
        be16(at, static_cast<uint16_t>(v >> 16));
        be16(at + 2, static_cast<uint16_t>(v));
    };
    be32(4, codec);
    // Width and height, followed by the two resolutions as 16.16 fixed-point numbers, 72 in the
    // high half.
    be16(32, 8);
    be16(34, 4);
    be32(36, 72u << 16);
    be32(40, 72u << 16);
    // Has to agree with the 16 data bytes appended at the end and counted in the opcode's length.
    be32(44, 16);  // data size
    be16(48, 1);
    be16(82, static_cast<uint16_t>(depth));
    // The last field is the colour table's ID: 0xFFFF (-1) says there is none, and 0 says that a
    // table follows the description directly.
    be16(84, inlineColors.empty() ? 0xFFFF : 0);
    if (!inlineColors.empty()) {
        const size_t n = inlineColors.size() / 3;
        // A table is an 8-byte head and 8 bytes an entry. The head's last two bytes hold the count
        // less one, so 256 colours store 0x00FF.
        Bytes t(8 + 8 * n, 0);
        t[6] = static_cast<uint8_t>((n - 1) >> 8);
        t[7] = static_cast<uint8_t>(n - 1);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                // The first two bytes of an entry are its index value, left zero. Red, green and
                // blue follow as 16-bit values at offsets 2, 4 and 6.
                t[8 + 8 * i + 2 + 2 * c] = static_cast<uint8_t>(inlineColors[3 * i + c] >> 8);
                t[8 + 8 * i + 3 + 2 * c] = static_cast<uint8_t>(inlineColors[3 * i + c]);
            }
        desc.insert(desc.end(), t.begin(), t.end());
    }
    // Written last because the size includes the inline table: 86 without one, 86 + 8 + 2048 =
    // 2142 with 256 colours.
    be32(0, static_cast<uint32_t>(desc.size()));
    b->Op(0x8200);
    // The 68 covers the fields from the version to the mask size: 2 + 36 + 4 + 8 + 2 + 8 + 4 + 4.
    // With no inline table the length is 68 + 86 + 16 = 170.
    b->U32(static_cast<uint32_t>(68 + desc.size() + 16));
    b->U16(0);  // version
    // The last column of the matrix is 2.30 fixed point and the others 16.16, so 1.0 is 0x40000000
    // in the corner and 0x10000 elsewhere on the diagonal.
    const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : identity) b->U32(v);
    b->U32(0);  // matte size
    b->R(Rect{0, 0, 0, 0});
    b->U16(0);  // mode
    b->R(Rect{0, 0, 4, 8});
    b->U32(0);  // accuracy
    b->U32(0);  // mask size
    b->Raw(desc);
    b->Raw(Bytes(16, 0x5A));
}

TEST(StdPictureDefaults, ImageMagickPicturesAgainstWhatImageMagickReads) {
    const struct {
        const char* name;
        int16_t depth;
        OSType codec;  // motion off
    } cases[] = {
        {"pal8", 8, FourCC("smc ")},
        {"mono", 8, FourCC("smc ")},
        {"rgb32", 32, FourCC("jpeg")},
        {"grey32", 32, FourCC("jpeg")},  // written with direct pixels: no grey depth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream facts(Fixture(std::string(c.name) + ".identify"));
        int width = 0, height = 0, count = 0;
        std::string type;
        facts >> width >> height >> type >> count;
        ASSERT_EQ(width, 64);
        // Pictures of one or two colours read as bilevel: two colours, black and white.
        if (type == "Bilevel") {
            ASSERT_EQ(count, 2);
        }
        std::set<std::tuple<int, int, int>> decoded;
        std::ifstream colors(Fixture(std::string(c.name) + ".colors"));
        for (int r, g, b; colors >> r >> g >> b;) decoded.insert({r, g, b});
        // The set merges repeated colours, so this holds only if the .colors file lists as many
        // distinct ones as the .identify file counts. It guards the lookups below against a
        // missing or cut fixture.
        ASSERT_EQ(static_cast<int>(decoded.size()), count);

        // From the file, and from its picture in a handle: the same findings.
        Instance file, handle;
        {
            OpenFile f(Fixture(std::string(c.name) + ".pict"));
            ASSERT_EQ(SCDefaultPictFileSettings(file.ci, f.ref, 0), kErrNone);
            Rect frame{};
            OpenCPicParams params{};
            // The header is read after the scan through the same file reference, which also shows
            // that the reference is still usable then.
            ASSERT_EQ(GetPictureFileHeader(f.ref, &frame, &params), kErrNone);
            EXPECT_EQ(frame.right - frame.left, width);
            EXPECT_EQ(frame.bottom - frame.top, height);
        }
        const Bytes bytes = ReadBinaryFile(Fixture(std::string(c.name) + ".pict"));
        PicHandle pic = PictureHandle(Bytes(bytes.begin() + 512, bytes.end()));
        ASSERT_EQ(SCDefaultPictHandleSettings(handle.ci, pic, 0), kErrNone);
        // The picture is freed before the findings are read, so they must not lean on the
        // picture's memory.
        KillPicture(pic);
        for (const Instance* s : {&file, &handle}) {
            const Scan scan = ScanOf(*s);
            EXPECT_EQ(scan.spatial.depth, c.depth);
            EXPECT_EQ(scan.spatial.codecType, c.codec);
            if (c.depth <= 8) {
                // An indexed image's own table is kept, and it holds every colour ImageMagick decodes.
                ASSERT_FALSE(scan.table.empty());
                for (const auto& [r, g, b] : decoded) {
                    bool found = false;
                    // Table entries have 16 bits a component and ImageMagick's colours 8, so only
                    // the high bytes are compared: 0x1234 would match 0x12.
                    for (const RGBColor& e : scan.table)
                        found = found || (e.red >> 8 == r && e.green >> 8 == g && e.blue >> 8 == b);
                    EXPECT_TRUE(found) << r << " " << g << " " << b;
                }
            } else {
                EXPECT_TRUE(scan.table.empty());
            }
        }
    }
}

TEST(StdPictureDefaults, PicturesBuiltInPlace) {
    // Table IDs above 32 are the standard greys, 32 plus the depth: 36 for 4 bits and 40 for 8.
    // The scan reports grey images with the same numbers as their depth.
    CTabHandle colour8 = GetCTable(8), grey40 = GetCTable(40), grey36 = GetCTable(36), colour4 = GetCTable(4);
    std::vector<uint16_t> custom4 = ColorsOf(colour4);
    // Changing the red of a single entry is enough: the scan then has to keep the table as a
    // custom one.
    custom4[0] = 0x1234;  // no longer the standard table
    Image bitmap = Indexed(1, {});
    bitmap.bitmap = true;
    // Each case appends its images to an empty picture through body and gives the codec, depth and
    // table expected. The motion flag takes part in the choice: the same 8-bit grey image gives
    // 'jpeg' without it and 'smc ' with it.
    const struct {
        const char* name;
        std::function<void(Builder*)> body;
        Boolean motion;
        OSType codec;
        int16_t depth;
        bool customTable;
    } cases[] = {
        {"bitmap", [&](Builder* b) { pict::AddImage(b, 0x90, bitmap, kFrame, kFrame); }, false, FourCC("smc "), 1,
         false},
        {"bitmap, motion", [&](Builder* b) { pict::AddImage(b, 0x90, bitmap, kFrame, kFrame); }, true,
         FourCC("rle "), 1, false},
        {"4-bit colour", [&](Builder* b) { pict::AddImage(b, 0x98, Indexed(4, custom4), kFrame, kFrame); }, false,
         FourCC("smc "), 4, true},
        {"4-bit standard grey",
         [&](Builder* b) { pict::AddImage(b, 0x98, Indexed(4, ColorsOf(grey36), 36), kFrame, kFrame); }, false,
         FourCC("smc "), 36, false},
        {"8-bit standard colour", [&](Builder* b) { pict::AddImage(b, 0x98, Indexed(8, ColorsOf(colour8)), kFrame, kFrame); },
         false, FourCC("smc "), 8, false},
        {"8-bit standard grey", [&](Builder* b) { pict::AddImage(b, 0x98, Indexed(8, ColorsOf(grey40)), kFrame, kFrame); },
         false, FourCC("jpeg"), 40, false},
        {"8-bit standard grey, motion",
         [&](Builder* b) { pict::AddImage(b, 0x98, Indexed(8, ColorsOf(grey40)), kFrame, kFrame); }, true,
         FourCC("smc "), 40, false},
        {"16-bit", [&](Builder* b) { pict::AddImage(b, 0x9A, Direct(16), kFrame, kFrame); }, true, FourCC("rpza"), 16,
         false},
        {"8-bit then 32-bit: the deepest, its table dropped",
         [&](Builder* b) {
             // The shallower image comes first, so the scan has already taken its custom table
             // when the 32-bit one replaces it. The next case has the two the other way round.
             pict::AddImage(b, 0x98, Indexed(4, custom4), kFrame, kFrame);
             pict::AddImage(b, 0x9A, Direct(32), kFrame, kFrame);
         },
         false, FourCC("jpeg"), 32, false},
        {"32-bit then 4-bit: the shallower one changes nothing",
         [&](Builder* b) {
             pict::AddImage(b, 0x9A, Direct(32), kFrame, kFrame);
             pict::AddImage(b, 0x98, Indexed(4, custom4), kFrame, kFrame);
         },
         false, FourCC("jpeg"), 32, false},
        {"compressed grey 'jpeg'", [&](Builder* b) { AddCompressed(b, FourCC("jpeg"), 40); }, false, FourCC("jpeg"), 40,
         false},
        {"compressed 'rpza' ends the scan: the 32-bit image after it is not seen",
         [&](Builder* b) {
             // The order matters: were the scan to go on, the 32-bit image would raise the depth
             // from 16 to 32.
             AddCompressed(b, FourCC("rpza"), 16);
             pict::AddImage(b, 0x9A, Direct(32), kFrame, kFrame);
         },
         true, FourCC("rpza"), 16, false},
        {"compressed 8-bit with its own table",
         [&](Builder* b) { AddCompressed(b, FourCC("smc "), 8, std::vector<uint16_t>(3 * 256, 0x7777)); }, false,
         FourCC("smc "), 8, true},
        {"no images", [&](Builder*) {}, false, FourCC("smc "), 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b(kFrame);
        c.body(&b);
        PicHandle pic = PictureHandle(b.Finish());
        // A new instance for each case, so that a table or sequence settings from the one before
        // cannot show up in this one.
        Instance s;
        EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, pic, c.motion), kErrNone);
        KillPicture(pic);
        const Scan scan = ScanOf(s);
        EXPECT_EQ(scan.spatial.codecType, c.codec);
        EXPECT_EQ(scan.spatial.depth, c.depth);
        EXPECT_EQ(!scan.table.empty(), c.customTable);
        // Motion defaults come with the sequence items; image defaults without.
        EXPECT_EQ(SCGetInfo(s.ci, kSCTemporalSettingsType, nullptr) == kErrNone, c.motion != 0);
    }
    // The tables outlive the loop because the case bodies read them through ColorsOf only when
    // they run.
    for (CTabHandle t : {colour8, grey40, grey36, colour4}) DisposeCTable(t);
}

TEST(StdPictureDefaults, EdgesAndDamage) {
    // No picture and no file, or the test-image flag 0x4: the 32-bit defaults.
    {
        Instance s;
        EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, nullptr, 0), kErrNone);
        EXPECT_EQ(s.Spatial().codecType, FourCC("jpeg"));
        EXPECT_EQ(s.Spatial().depth, 32);
        Builder b(kFrame);
        // 768 values make a full table of 256 equal colours. Scanned normally this is an 8-bit
        // image, so a depth of 32 shows that the flag kept the scan from using it.
        pict::AddImage(&b, 0x98, Indexed(8, std::vector<uint16_t>(768, 0x4444)), kFrame, kFrame);
        PicHandle pic = PictureHandle(b.Finish());
        s.globals()->testImageFlags = 0x4;
        EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, pic, 0), kErrNone);
        EXPECT_EQ(s.Spatial().depth, 32);
        KillPicture(pic);
    }
    // A handle too short for the frame: -1, nothing chosen.
    for (size_t size : {0, 1, 9}) {
        // The sizes 0, 1 and 9 are all under the 10 bytes of a picture's size and frame.
        Instance s;
        PicHandle pic = PictureHandle(Bytes(size, 0));
        EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, pic, 0), -1) << size;
        // With a null pointer SCGetInfo is asked only whether the settings exist, and this error
        // is the answer while none have been set.
        EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, nullptr), kErrCodecBadSetting) << size;
        KillPicture(pic);
    }
    // Picture files whose header cannot be read: the header's failure, nothing chosen.
    ScopedTempDir dir;
    const Bytes good = ReadBinaryFile(Fixture("pal8.pict"));
    // A file of 512 bytes has the leading block and no picture, so reading runs into the end of
    // the file. With 40 zero bytes more there is enough to read but no version opcode, which is
    // bad data instead.
    const struct {
        const char* name;
        Bytes bytes;
        VYStatus status;
    } files[] = {
        {"empty", {}, kErrEOF},
        {"header only", Bytes(512, 0), kErrEOF},
        {"no version", [] { Bytes b(512 + 40, 0); return b; }(), kErrCodecBadData},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.Join(f.name);
        ASSERT_TRUE(WriteBinaryFile(path, f.bytes));
        Instance s;
        OpenFile file(path);
        EXPECT_EQ(SCDefaultPictFileSettings(s.ci, file.ref, 0), f.status);
        EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, nullptr), kErrCodecBadSetting);
    }
    // Cut and damaged pictures: the scan ends with what it saw, never a fault.
    for (size_t cut = 10; cut < good.size() - 512; cut += 97) {
        // Each offset gives two pictures: one that stops there, and one of full length with the
        // byte at that offset inverted. Cuts begin at 10, the shortest length that still holds a
        // frame, because anything less returns -1.
        Bytes part(good.begin() + 512, good.begin() + 512 + static_cast<ptrdiff_t>(cut));
        Bytes flipped(good.begin() + 512, good.end());
        flipped[cut] ^= 0xFF;
        for (const Bytes& bytes : {part, flipped}) {
            Instance s;
            PicHandle pic = PictureHandle(bytes);
            EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, pic, 1), kErrNone);
            KillPicture(pic);
        }
    }
    // A compressed image cut anywhere, or with its lengths raised: a status, no read past the picture.
    Builder cb(kFrame);
    AddCompressed(&cb, FourCC("jpeg"), 24);
    const Bytes compressed = cb.Finish();
    // Cuts every length from the bare frame up to the whole picture. Only the last pass, where
    // nothing is cut off, gets the raised bytes.
    for (size_t cut = 10; cut <= compressed.size(); ++cut) {
        Bytes bytes(compressed.begin(), compressed.begin() + static_cast<ptrdiff_t>(cut));
        // All the listed offsets are raised together in one picture, and those beyond its end are
        // skipped.
        for (const size_t at : {size_t{14}, size_t{54}, size_t{80}, size_t{84}, size_t{88}, size_t{130}})
            if (cut == compressed.size() && at + 1 < bytes.size()) bytes[at] = 0xFF;
        Instance s;
        PicHandle pic = PictureHandle(bytes);
        EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, pic, 0), kErrNone);
        KillPicture(pic);
    }
    // The scan leaves the current port as it found it.
    CGrafPtr before = nullptr;
    // Only the port is compared, so the device is not asked for.
    GetGWorld(&before, nullptr);
    Instance s;
    // An undamaged fixture is used so that the scan runs its full course before the port is looked
    // at again.
    PicHandle pic = PictureHandle(Bytes(good.begin() + 512, good.end()));
    EXPECT_EQ(SCDefaultPictHandleSettings(s.ci, pic, 0), kErrNone);
    KillPicture(pic);
    CGrafPtr after = nullptr;
    GetGWorld(&after, nullptr);
    EXPECT_EQ(before, after);
}

}  // namespace
