/*
 * Drives one image codec through its band calls on records and buffers that a test shapes, and
 * separately draws a whole frame through the image compression manager. A BandHarness opens its
 * codec when built; Describe then shapes the source and Destination the output, and Frame and
 * FrameInRows run Preflight and feed Band. These calls share params, band, caps and dst, and
 * Describe has to precede Preflight because it sets the height used there. DrawThroughManager
 * keeps no state between calls.
 */
#include "tests/support/pixfmt_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

// VISTREL_TEST_DATA has to be a string literal, since it is joined to the next literal at compile
// time.
std::string PixfmtFixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/pixfmt/" + name;
}

// A file that cannot be opened records a test failure and yields an empty vector; the caller still
// runs on.
PixBytes ReadPixfmtFixture(const std::string& name) {
    std::ifstream in(PixfmtFixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return PixBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// EXPECT records a failure without leaving the constructor, so codec can still be null afterwards;
// base then keeps a frame storage size of 0.
BandHarness::BandHarness(OSType subtype) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, subtype, &codec), kErrNone);
    BaseCodecCapabilities base{};
    base.recordSize = sizeof base;
    if (codec != nullptr) { EXPECT_EQ(ImageCodecInitialize(codec, &base), kErrNone); }
    // Whole 64-bit words keep the storage aligned for 8-byte fields, and the extra word keeps
    // data() non-null when the codec asks for nothing. A request of 20 bytes gives 27 / 8 + 1 = 4
    // words, 32 bytes.
    storage.assign(static_cast<size_t>(base.frameStorageSize + 7) / 8 + 1, 0);
    band.frameStorage = storage.data();
    SetIdentityMatrix(&matrix);
    // params points at members of this same object, so a copied harness would still refer to the
    // first one's caps and matrix.
    params.capabilities = &caps;
    params.matrix = &matrix;
    params.transferMode = 0;
}

BandHarness::~BandHarness() {
    if (codec != nullptr) CloseComponent(codec);
    DisposeHandle(desc);
}

// Replaces the description of an earlier call, so one harness can go through several image sizes.
// The source rectangle always covers the whole image.
void BandHarness::Describe(int16_t width, int16_t h, int32_t dataSize, int16_t clutID) {
    DisposeHandle(desc);
    desc = nullptr;
    ImageDescriptionFields f{};
    f.cType = 0;
    f.width = width;
    f.height = h;
    // The resolution is 16.16 fixed point: 72 << 16 is 72.0 pixels an inch.
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = dataSize;
    f.depth = 32;
    f.clutID = clutID;
    f.version = 2;
    EXPECT_EQ(NewImageDescription(f, &desc), kErrNone);
    params.imageDescription = desc;
    params.srcRect = Rect{0, 0, h, width};
    height = h;
}

// With rowBytes 0 a row takes the bits of its pixels rounded up to whole bytes: 10 pixels of 1 bit
// take 17 / 8 = 2 bytes. The fill value lets a test tell bytes the codec wrote from bytes it left
// alone.
void BandHarness::Destination(OSType format, int16_t pixelSize, int16_t width, int16_t h, int32_t rowBytes,
                              uint8_t fill) {
    dstRowBytes = rowBytes != 0 ? rowBytes : (width * pixelSize + 7) / 8;
    dst.assign(static_cast<size_t>(dstRowBytes) * static_cast<size_t>(h), fill);
    PixMap& pm = params.dstPixMap;
    pm = PixMap{};
    // The address is taken after assign, which may move the buffer.
    pm.baseAddr = reinterpret_cast<Ptr>(dst.data());
    pm.rowBytes = dstRowBytes;
    pm.bounds = Rect{0, 0, h, width};
    pm.pixelSize = pixelSize;
    pm.pixelFormat = format;
    params.dstRect = pm.bounds;
    band.rowBytes = dstRowBytes;
    band.baseAddr = pm.baseAddr;
}

// Capabilities start afresh each time, with one band as high as the image unless the codec changes
// it. They are reset in place, so params.capabilities stays valid.
VYStatus BandHarness::Preflight() {
    caps = CodecCapabilities{};
    caps.bandMin = caps.bandInc = height;
    return static_cast<VYStatus>(ImageCodecPreflight(codec, &params));
}

// data is the whole frame even when the band is only a few lines; start and stop choose the lines.
// beginStatus lets a test tell a failure of BeginBand, after which DrawBand is not called, from
// one of DrawBand.
VYStatus BandHarness::Band(const PixBytes& data, int32_t start, int32_t stop, int32_t conditions,
                        VYStatus* beginStatus) {
    params.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data.data()));
    params.bufferSize = static_cast<int32_t>(data.size());
    params.startLine = start;
    params.stopLine = stop;
    params.conditionFlags = conditions;
    band.codecData = params.data;
    band.baseAddr = dst.empty() ? nullptr : reinterpret_cast<Ptr>(dst.data());
    band.rowBytes = dstRowBytes;
    band.dataProcRecord = params.dataProcRecord;
    band.frameType = 0;
    const VYStatus begin = static_cast<VYStatus>(ImageCodecBeginBand(codec, &params, &band, 0));
    if (beginStatus != nullptr) *beginStatus = begin;
    if (begin != kErrNone) return begin;
    // The base hands DrawBand the destination again, as it does for every frame.
    band.baseAddr = dst.empty() ? nullptr : reinterpret_cast<Ptr>(dst.data());
    band.rowBytes = dstRowBytes;
    return static_cast<VYStatus>(ImageCodecDrawBand(codec, &band));
}

VYStatus BandHarness::Frame(const PixBytes& data) {
    if (VYStatus err = Preflight()) return err;
    return Band(data, 0, height, kCodecConditionFirstBand | kCodecConditionLastBand);
}

// Preflight runs once and the bands follow from top to bottom; the first failing band ends the
// loop with its status.
VYStatus BandHarness::FrameInRows(const PixBytes& data) {
    if (VYStatus err = Preflight()) return err;
    for (int32_t y = 0; y < height; ++y) {
        // Three rows get first, no flag, last; a single row gets both flags, as in Frame.
        const int32_t flags =
            (y == 0 ? kCodecConditionFirstBand : 0) | (y + 1 == height ? kCodecConditionLastBand : 0);
        if (VYStatus err = Band(data, y, y + 1, flags)) return err;
    }
    return kErrNone;
}

// The list ends at a zero entry or at the end of its handle, whichever comes first: a 12-byte
// handle holding 32, 24, 0 gives two types. No list gives an empty result.
std::vector<OSType> BandHarness::Wanted() const {
    std::vector<OSType> out;
    OSType** list = params.wantedDestinationPixelTypes;
    if (list == nullptr) return out;
    const size_t n = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(list))) / sizeof(OSType);
    for (size_t i = 0; i < n && (*list)[i] != 0; ++i)
        out.push_back((*list)[i]);
    return out;
}

// An empty result means that a step before the drawing failed. Once the world exists, its pixels
// are returned even if the drawing fails, so check *status as well.
PixBytes DrawThroughManager(const PixBytes& description, const PixBytes& frame, OSType format, int bpp,
                            VYStatus* status) {
    *status = VistrelInitialize();
    if (*status != kErrNone) return {};
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    ImageDescriptionFields f{};
    *status = GetImageDescriptionFields(desc, &f);
    PixBytes packed;
    if (*status == kErrNone) {
        const int32_t rowBytes = f.width * bpp;
        PixBytes pixels(static_cast<size_t>(rowBytes) * static_cast<size_t>(f.height), 0);
        const Rect bounds{0, 0, f.height, f.width};
        GWorldPtr world = nullptr;
        *status = VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(pixels.data()), rowBytes);
        if (*status == kErrNone) {
            *status = FDecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(frame.data())), desc,
                                       GetGWorldPixMap(world), nullptr, nullptr, kSrcCopyMode, nullptr,
                                       nullptr, nullptr, kCodecNormalQuality, AnyCodec(),
                                       static_cast<int32_t>(frame.size()), nullptr, nullptr);
            // The world draws into the memory of pixels, so it is disposed before that buffer is
            // moved out.
            DisposeGWorld(world);
            packed = std::move(pixels);
        }
    }
    DisposeHandle(desc);
    return packed;
}

}  // namespace vistrel::test
