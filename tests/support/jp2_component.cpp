/*
 * Runs a JPEG 2000 component on its own and returns what it produced as plain byte vectors.
 * SplitJP2File yields the sample and header contents that JP2Description packs into a description
 * handle. DecodeJP2 and EncodeJP2 put such a handle, a graphics world over a local pixel buffer
 * and the compressed data into one parameter block, prepare the component, then make a single band
 * call for the whole frame. The band call is made only after a successful preparation. The
 * remaining helpers compare pixels and hold an access key or a component open for a scope.
 */
#include "tests/support/jp2_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/access_keys.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/temp_dir.h"

namespace vistrel::test {

std::string JP2FixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/jpeg2000/" + name;
}

std::vector<uint8_t> JP2Fixture(const std::string& name) {
    std::vector<uint8_t> bytes = ReadBinaryFile(JP2FixturePath(name));
    // A failed expectation does not stop the test: the empty vector is still returned, and
    // SplitJP2File answers it with ok false.
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

JP2Sample SplitJP2File(const std::vector<uint8_t>& file) {
    JP2Sample s;
    // FF 4F is the marker that starts a bare code-stream; a JP2 file starts with a box length
    // instead.
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0x4F) {
        s.sample = file;
        s.ok = true;
        return s;
    }
    size_t at = 0;
    // `at` never passes the file's size, because each box length is checked against what remains,
    // so this subtraction cannot wrap.
    while (file.size() - at >= 8) {
        const uint64_t length = LoadBE32(file.data() + at);
        const uint32_t type = LoadBE32(file.data() + at + 4);
        // A length of 0 means the box runs to the end of the file.
        const size_t end = length == 0 ? file.size() : static_cast<size_t>(at + length);
        // Lengths 1 to 7 cannot cover the 8-byte box header and would stall or misplace the walk;
        // they and boxes running past the end leave ok false.
        if (length != 0 && (length < 8 || length > file.size() - at)) return s;
        if (type == FourCC("jp2h")) s.jp2h.assign(file.begin() + at + 8, file.begin() + end);
        if (type == FourCC("jp2c")) {
            // The sample keeps the box's own 8-byte header and takes everything to the end of the
            // file, including any boxes that follow.
            s.sample.assign(file.begin() + at, file.end());
            // The header box must have come before the code-stream box: the walk stops here and
            // does not look for a later one.
            s.ok = !s.jp2h.empty();
            return s;
        }
        at = end;
    }
    return s;
}

std::vector<uint8_t> AssembleJP2File(const std::vector<uint8_t>& jp2h, const std::vector<uint8_t>& sample) {
    // 40 bytes hold the 12-byte signature box, the 20-byte file type box and the 8-byte header of
    // the 'jp2h' box, whose contents follow. The sample is appended as it is, so it must already
    // carry its 'jp2c' box header, as SplitJP2File leaves it for a JP2 file.
    std::vector<uint8_t> f(40);
    StoreBE32(f.data(), 12);
    StoreBE32(f.data() + 4, FourCC("jP  "));
    StoreBE32(f.data() + 8, 0x0D0A870A);
    StoreBE32(f.data() + 12, 20);
    StoreBE32(f.data() + 16, FourCC("ftyp"));
    StoreBE32(f.data() + 20, FourCC("jp2 "));
    StoreBE32(f.data() + 24, 0);
    StoreBE32(f.data() + 28, FourCC("jp2 "));
    StoreBE32(f.data() + 32, static_cast<uint32_t>(jp2h.size() + 8));
    StoreBE32(f.data() + 36, FourCC("jp2h"));
    f.insert(f.end(), jp2h.begin(), jp2h.end());
    f.insert(f.end(), sample.begin(), sample.end());
    return f;
}

Handle JP2Description(int16_t width, int16_t height, int16_t depth, const std::vector<uint8_t>& jp2h,
                      int32_t dataSize) {
    std::vector<uint8_t> tail;
    // An empty jp2h adds no atom at all, rather than an atom without data.
    if (!jp2h.empty()) tail = Atom(FourCC("jp2h"), jp2h);
    return HandleOf(DescriptionBytes({FourCC("mjp2"), width, height, depth, -1, dataSize}, tail));
}

std::vector<uint8_t> JP2DecodeResult::Packed(int w, int h) const {
    std::vector<uint8_t> out;
    // Clips to the destination drawn, so asking for more than it holds gives a shorter result, not
    // padding. Copying row by row drops the 8 spare bytes DecodeJP2 leaves at the end of each row.
    for (int y = 0; y < h && y < height; ++y) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(y) * rowBytes;
        out.insert(out.end(), row, row + static_cast<size_t>(std::min<int>(w, width)) * bytesPerPixel);
    }
    return out;
}

namespace {

struct DataProcState {
    VYStatus status = kErrNone;
    int calls = 0;
};

// Counts each call, also one with a null data pointer, which is answered with kErrParam whatever
// status the test chose.
VYStatus CountingDataProc(Ptr* dataP, int32_t, RefConType refCon) {
    auto* s = reinterpret_cast<DataProcState*>(refCon);
    ++s->calls;
    return dataP == nullptr || *dataP == nullptr ? kErrParam : s->status;
}

VYStatus NoFlush(Ptr, int32_t, RefConType) {
    return kErrNone;
}

}  // namespace

JP2DecodeResult DecodeJP2(ComponentInstance ci, const JP2Sample& s, int16_t width, int16_t height,
                          const JP2DecodeOptions& o) {
    JP2DecodeResult out;
    Handle desc = JP2Description(width, height, o.depth, s.jp2h, static_cast<int32_t>(s.sample.size()));
    MatrixRecord matrix{{{o.scale, 0, 0}, {0, o.scale, 0}, {0, 0, 0x40000000}}};
    // Rounds up, so a partly covered last pixel still has room: width 5 at scale 0x8000 gives
    // (163840 + 65535) >> 16 = 3.
    const int16_t dw = static_cast<int16_t>((int64_t{width} * o.scale + 0xFFFF) >> 16);
    const int16_t dh = static_cast<int16_t>((int64_t{height} * o.scale + 0xFFFF) >> 16);
    out.bytesPerPixel = o.format == 32 ? 4 : 1;
    // Sets the result's size and pixels together with the world drawn over them. The 0x5A fill
    // makes bytes the component did not write stand out, in the 8 spare bytes of each row too.
    // Reassigning the vector may move its storage, so a world made earlier must be gone before
    // this runs again.
    auto world = [&](int16_t w, int16_t h, GWorldPtr* gw) {
        out.width = w;
        out.height = h;
        out.rowBytes = w * out.bytesPerPixel + 8;
        out.pixels.assign(static_cast<size_t>(out.rowBytes) * h, 0x5A);
        const Rect bounds{0, 0, h, w};
        EXPECT_EQ(VYNewGWorldFromPtr(gw, o.format, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(out.pixels.data()), out.rowBytes),
                  kErrNone);
    };
    GWorldPtr gw = nullptr;
    world(dw, dh, &gw);
    DataProcState state{o.dataProcStatus, 0};
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(s.sample.data()));
    p.bufferSize = o.bufferSize >= 0 ? o.bufferSize : static_cast<int32_t>(s.sample.size());
    p.startLine = 0;
    p.stopLine = height;
    p.conditionFlags = kCodecConditionNewDestination | kCodecConditionNewDepth | kCodecConditionNewColorTable;
    p.capabilities = &caps;
    // The pixel map is copied by value into the parameters, so it has to be taken again whenever
    // the world is replaced.
    p.dstPixMap = **GetGWorldPixMap(gw);
    p.srcRect = Rect{0, 0, height, width};
    p.dstRect = Rect{0, 0, dh, dw};
    p.matrix = &matrix;
    p.matrixType = static_cast<SInt8>(GetMatrixType(&matrix));
    p.accuracy = 512;
    if (o.useDataProc) p.dataProcRecord = {CountingDataProc, reinterpret_cast<RefConType>(&state)};
    out.prepare = ImageCodecPreDecompress(ci, &p);
    out.caps = caps;
    out.requestedWidth = p.requestedBufferWidth;
    out.requestedHeight = p.requestedBufferHeight;
    out.displayable = p.displayableAreaOfRequestedBuffer;
    // Two positive sizes replace the scaled destination with a buffer of exactly that size. The
    // frame then fills it from the top left and the matrix is dropped, so scaling applies only
    // when no buffer was requested.
    if (out.prepare == kErrNone && p.requestedBufferWidth > 0 && p.requestedBufferHeight > 0) {
        // The buffer the decompressor asked for, as the manager makes it.
        DisposeGWorld(gw);
        gw = nullptr;
        world(static_cast<int16_t>(p.requestedBufferWidth), static_cast<int16_t>(p.requestedBufferHeight),
              &gw);
        p.dstPixMap = **GetGWorldPixMap(gw);
        p.dstRect = Rect{0, 0, out.height, out.width};
        p.matrix = nullptr;
        p.matrixType = 0;
    }
    // When the preparation fails, decode keeps its initial 0; a test must check prepare before
    // reading decode as a success.
    if (out.prepare == kErrNone) {
        p.startLine = 0;
        p.stopLine = height;
        // First and last band together: this one call covers every line of the image.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionNewDestination;
        out.decode = ImageCodecBandDecompress(ci, &p);
    }
    out.dataCalls = state.calls;
    DisposeHandle(desc);
    DisposeGWorld(gw);
    return out;
}

JP2EncodeResult::~JP2EncodeResult() {
    DisposeHandle(description);
}

// Returns through `out` because the ASSERT macros can only leave a function that returns void.
void EncodeJP2(ComponentInstance ci, const uint8_t* pixels, int16_t width, int16_t height, int bytesPerPixel,
               const JP2EncodeOptions& o, JP2EncodeResult* out) {
    const OSType format = bytesPerPixel == 4 ? 32 : 40;
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, height, width};
    // The world needs writable memory, so it is laid over a copy and the caller's const pixels
    // stay untouched.
    std::vector<uint8_t> copy(pixels, pixels + static_cast<size_t>(width) * height * bytesPerPixel);
    ASSERT_EQ(VYNewGWorldFromPtr(&gw, format, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(copy.data()), width * bytesPerPixel),
              kErrNone);
    Handle desc = o.description != nullptr ? o.description : JP2Description(width, height, o.depth, {}, 0);
    int32_t capacity = o.capacity;
    // A capacity given by the test skips this query, which allows a buffer smaller than the
    // component would ask for.
    if (capacity == 0) {
        ASSERT_EQ(
            ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(gw), &bounds, o.depth, o.quality, &capacity),
            kErrNone);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    CodecCompressParams p{};
    CodecCapabilities caps{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.spatialQuality = o.quality;
    p.srcPixMap = **GetGWorldPixMap(gw);
    out->status = ImageCodecPreCompress(ci, &p);
    out->caps = caps;
    if (out->status == kErrNone) {
        p.data = reinterpret_cast<Ptr>(buffer.data());
        p.bufferSize = capacity;
        p.conditionFlags = kCodecConditionFirstFrame | kCodecConditionFirstBand | kCodecConditionLastBand;
        p.startLine = 0;
        p.stopLine = height;
        if (o.flushProc) p.flushProcRecord = {NoFlush, 0};
        out->status = ImageCodecBandCompress(ci, &p);
    }
    if (out->status == kErrNone) {
        // The compressed size comes back through the description's data size, not through the
        // parameters.
        ImageDescriptionFields f{};
        EXPECT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
        EXPECT_GE(f.dataSize, 0);
        EXPECT_LE(f.dataSize, capacity);
        // The clamp keeps the copy inside the buffer even when the two expectations above have
        // failed, since those do not stop the function.
        out->sample.assign(buffer.begin(), buffer.begin() + std::clamp<int32_t>(f.dataSize, 0, capacity));
        Handle h = nullptr;
        if (GetImageDescriptionExtension(desc, &h, FourCC("jp2h"), 1) == kErrNone && h != nullptr) {
            out->jp2h.assign(*h, *h + GetHandleSize(h));
            DisposeHandle(h);
        }
    }
    // Only a description made here passes to the result, whose destructor disposes of it; one
    // supplied through the options stays the caller's.
    if (o.description == nullptr) out->description = desc;
    DisposeGWorld(gw);
}

ScopedAccessKey::ScopedAccessKey(const char* type, const std::string& value) : value_(value) {
    const size_t n = std::strlen(type);
    // The type is stored as a Pascal string, a length byte and then the characters, so it can be
    // at most 255 characters long.
    type_[0] = static_cast<unsigned char>(n);
    std::memcpy(type_ + 1, type, n);
    Handle h = NewHandle(static_cast<Size>(value.size()));
    std::memcpy(*h, value.data(), value.size());
    EXPECT_EQ(VYRegisterAccessKey(type_, kAccessKeySystemFlag, h), kErrNone);
    DisposeHandle(h);
}

ScopedAccessKey::~ScopedAccessKey() {
    // The constructor disposed of its handle, so an equal one is built from the saved value to
    // name the key being removed.
    Handle h = NewHandle(static_cast<Size>(value_.size()));
    std::memcpy(*h, value_.data(), value_.size());
    VYUnregisterAccessKey(type_, kAccessKeySystemFlag, h);
    DisposeHandle(h);
}

std::vector<uint8_t> PlanarToARGB(const std::vector<uint8_t>& planar, int w, int h, int components) {
    const size_t plane = static_cast<size_t>(w) * h;
    std::vector<uint8_t> out(plane * 4);
    // Planar data too short for the given size and component count gives an empty vector, which
    // PSNR then scores as 0.
    if (planar.size() < plane * components) return {};
    for (size_t i = 0; i < plane; ++i) {
        out[4 * i] = components == 4 ? planar[3 * plane + i] : 0xFF;
        for (int c = 0; c < 3; ++c)
            out[4 * i + 1 + c] = planar[(components >= 3 ? c : 0) * plane + i];
    }
    return out;
}

// Works on every byte, so the alpha of ARGB buffers counts too. Mismatched or empty inputs score
// 0, the worst result; identical ones score 99, which avoids dividing by zero. If every byte
// differs by 1, the result is about 48.13 dB.
double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

JP2Component::JP2Component(OSType type) {
    // The library is initialised before the component is looked up. Neither expectation stops the
    // test, so the destructor checks for an instance that was never opened.
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(OpenADefaultComponent(type, FourCC("mjp2"), &ci_), kErrNone);
}

JP2Component::~JP2Component() {
    if (ci_ != nullptr) CloseComponent(ci_);
}

}  // namespace vistrel::test
