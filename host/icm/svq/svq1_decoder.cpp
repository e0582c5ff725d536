// The kit's SVQ1 decoder: the system's svq1 decoder behind the kit's calls, its pictures copied into the
// frame buffers in the 'syv9' planar form (16-bit samples), edges repeated into the padding.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/core/endian.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/icm/svq/svq_library.h"

namespace {

// Decodes SVQ1 frames one at a time into a ring of picture buffers. DecTablesBegin finds the
// decoder, AllocateDecodeMemory makes the buffers and DecompressFrameBegin opens a decoder from
// the tables; DecompressFrame then fills the buffer that memory->displayNumber selects. LayoutOf
// is the shared rule for where the planes lie, used both when a buffer is sized and when it is
// filled. Tables, memory and context are separate objects, each with its own closing call.
constexpr int32_t kMaxPlaneSide = 16384 + 16;
constexpr uint32_t kHeaderBytes = 32;  // the five words, then padding to a 32-byte boundary

// EAGAIN and end of stream mean that no picture is ready, so they are kept apart from real
// decoding errors.
int32_t ResultOf(int averror) {
    if (averror == AVERROR(ENOMEM)) return kSVResultMemory;
    if (averror == AVERROR(EAGAIN) || averror == AVERROR_EOF) return kSVResultNoFrame;
    return kSVResultBadData;
}

struct Layout {
    uint32_t lumaOffset, lumaRowBytes, cbOffset, chromaRowBytes, crOffset, total;
};

// Offsets count from the start of the buffer. Luma 176x144 with chroma 44x36 gives row bytes 352
// and 88, Cb at 32 + 50688 = 50720, Cr at 53888 and a total of 57056.
Layout LayoutOf(const SVDecodeMemory& m) {
    Layout l{};
    l.lumaOffset = kHeaderBytes;
    l.lumaRowBytes = 2u * static_cast<uint32_t>(m.lumaWidth);
    l.cbOffset = l.lumaOffset + l.lumaRowBytes * static_cast<uint32_t>(m.lumaHeight);
    l.chromaRowBytes = 2u * static_cast<uint32_t>(m.chromaWidth);
    l.crOffset = l.cbOffset + l.chromaRowBytes * static_cast<uint32_t>(m.chromaHeight);
    l.total = l.crOffset + l.chromaRowBytes * static_cast<uint32_t>(m.chromaHeight);
    return l;
}

// One plane of 8-bit samples into a plane of 16-bit words of `width` x `height`, the last column and row
// repeated where the picture is smaller.
void CopyPlane(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, uint32_t dstRowBytes,
               int32_t width, int32_t height) {
    const int w = std::min<int>(srcWidth, width), h = std::min<int>(srcHeight, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = dst + static_cast<size_t>(y) * dstRowBytes;
        // An empty picture gives zeroed rows, since h - 1 and w - 1 below would index before the
        // plane.
        if (h <= 0 || w <= 0) {
            std::memset(row, 0, dstRowBytes);
            continue;
        }
        // Rows past the picture reread its last row. The offset is signed because FFmpeg allows
        // negative strides.
        const uint8_t* s = src + static_cast<ptrdiff_t>(std::min(y, h - 1)) * srcStride;
        for (int x = 0; x < w; ++x)
            StoreBE16(row + 2 * x, s[x]);
        for (int32_t x = w; x < width; ++x)
            StoreBE16(row + 2 * x, s[w - 1]);
    }
}

}  // namespace

// Both pointers are borrowed from the library; deleting the tables frees neither.
struct SVDecTables {
    const VYSvqLibrary* lib;
    const AVCodec* codec;
};

// Owns the context, packet and frame, which must be released through the same lib that made them.
struct SVDecompressContext {
    const VYSvqLibrary* lib;
    AVCodecContext* context;
    AVPacket* packet;
    AVFrame* frame;
};

// A size of 0 becomes 1, so a null result means failure and not an empty request.
void* SVAllocSharedPtrClearFunc(size_t size) {
    return std::calloc(size == 0 ? 1 : size, 1);
}

void SVFreePtrFunc(void* block) {
    std::free(block);
}

void* SVAllocPtrClearAlignedFunc(size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment: 33 bytes at 32 become 64,
    // and 0 bytes become 32.
    const size_t rounded = (std::max<size_t>(size, 1) + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded);
    if (p != nullptr) std::memset(p, 0, rounded);
    return p;
}

void SVFreePtrAlignedFunc(void* block) {
    std::free(block);
}

SVDecTables* DecTablesBegin(int32_t) {
    const VYSvqLibrary* lib = VYSvqLib();
    if (lib == nullptr) return nullptr;
    const AVCodec* codec = lib->avcodec_find_decoder(AV_CODEC_ID_SVQ1);
    if (codec == nullptr) return nullptr;
    return new (std::nothrow) SVDecTables{lib, codec};
}

void DecTablesClose(SVDecTables* tables) {
    delete tables;
}

uint8_t* SVFrameBuffer(const SVDecodeMemory* memory, int32_t displayNumber) {
    if (memory == nullptr) return nullptr;
    // The second modulo keeps negative numbers in range: -1 selects the last buffer.
    const int32_t k = ((displayNumber % kSVDecodeBuffers) + kSVDecodeBuffers) % kSVDecodeBuffers;
    return memory->buffers[k];
}

int32_t AllocateDecodeMemory(SVDecodeMemory** memory, int32_t lumaWidth, int32_t lumaHeight, int32_t chromaWidth,
                             int32_t chromaHeight, int32_t paddedHeight) {
    if (memory == nullptr) return kSVResultParam;
    *memory = nullptr;
    // The limit also protects the 32-bit sums in LayoutOf: three planes of 16400x16400 words plus
    // the header come to 1613760032 bytes, which still fits the signed rowBytes.
    for (int32_t v : {lumaWidth, lumaHeight, chromaWidth, chromaHeight, paddedHeight})
        if (v <= 0 || v > kMaxPlaneSide) return kSVResultParam;
    if (paddedHeight > lumaHeight || chromaWidth > lumaWidth || chromaHeight > lumaHeight) return kSVResultParam;
    // Zeroed memory leaves the buffer pointers null, so FreeDecodeMemory can clean up after a
    // partial allocation.
    auto* m = static_cast<SVDecodeMemory*>(std::calloc(1, sizeof(SVDecodeMemory)));
    if (m == nullptr) return kSVResultMemory;
    m->lumaWidth = lumaWidth;
    m->lumaHeight = lumaHeight;
    m->chromaWidth = chromaWidth;
    m->chromaHeight = chromaHeight;
    const Layout l = LayoutOf(*m);
    // The transfer codec bounds the frame by row bytes x image height, the image at most 3 rows short of
    // the padded height.
    const uint32_t rows = static_cast<uint32_t>(std::max(1, paddedHeight - 3));
    // Rounded up so that rowBytes x rows covers the layout: 57056 bytes over 141 rows (padded
    // height 144) give 405, and the buffer takes 405 x 144 = 58320 bytes.
    m->rowBytes = static_cast<int32_t>((l.total + rows - 1) / rows);
    const size_t size = static_cast<size_t>(m->rowBytes) * static_cast<size_t>(paddedHeight);
    for (uint8_t*& b : m->buffers) {
        b = static_cast<uint8_t*>(SVAllocPtrClearAlignedFunc(size, 32));
        if (b == nullptr) {
            FreeDecodeMemory(m);
            return kSVResultMemory;
        }
        StoreBE32(b, l.lumaOffset);
        StoreBE32(b + 4, l.lumaRowBytes);
        StoreBE32(b + 8, l.cbOffset);
        StoreBE32(b + 12, l.chromaRowBytes);
        StoreBE32(b + 16, l.crOffset);
    }
    *memory = m;
    return kSVResultOK;
}

void FreeDecodeMemory(SVDecodeMemory* memory) {
    if (memory == nullptr) return;
    for (uint8_t* b : memory->buffers)
        SVFreePtrAlignedFunc(b);
    std::free(memory);
}

int32_t DecompressFrameBegin(SVDecompressContext** context, int32_t paddedWidth, int32_t paddedHeight, int32_t,
                             int32_t, SVDecTables* tables) {
    if (context == nullptr) return kSVResultParam;
    *context = nullptr;
    if (tables == nullptr) return kSVResultNoCoder;
    if (paddedWidth <= 0 || paddedHeight <= 0 || paddedWidth > kMaxPlaneSide || paddedHeight > kMaxPlaneSide)
        return kSVResultParam;
    const VYSvqLibrary* lib = tables->lib;
    // The members start null so that DecompressFrameClose can take a half-built context.
    auto* c = new (std::nothrow) SVDecompressContext{lib, nullptr, nullptr, nullptr};
    if (c == nullptr) return kSVResultMemory;
    c->context = lib->avcodec_alloc_context3(tables->codec);
    c->packet = lib->av_packet_alloc();
    c->frame = lib->av_frame_alloc();
    int32_t result = kSVResultOK;
    if (c->context == nullptr || c->packet == nullptr || c->frame == nullptr) {
        result = kSVResultMemory;
    } else {
        c->context->width = paddedWidth;
        c->context->height = paddedHeight;
        // Frame threading would delay pictures, while DecompressFrame asks for one right after its
        // packet.
        c->context->thread_count = 1;
        if (int e = lib->avcodec_open2(c->context, tables->codec, nullptr); e < 0) result = ResultOf(e);
    }
    if (result != kSVResultOK) {
        DecompressFrameClose(c);
        return result;
    }
    *context = c;
    return kSVResultOK;
}

void DecompressFrameClose(SVDecompressContext* context) {
    if (context == nullptr) return;
    const VYSvqLibrary* lib = context->lib;
    lib->av_frame_free(&context->frame);
    lib->av_packet_free(&context->packet);
    lib->avcodec_free_context(&context->context);
    delete context;
}

// Returns the counter as it was and advances it, going from INT32_MAX to 0 to avoid signed
// overflow. The frame data is not read.
int32_t GetImageDisplayNum(const uint8_t*, int32_t* frameCounter) {
    if (frameCounter == nullptr) return 0;
    const int32_t display = *frameCounter;
    *frameCounter = display == INT32_MAX ? 0 : display + 1;
    return display;
}

int32_t DecompressFrame(SVDecompressContext* c, SVDecodeMemory* memory, const SVCompressedBuffer* frame) {
    if (c == nullptr || memory == nullptr || frame == nullptr || frame->data == nullptr) return kSVResultParam;
    // This also refuses negative sizes before the cast to size_t below.
    if (frame->size < 4) return kSVResultBadData;
    const VYSvqLibrary* lib = c->lib;
    // The copy gives the data the padding that FFmpeg's bit readers need behind it.
    if (int e = lib->av_new_packet(c->packet, frame->size); e < 0) return ResultOf(e);
    std::memcpy(c->packet->data, frame->data, static_cast<size_t>(frame->size));
    int e = lib->avcodec_send_packet(c->context, c->packet);
    // Released before the error check, so a refused packet does not leak; the decoder holds its
    // own reference if it needs one.
    lib->av_packet_unref(c->packet);
    if (e < 0) return ResultOf(e);
    if ((e = lib->avcodec_receive_frame(c->context, c->frame)) < 0) return ResultOf(e);
    int32_t result = kSVResultOK;
    const AVFrame* f = c->frame;
    uint8_t* buffer = SVFrameBuffer(memory, memory->displayNumber);
    if (f->format != AV_PIX_FMT_YUV410P || buffer == nullptr || f->width <= 0 || f->height <= 0) {
        result = kSVResultBadData;
    } else {
        const Layout l = LayoutOf(*memory);
        // YUV410P chroma is a quarter of the luma each way, rounded up: 162x121 gives 41x31.
        const int cw = (f->width + 3) / 4, ch = (f->height + 3) / 4;
        CopyPlane(f->data[0], f->linesize[0], f->width, f->height, buffer + l.lumaOffset, l.lumaRowBytes,
                  memory->lumaWidth, memory->lumaHeight);
        CopyPlane(f->data[1], f->linesize[1], cw, ch, buffer + l.cbOffset, l.chromaRowBytes, memory->chromaWidth,
                  memory->chromaHeight);
        CopyPlane(f->data[2], f->linesize[2], cw, ch, buffer + l.crOffset, l.chromaRowBytes, memory->chromaWidth,
                  memory->chromaHeight);
    }
    // Reached by rejected pictures too, so the decoder gets its picture buffer back either way.
    lib->av_frame_unref(c->frame);
    return result;
}

int32_t BSWalk(const uint8_t*, int32_t, int32_t) {
    return 0;
}
