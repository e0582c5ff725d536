// The kit's SVQ3 objects over the system's svq3 decoder and scaler, and the kit's object makers.
//
// The decoder's pictures are copied into the frame buffer's planes, of the size the component draws (the
// picture raised to multiples of 8 and 2), edges repeated, so that the converters never read past them.
// Colour: SVQ3 streams carry no colour information of their own; the converters take video-range BT.601,
// which the decoder reports in the decode parameters (matrix 0, range 0).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/icm/svq/svq_library.h"

namespace {

// Decodes SVQ3 frames into 4:2:0 byte planes and converts those to RGB or packed 4:2:2.
// SequenceHeader and StartFrameSequence merely note that the stream changes; the next
// DecompressFrame opens a new decoder with the header then held. The decoded picture is copied
// into a LibraryFrameBuffer, whose planes GetDisplayFrame lends out for a colour converter.
// Objects are made through the factory in gKit, which SVSetKitFactory can replace, and are
// released with the matching Destroy or Release call.
constexpr int32_t kMaxSide = 4096;

// Rounds up to a multiple of m: 162 with 16 gives 176, and 176 stays.
int32_t Up(int32_t v, int32_t m) {
    return (v + m - 1) / m * m;
}

// Three packed planes: luma rows are width bytes long and chroma rows width / 2, with no gaps. The
// decompressor reads and writes the members directly and takes a width of 0 as closed.
class LibraryFrameBuffer final : public FrameBuffer_c {
  public:
    int32_t OpenFrameBuffer(const SV3FrameBufferAttributes* a) override {
        if (a == nullptr) return kSV3ResultFailed;
        // These two words are the raised sizes that QueryFrameBufferAttributes fills in, not the
        // picture's own size in words 0 and 1.
        const int32_t w = a->words[2], h = a->words[3];
        // Odd sizes are refused because the chroma planes are exactly half as wide and high.
        if (w <= 0 || h <= 0 || w > kMaxSide + 16 || h > kMaxSide + 16 || (w & 1) || (h & 1)) return kSV3ResultFailed;
        width = w;
        height = h;
        try {
            // 16 with chroma 128 is black in video range, so a buffer shown before its first
            // picture is black.
            y.assign(static_cast<size_t>(w) * h, 16);
            u.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
            v.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
        } catch (const std::bad_alloc&) {
            return kSV3ResultFailed;
        }
        return kSV3ResultOK;
    }
    int32_t CloseFrameBuffer() override {
        y.clear();
        u.clear();
        v.clear();
        // A zero width makes DecompressFrame and GetDisplayFrame refuse the buffer from here on.
        width = height = 0;
        return kSV3ResultOK;
    }
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
};

// Crops a picture that is too large and repeats the last column and row of one that is too small.
// The destination rows are packed at dstW bytes, and an empty source leaves the destination as it
// was.
void CopyPlane(const uint8_t* src, int stride, int srcW, int srcH, uint8_t* dst, int dstW, int dstH) {
    const int w = std::min(srcW, dstW), h = std::min(srcH, dstH);
    if (w <= 0 || h <= 0) return;
    for (int row = 0; row < dstH; ++row) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(std::min(row, h - 1)) * stride;
        uint8_t* d = dst + static_cast<size_t>(row) * dstW;
        std::memcpy(d, s, static_cast<size_t>(w));
        if (dstW > w) std::memset(d + w, s[w - 1], static_cast<size_t>(dstW - w));
    }
}

// Reads one bit at a time from a byte run.
struct Bits {
    const uint8_t* p;
    // The size is in bytes while the position counts bits.
    size_t size, at = 0;
    // Takes the highest bit of each byte first and gives -1 at the end of the run, so callers must
    // test for a negative value before using the bit.
    int Bit() {
        if (at >= 8 * size) return -1;
        const int b = (p[at >> 3] >> (7 - (at & 7))) & 1;
        ++at;
        return b;
    }
};

// Wraps one decoder, opened lazily. A null context_ or a set headerChanged_ makes the next
// DecompressFrame go through Open, which discards the old decoder along with pictures it still
// held back.
class LibraryDecompressor final : public CIADecompress_c {
  public:
    explicit LibraryDecompressor(const VYSvqLibrary* lib, const AVCodec* codec) : lib_(lib), codec_(codec) {}
    ~LibraryDecompressor() override { Close(); }

    int32_t QueryFrameBufferAttributes(int32_t width, int32_t height, SV3FrameBufferAttributes* a) override {
        if (a == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return kSV3ResultFailed;
        *a = SV3FrameBufferAttributes{};
        a->words[0] = width;
        a->words[1] = height;
        // The buffer covers whole 16x16 blocks: a 162x121 picture asks for 176x128.
        a->words[2] = Up(width, 16);
        a->words[3] = Up(height, 16);
        a->words[12] = 1;
        return kSV3ResultOK;
    }
    int32_t DecompressFrameBegin(int32_t width, int32_t height, int32_t* format1, int32_t* format2) override {
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return kSV3ResultFailed;
        width_ = width;
        height_ = height;
        if (format1 != nullptr) *format1 = 2;  // 4:2:0 byte planes
        if (format2 != nullptr) *format2 = 1;
        headerChanged_ = true;  // the library's decoder is opened at the first frame, with the header then held
        return kSV3ResultOK;
    }
    // The size and the sequence header are kept, so a later DecompressFrame would open a decoder
    // again with them.
    int32_t DecompressFrameEnd() override {
        Close();
        return kSV3ResultOK;
    }
    int32_t StartFrameSequence(FrameBuffer_c* fb) override {
        // The cast is unchecked: the buffer must be a LibraryFrameBuffer, as SystemFrameBuffer
        // makes. Null is accepted and leaves GetDisplayFrame with nothing to show.
        shown_ = static_cast<LibraryFrameBuffer*>(fb);
        headerChanged_ = true;  // the next frame starts the stream afresh
        return kSV3ResultOK;
    }
    // Builds the decoder's extradata: four marker bytes, a 32-bit big-endian size and the header
    // itself, so a 5-byte header makes 13 bytes. An empty header still leaves the 8-byte prefix,
    // unlike a stream for which this was not called, which gets no extradata.
    int32_t SequenceHeader(const uint8_t* header, int32_t size) override {
        if (size < 0 || (size > 0 && header == nullptr) || size > (1 << 20)) return kSV3ResultBadData;
        // The decoder finds its header behind the marker, as a movie's 'SMI ' extension holds it.
        extra_.assign(8, 0);
        std::memcpy(extra_.data(), "SEQH", 4);
        StoreBE32(extra_.data() + 4, static_cast<uint32_t>(size));
        extra_.insert(extra_.end(), header, header + size);
        headerChanged_ = true;
        return kSV3ResultOK;
    }
    // Reads the frame type from the first slice alone, without the decoder, so it changes no state
    // and needs no earlier frame.
    int32_t GetFrameType(const uint8_t* frame, int32_t size, int32_t* type) override {
        if (frame == nullptr || type == nullptr || size < 2) return kSV3ResultBadData;
        const uint8_t header = frame[0];
        if (((header & 0x9F) != 1 && (header & 0x9F) != 2) || (header & 0x60) == 0) return kSV3ResultBadData;
        // Bits 5 and 6 give the number of length bytes, 1 to 3, as 0 was refused above. Header
        // 0x41 passes the mask test with 1 and has 2 length bytes.
        const int length = (header >> 5) & 3;
        // The slice follows its length bytes; its first length - 1 bytes stand at its end.
        size_t sliceLength = 0;
        for (int k = 0; k < length; ++k) {
            if (1 + k >= size) return kSV3ResultBadData;
            // The length is big-endian: bytes 01 2C give 300.
            sliceLength = sliceLength << 8 | frame[1 + k];
        }
        // The slice data starts at byte 2 whatever the length count is, so it overlaps the second
        // and third length bytes. Those places are what the bytes moved to the end belong in.
        const size_t start = 2;
        const size_t sliceBytes = sliceLength + static_cast<size_t>(length) - 1;
        // The size is zero when a single length byte holds 0; the other test keeps the reads below
        // inside the frame.
        if (sliceBytes == 0 || start + sliceBytes > static_cast<size_t>(size)) return kSV3ResultBadData;
        uint8_t first[4] = {};
        // Rebuilds just the first four bytes, which hold the slice type. With 2 length bytes and a
        // sliceLength of 100, first[0] comes from frame[102] and first[1] from frame[3].
        for (size_t k = 0; k < 4 && k < sliceBytes; ++k) {
            const size_t from = k < static_cast<size_t>(length - 1) ? sliceLength + k : k;
            first[k] = from < sliceBytes ? frame[start + from] : 0;
        }
        // The slice type, an interleaved exponential-Golomb number: 0 P, 1 B, 2 I.
        Bits bits{first, std::min<size_t>(4, sliceBytes)};
        // A 0 bit announces a data bit and a 1 bit ends the number. Bits 1 give value 1 and id 0,
        // bits 001 give id 1, and bits 011 give value 3 and id 2.
        unsigned value = 1;
        for (int k = 0; k < 8; ++k) {
            const int b = bits.Bit();
            if (b < 0) return kSV3ResultBadData;
            if (b == 1) break;
            const int d = bits.Bit();
            if (d < 0) return kSV3ResultBadData;
            value = value << 1 | static_cast<unsigned>(d);
        }
        const unsigned sliceId = value - 1;
        if (sliceId > 2) return kSV3ResultBadData;
        *type = sliceId == 2 ? 0 : sliceId == 0 ? 1 : 2;
        return kSV3ResultOK;
    }
    int32_t DecompressFrame(const uint8_t* frame, int32_t size, FrameBuffer_c* fb, SV3DecodeParams* params) override {
        if (frame == nullptr || size <= 0 || params == nullptr) return kSV3ResultBadData;
        auto* buffer = static_cast<LibraryFrameBuffer*>(fb);
        if (buffer == nullptr || buffer->width <= 0) return kSV3ResultFailed;
        // Set before decoding, so GetDisplayFrame points at this buffer even when the frame fails
        // or yields no picture yet.
        shown_ = buffer;
        // Frames that depend on earlier ones need the same decoder, so it is kept until the header
        // or sequence changes.
        if (context_ == nullptr || headerChanged_) {
            if (int32_t r = Open()) return r;
        }
        // Filled in before decoding, so they are also valid when the call succeeds without a
        // picture. SetYUVToRGBCoeff takes 0 and 0 as BT.601 in video range.
        params->alphaPresent = 0;
        params->alphaDescription = 0;
        params->colourMatrix = 0;
        params->colourRange = 0;
        // The packet is allocated with the padding FFmpeg needs behind the data, which the
        // caller's buffer need not have.
        if (lib_->av_new_packet(packet_, size) < 0) return kSV3ResultFailed;
        std::memcpy(packet_->data, frame, static_cast<size_t>(size));
        int e = lib_->avcodec_send_packet(context_, packet_);
        // Released before the result is examined, so a rejected packet does not leak.
        lib_->av_packet_unref(packet_);
        if (e < 0) return e == AVERROR(ENOMEM) ? kSV3ResultFailed : kSV3ResultBadData;
        // When no picture comes out yet, the call still succeeds and the buffer keeps its former
        // contents.
        e = lib_->avcodec_receive_frame(context_, picture_);
        if (e == AVERROR(EAGAIN)) return kSV3ResultOK;  // a picture held back for a later one
        if (e < 0) return kSV3ResultBadData;
        const AVFrame* f = picture_;
        int32_t result = kSV3ResultOK;
        // Both formats have the same plane layout and differ in their range tag, so one copy
        // serves for both.
        if ((f->format != AV_PIX_FMT_YUVJ420P && f->format != AV_PIX_FMT_YUV420P) || f->width <= 0 || f->height <= 0) {
            result = kSV3ResultBadData;
        } else {
            // Chroma is half the picture rounded up, so a 161-pixel row has 81 chroma samples.
            const int cw = (f->width + 1) / 2, ch = (f->height + 1) / 2;
            CopyPlane(f->data[0], f->linesize[0], f->width, f->height, buffer->y.data(), buffer->width, buffer->height);
            CopyPlane(f->data[1], f->linesize[1], cw, ch, buffer->u.data(), buffer->width / 2, buffer->height / 2);
            CopyPlane(f->data[2], f->linesize[2], cw, ch, buffer->v.data(), buffer->width / 2, buffer->height / 2);
        }
        // Done for rejected pictures as well, so picture_ is empty for the next call.
        lib_->av_frame_unref(picture_);
        return result;
    }
    // Lends pointers into the buffer last given to StartFrameSequence or DecompressFrame. They
    // hold until that buffer is closed, reopened or released, and a further decode into it
    // overwrites the samples.
    int32_t GetDisplayFrame(const uint8_t** y, const uint8_t** u, const uint8_t** v, int32_t* lumaRowBytes,
                            int32_t* chromaRowBytes) override {
        if (shown_ == nullptr || shown_->width <= 0 || !y || !u || !v || !lumaRowBytes || !chromaRowBytes)
            return kSV3ResultFailed;
        *y = shown_->y.data();
        *u = shown_->u.data();
        *v = shown_->v.data();
        *lumaRowBytes = shown_->width;
        *chromaRowBytes = shown_->width / 2;
        return kSV3ResultOK;
    }
    int32_t GetPixelSize() override { return 1; }
    // Both outputs are optional and are cleared before the failure is returned, so no stale
    // pointer is left with the caller.
    int32_t GetDspFrameShape(const uint8_t** alpha, int32_t* alphaRowBytes) override {
        if (alpha != nullptr) *alpha = nullptr;
        if (alphaRowBytes != nullptr) *alphaRowBytes = 0;
        return kSV3ResultFailed;  // these streams carry no alpha
    }
    // The frame is not parsed: the size passed in is taken as the length of the bitstream.
    int32_t GetBitstreamLength(const uint8_t* frame, int32_t size, int32_t, int32_t, int32_t* length) override {
        if (length == nullptr) return kSV3ResultFailed;
        *length = 0;
        if (frame == nullptr || size <= 0) return kSV3ResultBadData;
        *length = size;
        return kSV3ResultOK;
    }
    int32_t HasSharedMemory(bool* has) override {
        if (has != nullptr) *has = false;
        return kSV3ResultOK;
    }
    int32_t FreeSharedMemory(void*) override { return kSV3ResultOK; }

  private:
    // Replaces the decoder with one that uses the current size and header. Each failure goes
    // through Close, so context_ is null afterwards and the next frame tries again.
    int32_t Open() {
        Close();
        context_ = lib_->avcodec_alloc_context3(codec_);
        packet_ = lib_->av_packet_alloc();
        picture_ = lib_->av_frame_alloc();
        if (context_ == nullptr || packet_ == nullptr || picture_ == nullptr) {
            Close();
            return kSV3ResultFailed;
        }
        context_->width = width_;
        context_->height = height_;
        context_->thread_count = 1;
        if (!extra_.empty()) {
            // Must come from av_malloc, because avcodec_free_context releases the extradata with
            // the library's own free. The zeroed padding is there for bit readers that run past
            // the end.
            context_->extradata = static_cast<uint8_t*>(lib_->av_malloc(extra_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (context_->extradata == nullptr) {
                Close();
                return kSV3ResultFailed;
            }
            std::memcpy(context_->extradata, extra_.data(), extra_.size());
            std::memset(context_->extradata + extra_.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
            context_->extradata_size = static_cast<int>(extra_.size());
        }
        // Cleared even if opening fails; the null context_ then forces the next attempt.
        headerChanged_ = false;
        if (lib_->avcodec_open2(context_, codec_, nullptr) < 0) {
            Close();
            return kSV3ResultBadData;
        }
        return kSV3ResultOK;
    }
    // The library's free calls set the pointers to null, so this can be repeated, and it copes
    // with a half-finished Open.
    void Close() {
        if (picture_ != nullptr) lib_->av_frame_free(&picture_);
        if (packet_ != nullptr) lib_->av_packet_free(&packet_);
        if (context_ != nullptr) lib_->avcodec_free_context(&context_);
    }

    const VYSvqLibrary* lib_;
    const AVCodec* codec_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* picture_ = nullptr;
    // The prefixed sequence header, kept across reopenings.
    std::vector<uint8_t> extra_;
    bool headerChanged_ = false;
    int32_t width_ = 0, height_ = 0;
    // Not owned. The buffer has to outlive its use by GetDisplayFrame, which reads through this
    // pointer.
    LibraryFrameBuffer* shown_ = nullptr;
};

// Keeps one scaler context and reuses it while size and output format stay the same; the colour
// settings are applied separately, when they change.
class LibraryColorConverter final : public ColorConverter_c {
  public:
    explicit LibraryColorConverter(const VYSvqLibrary* lib) : lib_(lib) {}
    ~LibraryColorConverter() override { CloseColorConverter(); }
    // Nothing is prepared here, since Convert builds the scaler from the sizes it is given.
    int32_t OpenColorConverter(int32_t, int32_t) override { return kSV3ResultOK; }
    // The chosen matrix and range survive, and a later Convert makes a new scaler with them.
    int32_t CloseColorConverter() override {
        if (sws_ != nullptr) lib_->sws_freeContext(sws_);
        sws_ = nullptr;
        return kSV3ResultOK;
    }
    // A matrix of 1 selects BT.709 and other values BT.601. The choice is just stored, and the
    // next Convert applies it.
    int32_t SetYUVToRGBCoeff(int32_t matrix, int32_t range) override {
        matrix_ = matrix == 1 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        fullRange_ = range == 1 ? 1 : 0;
        return kSV3ResultOK;
    }
    int32_t ConvertY420ToRGB32(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t lumaRowBytes,
                               int32_t chromaRowBytes, int32_t width, int32_t height, int32_t dstRowBytes,
                               uint8_t* dst) override {
        return Convert(y, u, v, lumaRowBytes, chromaRowBytes, width, height, AV_PIX_FMT_ARGB, dstRowBytes, dst);
    }
    int32_t ConvertYUVToRGBA(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t*,
                             const uint8_t* alpha, int32_t lumaRowBytes, int32_t chromaRowBytes, int32_t alphaRowBytes,
                             int32_t width, int32_t height, int32_t dstRowBytes, int32_t, uint8_t* dst) override {
        if (int32_t r = Convert(y, u, v, lumaRowBytes, chromaRowBytes, width, height, AV_PIX_FMT_ARGB, dstRowBytes, dst))
            return r;
        // Without an alpha plane the scaler's own opaque alpha stays.
        if (alpha == nullptr) return kSV3ResultOK;
        // In ARGB the alpha is the first of the four bytes, so it is overwritten after the
        // conversion; doing it earlier would lose it.
        for (int32_t row = 0; row < height; ++row)
            for (int32_t x = 0; x < width; ++x)
                dst[static_cast<size_t>(row) * dstRowBytes + 4 * x] = alpha[static_cast<size_t>(row) * alphaRowBytes + x];
        return kSV3ResultOK;
    }
    int32_t ConvertByteY420ToYUY2(int32_t width, int32_t height, int32_t lumaRowBytes, int32_t chromaRowBytes, int32_t,
                                  const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t*,
                                  uint32_t dstFormat, int32_t dstRowBytes, uint8_t* dst) override {
        const bool isSigned = dstFormat == FourCC("yuvu");
        if (!isSigned && dstFormat != FourCC("yuvs")) return kSV3ResultFailed;
        if (int32_t r = Convert(y, u, v, lumaRowBytes, chromaRowBytes, width, height, AV_PIX_FMT_YUYV422, dstRowBytes,
                                dst))
            return r;
        // The scaler writes unsigned chroma into the odd bytes. Flipping the top bit in place
        // makes it signed: 128 becomes 0 and 127 becomes -1.
        if (isSigned)
            for (int32_t row = 0; row < height; ++row)
                for (int32_t x = 1; x < 2 * width; x += 2)
                    dst[static_cast<size_t>(row) * dstRowBytes + x] ^= 0x80;
        return kSV3ResultOK;
    }

  private:
    int32_t Convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t lumaRowBytes,
                    int32_t chromaRowBytes, int32_t width, int32_t height, AVPixelFormat format, int32_t dstRowBytes,
                    uint8_t* dst) {
        if (!y || !u || !v || !dst || width <= 0 || height <= 0 || width > kMaxSide + 16 || height > kMaxSide + 16)
            return kSV3ResultFailed;
        const int bytes = format == AV_PIX_FMT_ARGB ? 4 : 2;
        // Strides shorter than a row, negative ones included, are refused before the scaler
        // touches memory. A 5-pixel row needs 3 chroma bytes.
        if (lumaRowBytes < width || chromaRowBytes < (width + 1) / 2 || dstRowBytes < bytes * width)
            return kSV3ResultFailed;
        if (sws_ == nullptr || width != width_ || height != height_ || format != format_) {
            CloseColorConverter();
            sws_ = lib_->sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, format,
                                        SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                        nullptr);
            if (sws_ == nullptr) return kSV3ResultFailed;
            width_ = width;
            height_ = height;
            format_ = format;
            // A new scaler starts with default colour settings, and -1 matches no key, so the
            // settings are applied again below.
            applied_ = -1;
        }
        // Packs matrix and range into one number with the range in the lowest bit: BT.601 (5) in
        // video range is 10, BT.709 (1) in full range is 3.
        const int key = matrix_ * 2 + fullRange_;
        if (key != applied_) {
            const int* table = lib_->sws_getCoefficients(matrix_);
            lib_->sws_setColorspaceDetails(sws_, table, fullRange_, table, 1, 0, 1 << 16, 1 << 16);
            applied_ = key;
        }
        const uint8_t* const planes[3] = {y, u, v};
        const int strides[3] = {lumaRowBytes, chromaRowBytes, chromaRowBytes};
        uint8_t* const out[1] = {dst};
        const int outStrides[1] = {dstRowBytes};
        // The scaler returns the number of rows written, so a short count is a failure as well as
        // a negative error.
        return lib_->sws_scale(sws_, planes, strides, 0, height, out, outStrides) == height ? kSV3ResultOK
                                                                                           : kSV3ResultFailed;
    }

    const VYSvqLibrary* lib_;
    SwsContext* sws_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    // applied_ is the key last given to sws_, or -1 if none was.
    int matrix_ = SWS_CS_ITU601, fullRange_ = 0, applied_ = -1;
};

// Null means that the library, its SVQ3 decoder or memory is lacking. The caller owns the result
// and passes it to DestroyDecompressor.
CIADecompress_c* SystemDecompressor() {
    const VYSvqLibrary* lib = VYSvqLib();
    if (lib == nullptr) return nullptr;
    const AVCodec* codec = lib->avcodec_find_decoder(AV_CODEC_ID_SVQ3);
    if (codec == nullptr) return nullptr;
    return new (std::nothrow) LibraryDecompressor(lib, codec);
}
FrameBuffer_c* SystemFrameBuffer() {
    return new (std::nothrow) LibraryFrameBuffer;
}
ColorConverter_c* SystemColorConverter() {
    const VYSvqLibrary* lib = VYSvqLib();
    return lib == nullptr ? nullptr : new (std::nothrow) LibraryColorConverter(lib);
}
// The system kit decodes only, so this maker and the two below return null and callers of the
// matching Create functions must expect that.
Compress_c* NoCompressor() {
    return nullptr;
}
SourceBuffer_c* NoSourceBuffer() {
    return nullptr;
}
SV3ColorConverter_c* NoSourceConverter() {
    return nullptr;
}

// The makers are matched to the members of SVKitFactory by position, so their order has to follow
// that struct.
constexpr SVKitFactory kSystemKit{SystemDecompressor, SystemFrameBuffer, SystemColorConverter,
                                  NoCompressor,       NoSourceBuffer,    NoSourceConverter};
// Holds a valid factory from the start and is not set to null later, which lets the functions
// below use it without a check.
std::atomic<const SVKitFactory*> gKit{&kSystemKit};

}  // namespace

// Null restores the system kit. The pointer is stored and the struct is not copied, so the factory
// must outlive its use.
void SVSetKitFactory(const SVKitFactory* factory) {
    gKit.store(factory != nullptr ? factory : &kSystemKit);
}

CIADecompress_c* CreateDecompressor() {
    return gKit.load()->createDecompressor();
}
// Released with delete, so a replacement factory must create its objects with new. Null is
// accepted.
void DestroyDecompressor(CIADecompress_c* decoder) {
    delete decoder;
}
FrameBuffer_c* NewFrameBuffer() {
    return gKit.load()->createFrameBuffer();
}
void ReleaseFrameBuffer(FrameBuffer_c* frameBuffer) {
    delete frameBuffer;
}
ColorConverter_c* CreateColorConverter() {
    return gKit.load()->createColorConverter();
}
void DestroyColorConverter(ColorConverter_c* converter) {
    delete converter;
}
// Gives null under the system kit, which has no encoder objects.
Compress_c* CreateCompressor() {
    return gKit.load()->createCompressor();
}
// Deleting null does nothing, so an unchecked result of CreateCompressor may be passed here.
void DestroyCompressor(Compress_c* compressor) {
    delete compressor;
}
SourceBuffer_c* NewSourceBuffer() {
    return gKit.load()->createSourceBuffer();
}
void ReleaseSourceBuffer(SourceBuffer_c* source) {
    delete source;
}
SV3ColorConverter_c* CreateSourceConverter() {
    return gKit.load()->createSourceConverter();
}
void DestroySourceConverter(SV3ColorConverter_c* converter) {
    delete converter;
}
