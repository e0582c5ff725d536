// Microsoft Video 1 frames: 4x4 blocks, block rows from the bottom of the image up, each block's pixel
// rows from its bottom row up; codes of one, two or eight colours and skips.
#include "codecs/image/msvideo1/msvc_decompressor.h"

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Where the frame stands: the block drawn next and the blocks the frame may still hold.
struct Position {
    int32_t column = 0, row = 0;  // row counted from the bottom
    int32_t across = 0, rows = 0;
    int32_t left = 0;
    // Moves by `count` blocks; false when the frame has ended.
    bool Advance(int32_t count) {
        left -= count;
        for (int32_t i = 0; i < count; ++i) {
            if (++column < across) continue;
            if (left <= 0 || ++row >= rows) return false;
            column = 0;
        }
        return true;
    }
};

template <int Bytes>
struct Block {
    UInt8* dst;
    int32_t rowBytes;
    int32_t height;                       // of the padded image
    int32_t visibleWidth, visibleHeight;  // of the image: nothing outside it is written
    // Pixel i of the block: column i % 4 of its row i / 4 counted from the bottom.
    UInt8* Pixel(const Position& at, int i) const {
        const int32_t y = height - 1 - (4 * at.row + i / 4);
        const int32_t x = 4 * at.column + i % 4;
        if (y >= visibleHeight || x >= visibleWidth) return nullptr;
        return dst + static_cast<intptr_t>(y) * rowBytes + x * Bytes;
    }
    void Put(const Position& at, int i, UInt32 c) const {
        UInt8* d = Pixel(at, i);
        if (d == nullptr) return;
        if constexpr (Bytes == 2) {
            StoreBE16(d, static_cast<UInt16>(c));
        } else {
            *d = static_cast<UInt8>(c);
        }
    }
};

// The pair of colours (index into c) of pixel i's quadrant: bottom-left, bottom-right, top-left, top-right.
inline int Quadrant(int i) {
    return (i / 8) * 2 + ((i % 4) / 2);
}

template <int Bytes>
VYStatus Decode(const UInt8* data, int32_t size, int32_t width, int32_t height, UInt8* dst, int32_t rowBytes) {
    const int32_t w = (width + 3) & ~3, h = (height + 3) & ~3;
    Position at;
    at.across = w / 4;
    at.rows = h / 4;
    at.left = at.across * at.rows + 1;
    const Block<Bytes> block{dst, rowBytes, h, width, height};
    const UInt8* p = data;
    int32_t remaining = size;
    auto colour = [&](int k) -> UInt32 { return Bytes == 2 ? LoadLE16(p + 2 + 2 * k) : p[2 + k]; };
    for (;;) {
        if (remaining < 2) return kErrCodecBadData;
        const UInt8 b0 = p[0], b1 = p[1];
        const UInt16 word = static_cast<UInt16>(b0 | b1 << 8);
        if (word == 0 && at.left == 0) return kErrNone;
        int32_t count = 1, bytes = 2;
        if (b1 >= 0x84 && b1 <= 0x87) {
            count = (b1 - 0x84) * 256 + b0;
        } else if (Bytes == 2 ? b1 >= 0x80 : (b1 >= 0x80 && b1 < 0x90)) {
            const UInt32 c = Bytes == 2 ? word : b0;
            for (int i = 0; i < 16; ++i)
                block.Put(at, i, c);
        } else {
            // Two or eight colours: the first group, then (eight colours) the bottom and the top halves.
            const int32_t firstGroup = Bytes == 2 ? 6 : 4;
            if (remaining < firstGroup) return kErrCodecBadData;
            const bool eight = Bytes == 2 ? (LoadLE16(p + 2) & 0x8000) != 0 : b1 >= 0x90;
            if (!eight) {
                const UInt32 c0 = colour(0), c1 = colour(1);
                for (int i = 0; i < 16; ++i)
                    block.Put(at, i, (word >> i) & 1 ? c0 : c1);
                bytes = firstGroup;
            } else {
                const int32_t half = Bytes == 2 ? 10 : 6, whole = Bytes == 2 ? 18 : 10;
                if (remaining < half) return kErrCodecBadData;
                for (int i = 0; i < 8; ++i)
                    block.Put(at, i, colour(2 * Quadrant(i) + ((word >> i) & 1 ? 0 : 1)));
                if (remaining < whole) return kErrCodecBadData;
                for (int i = 8; i < 16; ++i)
                    block.Put(at, i, colour(2 * Quadrant(i) + ((word >> i) & 1 ? 0 : 1)));
                bytes = whole;
            }
        }
        p += bytes;
        remaining -= bytes;
        if (!at.Advance(count)) return kErrNone;
    }
}

}  // namespace

VYStatus MSVCDecodeFrame(int16_t depth, const UInt8* data, int32_t size, int32_t width, int32_t height,
                      UInt8* dst, int32_t rowBytes) {
    if (width < 1 || height < 1 || data == nullptr || dst == nullptr)
        return depth == 8 || depth == 16 ? kErrParam : kErrNone;
    switch (depth) {
        case 8:
            return Decode<1>(data, size, width, height, dst, rowBytes);
        case 16:
            return Decode<2>(data, size, width, height, dst, rowBytes);
        default:
            return kErrNone;
    }
}
