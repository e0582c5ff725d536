// The image view and the reader interface over the whole files of make_views.py: construction and its
// refusals, the spatial info, the pixels of every resolution against the tiles' source ('Truth NNNN'), the
// colour operation and the constant colour, the image info and the profile against olefile's report, the
// sharpening strength and its effect sample, and the reader interface's extensions and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_reader.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace flashpix_test;

namespace {

// Opens a fixture through the public spooler and view calls and keeps the resulting status instead
// of asserting it, so that tests of refused files can inspect it. A test that expects success must
// check status before it uses view, which is null after a refusal.
struct ViewFile {
    std::vector<uint8_t> bytes;
    TBasicSpooler* spooler = nullptr;
    TImageViewObject* view = nullptr;
    VYStatus status = 0;
    explicit ViewFile(const std::string& name) : bytes(ReadFixture(name)) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(FPXShlb_ImdcSpooler_Init(reinterpret_cast<Ptr>(bytes.data()), static_cast<UInt32>(bytes.size()),
                                           kVYFPXImdcSpoolerCache, ICMDataProcRecord{nullptr, 0}, &spooler),
                  0);
        status = FPXShlb_OpenImageViewBySpooler(&spooler, &view);
    }
    // The view is deleted in the destructor's body, before the members go, so the bytes under the
    // spooler are still there while the view closes. After a refused open this deletes null, which
    // does nothing.
    ~ViewFile() { delete view; }
    // A copy would delete the same view a second time.
    ViewFile(const ViewFile&) = delete;
    ViewFile& operator=(const ViewFile&) = delete;

    // The root's stream, whole.
    std::vector<uint8_t> Stream(const std::string& name) const {
        // A stream that cannot be opened gives an empty vector, and a short read gives a shorter
        // one; callers therefore compare the size with the one they expect before they index into
        // it.
        VYStatus s = 0;
        StreamPtr st = OpenPath(view->GetRoot()->GetStorage(), name, &s);
        std::vector<uint8_t> out;
        if (!st) return out;
        UInt32 length = 0, read = 0;
        st->GetLengthInBytes(&length);
        out.resize(length);
        st->Read(out.data(), length, &read);
        out.resize(read);
        return out;
    }
};

// A draw place over a buffer of whole tiles.
struct Place {
    std::vector<uint8_t> pixels;
    FPXDrawPlace dp{};
    Place(int width, int height, int pixelSize, OSType format = 0) {
        // Both sides are rounded up to multiples of 64, so 200 x 150 becomes 256 x 192. The rest
        // of the last tiles then has somewhere to go.
        const int w = (width + 63) / 64 * 64, h = (height + 63) / 64 * 64;
        // The fill of 0x5A is relied on later: the constant-colour test finds it again in the
        // alpha byte.
        pixels.assign(static_cast<size_t>(w) * h * pixelSize / 8, 0x5A);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        pm.rowBytes = w * pixelSize / 8;
        pm.pixelSize = static_cast<int16_t>(pixelSize);
        // Format 0 means that the depth doubles as the format, as in 32 for 32-bit pixels.
        pm.pixelFormat = format ? format : static_cast<OSType>(pixelSize);
        // 0x00480000 is 72 in 16.16 fixed point.
        pm.hRes = pm.vRes = 0x00480000;
        pm.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
    }
    // Steps by the row bytes and depth that FPXShlb_UpdateDrawPlace put into dp, so it is usable
    // only once the constructor has run that call. There is no range check: x and y must lie
    // within the rounded-up size.
    const uint8_t* At(int x, int y) const { return pixels.data() + y * dp.rowBytes + x * dp.pixelSize / 8; }
};

// The rectangle that covers an image, counted in tiles with the bottom and right ends exclusive:
// 200 x 150 gives {0, 0, 3, 4}, three rows of four tiles.
Rect TilesOf(int width, int height) {
    return Rect{0, 0, static_cast<int16_t>((height + 63) / 64), static_cast<int16_t>((width + 63) / 64)};
}

struct Report {
    std::map<std::string, std::string> texts;  // file/property -> hex of the UTF-16LE units
    // Keyed by file name: the profile's length in bytes and the MD5 of its content in hex.
    std::map<std::string, std::pair<int, std::string>> profiles;
};
Report ReadReport() {
    Report r;
    std::ifstream in(TestDataPath("/flashpix/views_report.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        // std::getline yields no field after a trailing tab, so a text row whose value is empty
        // has three fields, not four. It is kept as an empty string instead of being dropped.
        if (f.size() >= 3 && f[0] == "text") r.texts[f[1] + "/" + f[2]] = f.size() > 3 ? f[3] : "";
        if (f.size() == 4 && f[0] == "profile") r.profiles[f[1]] = {std::stoi(f[2]), f[3]};
    }
    return r;
}

// Writes the low byte of each unit first, whatever the host's byte order, to match the report:
// 0x0041 becomes "4100".
std::string Hex(const UInt16* units, size_t n) {
    std::string out;
    char b[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x%02x", units[i] & 0xFF, units[i] >> 8);
        out += b;
    }
    return out;
}

}  // namespace

TEST(ImageView, ConstructionAndItsRefusals) {
    const struct {
        const char* file;
        VYStatus status;
    } cases[] = {
        {"view_rgb.fpx", 0},
        {"view_transform.fpx", 0},
        {"view_bad_status.fpx", kVYFPXErrBadValue},  // the source's status word has a low half of 0
        {"view_bad_roi.fpx", kVYFPXErrBadValue},     // a region of three values
        {"view_bad_global.fpx", kVYFPXErrMissing},   // Global Info without its other properties
        {"view_long_name.fpx", 0},  // data object 2000000000: ten digits name its sets within the buffer
        {"props.cf", kVYFPXErrBadFile},              // not an image view's class
        {"jpeg_tiles.cf", kVYFPXErrBadFile},
    };
    for (const auto& c : cases) {
        ViewFile f(c.file);
        EXPECT_EQ(f.status, c.status) << c.file;
        EXPECT_EQ(f.view != nullptr, c.status == 0) << c.file;
        if (c.status) {
            EXPECT_EQ(f.spooler, nullptr) << c.file;  // released with the chain, once
        }
    }
    // Not a compound file at all: the header's status, everything released.
    std::vector<uint8_t> junk(4096, 0x11);
    TBasicSpooler* spooler = nullptr;
    ASSERT_EQ(FPXShlb_ImdcSpooler_Init(reinterpret_cast<Ptr>(junk.data()), 4096, 10240, {nullptr, 0}, &spooler), 0);
    // The pointer starts at a value that is not null, and is never followed, to prove that a
    // failed open clears it.
    TFPX_OLEStorage* root = reinterpret_cast<TFPX_OLEStorage*>(1);
    EXPECT_EQ(FPXShlb_OpenRootFPxStorageBySpooler(&spooler, &root), kVYFPXErrBadFile);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(spooler, nullptr);
}

TEST(ImageView, SpatialInfo) {
    {
        ViewFile f("view_rgb.fpx");
        ASSERT_EQ(f.status, 0);
        FPXOverview ov{};
        ASSERT_EQ(FPXShlb_ImageView_GetOverview(f.view, &ov), 0);
        EXPECT_EQ(ov.width, 200u);
        EXPECT_EQ(ov.height, 150u);
        EXPECT_EQ(ov.numResolutions, 3u);
        EXPECT_EQ(ov.numLevels, 3u);
        // The stored size is in centimetres and the overview gives inches: 7.62 / 2.54 = 3 and
        // 10.16 / 2.54 = 4. The tolerance covers the rounding of the floats.
        EXPECT_NEAR(ov.displayWidth, 3.0f, 1e-5f);  // 7.62 x 10.16 cm
        EXPECT_NEAR(ov.displayHeight, 4.0f, 1e-5f);
        EXPECT_EQ(ov.colorDesc.colorType, 24u);
        // The three flags are added so that one comparison shows that none is set.
        EXPECT_EQ(ov.hasROI + ov.hasAffine + ov.hasColorTwist, 0);
        EXPECT_EQ(ov.aspectRatio + ov.filtering + ov.contrast, 0.0f);
        EXPECT_STREQ(f.view->GetImageObjectName(), "Data Object Store 000001");
        EXPECT_EQ(FPXShlb_ImageView_GetOverview(f.view, nullptr), kErrParam);
    }
    {
        // Shown data object 2, made by transform 1 from 3: store 1 is missing, so store 3 serves.
        ViewFile f("view_transform.fpx");
        ASSERT_EQ(f.status, 0);
        EXPECT_EQ(f.view->GetSourceNumber(), 3u);
        EXPECT_EQ(f.view->GetResultNumber(), 2u);
        FPXOverview ov{};
        ASSERT_EQ(f.view->GetOverview(&ov), 0);
        EXPECT_STREQ(f.view->GetImageObjectName(), "Data Object Store 000003");
        EXPECT_EQ(ov.aspectRatio, 4.0f / 3.0f);
        EXPECT_EQ(ov.contrast, 1.5f);
        EXPECT_EQ(ov.filtering, 0.00005f);
        ASSERT_EQ(ov.hasROI, 1);
        // A region is left, top, width, height, so roi[3] is its height.
        EXPECT_EQ(ov.roi[0], 0.25f);
        EXPECT_EQ(ov.roi[3], 0.5f);
        ASSERT_EQ(ov.hasAffine, 1);
        // The affine matrix is 4 x 4 by rows. Index 1 is the second entry of the first row and
        // index 7 the vertical translation at the end of the second.
        EXPECT_EQ(ov.affine[1], -1.0f);
        EXPECT_EQ(ov.affine[7], 0.25f);
        EXPECT_EQ(ov.hasColorTwist, 1);
        EXPECT_EQ(ov.colorTwist[3], 10.0f);
        // Having a colour twist is not enough for a constant colour; this one still depends on the
        // pixel, so there is none.
        EXPECT_EQ(f.view->GetConstantColour(), nullptr);
    }
    {
        // A region wider than the aspect ratio is the whole image; a twist to one colour is a constant.
        ViewFile f("view_constant.fpx");
        ASSERT_EQ(f.status, 0);
        FPXOverview ov{};
        ASSERT_EQ(f.view->GetOverview(&ov), 0);
        EXPECT_EQ(ov.roi[0], 0.0f);
        EXPECT_EQ(ov.roi[1], 0.0f);
        EXPECT_EQ(ov.roi[2], 1.0f);
        EXPECT_EQ(ov.roi[3], 1.0f);
        ASSERT_NE(f.view->GetConstantColour(), nullptr);
        // The constant comes back as a handle, so it takes one more dereference to reach the
        // floats, which are in red, green, blue order.
        const float* k = reinterpret_cast<const float*>(*f.view->GetConstantColour());
        EXPECT_EQ(k[0], 10.0f);
        EXPECT_EQ(k[1], 20.0f);
        EXPECT_EQ(k[2], 30.0f);
    }
    {
        // A display size in unit 0: 0 x 0.
        ViewFile f("view_one.fpx");
        FPXOverview ov{};
        ASSERT_EQ(f.view->GetOverview(&ov), 0);
        EXPECT_EQ(ov.displayWidth, 0.0f);
        EXPECT_EQ(ov.displayHeight, 0.0f);
        EXPECT_EQ(ov.numResolutions, 1u);
    }
    {
        // No display size: 0 x 0.
        ViewFile f("view_grey.fpx");
        FPXOverview ov{};
        ASSERT_EQ(f.view->GetOverview(&ov), 0);
        EXPECT_EQ(ov.displayWidth, 0.0f);
        EXPECT_EQ(ov.displayHeight, 0.0f);
        EXPECT_EQ(ov.colorDesc.colorType, 8u);
    }
}

TEST(ImageView, PixelsOfEveryResolutionAreTheTilesSource) {
    ViewFile f("view_rgb.fpx");
    ASSERT_EQ(f.status, 0);
    // The view counts resolutions from the smallest, the reverse of the image object's order: 0 is
    // 50 x 37 and 2 is the full 200 x 150. Halved sides round down, as 75 gives 37.
    const int sizes[3][2] = {{50, 37}, {100, 75}, {200, 150}};
    for (UInt32 n = 0; n < 3; ++n) {
        const int w = sizes[n][0], h = sizes[n][1];
        const std::vector<uint8_t> truth = f.Stream("Truth 000" + std::to_string(n));
        ASSERT_EQ(truth.size(), static_cast<size_t>(w * h * 3));
        // A pixel format that stands for no real layout: the read has to work from the depth and
        // must restore this value on its way out, whether it succeeds or fails.
        Place p(w, h, 32, FourCC("gone"));
        ASSERT_EQ(FPXShlb_ImageView_ReadWholeImageSimple(f.view, TilesOf(w, h), n, 10.0, &p.dp), 0) << n;
        EXPECT_EQ(p.dp.pixMap.pixelFormat, FourCC("gone"));  // put back
        // Only pixels inside the image are compared. What the edge tiles hold beyond it is not
        // part of the truth.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) wrong += p.At(x, y)[1 + k] != truth[(y * w + x) * 3 + k];
        EXPECT_EQ(wrong, 0) << "resolution " << n;
    }
    // A resolution the file does not hold: the image object's status, the format put back as well.
    Place p(64, 64, 32, FourCC("gone"));
    EXPECT_EQ(f.view->ReadWholeImageSimple(Rect{0, 0, 1, 1}, 3, 10.0, &p.dp), kVYFPXErrMissing);
    EXPECT_EQ(p.dp.pixMap.pixelFormat, FourCC("gone"));
    EXPECT_EQ(f.view->ReadWholeImageSimple(Rect{0, 0, 1, 1}, 0, 10.0, nullptr), kErrParam);
}

// testsrc2 at 640 x 480 in grey JPEG tiles, one resolution: the image takes its colour from index 4 (its
// size in halvings), and it is read into an 8-bit draw place of the grey table, inverted, as djpeg decodes
// the tiles.
TEST(ImageView, GreyJpegTilesAtTheirSizeInHalvings) {
    ViewFile f("view_grey_jpeg.fpx");
    ASSERT_EQ(f.status, 0);
    FPXOverview ov{};
    ASSERT_EQ(f.view->GetOverview(&ov), 0);
    EXPECT_EQ(ov.width, 640u);
    EXPECT_EQ(ov.height, 480u);
    EXPECT_EQ(ov.numResolutions, 1u);
    EXPECT_EQ(ov.colorDesc.colorType, 8u);
    const std::vector<uint8_t> truth = f.Stream("Truth 0000");
    ASSERT_EQ(truth.size(), 640u * 480u);
    // 640 is exactly ten tiles, while 480 is rounded up to 512, eight rows of tiles.
    Place p(640, 480, 8, 8);
    // The table is this test's own: it is lent to the draw place for the read and disposed of at
    // the end.
    CTabHandle grey = GetCTable(40);
    ASSERT_NE(grey, nullptr);
    p.dp.pixMap.pmTable = grey;
    ASSERT_EQ(f.view->ReadWholeImageSimple(TilesOf(640, 480), 0, 10.0, &p.dp), 0);
    double se = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // In this table 0 is white, so the stored index is 255 minus the grey level. A source
            // level of 200 is read as 55, and 255 - 55 - 200 leaves no error.
            const double e = 255.0 - *p.At(x, y) - truth[y * 640 + x];
            se += e * e;
        }
    // An exact match would divide by zero, so it counts as 99 dB.
    EXPECT_GE(se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * 640 * 480 / se), 45.0);
    DisposeCTable(grey);
}

TEST(ImageView, ColourOperations) {
    // The transform's twist with its contrast (operation 1) is the colour layer's twist of the plain pixels.
    ViewFile plain("view_rgb.fpx");
    ViewFile twisted("view_transform.fpx");
    ASSERT_EQ(twisted.status, 0);
    // Place a gets the plain pixels and then the colour operation by hand; place b gets the same
    // operation inside the view's read. Both start from the same fill, so the whole buffers can be
    // compared, the padding of the edge tiles included.
    Place a(200, 150, 32), b(200, 150, 32);
    ASSERT_EQ(plain.view->ReadWholeImageSimple(TilesOf(200, 150), 2, 10.0, &a.dp), 0);
    FPXColorOperationType op = kVYFPXColourOpNone;
    FPXColorDescription rgb{24, 0, 0, 24};
    ASSERT_EQ(twisted.view->GetColorOperationMethod(rgb, &b.dp, &op), 0);
    EXPECT_EQ(op, kVYFPXColourOpTwistAndContrast);
    ASSERT_EQ(twisted.view->ReadWholeImageSimple(TilesOf(200, 150), 2, 10.0, &b.dp), 0);
    FPXOverview ov{};
    twisted.view->GetOverview(&ov);
    // The colour layer takes its parameters as handles: 4 bytes for the single contrast float, 64
    // for the sixteen floats of the twist.
    Handle contrast = NewHandle(4), twist = NewHandle(64);
    std::memcpy(*contrast, &ov.contrast, 4);
    std::memcpy(*twist, ov.colorTwist, 64);
    FPXContrastState state;
    // The table must be built for 1.5, the contrast of view_transform.fpx, or the two paths would
    // differ. SetContrastLUT allocates it and the caller disposes of it.
    ASSERT_EQ(SetContrastLUT(&state, 1.5f), 0);
    ASSERT_EQ(ColorOperWholeSale(24, contrast, twist, state.table, &a.dp), 0);
    EXPECT_TRUE(a.pixels == b.pixels);
    EXPECT_NE(std::memcmp(a.At(10, 10), plain.Stream("Truth 0002").data() + (10 * 200 + 10) * 3, 3), 0);
    DisposeHandle(contrast);
    DisposeHandle(twist);
    DisposeHandle(state.table);

    // A constant colour: RGB tiles are not read, every pixel is the constant with its alpha kept.
    ViewFile constant("view_constant.fpx");
    Place c(200, 150, 32);
    ASSERT_EQ(constant.view->ReadWholeImageSimple(TilesOf(200, 150), 2, 10.0, &c.dp), 0);
    // The samples are the first pixel, (199, 137) inside the image, and (255, 191), the last pixel
    // of the padding. Read big-endian, 0x5A0A141E is the untouched alpha 0x5A followed by 10, 20
    // and 30.
    for (int at : {0, 137 * 256 + 199, 191 * 256 + 255})
        EXPECT_EQ(LoadBE32(c.pixels.data() + 4 * at), 0x5A0A141Eu) << at;

    // Grey with a twist and no contrast: no colour operation, the 8-bit pixels inverted as stored.
    ViewFile grey("view_grey.fpx");
    ASSERT_EQ(grey.status, 0);
    Place g(100, 80, 8, 8);
    // op still holds the twist and contrast value from the first part, so finding "none" here
    // shows that the call wrote it.
    ASSERT_EQ(grey.view->GetColorOperationMethod(FPXColorDescription{8, 0, 0, 8}, &g.dp, &op), 0);
    EXPECT_EQ(op, kVYFPXColourOpNone);
    ASSERT_EQ(grey.view->ReadWholeImageSimple(TilesOf(100, 80), 1, 10.0, &g.dp), 0);
    const std::vector<uint8_t> truth = grey.Stream("Truth 0001");
    ASSERT_EQ(truth.size(), 100u * 80u);
    int wrong = 0;
    // Every fourth column is compared, 25 pixels in each of the 80 rows.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; x += 4) wrong += *g.At(x, y) != 255 - truth[y * 100 + x];
    EXPECT_EQ(wrong, 0);

    // The operation table for the other cases (the view's own values steer it).
    const struct {
        OSType type;
        FPXColorOperationType plainOp;
    } table[] = {{24, kVYFPXColourOpNone},
                 {kVYFPXColourRGBA, kVYFPXColourOpNone},
                 {kVYFPXColourPhotoYCC, kVYFPXColourOpPhotoYCC},
                 {kVYFPXColourPhotoYCCA, kVYFPXColourOpPhotoYCCAlpha},
                 {8, kVYFPXColourOpNone}};
    // got starts at an operation that no row expects, so an output left unwritten fails. This view
    // has neither twist nor contrast, which leaves the colour type alone to decide: only the two
    // PhotoYCC types need a conversion.
    for (const auto& t : table) {
        Place q(64, 64, 32);
        FPXColorOperationType got = kVYFPXColourOpRGBContrast;
        ASSERT_EQ(plain.view->GetColorOperationMethod(FPXColorDescription{t.type, 0, 0, 32}, &q.dp, &got), 0);
        EXPECT_EQ(got, t.plainOp) << std::hex << t.type;
    }
    Place q(64, 64, 32);
    // A number outside the known operations is refused with a status instead of being passed over
    // as "none".
    EXPECT_EQ(plain.view->DoColorOperation(rgb, static_cast<FPXColorOperationType>(11), &q.dp),
              kVYFPXErrNoColourOperation);
}

TEST(ImageView, ImageInfoAndProfileAsOlefileReadsThem) {
    const Report report = ReadReport();
    ViewFile f("view_rgb.fpx");
    ASSERT_EQ(f.status, 0);
    FPXImageInfo info{};
    ASSERT_EQ(FPXShlb_ImageView_GetImageInfo(f.view, &info), 0);
    ASSERT_EQ(info.present, 1u);
    const struct {
        UInt32 id;
        const FPXWideStrValue* v;
    } texts[] = {{0x22000000, &info.intellectualProperty.copyright},
                 {0x22000003, &info.intellectualProperty.authorship},
                 {0x23000003, &info.contentDescription.captionText},
                 {0x2300000F, &info.contentDescription.notes},
                 {0x24000000, &info.cameraInformation.manufacturer},
                 {0x24000001, &info.cameraInformation.model}};
    for (const auto& t : texts) {
        char key[64];
        // The key has to be spelled as in the report: the file name, a slash and the property's
        // number as eight upper-case hex digits.
        std::snprintf(key, sizeof key, "view_rgb.fpx/%08X", t.id);
        ASSERT_TRUE(report.texts.count(key)) << key;
        ASSERT_EQ(t.v->valid, 1) << key;
        // The length counts the closing zero, which the report leaves out. The check for at least
        // 1 keeps length - 1 from wrapping around to a huge count.
        ASSERT_GE(t.v->value.length, 1u);
        EXPECT_EQ(Hex(t.v->value.ptr, t.v->value.length - 1), report.texts.at(key)) << key;
    }
    // Properties that the file does not hold must come back with their flag at 0, not as empty
    // strings.
    EXPECT_EQ(info.intellectualProperty.notes.valid, 0);
    EXPECT_EQ(info.cameraInformation.serialNumber.valid, 0);
    EXPECT_EQ(FPXShlb_ImageView_DisposeImageInfo(f.view, &info), 0);
    // Disposal accepts a null view, so the groups can still be released without one.
    EXPECT_EQ(FPXShlb_ImageView_DisposeImageInfo(nullptr, &info), 0);

    Handle profile = nullptr;
    int size = 0;
    ASSERT_EQ(FPXShlb_ImageView_GetImageObjectICCProfile(f.view, &profile, &size), 0);
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(size, report.profiles.at("view_rgb.fpx").first);
    // The handle is exactly as long as the profile, with nothing added after it.
    ASSERT_EQ(GetHandleSize(profile), size);
    EXPECT_EQ(MD5::Hex(*profile, static_cast<size_t>(size)), report.profiles.at("view_rgb.fpx").second);
    DisposeHandle(profile);
    EXPECT_EQ(FPXShlb_ImageView_GetImageObjectICCProfile(f.view, nullptr, &size), kErrParam);

    // No image info, no profile.
    ViewFile g("view_grey.fpx");
    // info was disposed of above and is used again. The 7 is there to show that the call resets
    // present when the file has no image info.
    info.present = 7;
    ASSERT_EQ(g.view->GetImageInfo(&info), 0);
    EXPECT_EQ(info.present, 0u);
    // Another marker that must not be followed: a missing profile has to replace it with null.
    profile = reinterpret_cast<Handle>(1);
    EXPECT_EQ(FPXShlb_ImageView_GetImageObjectICCProfile(g.view, &profile, &size), kVYFPXErrMissing);
    EXPECT_EQ(profile, nullptr);
}

// Every value of the nine image-info groups of image_info.fpx against image_info_report.tsv (olefile's
// reading of the set, or the stored value for the types olefile does not decode), with the range checks
// applied; the disposal then releases everything the groups own (ASan: no leak, no double free on a
// second disposal).
namespace {
// This family of overloads turns each value type into the spelling the report uses, and the
// templates below choose among them. For built-in types a template finds only the overloads
// declared above it, so the number versions must stay ahead of Numbers and Row.
std::string Text(UInt32 v) { return std::to_string(v); }
std::string Text(float v) {
    // Nine significant digits identify any float exactly, and the 17 in the next overload do so
    // for any double, so equal text means equal values.
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}
std::string Text(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string Text(const FILETIME& t) {  // as olefile's datetime
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    return IsoTime((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}
// A valid string should count at least its closing zero. One of length 0 shows as "?", which also
// avoids computing 0 - 1 on an unsigned length.
std::string Text(const FPXWideStr& s) { return s.length ? Hex(s.ptr, s.length - 1) : "?"; }
std::string Text(const FPXWideStrArray& a) {
    std::string out;
    for (UInt32 i = 0; i < a.length; ++i) out += (i ? "," : "") + Text(a.ptr[i]);
    return out;
}
template <class Array>
std::string Numbers(const Array& a) {
    std::string out;
    for (UInt32 i = 0; i < a.length; ++i) out += (i ? " " : "") + Text(a.ptr[i]);
    return out;
}
std::string Text(const FPXLongArray& a) { return Numbers(a); }
std::string Text(const FPXRealArray& a) { return Numbers(a); }
// Short arrays have a loop of their own because a 16-bit element would be ambiguous among the
// UInt32, float and double overloads; std::to_string takes it as an int.
std::string Text(const FPXShortArray& a) {
    std::string out;
    for (UInt32 i = 0; i < a.length; ++i) out += (i ? " " : "") + std::to_string(a.ptr[i]);
    return out;
}
std::string Text(const FPXScannedImageSizeBlock& b) {
    return Text(b.width) + " " + Text(b.height) + " " + std::to_string(b.unit);
}
// Both headed tables are spelled alike: rows and columns, then the headings joined by commas, then
// the data separated by spaces, with semicolons between the three parts.
template <class Block>
std::string HeadedBlock(const Block& b) {
    return std::to_string(b.number_of_rows) + " " + std::to_string(b.number_of_columns) + ";" +
           Text(b.column_headings) + ";" + Text(b.data);
}
std::string Text(const FPXSpacialFrequencyResponseBlock& b) { return HeadedBlock(b); }
std::string Text(const FPXOECF_Block& b) { return HeadedBlock(b); }
std::string Text(const FPXCFA_PatternBlock& b) {
    std::string hex;
    char d[3];
    for (UInt32 i = 0; i < b.cfa_array.length; ++i) {
        std::snprintf(d, sizeof d, "%02x", b.cfa_array.ptr[i]);
        hex += d;
    }
    return std::to_string(b.cfa_repeat_rows) + " " + std::to_string(b.cfa_repeat_cols) + ";" + hex;
}

struct InfoRow {
    UInt32 id;
    UInt8 valid;
    std::string text;
    char kind = 'S';  // 'S' compared as it is; 'L' a 32-bit number, above the limit 0; 'B' its low 8 bits
    SInt32 limit = 0x7FFFFFFF;
};
// The general case, compared as plain text. The two overloads after it are not templates, so they
// win for long and byte values and mark these for the extra treatment in the test. An absent value
// becomes "-", and its value member is not touched.
template <class T>
InfoRow Row(UInt32 id, const FPXInfoValue<T>& v) {
    return {id, v.valid, v.valid ? Text(v.value) : std::string("-")};
}
// The default limit is the largest signed 32-bit number, which nothing can exceed, so a row
// without an explicit limit is in effect not range-checked.
InfoRow Row(UInt32 id, const FPXLongValue& v, SInt32 limit = 0x7FFFFFFF) {
    return {id, v.valid, v.valid ? Text(v.value) : std::string("-"), 'L', limit};
}
InfoRow Row(UInt32 id, const FPXByteValue& v) {
    return {id, v.valid, v.valid ? std::to_string(v.value) : std::string("-"), 'B'};
}

// Pairs each property number with the field it must land in; the last argument, where given, is
// the largest value accepted. The order of the rows does not matter, since the test looks them up
// by number. A new property needs a row here and a line in the report, because the two counts are
// compared.
std::vector<InfoRow> InfoRows(const FPXImageInfo& i) {
    const auto& s = i.fileSource;
    const auto& ip = i.intellectualProperty;
    const auto& c = i.contentDescription;
    const auto& ci = i.cameraInformation;
    const auto& p = i.perPicture;
    const auto& d = i.digitalCamera;
    const auto& f = i.filmDescription;
    const auto& o = i.originalDocument;
    const auto& sd = i.scanDevice;
    return {Row(0x21000000, s.fileSource, 5), Row(0x21000001, s.sceneType, 3), Row(0x21000002, s.creationPath),
            Row(0x21000003, s.nameManufacturerRelease), Row(0x21000004, s.userDefinedID),
            Row(0x21000005, s.originalSharpness),
            Row(0x22000000, ip.copyright), Row(0x22000001, ip.legalBrokerOriginal),
            Row(0x22000002, ip.legalBrokerDigital), Row(0x22000003, ip.authorship), Row(0x22000004, ip.notes),
            Row(0x23000000, c.testTarget), Row(0x23000002, c.groupCaption), Row(0x23000003, c.captionText),
            Row(0x23000004, c.people), Row(0x23000007, c.things), Row(0x2300000A, c.date),
            Row(0x2300000B, c.events), Row(0x2300000C, c.places), Row(0x2300000F, c.notes),
            Row(0x24000000, ci.manufacturer), Row(0x24000001, ci.model), Row(0x24000002, ci.serialNumber),
            Row(0x25000000, p.captureDate), Row(0x25000001, p.exposureTime), Row(0x25000002, p.fNumber),
            Row(0x25000003, p.exposureProgram, 8), Row(0x25000004, p.brightness), Row(0x25000005, p.exposureBias),
            Row(0x25000006, p.subjectDistance), Row(0x25000007, p.meteringMode, 4),
            Row(0x25000008, p.sceneIlluminant, 10), Row(0x25000009, p.focalLength),
            Row(0x2500000A, p.maximumAperture), Row(0x2500000B, p.flash, 2), Row(0x2500000C, p.flashEnergy),
            Row(0x2500000D, p.flashReturn, 2), Row(0x2500000E, p.backLight, 3), Row(0x2500000F, p.subjectLocation),
            Row(0x25000010, p.exposureIndex), Row(0x25000011, p.specialEffectsFilter), Row(0x25000012, p.notes),
            Row(0x26000000, d.sensingMethod, 8), Row(0x26000001, d.focalPlaneXResolution),
            Row(0x26000002, d.focalPlaneYResolution), Row(0x26000003, d.focalPlaneResolutionUnit),
            Row(0x26000004, d.spatialFrequency), Row(0x26000005, d.cfaPattern),
            Row(0x26000006, d.spectralSensitivity), Row(0x26000007, d.isoSpeedRatings), Row(0x26000008, d.oecf),
            Row(0x27000000, f.brand), Row(0x27000001, f.category, 7), Row(0x27000002, f.size),
            Row(0x27000003, f.rollNumber), Row(0x27000004, f.frameNumber),
            Row(0x28000000, sd.manufacturer), Row(0x28000001, sd.model), Row(0x28000002, sd.serialNumber),
            Row(0x28000003, sd.software), Row(0x28000004, sd.softwareRevisionDate),
            Row(0x28000005, sd.serviceBureau), Row(0x28000006, sd.operatorID), Row(0x28000008, sd.scanDate),
            Row(0x28000009, sd.lastModified), Row(0x2800000A, sd.pixelSize),
            Row(0x29000000, o.scannedImageSize), Row(0x29000001, o.documentSize), Row(0x29000002, o.medium, 3),
            Row(0x29000003, o.type, 4)};
}
}  // namespace

TEST(ImageView, EveryImageInfoGroupAsTheReportHoldsIt) {
    std::map<UInt32, std::pair<std::string, std::string>> report;  // id -> (source, text)
    {
        std::ifstream in(TestDataPath("/flashpix/image_info_report.tsv"));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            std::string field;
            while (std::getline(ss, field, '\t')) f.push_back(field);
            // The number is parsed as hex, and an empty value at the end of the line is kept, as
            // in ReadReport.
            if (f.size() >= 3 && f[0] == "value")
                report[static_cast<UInt32>(std::stoul(f[1], nullptr, 16))] = {f[2], f.size() > 3 ? f[3] : ""};
        }
    }
    ASSERT_FALSE(report.empty());

    ViewFile file("image_info.fpx");
    ASSERT_EQ(file.status, 0);
    FPXImageInfo info{};
    ASSERT_EQ(FPXShlb_ImageView_GetImageInfo(file.view, &info), 0);
    ASSERT_EQ(info.present, 1u);
    const std::vector<InfoRow> rows = InfoRows(info);
    ASSERT_EQ(rows.size(), report.size());
    for (const InfoRow& r : rows) {
        char id[16];
        std::snprintf(id, sizeof id, "%08X", r.id);
        ASSERT_TRUE(report.count(r.id)) << id;
        const auto& [source, text] = report.at(r.id);
        // These properties are in the report but not in the file, so only their cleared flag is
        // checked.
        if (source == "missing") {
            EXPECT_EQ(r.valid, 0) << id;
            continue;
        }
        ASSERT_EQ(r.valid, 1) << id;
        std::string want = text;
        // A stored 9 against the limit 5 becomes 0, while 4294967294 is -2 when read as signed, is
        // not above the limit, and stays as it is.
        if (r.kind == 'L') {  // the checks compare signed: negative values pass
            const UInt32 raw = static_cast<UInt32>(std::stoul(text));
            want = std::to_string(static_cast<SInt32>(raw) > r.limit ? 0u : raw);
        } else if (r.kind == 'B') {
            // Only the low byte of a wider stored number survives: 300 would be expected as 44.
            want = std::to_string(std::stoul(text) & 0xFF);
        }
        EXPECT_EQ(r.text, want) << id << " (" << source << ")";
    }
    // The case the format's own table gives: a file source of 9 is 0, its flag set.
    EXPECT_EQ(info.fileSource.fileSource.valid, 1);
    EXPECT_EQ(info.fileSource.fileSource.value, 0u);
    EXPECT_EQ(info.fileSource.sceneType.value, static_cast<UInt32>(-2));

    ASSERT_EQ(FPXShlb_ImageView_DisposeImageInfo(file.view, &info), 0);
    // Disposal clears the flags and the pointers as well as freeing the memory; this is what lets
    // the second call below find nothing to release.
    EXPECT_EQ(info.digitalCamera.isoSpeedRatings.valid, 0);
    EXPECT_EQ(info.contentDescription.people.valid, 0);
    EXPECT_EQ(info.contentDescription.people.value.ptr, nullptr);
    EXPECT_EQ(FPXShlb_ImageView_DisposeImageInfo(file.view, &info), 0);  // nothing is released twice

    // A second reading gives the same values (they are read again from the set, and the ISO speed ratings
    // handed over before are not the property's any more).
    FPXImageInfo again{};
    ASSERT_EQ(FPXShlb_ImageView_GetImageInfo(file.view, &again), 0);
    EXPECT_EQ(Text(again.digitalCamera.isoSpeedRatings.value), "100 200 400");
    EXPECT_EQ(Text(again.contentDescription.events.value), report.at(0x2300000B).second);
    ASSERT_EQ(FPXShlb_ImageView_DisposeImageInfo(file.view, &again), 0);
}

// Values stored with a type of another form (numbers where strings, arrays and blocks belong, a string
// where numbers belong) are absent, never read as pointers.
TEST(ImageView, ImageInfoOfAnotherTypeIsAbsent) {
    ViewFile file("image_info.fpx");
    ASSERT_EQ(file.status, 0);
    // The image object is built straight on the view's root, so file has to live longer. Being
    // declared first, it is destroyed last.
    TImageObject image(file.view->GetRoot(), "Data Object Store 000002");
    ASSERT_EQ(image.GetConstructorFlag(), 0);
    ASSERT_TRUE(image.ImageInfo_Exist());
    FPXImageInfo info;
    std::memset(&info, 0, sizeof info);
    // Valid flags set beforehand must be cleared by the getters.
    info.fileSource.creationPath.valid = info.fileSource.userDefinedID.valid = 1;
    info.contentDescription.people.valid = info.contentDescription.date.valid = 1;
    info.perPicture.brightness.valid = info.digitalCamera.spatialFrequency.valid = 1;
    info.digitalCamera.cfaPattern.valid = info.digitalCamera.isoSpeedRatings.valid = 1;
    info.digitalCamera.oecf.valid = info.filmDescription.size.valid = 1;
    info.scanDevice.softwareRevisionDate.valid = info.scanDevice.pixelSize.valid = 1;
    // Each getter still returns 0: a value of the wrong type counts as absent and is not a failure
    // of its group.
    EXPECT_EQ(image.GetImageInfo_SourceGroup(&info.fileSource), 0);
    EXPECT_EQ(image.GetImageInfo_IntellectualPropGroup(&info.intellectualProperty), 0);
    EXPECT_EQ(image.GetImageInfo_ContentDescriptionGroup(&info.contentDescription), 0);
    EXPECT_EQ(image.GetImageInfo_CameraInformationGroup(&info.cameraInformation), 0);
    EXPECT_EQ(image.GetImageInfo_PerPictureGroup(&info.perPicture), 0);
    EXPECT_EQ(image.GetImageInfo_DigitalCameraGroup(&info.digitalCamera), 0);
    EXPECT_EQ(image.GetImageInfo_FilmDescriptionGroup(&info.filmDescription), 0);
    EXPECT_EQ(image.GetImageInfo_OriginalDocDescriptionGroup(&info.originalDocument), 0);
    EXPECT_EQ(image.GetImageInfo_ScanDevicePropertyGroup(&info.scanDevice), 0);
    for (const InfoRow& r : InfoRows(info)) EXPECT_EQ(r.valid, 0) << std::hex << r.id;
}

TEST(ImageView, SharpeningStrength) {
    // The level's area over the view's area is the factor here: (2000 x 2000) / (500 x 500) = 16.
    // With the reduction in the last bracket the strength comes to about 51.42.
    const double small = (7 + 6 * 16 + 0.0000051 * 16) * (0.94 * std::pow(0.5, 1.097610796626) + 0.06);
    // In the k = 1 row the level has half the full height: the 7 is divided by 4, 2.5 is added,
    // and the area factor is 1000 x 1000 / (2000 x 2000) = 0.25. In the last row 70000 squared is
    // 4.9 billion, above the 4.29 billion that 32 bits can hold.
    const struct {
        UInt32 fullH, levelH, levelW, viewW, viewH;
        double strength;
    } cases[] = {
        {2000, 2000, 2000, 2000, 2000, 13.0000051},
        {2000, 2000, 2000, 500, 500, small},
        {2000, 0, 2000, 2000, 2000, 7.0},  // a level height of 0 counts as k = 0 (and m1 = 0)
        {2000, 2000, 2000, 0, 500, 10.0},  // a view side of 0: the default
        {2000, 1000, 1000, 2000, 2000, 2.5 + 7.0 / 4 + 6 * 0.25 + 0.0000051 * 0.25},  // k = 1
        {70000, 70000, 70000, 70000, 70000, 13.0000051},  // 32-bit squares would overflow
    };
    for (const auto& c : cases) {
        double s = 0;
        // The second argument is 0 in every case, so these strengths hold without it.
        ASSERT_EQ(FPXShlb_Filter_GetTotalMFT(c.fullH, 0, c.levelH, c.levelW, c.viewW, c.viewH, &s), 0);
        EXPECT_NEAR(s, c.strength, 1e-9) << c.fullH << " " << c.levelH << " " << c.viewW;
    }
    EXPECT_EQ(FPXShlb_Filter_GetTotalMFT(1, 1, 1, 1, 1, 1, nullptr), kErrParam);
}

TEST(ImageView, EffectSampleAtoms) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    VYAtomContainer sample = nullptr;
    ASSERT_EQ(MakeEffectSample(FourCC("shrp"), 0.5f, 13.25, &sample), 0);
    const struct {
        // The sharpening amount is passed as a float but stored as an 8-byte double, like the
        // strength.
        OSType type;
        int size;
    } atoms[] = {{FourCC("what"), 4}, {FourCC("src "), 4}, {FourCC("acut"), 8}, {FourCC("MTF "), 8}};
    VYAtom previous = 0;
    for (const auto& a : atoms) {
        VYAtom atom = VYFindChildByID(sample, kParentAtomIsContainer, a.type, 1, nullptr);
        ASSERT_NE(atom, 0);
        EXPECT_GT(atom, previous);  // in this order
        previous = atom;
        int32_t size = 0;
        Ptr data = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(sample, atom, &size, &data), 0);
        ASSERT_EQ(size, a.size);
    }
    // Returns a pointer into the container itself, so the values must be read before the container
    // is disposed of.
    auto data = [&](OSType type) {
        int32_t size = 0;
        Ptr p = nullptr;
        VYGetAtomDataPtr(sample, VYFindChildByID(sample, 0, type, 1, nullptr), &size, &p);
        return p;
    };
    EXPECT_EQ(LoadBE32(data(FourCC("what"))), FourCC("shrp"));
    EXPECT_EQ(LoadBE32(data(FourCC("src "))), FourCC("srcA"));
    // The atoms hold big-endian doubles: the bits are loaded as a 64-bit integer in host order and
    // then copied into a double, since a pointer cast would break the aliasing rules.
    auto dbl = [](const void* p) {
        const UInt64 bits = LoadBE64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    };
    EXPECT_EQ(dbl(data(FourCC("acut"))), 0.5);
    EXPECT_EQ(dbl(data(FourCC("MTF "))), 13.25);
    VYDisposeAtomContainer(sample);

    // A filtering value within 0.0001 of 0 runs no effect; null handles neither.
    ViewFile f("view_rgb.fpx");
    Place p(64, 64, 32);
    float filtering = 0.00005f;
    double strength = 10.0;
    // DoFilter takes both values as pointers to pointers, the shape of a handle, so plain locals
    // can stand in for real handles.
    float* fp = &filtering;
    double* sp = &strength;
    const std::vector<uint8_t> before = p.pixels;
    EXPECT_EQ(f.view->DoFilter(&p.dp, &fp, &sp), 0);
    EXPECT_EQ(f.view->DoFilter(&p.dp, nullptr, &sp), 0);
    EXPECT_TRUE(p.pixels == before);
    EXPECT_EQ(RunEffect(nullptr, nullptr, &p.dp), kErrParam);
}

TEST(ReaderInterface, ExtensionsAndConversions) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ImageDescriptionFields fields{};
    fields.cType = FourCC("fpix");
    fields.width = 10;
    fields.height = 10;
    fields.depth = 32;
    fields.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(fields, &desc), 0);
    // Missing extensions: the host's status, the outputs untouched.
    UInt32 index = 77;
    FPXOverview ov{};
    ov.width = 99;
    EXPECT_EQ(FPXShlb_GetImageIndexFromImageDescExt(desc, &index), kErrAtomNotFound);
    EXPECT_EQ(FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(desc, &ov), kErrAtomNotFound);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(ov.width, 99u);
    // Stored big-endian, read back.
    ASSERT_EQ(FPXShlb_SetImageIndexToImageDescExt(0x01020304, desc), 0);
    FPXOverview in{};
    in.width = 1536;
    in.height = 2048;
    in.roi[2] = 0.5f;
    in.colorDesc.colorType = 24;
    ASSERT_EQ(FPXShlb_SetFPXSpatialInfoToImageDescExt(in, desc), 0);
    Handle raw = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(desc, &raw, kVYFPXIndexExtension, 1), 0);
    ASSERT_EQ(GetHandleSize(raw), 4);
    // The first byte in memory is 1, the highest byte of 0x01020304, which proves the stored order
    // independently of the function that reads it back.
    EXPECT_EQ(static_cast<uint8_t>((*raw)[0]), 1);
    DisposeHandle(raw);
    ASSERT_EQ(FPXShlb_GetImageIndexFromImageDescExt(desc, &index), 0);
    EXPECT_EQ(index, 0x01020304u);
    ASSERT_EQ(FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(desc, &ov), 0);
    EXPECT_EQ(ov.width, 1536u);
    EXPECT_EQ(ov.height, 2048u);
    EXPECT_EQ(ov.roi[2], 0.5f);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // An 'fpxt' shorter than 196 bytes is refused, never read past.
    ASSERT_EQ(NewImageDescription(fields, &desc), 0);
    // The extension is still found in the description after this handle has been disposed of: the
    // status below is a refusal of its size, not "atom not found".
    Handle shortOne = NewHandleClear(100);
    ASSERT_EQ(AddImageDescriptionExtension(desc, shortOne, kVYFPXSpatialExtension), 0);
    DisposeHandle(shortOne);
    ov.width = 5;
    EXPECT_EQ(FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(desc, &ov), kErrParam);
    EXPECT_EQ(ov.width, 5u);
    DisposeHandle(reinterpret_cast<Handle>(desc));

    // Matrices: identity and singular give the identity; a rotation its inverse, the translation in pixels.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The determinant of the upper left 2 x 2 part is 1 x 1 - 2 x 0.5 = 0, so there is no inverse
    // to take.
    const float singular[16] = {1, 2, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float rotate[16] = {0, -1, 0, 0.5f, 1, 0, 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const float* m : {identity, singular}) {
        MatrixRecord r{};
        FPXShlb_AffineMatrixToVYMatrix(m, 100, 200, &r);
        EXPECT_EQ(r.matrix[0][0], 0x10000);
        EXPECT_EQ(r.matrix[1][1], 0x10000);
        // The last entry of the matrix is 2.30 fixed point, where 1.0 is 0x40000000; the 0x10000
        // entries above are 1.0 in 16.16.
        EXPECT_EQ(r.matrix[2][2], 0x40000000);
        // The OR of the four entries is 0 only if all of them are.
        EXPECT_EQ(r.matrix[0][1] | r.matrix[1][0] | r.matrix[2][0] | r.matrix[2][1], 0);
    }
    MatrixRecord r{};
    FPXShlb_AffineMatrixToVYMatrix(rotate, 100, 200, &r);  // det = 1
    EXPECT_EQ(r.matrix[0][0], 0);
    // The inverse of this rotation is {0, 1, -1, 0}; it appears transposed because this matrix
    // form multiplies row vectors.
    EXPECT_EQ(r.matrix[0][1], -0x10000);
    EXPECT_EQ(r.matrix[1][0], 0x10000);
    EXPECT_EQ(r.matrix[1][1], 0);
    // With b = -1, d = 0 and ty = 0.25 the horizontal shift is 200 x -0.25 = -50 pixels; with c =
    // 1 and tx = 0.5 the vertical one is 200 x 0.5 = 100.
    EXPECT_EQ(r.matrix[2][0], X2Fix(200 * (-1 * 0.25 - 0)));   // h (b ty - d tx)
    EXPECT_EQ(r.matrix[2][1], X2Fix(200 * (1 * 0.5 - 0)));     // h (c tx - a ty)
    EXPECT_EQ(r.matrix[2][2], 0x40000000);

    // Regions: in image heights, rounded; clamped to 16 bits instead of wrapping.
    const struct {
        float roi[4];
        UInt32 height;
        Rect rect;
    } regions[] = {
        {{0, 0, 1.5f, 1}, 1000, {0, 0, 1000, 1500}},
        {{0.25f, 0.25f, 0.5f, 0.5f}, 200, {50, 50, 150, 150}},
        {{0, 0, 100, 1}, 1000, {0, 0, 1000, 32767}},
        {{-100, 0, 1, 1}, 1000, {0, -32768, 1000, -32768}},
    };
    for (const auto& c : regions) {
        Rect got{};
        FPXShlb_ROIToRect(c.roi, 0, &got, c.height);
        EXPECT_EQ(got.top, c.rect.top);
        EXPECT_EQ(got.left, c.rect.left);
        EXPECT_EQ(got.bottom, c.rect.bottom);
        EXPECT_EQ(got.right, c.rect.right);
    }
}

// A filtering value of 0.5 sharpens the read through the host's 'shrp' effect with the strength given to the
// read: the pixels equal what `vistrel effect shrp` renders from the same source with the same two values.
TEST(ImageView, SharpensThroughTheEffect) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ViewFile f("view_sharpen.fpx");
    ASSERT_EQ(f.status, 0);
    const std::vector<uint8_t> truth = f.Stream("Truth 0002");
    ASSERT_EQ(truth.size(), 200u * 150u * 3u);
    // The draw place exactly the image: the effect sees no padding.
    std::vector<uint8_t> pixels(200 * 150 * 4, 0);
    PixMap pm{};
    pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    pm.rowBytes = 200 * 4;
    pm.pixelSize = 32;
    pm.pixelFormat = 32;
    pm.hRes = pm.vRes = 0x00480000;
    pm.bounds = Rect{0, 0, 150, 200};
    FPXDrawPlace dp{};
    FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
    const double strength = 13.25;
    // The tile rectangle covers 256 x 192 pixels but the buffer holds 200 x 150, so the read has
    // to cut the edge tiles at the draw place's bounds.
    ASSERT_EQ(f.view->ReadWholeImageSimple(TilesOf(200, 150), 2, strength, &dp), 0);

    ScopedTempDir dir;
    vistrel::test::RgbaImage source;
    source.width = 200;
    source.height = 150;
    // The same source pixels go to the tool as an opaque PNG, so both paths start from identical
    // colour values.
    for (size_t i = 0; i < 200 * 150; ++i)
        source.rgba.insert(source.rgba.end(), {truth[3 * i], truth[3 * i + 1], truth[3 * i + 2], 255});
    ASSERT_TRUE(vistrel::test::WritePng(dir.Join("source.png"), source));
    // acut is the file's filtering value and MTF the strength given to the read; both must match
    // the view's for the frames to agree. The MTF parameter is quoted because its name ends in a
    // space that the shell would otherwise split on.
    const ToolRun run = RunVistrel("effect shrp --source " + ShellQuoted(dir.Join("source.png")) +
                                   " --size 200x150 --param acut=double:0.5 --param 'MTF =double:13.25' --at 0 --png " +
                                   ShellQuoted(dir.path()));
    ASSERT_EQ(run.status, 0) << run.out;
    vistrel::test::RgbaImage rendered;
    std::string why;
    ASSERT_TRUE(vistrel::test::ReadPng(dir.Join("frame_0001.png"), &rendered, &why)) << why;
    ASSERT_EQ(rendered.width, 200);
    ASSERT_EQ(rendered.height, 150);
    int wrong = 0, changed = 0;
    for (size_t i = 0; i < 200 * 150; ++i)
        for (int k = 0; k < 3; ++k) {
            // The draw place has alpha first and the PNG has it last, hence the offset of 1 on one
            // side only.
            wrong += pixels[4 * i + 1 + k] != rendered.rgba[4 * i + k];
            changed += pixels[4 * i + 1 + k] != truth[3 * i + k];
        }
    EXPECT_EQ(wrong, 0);
    // Without this check the test would also pass if neither path changed a pixel. 1000 is a low
    // bar among 90000 colour values.
    EXPECT_GT(changed, 1000);  // the effect did sharpen
}
