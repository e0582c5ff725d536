// The FlashPix graphics importer over make_views.py's files: Validate by type, by extension and by the root's
// class identifier; the images of a file with their natural sizes and descriptions; the defaults from the
// transform; the profile and the six texts against olefile's report; drawing through the generic importer
// and the FlashPix decompressor against the tiles' source; the error mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_importer.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace flashpix_test;

namespace {

// Owns one open importer component for a test, plus the data handles given to it. A test sets data
// through SetBytes, SetFixture or SetFile and then calls the component through gi. The destructor
// closes the component but leaves the handles alone: they are disposed in Release, which a test
// calls after its last use of the data.
struct Importer {
    ComponentInstance gi = nullptr;
    Importer() {
        // The checks in the constructor are non-fatal, so a failed open is recorded and the test
        // goes on with gi still null. Identity tests for that before it uses the component.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kGraphicsImporterComponentType, kVYFPXFileType, &gi), 0);
    }
    ~Importer() { CloseComponent(gi); }
    // A copy would hold the same component instance, and both destructors would close it.
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;
    // Data in a handle (the importer takes a copy's reference).
    VYStatus SetBytes(const std::vector<uint8_t>& bytes) {
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        std::memcpy(*h, bytes.data(), bytes.size());
        handles.push_back(h);
        return GraphicsImportSetDataHandle(gi, h);
    }
    VYStatus SetFixture(const std::string& name) { return SetBytes(ReadFixture(name)); }
    // Turns a path into the FSSpec the component takes, by way of an FSRef, so the file must exist
    // before the call. The steps use EXPECT because ASSERT needs a function that returns void, and
    // this one hands the component's status back to the test.
    VYStatus SetFile(const std::string& path) {
        FSRef ref{};
        FSSpec spec{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone)
            << path;
        EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone) << path;
        return GraphicsImportSetDataFile(gi, &spec);
    }
    // SetBytes parks each handle here instead of disposing it, because later calls on the
    // component may still read the data. Release empties the list after disposing, so a second
    // call does nothing.
    std::vector<Handle> handles;
    void Release() {
        for (Handle h : handles)
            DisposeHandle(h);
        handles.clear();
    }
};

// Reads the tab-separated report and keeps the rows for view_rgb.fpx. A "text" row adds its
// property id and hex string to the returned map; the "profile" row fills *profile with the byte
// count and the MD5 in hex. If no profile row is found, *profile keeps what the caller put there.
std::map<std::string, std::string> ReportTexts(std::pair<int, std::string>* profile) {
    std::map<std::string, std::string> out;
    std::ifstream in(TestDataPath("/flashpix/views_report.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        // Splitting with getline yields no field after a trailing tab, so a text row with an empty
        // value arrives as three fields, not four. That is why the text case accepts three and
        // stores an empty string for the missing one.
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        if (f.size() >= 3 && f[0] == "text" && f[1] == "view_rgb.fpx") out[f[2]] = f.size() > 3 ? f[3] : "";
        if (f.size() == 4 && f[0] == "profile" && f[1] == "view_rgb.fpx") *profile = {std::stoi(f[2]), f[3]};
    }
    return out;
}

// Returns the bytes of a named stream inside a fixture, opened through the image view directly and
// not through the importer, so the expected pixels do not depend on the drawing under test. A view
// or stream that cannot be opened gives an empty vector.
std::vector<uint8_t> Truth(const std::string& file, const std::string& stream) {
    std::vector<uint8_t> bytes = ReadFixture(file);
    TBasicSpooler* sp = nullptr;
    TImageViewObject* v = nullptr;
    // The spooler is given a pointer into bytes, which is declared first and so outlives the view
    // and the stream.
    FPXShlb_ImdcSpooler_Init(reinterpret_cast<Ptr>(bytes.data()), static_cast<UInt32>(bytes.size()), 10240,
                             {nullptr, 0}, &sp);
    EXPECT_EQ(FPXShlb_OpenImageViewBySpooler(&sp, &v), 0);
    std::vector<uint8_t> out;
    if (!v) return out;
    VYStatus st = 0;
    StreamPtr s = OpenPath(v->GetRoot()->GetStorage(), stream, &st);
    if (s) {
        UInt32 length = 0, read = 0;
        s->GetLengthInBytes(&length);
        out.resize(length);
        s->Read(out.data(), length, &read);
    }
    // The stream was opened from the view's storage, so it is let go before the view is deleted.
    s.reset();
    delete v;
    return out;
}

}  // namespace

TEST(FlashPixImporter, Identity) {
    Importer im;
    ASSERT_NE(im.gi, nullptr);
    EXPECT_EQ(GetComponentVersion(im.gi), 0x0003000F);
    EXPECT_EQ(CallComponentCanDo(im.gi, kGraphicsImportGetMetaDataSelect), 1);
    EXPECT_EQ(CallComponentCanDo(im.gi, kGraphicsImportDrawSelect), 1);  // the generic importer's
    VYAtomContainer mime = nullptr;
    ASSERT_EQ(GraphicsImportGetMIMETypeList(im.gi, &mime), 0);
    ASSERT_EQ(VYValidateAtomContainer(mime), 0);
    VYAtom a = VYFindChildByIndex(mime, kParentAtomIsContainer, FourCC("mime"), 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    // The atom's data comes with a separate size, so the string is built from both, and before the
    // container is disposed.
    ASSERT_EQ(VYGetAtomDataPtr(mime, a, &size, &data), 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), "image/vnd.fpx");
    VYDisposeAtomContainer(mime);
}

// Each file isolates one rule by pairing a name, a file type and a content that would give
// different answers alone. For example, props.cf is accepted as other.fpx and refused as
// plain.bin, so the extension must have decided.
TEST(FlashPixImporter, Validate) {
    ScopedTempDir dir;
    const std::vector<uint8_t> props = ReadFixture("props.cf");  // a compound file, not an image view
    // 4096 bytes that begin like a compound file and are zero after that. The signature test
    // passes and the opening that follows fails, which separates "not ours" (status 0, not valid)
    // from "ours but broken" (an error status).
    std::vector<uint8_t> signatureOnly(4096, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(signatureOnly.data(), sig, 8);
    ASSERT_TRUE(WriteBinaryFile(dir.Join("other.fpx"), props));
    // The upper-case extension shows that the match ignores case. The status 0 expected for this
    // content shows that the extension is decided before the file is opened; the same bytes in
    // broken.bin give an error.
    ASSERT_TRUE(WriteBinaryFile(dir.Join("broken.FPX"), signatureOnly));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("typed.bin"), props));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("plain.bin"), props));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("view.bin"), ReadFixture("view_rgb.fpx")));
    ASSERT_TRUE(WriteBinaryFile(dir.Join("broken.bin"), signatureOnly));
    {
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.Join("typed.bin").c_str()), &ref, nullptr),
                  0);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), 0);
        // typed.bin has the same bytes as plain.bin and an extension that says nothing, so the
        // file type set here is the one thing that can make it valid.
        FileInfo info{kVYFPXFileType, 0, 0};
        ASSERT_EQ(FSpSetFInfo(&spec, &info), 0);
    }
    const struct {
        const char* file;
        VYStatus status;
        bool valid;
    } files[] = {
        {"other.fpx", 0, true},  // the extension, without opening the compound file
        {"broken.FPX", 0, true},
        {"typed.bin", 0, true},                        // the file type
        {"plain.bin", 0, false},                       // a compound file of another class
        {"view.bin", 0, true},                         // the image view's class identifier
        {"broken.bin", kVYFPXImporterBadFile, false},  // the signature, then no compound file
    };
    for (const auto& f : files) {
        Importer im;
        ASSERT_EQ(im.SetFile(dir.Join(f.file)), 0) << f.file;
        // Neither 0 nor 1. In the rows that expect false, a Validate that returned without writing
        // its result would leave 7, read as true, and fail the check.
        Boolean valid = 7;
        EXPECT_EQ(GraphicsImportValidate(im.gi, &valid), f.status) << f.file;
        EXPECT_EQ(valid != 0, f.valid) << f.file;
    }
    // Data in memory: only the content decides.
    const struct {
        std::vector<uint8_t> bytes;
        VYStatus status;
        bool valid;
    } memory[] = {
        {ReadFixture("view_rgb.fpx"), 0, true},
        {ReadFixture("early.cf"), 0, true},  // the early signature, an image view's root
        {props, 0, false},
        {std::vector<uint8_t>(64, 0x47), 0, false},  // no signature
        {signatureOnly, kVYFPXImporterBadFile, false},
    };
    for (size_t i = 0; i < std::size(memory); ++i) {
        // A new importer for each row, so nothing remembered from the previous data can affect the
        // answer.
        Importer im;
        ASSERT_EQ(im.SetBytes(memory[i].bytes), 0);
        Boolean valid = 7;
        EXPECT_EQ(GraphicsImportValidate(im.gi, &valid), memory[i].status) << i;
        EXPECT_EQ(valid != 0, memory[i].valid) << i;
        im.Release();
    }
}

TEST(FlashPixImporter, ImagesAndTheirDescriptions) {
    Importer im;
    ASSERT_EQ(im.SetFixture("view_pyramid.fpx"), 0);
    UInt32 count = 0;
    ASSERT_EQ(GraphicsImportGetImageCount(im.gi, &count), 0);
    EXPECT_EQ(count, 6u);
    // From image 2 on, the sides double with each index: 96 x 128 at 2, 192 x 256 at 3, and 96 *
    // 2^4 = 1536 by 2048 at 6. Image 1 stands outside that series with a size of its own, 216 x
    // 288.
    const struct {
        UInt32 index;
        int width, height;
    } images[] = {{1, 216, 288}, {2, 96, 128}, {3, 192, 256}, {6, 1536, 2048}};
    for (const auto& c : images) {
        ASSERT_EQ(GraphicsImportSetImageIndex(im.gi, c.index), 0);
        Rect natural{};
        ASSERT_EQ(GraphicsImportGetNaturalBounds(im.gi, &natural), 0) << c.index;
        EXPECT_EQ(natural.right, c.width) << c.index;
        EXPECT_EQ(natural.bottom, c.height) << c.index;
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(GraphicsImportGetImageDescription(im.gi, &desc), 0);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(desc, &f), 0);
        EXPECT_EQ(f.cType, FourCC("fpix"));
        EXPECT_EQ(f.vendor, FourCC("brnk"));
        EXPECT_EQ(f.spatialQuality, 512u);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        // 72.0 as a 16.16 fixed-point number: 0x48 is 72 in the upper half.
        EXPECT_EQ(f.hRes, 0x00480000);
        EXPECT_EQ(f.depth, 24);
        EXPECT_EQ(f.clutID, -1);
        UInt32 index = 0;
        // The description carries extensions from which the chosen index and the file's overview
        // can be read back. The index follows the image selected, while the overview stays the
        // same for each: width 1536 and six resolutions, even when image 2 is 96 wide.
        ASSERT_EQ(FPXShlb_GetImageIndexFromImageDescExt(desc, &index), 0);
        EXPECT_EQ(index, c.index);
        FPXOverview ov{};
        ASSERT_EQ(FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(desc, &ov), 0);
        EXPECT_EQ(ov.width, 1536u);
        EXPECT_EQ(ov.numResolutions, 6u);
        // GetImageDescription hands a new handle to the caller, so each pass disposes its own.
        DisposeHandle(reinterpret_cast<Handle>(desc));
        Rect source{};
        ASSERT_EQ(GraphicsImportGetDefaultSourceRect(im.gi, &source), 0);
        EXPECT_EQ(source.bottom, c.height);
        EXPECT_EQ(source.right, c.width);
    }
    // Indices start at 1 and this file has six images, so 7 is the first one past the end.
    EXPECT_EQ(GraphicsImportSetImageIndex(im.gi, 7), kErrParam);

    // Grey images are described at depth 40; a one-resolution file always reports image 1.
    Importer grey;
    ASSERT_EQ(grey.SetFixture("view_one.fpx"), 0);
    ASSERT_EQ(GraphicsImportGetImageCount(grey.gi, &count), 0);
    EXPECT_EQ(count, 1u);
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(GraphicsImportGetImageDescription(grey.gi, &desc), 0);
    ImageDescriptionFields f{};
    GetImageDescriptionFields(desc, &f);
    EXPECT_EQ(f.depth, 40);
    EXPECT_EQ(f.width, 100);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // Its one resolution is not the level the decompressor asks for (levels - 1): the draw fails, mapped.
    GWorldPtr world = nullptr;
    // Rect fields run top, left, bottom, right, so this is 100 wide and 80 high.
    const Rect bounds{0, 0, 80, 100};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    ASSERT_EQ(GraphicsImportSetGWorld(grey.gi, world, nullptr), 0);
    EXPECT_EQ(GraphicsImportDraw(grey.gi), kErrCodecBadData);
    DisposeGWorld(world);

    // A natural size the description's 16-bit sides cannot hold: refused, nothing handed out.
    Importer huge;
    ASSERT_EQ(huge.SetFixture("view_huge_display.fpx"), 0);
    // A non-null dummy, so that the null seen afterwards proves the failing call cleared the
    // output. It must never be dereferenced or disposed.
    desc = reinterpret_cast<ImageDescriptionHandle>(1);
    EXPECT_EQ(GraphicsImportGetImageDescription(huge.gi, &desc), kErrParam);
    EXPECT_EQ(desc, nullptr);
}

TEST(FlashPixImporter, DefaultsFromTheTransform) {
    Importer im;
    ASSERT_EQ(im.SetFixture("view_transform.fpx"), 0);
    // Image 1 at 216 x 288 (a display size of 3 x 4 inches): the region in image heights of 288.
    Rect r{};
    ASSERT_EQ(GraphicsImportGetDefaultSourceRect(im.gi, &r), 0);
    // Both axes are scaled by the height, not each by its own side: 72 = 0.25 * 288 and 216 = 0.75
    // * 288. Scaling the left edge by the width would give 0.25 * 216 = 54.
    EXPECT_EQ(r.top, 72);
    EXPECT_EQ(r.left, 72);
    EXPECT_EQ(r.bottom, 216);
    EXPECT_EQ(r.right, 216);
    MatrixRecord m{};
    ASSERT_EQ(GraphicsImportGetDefaultMatrix(im.gi, &m), 0);
    // 0x10000 is 1.0 in 16.16, so the off-diagonal pair -1 and 1 is a quarter turn. The offsets
    // scale with the image height like the region does: 288 * -0.25 = -72 across and 288 * 0.5 =
    // 144 down.
    EXPECT_EQ(m.matrix[0][1], -0x10000);
    EXPECT_EQ(m.matrix[1][0], 0x10000);
    EXPECT_EQ(m.matrix[2][0], X2Fix(288 * -0.25));
    EXPECT_EQ(m.matrix[2][1], X2Fix(288 * 0.5));
    // Image 2 takes neither.
    ASSERT_EQ(GraphicsImportSetImageIndex(im.gi, 2), 0);
    ASSERT_EQ(GraphicsImportGetDefaultMatrix(im.gi, &m), 0);
    // The entries of an identity matrix, and below it a source rectangle covering the whole 100 x
    // 75 image.
    EXPECT_EQ(m.matrix[0][0], 0x10000);
    EXPECT_EQ(m.matrix[2][0], 0);
    ASSERT_EQ(GraphicsImportGetDefaultSourceRect(im.gi, &r), 0);
    EXPECT_EQ(r.bottom, 75);
    EXPECT_EQ(r.right, 100);
    // No alpha: the caller's mode and colour stay.
    SInt32 mode = 33;
    RGBColor colour{1, 2, 3};
    ASSERT_EQ(GraphicsImportGetDefaultGraphicsMode(im.gi, &mode, &colour), 0);
    EXPECT_EQ(mode, 33);
    EXPECT_EQ(colour.red, 1);
    Importer alpha;
    ASSERT_EQ(alpha.SetFixture("view_alpha.fpx"), 0);
    ASSERT_EQ(GraphicsImportGetDefaultGraphicsMode(alpha.gi, &mode, &colour), 0);
    EXPECT_EQ(mode, 256);
    EXPECT_EQ(colour.red, 0xFFFF);
    EXPECT_EQ(colour.green, 0xFFFF);
    EXPECT_EQ(colour.blue, 0xFFFF);
    // Both outputs may be null, even for a file that has a mode and colour to report.
    ASSERT_EQ(GraphicsImportGetDefaultGraphicsMode(alpha.gi, nullptr, nullptr), 0);
}

TEST(FlashPixImporter, ProfileAndTextsAsOlefileReadsThem) {
    std::pair<int, std::string> profileTruth;
    const std::map<std::string, std::string> texts = ReportTexts(&profileTruth);
    // The loop below looks texts up with at(), which throws for a missing id, so a short or unread
    // report stops the test here.
    ASSERT_EQ(texts.size(), 6u);
    Importer im;
    ASSERT_EQ(im.SetFixture("view_rgb.fpx"), 0);
    Handle profile = nullptr;
    ASSERT_EQ(GraphicsImportGetHuelinkProfile(im.gi, &profile), 0);
    ASSERT_NE(profile, nullptr);
    // The size is checked fatally first, because the MD5 below reads that many bytes from the
    // handle.
    ASSERT_EQ(GetHandleSize(profile), profileTruth.first);
    EXPECT_EQ(MD5::Hex(*profile, static_cast<size_t>(profileTruth.first)), profileTruth.second);
    DisposeHandle(profile);

    UserData ud = nullptr;
    ASSERT_EQ(NewUserData(&ud), 0);
    ASSERT_EQ(GraphicsImportGetMetaData(im.gi, ud), 0);
    // Pairs each property id, spelled as in the report, with the user data type its text is stored
    // under.
    const struct {
        const char* id;
        OSType type;
    } table[] = {{"22000000", 0xA9637079}, {"22000003", 0xA9415254}, {"23000003", 0xA96E616D},
                 {"2300000F", 0xA9776E74}, {"24000000", 0xA96D616E}, {"24000001", 0xA96D616B}};
    for (const auto& t : table) {
        Handle h = NewHandle(0);
        ASSERT_EQ(GetUserDataText(ud, h, t.type, 1, kVYFPXMetaDataRegion), 0) << t.id;
        const std::string& hex = texts.at(t.id);  // olefile's UTF-16LE units
        // The report spells one UTF-16 unit as four hex digits, so the length divided by 4 is the
        // number of units, and the importer keeps at most kVYFPXMetaDataCharacters of them. The
        // 300-unit caption is thus expected as 255 units, or 510 bytes in the handle.
        const size_t units = std::min<size_t>(hex.size() / 4, kVYFPXMetaDataCharacters);
        ASSERT_EQ(GetHandleSize(h), static_cast<Size>(2 * units)) << t.id;
        std::string got;
        char b[8];
        for (size_t i = 0; i < units; ++i) {
            // The handle holds big-endian units and the report little-endian ones, so the low byte
            // is printed first: a unit of 0x0041 becomes "4100".
            const UInt16 u = LoadBE16(*h + 2 * i);
            std::snprintf(b, sizeof b, "%02x%02x", u & 0xFF, u >> 8);
            got += b;
        }
        EXPECT_EQ(got, hex.substr(0, 4 * units)) << t.id;
        DisposeHandle(h);
    }
    // Guards the fixture: with a caption of 255 units or fewer, the loop above would pass without
    // the cut being exercised.
    EXPECT_EQ(texts.at("23000003").size() / 4, 300u);  // the caption cut to 255
    DisposeUserData(ud);

    // A file without a profile: the reader's status, mapped; the handle null.
    Importer grey;
    ASSERT_EQ(grey.SetFixture("view_grey.fpx"), 0);
    // Again a non-null dummy, so the null check below shows that the failed call cleared the
    // handle.
    profile = reinterpret_cast<Handle>(1);
    EXPECT_EQ(GraphicsImportGetHuelinkProfile(grey.gi, &profile), kVYFPXImporterBadFile);
    EXPECT_EQ(profile, nullptr);
    EXPECT_EQ(GraphicsImportGetHuelinkProfile(grey.gi, nullptr), kErrParam);
    ASSERT_EQ(NewUserData(&ud), 0);
    EXPECT_EQ(GraphicsImportGetMetaData(grey.gi, ud), 0);  // no image info: nothing added
    EXPECT_EQ(CountUserDataType(ud, 0xA9637079), 0);
    DisposeUserData(ud);
}

// The importer's draw of image `index` of a fixture into a 32-bit world of width x height, as RGB bytes.
void DrawRGB(const char* fixture, UInt32 index, int width, int height, std::vector<uint8_t>* rgb) {
    Importer im;
    ASSERT_EQ(im.SetFixture(fixture), 0);
    ASSERT_EQ(GraphicsImportSetImageIndex(im.gi, index), 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    ASSERT_EQ(GraphicsImportSetGWorld(im.gi, world, nullptr), 0);
    // The status is kept and checked at the end, so that a failed draw still disposes the world.
    const VYStatus drawn = GraphicsImportDraw(im.gi);
    PixMapHandle pm = GetGWorldPixMap(world);
    const uint8_t* base = reinterpret_cast<const uint8_t*>((*pm)->baseAddr);
    // The upper bits of a PixMap's rowBytes are flags and must be masked off. The result may be
    // larger than width * 4, so rows are stepped by it and not by the width.
    const int32_t rowBytes = (*pm)->rowBytes & 0x3FFF;
    rgb->clear();
    // Each 32-bit pixel is one unused byte followed by red, green and blue. Copying bytes 1 to 3
    // gives tightly packed RGB, the layout of the Truth streams.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb->insert(rgb->end(), base + y * rowBytes + x * 4 + 1, base + y * rowBytes + x * 4 + 4);
    DisposeGWorld(world);
    ASSERT_EQ(drawn, 0) << index;
}

// Image n is compared with the truth stream numbered n - 1. The match must be exact, and comparing
// the vectors also compares their lengths.
TEST(FlashPixImporter, DrawsTheChosenResolution) {
    const struct {
        UInt32 index;
        int width, height;
        const char* truth;
    } cases[] = {{2, 100, 75, "Truth 0001"}, {3, 200, 150, "Truth 0002"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> drawn;
        ASSERT_NO_FATAL_FAILURE(DrawRGB("view_rgb.fpx", c.index, c.width, c.height, &drawn));
        EXPECT_EQ(drawn, Truth("view_rgb.fpx", c.truth)) << c.index;
    }
}

TEST(FlashPixImporter, ErrorMapping) {
    // The cases sit on both edges of the mapped range: -50000 and -50015 become -11005, while
    // their outer neighbours -49999 and -50016 pass through unchanged, as do kErrParam and 0.
    const struct {
        VYStatus in, out;
    } cases[] = {{-50000, -11005}, {-50004, -11005}, {-50013, -11005},       {-50015, -11005},
                 {-49999, -49999}, {-50016, -50016}, {kErrParam, kErrParam}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FPXToGripErrFilter(c.in), c.out) << c.in;
}

// Data past the generic importer's whole-read limit (4 MB) reaches the decompressor through its data-loading
// window, and the decompressor's spooler reads the file through the procedure: the same pixels.
TEST(FlashPixImporter, DrawsThroughTheDataLoadingWindow) {
    std::vector<uint8_t> bytes = ReadFixture("view_rgb.fpx");
    // Without this, an unread fixture would leave a buffer made of padding alone, and the failure
    // would show up later as a validation problem.
    ASSERT_FALSE(bytes.empty());
    // The padding alone is 5 * 2^20 = 5242880 bytes, so the data is past the 4 MB limit whatever
    // the size of the fixture.
    bytes.resize(bytes.size() + (5u << 20), 0xEE);  // bytes after the compound file's sectors are not read
    Importer im;
    ASSERT_EQ(im.SetBytes(bytes), 0);
    Boolean valid = 0;
    ASSERT_EQ(GraphicsImportValidate(im.gi, &valid), 0);
    ASSERT_TRUE(valid);
    // Image 3 is the 200 x 150 resolution, which matches the world below and "Truth 0002".
    ASSERT_EQ(GraphicsImportSetImageIndex(im.gi, 3), 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 150, 200};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    ASSERT_EQ(GraphicsImportSetGWorld(im.gi, world, nullptr), 0);
    ASSERT_EQ(GraphicsImportDraw(im.gi), 0);
    const std::vector<uint8_t> truth = Truth("view_rgb.fpx", "Truth 0002");
    PixMapHandle pm = GetGWorldPixMap(world);
    const uint8_t* base = reinterpret_cast<const uint8_t*>((*pm)->baseAddr);
    const int32_t rowBytes = (*pm)->rowBytes & 0x3FFF;
    // Differences are counted and checked once, because a check per byte could print up to 150 *
    // 200 * 3 = 90000 failures.
    int wrong = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            for (int k = 0; k < 3; ++k)
                wrong += base[y * rowBytes + x * 4 + 1 + k] != truth[(y * 200 + x) * 3 + k];
    EXPECT_EQ(wrong, 0);
    DisposeGWorld(world);
    // Done after the draw, since the component may load from the handle while drawing.
    im.Release();
}

// JPEG tiles drawn through the importer: each resolution as djpeg decodes its tiles (the bundle's JPEG
// decompressor, within 45 dB of it: the tile reader's own tests hold the same).
TEST(FlashPixImporter, DrawsJPEGTilesAsDjpegDecodesThem) {
    // Image 1 is drawn at the same 160 x 100 as image 3 and is held to the same truth stream, so
    // both must show that resolution's pixels.
    const struct {
        UInt32 index;
        int width, height;
        const char* truth;
    } cases[] = {{2, 80, 50, "Truth 0001"}, {3, 160, 100, "Truth 0002"}, {1, 160, 100, "Truth 0002"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> drawn;
        ASSERT_NO_FATAL_FAILURE(DrawRGB("view_jpeg.fpx", c.index, c.width, c.height, &drawn));
        const std::vector<uint8_t> truth = Truth("view_jpeg.fpx", c.truth);
        // Fatal, because the loop below indexes truth by the length of drawn.
        ASSERT_EQ(truth.size(), drawn.size());
        double se = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const double e = static_cast<double>(drawn[i]) - truth[i];
            se += e * e;
        }
        // PSNR over all colour bytes: 45 dB allows a mean squared error of 255^2 / 10^4.5, about
        // 2.06, or roughly 1.4 levels per byte. For the 80 x 50 image, 12000 bytes, that is a sum
        // of about 24700. The floor of 1e-9 keeps a perfect match from dividing by zero.
        const double psnr =
            10 * std::log10(255.0 * 255.0 * static_cast<double>(drawn.size()) / std::max(se, 1e-9));
        EXPECT_GE(psnr, 45.0) << c.index;
    }
}
