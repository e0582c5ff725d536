// Helpers of the codebook video tests: frames built chunk by chunk, as the format lays them out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vistrel::test::codebook {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes* b, int v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
inline void Put24(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v >> 16));
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes* b, uint32_t v) {
    Put16(b, static_cast<int>(v >> 16));
    Put16(b, static_cast<int>(v & 0xFFFF));
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Chunk(uint8_t id, const Bytes& payload) {
    Bytes c{id};
    Put24(&c, static_cast<uint32_t>(4 + payload.size()));
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

inline Bytes Strip(uint8_t id, int top, int left, int bottom, int right, const Bytes& chunks) {
    Bytes s{id};
    Put24(&s, static_cast<uint32_t>(12 + chunks.size()));
    Put16(&s, top);
    Put16(&s, left);
    Put16(&s, bottom);
    Put16(&s, right);
    s.insert(s.end(), chunks.begin(), chunks.end());
    return s;
}

// The frame header (flags, the size of everything, the picture's size, the strip count) and the strips.
inline Bytes Frame(uint8_t flags, int width, int height, const Bytes& strips, int count) {
    Bytes f{flags};
    Put24(&f, static_cast<uint32_t>(10 + strips.size()));
    Put16(&f, width);
    Put16(&f, height);
    Put16(&f, count);
    f.insert(f.end(), strips.begin(), strips.end());
    return f;
}

inline Bytes Colour(int y0, int y1, int y2, int y3, int u, int v) {
    return {static_cast<uint8_t>(y0), static_cast<uint8_t>(y1), static_cast<uint8_t>(y2),
            static_cast<uint8_t>(y3), static_cast<uint8_t>(u), static_cast<uint8_t>(v)};
}
inline Bytes Uniform(int y, int u = 0, int v = 0) {
    return Colour(y, y, y, y, u, v);
}

// A full codebook of `n` copies of one entry.
inline Bytes Repeat(const Bytes& entry, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

// Bits as 32-bit flag words, the last filled up with zeros.
inline Bytes FlagWords(const std::vector<int>& bits) {
    Bytes out;
    for (size_t i = 0; i < bits.size(); i += 32) {
        uint32_t w = 0;
        for (size_t j = i; j < bits.size() && j < i + 32; ++j)
            w |= static_cast<uint32_t>(bits[j] & 1) << (31 - (j - i));
        Put32(&out, w);
    }
    return out;
}

// A key frame of one key strip w x h: full V4 and V1 codebooks of one entry each repeated, and intra
// vectors whose blocks are all V4 blocks of entries {0, 1, 2, 3} (v4 true) or V1 blocks of entry 0.
inline Bytes OneStripKeyFrame(int w, int h, const Bytes& v4Book, const Bytes& v1Book, bool v4) {
    const int blocks = (w / 4) * (h / 4);
    Bytes vectors;
    for (int i = 0; i < blocks; i += 32) {
        const int n = blocks - i < 32 ? blocks - i : 32;
        vectors = Cat({vectors, FlagWords(std::vector<int>(static_cast<size_t>(n), v4 ? 1 : 0))});
        for (int k = 0; k < n; ++k) {
            if (v4)
                vectors = Cat({vectors, Bytes{0, 1, 2, 3}});
            else
                vectors.push_back(0);
        }
    }
    return Frame(0, w, h,
                 Strip(0x10, 0, 0, h, w, Cat({Chunk(0x20, v4Book), Chunk(0x22, v1Book), Chunk(0x30, vectors)})), 1);
}

}  // namespace vistrel::test::codebook
