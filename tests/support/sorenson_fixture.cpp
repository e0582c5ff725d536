/*
 * Drives a decompressor component directly, without the image codec base in between, and flattens
 * planar frames for comparison. The constructor opens and initializes the codec and points the
 * parameter block at buffers that the fixture owns; Preflight comes next, then Begin, Draw and End
 * for each frame. The parameter and band records hold raw pointers into the fixture and into the
 * caller's frame.
 */
#include "tests/support/sorenson_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test::sorenson {

std::string FixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/codecs/sorenson/" + name;
}

DirectDecoder::DirectDecoder(OSType subtype, const Bytes& description) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci), kErrNone);
    desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    BaseCodecCapabilities base{};
    base.recordSize = 32;
    base.canQueue = 1;
    // The expectations above don't stop the constructor, so a component that failed to open has to
    // be skipped here.
    if (ci != nullptr) {
        EXPECT_EQ(ImageCodecInitialize(ci, &base), kErrNone);
    }
    // Initialize sets the size, so this must follow it; the minimum of 4 keeps the record's
    // pointer valid for a codec that asks for none.
    record.assign(static_cast<size_t>(std::max(base.frameStorageSize, 4)), 0);
    ImageDescriptionFields f{};
    EXPECT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
    const int16_t w = f.width, h = f.height;
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.dstPixMap.pixelSize = 32;
    p.dstPixMap.pixelFormat = 32;
    p.dstPixMap.bounds = Rect{0, 0, h, w};
    p.dstRect = p.srcRect = Rect{0, 0, h, w};
    p.matrixFlags = kCodecMatrixSameSize;
    p.accuracy = kCodecNormalQuality;
    // Eight columns and eight rows larger than the picture: 160 x 120 gets rows of 672 bytes and
    // 86016 bytes in all. The bounds still cover just the picture, which begins at the first byte.
    dest.assign(static_cast<size_t>(w + 8) * (h + 8) * 4, 0);
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(dest.data());
    p.dstPixMap.rowBytes = (w + 8) * 4;
}

DirectDecoder::~DirectDecoder() {
    CloseComponent(ci);
    DisposeHandle(desc);
}

VYStatus DirectDecoder::Preflight() {
    caps = CodecCapabilities{};
    return ImageCodecPreflight(ci, &p);
}

// The frame is not copied: its vector must stay alive and unchanged until End.
VYStatus DirectDecoder::Begin(Bytes* frame, int32_t conditions) {
    p.data = reinterpret_cast<Ptr>(frame->data());
    p.bufferSize = static_cast<int32_t>(frame->size());
    p.conditionFlags = conditions;
    // The band record starts from zero for each frame, while `dest` keeps what earlier frames
    // drew, as a difference frame may need.
    std::fill(record.begin(), record.end(), 0);
    band = BaseCodecBandRecord{};
    band.baseAddr = reinterpret_cast<Ptr>(dest.data());
    band.rowBytes = p.dstPixMap.rowBytes;
    band.codecData = p.data;
    band.dataProcRecord = p.dataProcRecord;
    band.frameStorage = record.data();
    return ImageCodecBeginBand(ci, &p, &band, 0);
}

VYStatus DirectDecoder::Draw() {
    return ImageCodecDrawBand(ci, &band);
}

VYStatus DirectDecoder::End(VYStatus result, int16_t flags) {
    return ImageCodecEndBand(ci, &band, result, flags);
}

VYStatus DirectDecoder::Frame(Bytes* frame, int32_t conditions) {
    VYStatus err = Begin(frame, conditions);
    if (err == kErrNone) err = Draw();
    // End runs even after a failed Begin or Draw and is told that status; its own result is
    // dropped.
    End(err);
    return err;
}

// The frame begins with big-endian 32-bit plane offsets and row lengths. Chroma sizes round up: a
// width of 162 gives 41 columns.
Bytes Syv9Planes(const uint8_t* frame, int width, int height) {
    Bytes out;
    const int cw = (width + 3) / 4, ch = (height + 3) / 4;
    auto plane = [&](uint32_t offset, uint32_t rowBytes, int w, int h) {
        // Samples are big-endian 16-bit words of which the low byte is kept, so 0x0080 becomes
        // 0x80. Row padding is left out.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back(static_cast<uint8_t>(LoadBE16(frame + offset + y * rowBytes + 2 * x)));
    };
    plane(LoadBE32(frame), LoadBE32(frame + 4), width, height);
    plane(LoadBE32(frame + 8), LoadBE32(frame + 12), cw, ch);
    plane(LoadBE32(frame + 16), LoadBE32(frame + 12), cw, ch);
    return out;
}

}  // namespace vistrel::test::sorenson
