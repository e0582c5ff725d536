// The kit's SVQ1 encoder and its converters: the system's svq1 encoder fed YVU9 planes, and the scaler
// turning RGB and packed 4:2:2 sources into them (video-range BT.601).
//
// Key frames: the system's encoder makes a key frame of the first frame it is given and difference
// frames after it, so a key frame asked for later starts the encoder afresh.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/icm/svq/svq_library.h"

// Compresses YVU9 pictures to SVQ1 and prepares such pictures from RGB or packed 4:2:2 input.
// AllocateEncodeMemory takes the library and codec from gSVEncTables, CompressFrameBegin sizes the
// input frame and opens the encoder, and CompressFrame copies the planes in and the packet out.
// The count of frames given to the open encoder decides whether a frame is a key frame, so
// reopening the encoder is what forces one. The converters share Scale and keep no state between
// calls.
std::atomic<SVEncTables*> gSVEncTables{nullptr};
std::atomic<int32_t> gSVUseTemporaryMemory{0};

namespace {

constexpr int32_t kMaxSide = 4095;  // the encoder's own limit
constexpr int kLambdaPerQuantiser = 118;  // the library's FF_QP2LAMBDA

// Whatever is not a memory failure, EAGAIN included, is reported as no frame.
int32_t ResultOf(int averror) {
    return averror == AVERROR(ENOMEM) ? kSVResultMemory : kSVResultNoFrame;
}

// Repeats a plane's last column and row into its padding.
void PadPlane(uint8_t* plane, int32_t stride, int32_t w, int32_t h, int32_t paddedW, int32_t paddedH) {
    // An empty plane has no last sample to repeat; r[w - 1] would read before the row.
    if (w <= 0 || h <= 0) return;
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* r = plane + static_cast<size_t>(row) * stride;
        if (paddedW > w) std::memset(r + w, r[w - 1], static_cast<size_t>(paddedW - w));
    }
    // Done after the columns, so the copied last row is already padded and the bottom right corner
    // is filled as well.
    for (int32_t row = h; row < paddedH; ++row)
        std::memcpy(plane + static_cast<size_t>(row) * stride, plane + static_cast<size_t>(h - 1) * stride,
                    static_cast<size_t>(paddedW));
}

// Checks that the padded planes can hold the picture. Chroma is a quarter of the size rounded up,
// so a width of 162 needs a chromaWidth of at least 41.
bool Fits(const SVConvertInfo* c) {
    return c != nullptr && c->width > 0 && c->height > 0 && c->width <= kMaxSide && c->height <= kMaxSide &&
           c->lumaWidth >= c->width && c->lumaHeight >= c->height &&
           c->chromaWidth >= (c->width + 3) / 4 && c->chromaHeight >= (c->height + 3) / 4;
}

// Converts the pixel format at an unchanged size, then pads the planes. The destination rows are
// packed: lumaWidth and chromaWidth serve as the strides.
int32_t Scale(const SVConvertInfo* c, const uint8_t* src, int srcStride, AVPixelFormat format, uint8_t* y,
              uint8_t* v, uint8_t* u) {
    const VYSvqLibrary* lib = VYSvqLib();
    if (lib == nullptr) return kSVResultNoCoder;
    SwsContext* sws = lib->sws_getContext(c->width, c->height, format, c->width, c->height, AV_PIX_FMT_YUV410P,
                                          SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (sws == nullptr) return kSVResultMemory;
    const int* table = lib->sws_getCoefficients(SWS_CS_ITU601);
    lib->sws_setColorspaceDetails(sws, table, 1, table, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* const in[1] = {src};
    const int inStride[1] = {srcStride};
    // FFmpeg orders the planes Y, U, V while the parameters come as y, v, u; following the
    // parameter order here would swap the colours.
    uint8_t* const out[3] = {y, u, v};
    const int outStride[3] = {c->lumaWidth, c->chromaWidth, c->chromaWidth};
    const int rows = lib->sws_scale(sws, in, inStride, 0, c->height, out, outStride);
    // Freed before the row count is checked, so the failing path does not leak it.
    lib->sws_freeContext(sws);
    if (rows != c->height) return kSVResultBadDepth;
    PadPlane(y, c->lumaWidth, c->width, c->height, c->lumaWidth, c->lumaHeight);
    const int32_t cw = (c->width + 3) / 4, ch = (c->height + 3) / 4;
    PadPlane(u, c->chromaWidth, cw, ch, c->chromaWidth, c->chromaHeight);
    PadPlane(v, c->chromaWidth, cw, ch, c->chromaWidth, c->chromaHeight);
    return kSVResultOK;
}

}  // namespace

// Holds borrowed pointers. SVEncodeMemory copies both, so it does not refer to the tables
// afterwards.
struct SVEncTables {
    const VYSvqLibrary* lib;
    const AVCodec* codec;
};

// Owns the context, frame and packet. A null context means that the encoder is closed, and frames
// == 0 means that the next frame will be a key frame.
struct SVEncodeMemory {
    const VYSvqLibrary* lib = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int32_t width = 0, height = 0;
    int64_t frames = 0;  // given to the open encoder

    // The count is reset together with the context, because a new encoder begins with a key frame
    // again.
    void CloseEncoder() {
        if (context != nullptr) lib->avcodec_free_context(&context);
        frames = 0;
    }
    // Serves both the first opening and a restart, as it closes a running encoder first. The
    // fields must be set before avcodec_open2, which reads them.
    int32_t OpenEncoder() {
        CloseEncoder();
        context = lib->avcodec_alloc_context3(codec);
        if (context == nullptr) return kSVResultMemory;
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV410P;
        context->time_base = AVRational{1, 30};
        context->gop_size = 1 << 30;  // only the first frame is a key frame
        // Makes the encoder follow the quality that CompressFrame sets on the frame instead of a
        // bit rate.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->thread_count = 1;
        if (int e = lib->avcodec_open2(context, codec, nullptr); e < 0) {
            // Leaves the context null, so a later CompressFrame tries to open the encoder again.
            CloseEncoder();
            return e == AVERROR(ENOMEM) ? kSVResultMemory : kSVResultParam;
        }
        return kSVResultOK;
    }
};

// The tables are just returned here; AllocateEncodeMemory looks for them in gSVEncTables and
// answers kSVResultNoCoder while that is null.
SVEncTables* EncTablesBegin(int32_t) {
    const VYSvqLibrary* lib = VYSvqLib();
    if (lib == nullptr) return nullptr;
    const AVCodec* codec = lib->avcodec_find_encoder(AV_CODEC_ID_SVQ1);
    if (codec == nullptr) return nullptr;
    return new (std::nothrow) SVEncTables{lib, codec};
}

void EncTablesClose(SVEncTables* tables) {
    delete tables;
}

int32_t AllocateEncodeMemory(COMPRESSINFO* info) {
    if (info == nullptr) return kSVResultParam;
    // A repeated call keeps the existing memory and its encoder.
    if (info->memory != nullptr) return kSVResultOK;
    SVEncTables* tables = gSVEncTables.load();
    if (tables == nullptr) return kSVResultNoCoder;
    auto* m = new (std::nothrow) SVEncodeMemory;
    if (m == nullptr) return kSVResultMemory;
    m->lib = tables->lib;
    m->codec = tables->codec;
    m->frame = m->lib->av_frame_alloc();
    m->packet = m->lib->av_packet_alloc();
    // Attached before the check so that FreeEncodeMemory can release whichever of the two objects
    // was made.
    info->memory = m;
    if (m->frame == nullptr || m->packet == nullptr) {
        FreeEncodeMemory(info);
        return kSVResultMemory;
    }
    return kSVResultOK;
}

void FreeEncodeMemory(COMPRESSINFO* info) {
    if (info == nullptr || info->memory == nullptr) return;
    SVEncodeMemory* m = info->memory;
    m->CloseEncoder();
    m->lib->av_frame_free(&m->frame);
    m->lib->av_packet_free(&m->packet);
    delete m;
    // Cleared so that a second call does nothing and AllocateEncodeMemory can start anew.
    info->memory = nullptr;
}

int32_t CompressFrameBegin(COMPRESSINFO* info, int32_t width, int32_t height, int32_t) {
    if (info == nullptr || info->memory == nullptr) return kSVResultParam;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return kSVResultParam;
    info->width = width;
    info->height = height;
    SVEncodeMemory* m = info->memory;
    m->width = width;
    m->height = height;
    // Unreferencing drops the buffers of an earlier size and also resets the frame's fields, so
    // format and size have to be set after it.
    m->lib->av_frame_unref(m->frame);
    m->frame->format = AV_PIX_FMT_YUV410P;
    m->frame->width = width;
    m->frame->height = height;
    if (m->lib->av_frame_get_buffer(m->frame, 32) < 0) return kSVResultMemory;
    return m->OpenEncoder();
}

// Closes just the encoder. The input frame stays, so a following CompressFrame reopens the encoder
// and starts with a key frame.
void CompressFrameClose(COMPRESSINFO* info) {
    if (info == nullptr || info->memory == nullptr) return;
    info->memory->CloseEncoder();
}

int32_t CompressFrame(COMPRESSINFO* info, const uint8_t* y, const uint8_t* v, const uint8_t* u, SVBufferRecord* out) {
    if (info == nullptr || info->memory == nullptr || !y || !u || !v || out == nullptr || out->data == nullptr ||
        out->size <= 0)
        return kSVResultParam;
    SVEncodeMemory* m = info->memory;
    // The frame has no planes until CompressFrameBegin has succeeded.
    if (m->frame->data[0] == nullptr) return kSVResultParam;
    // With no frames given yet the next one is a key frame anyway, so no restart is needed.
    if (info->keyFrame && m->frames > 0) {
        if (int32_t r = m->OpenEncoder()) return r;
    }
    if (m->context == nullptr) {
        if (int32_t r = m->OpenEncoder()) return r;
    }
    // The planes, padded to multiples of 16 and of a quarter of that, in the order Y, V, U.
    const int32_t lumaStride = (m->width + 3) / 4 * 4 + kSVBlockHeight - 1;
    // The caller's planes must have exactly these row lengths. With a kSVBlockHeight of 16 and a
    // kSVChromaColumnRatio of 4, a width of 162 is first raised to 164, then lw is 176, and cw is
    // 41 raised to 48, not a quarter of lw.
    const int32_t lw = lumaStride / 16 * 16;
    const int32_t cw = ((m->width + 3) / 4 * 4 / kSVChromaColumnRatio + kSVBlockHeight - 1) / 16 * 16;
    const int32_t cwUsed = (m->width + 3) / 4, chUsed = (m->height + 3) / 4;
    AVFrame* f = m->frame;
    // Copied row by row because FFmpeg picks its own line size, which can exceed the width.
    for (int32_t row = 0; row < m->height; ++row)
        std::memcpy(f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0], y + static_cast<size_t>(row) * lw,
                    static_cast<size_t>(m->width));
    for (int32_t row = 0; row < chUsed; ++row) {
        std::memcpy(f->data[1] + static_cast<ptrdiff_t>(row) * f->linesize[1], u + static_cast<size_t>(row) * cw,
                    static_cast<size_t>(cwUsed));
        std::memcpy(f->data[2] + static_cast<ptrdiff_t>(row) * f->linesize[2], v + static_cast<size_t>(row) * cw,
                    static_cast<size_t>(cwUsed));
    }
    // Quality in percent to the coder's quantiser, 2 (best) to 31.
    const int32_t percent = info->quality > 100 ? 100 : std::max(info->quality, 0);
    // 100 percent gives 2, 50 gives 2 + 14 = 16 and 0 gives 31. The next line turns 16 into 16 x
    // 118 = 1888.
    const int quantiser = 2 + (100 - percent) * 29 / 100;
    f->quality = quantiser * kLambdaPerQuantiser;
    f->pts = m->frames;
    // Must be read before the count goes up below.
    const bool key = m->frames == 0;
    int e = m->lib->avcodec_send_frame(m->context, f);
    if (e < 0) return ResultOf(e);
    ++m->frames;
    e = m->lib->avcodec_receive_packet(m->context, m->packet);
    if (e < 0) return ResultOf(e);
    int32_t result = kSVResultOK;
    if (m->packet->size > out->size) {
        result = kSVResultTooLarge;  // nothing written
    } else {
        std::memcpy(out->data, m->packet->data, static_cast<size_t>(m->packet->size));
        out->compressedSize = m->packet->size;
        info->compressedSize = m->packet->size;
        // A fixed value for each kind of frame, not a measurement.
        info->similarity = key ? 0 : 128;
    }
    m->lib->av_packet_unref(m->packet);
    return result;
}

int32_t ConvertRGBToYVU(const SVConvertInfo* info, uint8_t* y, uint8_t* v, uint8_t* u, const uint8_t* source) {
    if (!Fits(info) || !y || !u || !v || source == nullptr) return kSVResultParam;
    // Depths other than 24 and 32 give 0 and are refused on the next line.
    const int32_t bytes = info->pixelSize == 32 ? 4 : info->pixelSize == 24 ? 3 : 0;
    if (bytes == 0) return kSVResultBadDepth;
    if (info->rowBytes < bytes * info->width) return kSVResultParam;
    return Scale(info, source, info->rowBytes, bytes == 4 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB24, y, v, u);
}

int32_t ConvertYUV2ToYVU9(const SVConvertInfo* info, uint8_t* y, uint8_t* v, uint8_t* u, const uint8_t* source,
                          uint32_t format) {
    if (!Fits(info) || !y || !u || !v || source == nullptr) return kSVResultParam;
    const bool isSigned = format == FourCC("yuvu");
    if (!isSigned && format != FourCC("yuvs")) return kSVResultBadDepth;
    // Two pixels share four bytes, so an odd width rounds up: 5 pixels take 12 bytes.
    const int32_t rowLength = (info->width + 1) / 2 * 4;
    if (info->rowBytes < rowLength) return kSVResultParam;
    if (!isSigned) return Scale(info, source, info->rowBytes, AV_PIX_FMT_YUYV422, y, v, u);
    // Signed chroma made unsigned first.
    std::vector<uint8_t> rows;
    // The source is const, so the signed form needs a copy; running out of memory becomes a result
    // code instead of an exception.
    try {
        rows.resize(static_cast<size_t>(rowLength) * info->height);
    } catch (const std::bad_alloc&) {
        return kSVResultMemory;
    }
    for (int32_t row = 0; row < info->height; ++row) {
        uint8_t* d = rows.data() + static_cast<size_t>(row) * rowLength;
        std::memcpy(d, source + static_cast<size_t>(row) * info->rowBytes, static_cast<size_t>(rowLength));
        // Chroma sits in the odd bytes. Flipping the top bit adds 128: 0 becomes 128 and -1 (0xFF)
        // becomes 127.
        for (int32_t x = 1; x < rowLength; x += 2)
            d[x] ^= 0x80;
    }
    return Scale(info, rows.data(), rowLength, AV_PIX_FMT_YUYV422, y, v, u);
}

int32_t GetMaxFifoSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSide + 16 || height > kMaxSide + 16) return 0;
    // Counts 16x16 blocks, rounded up. 176x144 has 11 x 9 = 99 blocks, giving 99 x 2304 + 16384 =
    // 244480 bytes. The largest accepted size has 257 x 257 blocks, and its result still fits 32
    // bits.
    const int64_t blocks = int64_t{(width + 15) / 16} * ((height + 15) / 16);
    return static_cast<int32_t>(blocks * 3 * 16 * 16 * 3 + 16384);
}

void SetFactoryDefaultStateSettings(uint8_t* s) {
    // The caller's record must have room for kSVSettingsSize bytes; fields not stored below stay
    // zero.
    std::memset(s, 0, kSVSettingsSize);
    StoreBE32(s, FourCC("SVQ1"));
    StoreBE32(s + 4, 0x00020020);
    StoreBE32(s + 8, kSVSettingsSize);
    // The encoder parameters this kit reads: none of its own beyond quality and key frames; the fields stay
    // as stored for whoever reads the record.
    StoreBE32(s + 388, 0);  // one coder thread: the system's encoder codes one frame at a time
    StoreBE32(s + 392, 0);
}
