/*
 * Draws one job of 32-bit pixels by turning its four selectors into byte moves. ChannelDraw tries
 * the vector loop first and falls back to the plain one when that reports false. Both rely on
 * Decode for the meaning of a selector, and the vector loop hands the ends of its rows to
 * RowPlain, so a change to the selector rules must keep the shuffle masks and the table lookups in
 * step. The job is only read, and row positions are kept in local copies.
 */
#include "effects/components/channel/channel_kernels.h"

#include <cstdint>

#include "effects/components/channel/channel_effect.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_CHANNEL_X86 1
#endif

namespace {

struct Channel {
    int source;
    int offset;
    bool inverted;
};

// Selector 0x32, for example, decodes to source 1, offset 2, inverted: the second source's green,
// inverted. A byte number above 3 falls back to 0, which keeps the offset inside the pixel.
Channel Decode(int32_t selector) {
    const int32_t byte = selector & kChannelSelectorByteMask;
    return {(selector & kChannelSelectorSecondSource) ? 1 : 0, byte > 3 ? 0 : byte,
            (selector & kChannelSelectorInvert) != 0};
}

// Pixels [from, to) of one row, the plain way.
void RowPlain(const ChannelDrawJob& job, const uint8_t* const rows[2], uint8_t* d, int32_t from, int32_t to) {
    // Selectors are decoded once per call, leaving only lookups in the pixel loop. A missing
    // source supplies 0, which still goes through the table, so an inverted channel becomes 255.
    const uint8_t* table[4];
    const uint8_t* src[4];
    for (int c = 0; c < 4; ++c) {
        const Channel ch = Decode(job.selectors[c]);
        table[c] = ChannelTable(ch.inverted);
        src[c] = rows[ch.source] != nullptr ? rows[ch.source] + ch.offset : nullptr;
    }
    for (int32_t x = from; x < to; ++x) {
        const int32_t at = x * 4;
        for (int c = 0; c < 4; ++c) d[at + c] = table[c][src[c] != nullptr ? src[c][at] : 0];
    }
}

}  // namespace

void ChannelDrawPlain(const ChannelDrawJob& job) {
    const uint8_t* rows[2] = {job.source[0], job.source[1]};
    uint8_t* d = job.destination;
    for (int32_t y = 0; y < job.height; ++y) {
        RowPlain(job, rows, d, 0, job.width);
        // A missing source must stay null from row to row, since null is how RowPlain recognises
        // it.
        for (int i = 0; i < 2; ++i)
            if (rows[i] != nullptr) rows[i] += job.sourceRowBytes[i];
        d += job.destinationRowBytes;
    }
}

#if VY_CHANNEL_X86

__attribute__((target("avx2"))) static void DrawAVX2(const ChannelDrawJob& job) {
    alignas(32) int8_t mask[2][32];
    alignas(32) int8_t flip[32];
    for (int p = 0; p < 8; ++p) {
        for (int c = 0; c < 4; ++c) {
            const Channel ch = Decode(job.selectors[c]);
            const int at = p * 4 + c;
            // Pixel 5 with offset 2 gets (5 % 4) * 4 + 2 = 6, an index into the upper lane.
            const int inLane = (p % 4) * 4 + ch.offset;  // the shuffle works within each 16-byte lane
            // An index of 0x80 makes the shuffle write zero, so the OR below keeps just the chosen
            // source's byte.
            for (int s = 0; s < 2; ++s)
                mask[s][at] = static_cast<int8_t>(s == ch.source && job.source[s] != nullptr ? inLane : 0x80);
            flip[at] = static_cast<int8_t>(ch.inverted ? 0xFF : 0);
        }
    }
    const __m256i m0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask[0]));
    const __m256i m1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask[1]));
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(flip));
    const uint8_t* rows[2] = {job.source[0], job.source[1]};
    uint8_t* d = job.destination;
    // Large frames are written around the caches (they are larger than the caches and not read back
    // here); each row's pixels up to a 32-byte boundary are drawn the plain way first.
    const bool stream = int64_t{job.width} * job.height >= (1 << 18);
    for (int32_t y = 0; y < job.height; ++y) {
        // A source the description lacks is read from the row being written (every byte masked off).
        const uint8_t* a = rows[0] != nullptr ? rows[0] : d;
        const uint8_t* b = rows[1] != nullptr ? rows[1] : d;
        const uintptr_t address = reinterpret_cast<uintptr_t>(d);
        int32_t lead = 0;
        // At address % 32 = 20, three pixels reach the boundary. An address that is not a multiple
        // of 4 never gets there in whole pixels and uses unaligned stores.
        if (stream && address % 4 == 0) lead = static_cast<int32_t>(((32 - address % 32) % 32) / 4);
        if (lead > job.width) lead = job.width;
        RowPlain(job, rows, d, 0, lead);
        // Width 21 with lead 3 gives whole = 19: two vector steps, then two plain pixels.
        const int32_t whole = lead + ((job.width - lead) & ~7);
        const bool aligned = stream && (address + static_cast<uintptr_t>(lead) * 4) % 32 == 0;
        for (int32_t px = lead; px < whole; px += 8) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + px * 4));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + px * 4));
            const __m256i v = _mm256_xor_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(va, m0), _mm256_shuffle_epi8(vb, m1)), x);
            if (aligned)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(d + px * 4), v);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + px * 4), v);
        }
        RowPlain(job, rows, d, whole, job.width);
        for (int i = 0; i < 2; ++i)
            if (rows[i] != nullptr) rows[i] += job.sourceRowBytes[i];
        d += job.destinationRowBytes;
    }
    // Streaming stores are weakly ordered; the fence orders them before any later store.
    if (stream) _mm_sfence();
}

bool ChannelDrawAVX2(const ChannelDrawJob& job) {
    // This check must precede the call, as DrawAVX2 contains instructions that fault on processors
    // without AVX2.
    if (!__builtin_cpu_supports("avx2")) return false;
    DrawAVX2(job);
    return true;
}

#else

bool ChannelDrawAVX2(const ChannelDrawJob&) {
    return false;
}

#endif

void ChannelDraw(const ChannelDrawJob& job) {
    if (!ChannelDrawAVX2(job)) ChannelDrawPlain(job);
}
