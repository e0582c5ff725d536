/*
 * Replaces the codec kit with simple classes whose results come from one process-wide state and
 * from marker bytes in the input. The scoped object resets that state and installs a factory; code
 * that then asks for kit objects gets these doubles, which read their scripted answers from the
 * state and write their call log and counts back to it. A test scripts the state after creating
 * the scoped object, runs the codec and inspects the state. No real coding takes place: pictures
 * are flat fills and bitstreams are constant bytes.
 */
#include "tests/support/sorenson_kit_double.h"

#include <algorithm>
#include <cstring>

#include "host/core/fourcc.h"

namespace vistrel::test::sorenson {

namespace {

// Shared by every double. The constructors and destructors below keep liveObjects in step, so a
// test can see whether the codec released all it made.
KitDoubleState gState;

class DoubleFrameBuffer final : public FrameBuffer_c {
  public:
    DoubleFrameBuffer() { ++gState.liveObjects; }
    ~DoubleFrameBuffer() override { --gState.liveObjects; }
    int32_t OpenFrameBuffer(const SV3FrameBufferAttributes* a) override {
        // The same two slots that the QueryFrameBufferAttributes methods fill, so the planes take
        // the size the kit object asked for.
        width = a->words[2];
        height = a->words[3];
        y.assign(static_cast<size_t>(width) * height, 0);
        // 128 is neutral chroma. Decoding fills only the luma plane, so pictures stay grey.
        u.assign(static_cast<size_t>(width / 2) * (height / 2), 128);
        v = u;
        return 0;
    }
    int32_t CloseFrameBuffer() override { return 0; }
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
};

class DoubleDecompressor final : public CIADecompress_c {
  public:
    DoubleDecompressor() { ++gState.liveObjects; }
    ~DoubleDecompressor() override { --gState.liveObjects; }
    int32_t QueryFrameBufferAttributes(int32_t w, int32_t h, SV3FrameBufferAttributes* a) override {
        *a = SV3FrameBufferAttributes{};
        a->words[0] = w;
        a->words[1] = h;
        // The decoder's buffers are rounded up to whole 16 x 16 blocks: 162 x 120 becomes 176 x
        // 128. Callers must therefore use the buffer's row length and not the picture's width.
        a->words[2] = (w + 15) / 16 * 16;
        a->words[3] = (h + 15) / 16 * 16;
        a->words[12] = gState.packedAllowed;
        return 0;
    }
    int32_t DecompressFrameBegin(int32_t, int32_t, int32_t* f1, int32_t* f2) override {
        ++gState.begins;
        *f1 = 2;
        *f2 = 1;
        return 0;
    }
    int32_t DecompressFrameEnd() override {
        ++gState.ends;
        return 0;
    }
    int32_t StartFrameSequence(FrameBuffer_c* fb) override {
        // The cast is valid because the factory makes no other kind of frame buffer. The pointer
        // is borrowed; the caller keeps the buffer.
        fb_ = static_cast<DoubleFrameBuffer*>(fb);
        return 0;
    }
    int32_t SequenceHeader(const uint8_t* header, int32_t size) override {
        // Copied, so the test can compare the header after the codec has freed its own.
        gState.sequenceHeaders.emplace_back(header, header + size);
        return 0;
    }
    int32_t GetFrameType(const uint8_t* frame, int32_t size, int32_t* type) override {
        // A scripted failure wins over the frame's contents, even for a frame that is too short.
        if (gState.frameTypeResult != 0) return gState.frameTypeResult;
        if (size < 4) return 6;
        *type = frame[0] & 3;
        return 0;
    }
    // Reads a four-byte script from the frame: byte 1 is an error to return, byte 2 the alpha flag
    // and byte 3 the luma of the whole picture. The frame 00 00 01 50 decodes to luma 0x50 with
    // alpha present.
    int32_t DecompressFrame(const uint8_t* frame, int32_t size, FrameBuffer_c* fb, SV3DecodeParams* params) override {
        if (size < 4) return 6;
        // Returned before anything is recorded or drawn, so decodedFrames lists only successful
        // frames and the earlier picture remains.
        if (frame[1] != 0) return frame[1];
        gState.decodedFrames.push_back(params->frameNumber);
        fb_ = static_cast<DoubleFrameBuffer*>(fb);
        std::fill(fb_->y.begin(), fb_->y.end(), frame[3]);
        params->alphaPresent = frame[2];
        params->alphaDescription = frame[2] ? 1 : 0;
        params->colourMatrix = 0;
        params->colourRange = 0;
        return 0;
    }
    int32_t GetDisplayFrame(const uint8_t** y, const uint8_t** u, const uint8_t** v, int32_t* lrb,
                            int32_t* crb) override {
        // Fails until a sequence start or a decode has supplied a buffer. The planes handed out
        // belong to the buffer named last and are valid only as long as it lives.
        if (fb_ == nullptr) return 1;
        *y = fb_->y.data();
        *u = fb_->u.data();
        *v = fb_->v.data();
        *lrb = fb_->width;
        *crb = fb_->width / 2;
        return 0;
    }
    int32_t GetPixelSize() override { return gState.pixelSize; }
    // The luma plane is handed out as alpha too, so after a decode every alpha value equals the
    // frame's luma value.
    int32_t GetDspFrameShape(const uint8_t** alpha, int32_t* alphaRowBytes) override {
        *alpha = fb_->y.data();
        *alphaRowBytes = fb_->width;
        return 0;
    }
    int32_t GetBitstreamLength(const uint8_t*, int32_t size, int32_t, int32_t, int32_t* length) override {
        *length = size;
        // All the bytes given count as one frame; an empty input is an error.
        return size > 0 ? 0 : 6;
    }
    int32_t HasSharedMemory(bool* has) override {
        *has = false;
        return 0;
    }
    int32_t FreeSharedMemory(void*) override { return 0; }

  private:
    DoubleFrameBuffer* fb_ = nullptr;
};

class DoubleConverter final : public ColorConverter_c {
  public:
    DoubleConverter() { ++gState.liveObjects; }
    ~DoubleConverter() override { --gState.liveObjects; }
    int32_t OpenColorConverter(int32_t, int32_t) override { return 0; }
    int32_t CloseColorConverter() override { return 0; }
    int32_t SetYUVToRGBCoeff(int32_t, int32_t) override { return 0; }
    int32_t ConvertY420ToRGB32(const uint8_t* y, const uint8_t*, const uint8_t*, int32_t lrb, int32_t, int32_t w,
                               int32_t h, int32_t dstRB, uint8_t* dst) override {
        // Logged with 32, the depth of the pixels written.
        Record("ConvertY420ToRGB32", w, h, 32);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = dst + static_cast<size_t>(r) * dstRB + 4 * x;
                // Bytes are in the order alpha, red, green, blue. Chroma and coefficients are
                // ignored, so luma 0x50 gives FF 50 50 50.
                p[0] = 0xFF;
                p[1] = p[2] = p[3] = y[static_cast<size_t>(r) * lrb + x];
            }
        return 0;
    }
    int32_t ConvertYUVToRGBA(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t*, const uint8_t*,
                             int32_t lrb, int32_t crb, int32_t, int32_t w, int32_t h, int32_t dstRB, int32_t,
                             uint8_t* dst) override {
        // The colours come from the plain conversion, which logs itself; the remembered index lets
        // that entry be renamed, so the test sees one call and not two.
        const size_t mark = gState.calls.size();
        ConvertY420ToRGB32(y, u, v, lrb, crb, w, h, dstRB, dst);
        gState.calls[mark] = "ConvertYUVToRGBA";
        // Every alpha byte becomes 0x80 whatever the alpha plane holds, which tells this path
        // apart from the opaque one with its 0xFF.
        for (int32_t r = 0; r < h; ++r)
            for (int32_t x = 0; x < w; ++x)
                dst[static_cast<size_t>(r) * dstRB + 4 * x] = 0x80;
        return 0;
    }
    int32_t ConvertByteY420ToYUY2(int32_t w, int32_t h, int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*,
                                  const uint8_t*, const uint8_t*, uint32_t format, int32_t dstRB,
                                  uint8_t* dst) override {
        Record("ConvertByteY420ToYUY2", w, h, format);
        for (int32_t r = 0; r < h; ++r)
            std::memset(dst + static_cast<size_t>(r) * dstRB, 0x11, static_cast<size_t>(2 * w));
        return 0;
    }

  private:
    // The names accumulate, but the size and format are those of the latest conversion only.
    static void Record(const char* name, int32_t w, int32_t h, uint32_t format) {
        gState.calls.emplace_back(name);
        gState.convertWidth = w;
        gState.convertHeight = h;
        gState.convertFormat = format;
    }
};

// Starts out with planes of its own and can be pointed at the caller's instead.
class DoubleSourceBuffer final : public SourceBuffer_c {
  public:
    DoubleSourceBuffer() { ++gState.liveObjects; }
    ~DoubleSourceBuffer() override { --gState.liveObjects; }
    int32_t OpenSourceBuffer(const SV3SourceBufferAttributes* a, bool) override {
        w = a->width;
        h = a->height;
        y.assign(static_cast<size_t>(w) * h, 0);
        u.assign(static_cast<size_t>(w / 2) * (h / 2), 0);
        v = u;
        // These pointers, not the vectors, are what GetSrcFrame returns, so they must be set again
        // whenever the vectors are resized.
        py = y.data();
        pu = u.data();
        pv = v.data();
        return 0;
    }
    int32_t CloseSourceBuffer(bool) override { return 0; }
    int32_t GetSrcFrame(uint8_t** a, uint8_t** b, uint8_t** c) override {
        *a = py;
        *b = pu;
        *c = pv;
        return 0;
    }
    int32_t SetSrcFrame(uint8_t* a, uint8_t* b, uint8_t* c) override {
        // Nothing is copied or taken over: the caller's planes must outlive their use by the
        // compressor.
        py = a;
        pu = b;
        pv = c;
        return 0;
    }
    int32_t w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
    uint8_t *py = nullptr, *pu = nullptr, *pv = nullptr;
};

// Logs the conversions without writing to the destination planes, so a test can check which one
// was chosen and with what size and format, but not the pixels.
class DoubleSourceConverter final : public SV3ColorConverter_c {
  public:
    DoubleSourceConverter() { ++gState.liveObjects; }
    ~DoubleSourceConverter() override { --gState.liveObjects; }
    int32_t OpenColorConverter(int32_t, int32_t) override { return 0; }
    int32_t CloseColorConverter() override { return 0; }
    int32_t SetShapeSettings(int32_t, int32_t, uint32_t) override { return 0; }
    int32_t ConvertRGBtoYUV(const uint8_t*, int32_t w, int32_t h, int32_t, int32_t format, uint8_t*, uint8_t*,
                            uint8_t*) override {
        return Record("ConvertRGBtoYUV", w, h, static_cast<uint32_t>(format));
    }
    int32_t ConvertYUYVToY420(const uint8_t*, int32_t w, int32_t h, int32_t, int32_t format, uint8_t*, uint8_t*,
                              uint8_t*) override {
        return Record("ConvertYUYVToY420", w, h, static_cast<uint32_t>(format));
    }
    int32_t ConvertY420ToY420(const uint8_t*, int32_t w, int32_t h, int32_t, int32_t value, uint8_t*, uint8_t*,
                              uint8_t*) override {
        // The last number goes into convertFormat, although for this call it isn't a format.
        return Record("ConvertY420ToY420", w, h, static_cast<uint32_t>(value));
    }

  private:
    // Returns success, so that each conversion can log and finish in one statement.
    static int32_t Record(const char* name, int32_t w, int32_t h, uint32_t format) {
        gState.calls.emplace_back(name);
        gState.convertWidth = w;
        gState.convertHeight = h;
        gState.convertFormat = format;
        return 0;
    }
};

class DoubleCompressor final : public Compress_c {
  public:
    DoubleCompressor() { ++gState.liveObjects; }
    ~DoubleCompressor() override { --gState.liveObjects; }
    int32_t QueryFrameBufferAttributes(int32_t w, int32_t h, SV3FrameBufferAttributes* a) override {
        *a = SV3FrameBufferAttributes{};
        // Unlike the decompressor, the compressor asks for buffers of exactly the picture's size.
        a->words[2] = w;
        a->words[3] = h;
        return 0;
    }
    int32_t InitSettings() override {
        // A recognizable fill, so a test can tell default settings from those passed to
        // SetSettings.
        gState.settings.assign(static_cast<size_t>(gState.settingsSize), 0x33);
        return 11;  // success, as the kit may say it
    }
    int32_t SetSettings(const uint8_t* s, int32_t size) override {
        gState.calls.emplace_back("SetSettings");
        gState.settings.assign(s, s + size);
        return 0;
    }
    int32_t GetSettings(uint8_t* s, int32_t size) override {
        // Copies the shorter of the two lengths; the rest of a larger buffer keeps its contents.
        std::memcpy(s, gState.settings.data(), std::min<size_t>(static_cast<size_t>(size), gState.settings.size()));
        return 0;
    }
    int32_t RequestSettings(uint8_t*, int32_t, bool wasEmpty, bool sizeChanged, void*) override {
        // The flags become part of the logged text: with both set it reads "RequestSettings empty
        // resized". The settings bytes are not changed.
        gState.calls.emplace_back(std::string("RequestSettings") + (wasEmpty ? " empty" : "") +
                                  (sizeChanged ? " resized" : ""));
        return 0;
    }
    int32_t GetSettingsSize(int32_t* size) override {
        *size = gState.settingsSize;
        return 0;
    }
    int32_t HasSharedMemory(bool* has) override {
        *has = gState.wantsSharedMemory;
        return 0;
    }
    int32_t AllocateSharedMemory(void** block) override {
        *block = &gState;
        return 0;
    }
    int32_t FreeSharedMemory(void*) override { return 0; }
    int32_t CompressFrameBegin(int32_t, int32_t) override {
        ++gState.begins;
        return 0;
    }
    // `size` carries the room in `out` on entry and the length written on return.
    int32_t CompressFrame(SourceBuffer_c* source, SV3CompressParams* params, FrameBuffer_c*, uint8_t* out,
                          int32_t* size) override {
        gState.calls.emplace_back("CompressFrame");
        // Copied before `similarity` is set below, so the test sees the parameters as the codec
        // passed them.
        gState.lastCompress = *params;
        gState.lastWrittenLimit = *size;
        uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
        source->GetSrcFrame(&y, &u, &v);
        // Comparing this address shows whether the codec handed over its caller's plane or one
        // from a source buffer.
        gState.lastSourceY = y;
        // With a scripted size of 500 and room for 400 the call fails here, and `size` still says
        // 400.
        if (gState.compressedSize > *size) return kSV3ResultNoRoom;  // nothing written
        std::memset(out, 0xC3, static_cast<size_t>(gState.compressedSize));
        *size = gState.compressedSize;
        params->similarity = 7;
        return 0;
    }
    int32_t CompressFrameEnd() override {
        ++gState.ends;
        return 0;
    }
    int32_t GetSequenceHeader(uint8_t* header, int32_t* size) override {
        // A scripted size of 0 means there is no header; neither the buffer nor the size is
        // touched.
        if (gState.sequenceHeaderSize == 0) return 11;
        // A null header asks only for the length.
        if (header != nullptr) std::memset(header, gState.sequenceHeaderFill, static_cast<size_t>(*size));
        *size = gState.sequenceHeaderSize;
        return 0;
    }
    int32_t GetMaxBitstreamSize(int32_t, int32_t, int32_t* size) override {
        *size = gState.maxBitstreamSize;
        return 0;
    }
    int32_t QuerySourceBufferAttributes(int32_t w, int32_t h, SV3SourceBufferAttributes* a) override {
        *a = SV3SourceBufferAttributes{};
        a->sourceFormat = gState.sourceFormat;
        a->width = w;
        a->height = h;
        return 0;
    }
};

CIADecompress_c* MakeDecompressor() {
    // A cleared flag makes creation fail with null, so a test can follow the codec's error path.
    return gState.makeDecompressor ? new DoubleDecompressor : nullptr;
}
FrameBuffer_c* MakeFrameBuffer() {
    return new DoubleFrameBuffer;
}
ColorConverter_c* MakeConverter() {
    return new DoubleConverter;
}
Compress_c* MakeCompressor() {
    return gState.makeCompressor ? new DoubleCompressor : nullptr;
}
SourceBuffer_c* MakeSourceBuffer() {
    return new DoubleSourceBuffer;
}
SV3ColorConverter_c* MakeSourceConverter() {
    return new DoubleSourceConverter;
}

// The entries follow the member order of SVKitFactory. The object is static, so the pointer given
// to SVSetKitFactory stays valid.
constexpr SVKitFactory kDouble{MakeDecompressor, MakeFrameBuffer,  MakeConverter,
                               MakeCompressor,   MakeSourceBuffer, MakeSourceConverter};

}  // namespace

KitDoubleState& KitDouble() {
    return gState;
}

ScopedSorensonKitDouble::ScopedSorensonKitDouble() {
    // Reset before the factory is installed, so no double is made on old settings. The live count
    // is reset as well, so objects from an earlier scope must be gone by now for it to balance.
    gState = KitDoubleState{};
    SVSetKitFactory(&kDouble);
}

ScopedSorensonKitDouble::~ScopedSorensonKitDouble() {
    // Sets no factory rather than the one before, so these scopes must not be nested: the end of
    // an inner one would remove the outer double too. The state is kept and can still be read
    // afterwards, until the next scope resets it.
    SVSetKitFactory(nullptr);
}

}  // namespace vistrel::test::sorenson
