// The CABAC arithmetic engines: the decoding engine the CABAC macroblock-layer parser reads
// bins through, and the encoding engine the CABAC writer puts bins through. Both keep a
// 9-bit range and work through the slice's BitStream, so syntax coded outside the
// arithmetic code (I_PCM samples, the slice's trailing bits) continues from the same record.
//
// The decoding engine takes its bits only through the bounded reader: past the end of the
// slice data it reads zeros, and BitStreamOverrun tells the parser it went too far.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"

namespace h264 {

// One probability model: pStateIdx 0-63 and valMPS.
struct BiContextType {
    uint8_t state;
    uint32_t mps;
};

// The number of contexts, ctxIdx 0-459.
inline constexpr int kCabacContextCount = 460;

// The decoding engine takes the slice's bits into a 64-bit cache of its own, 32 at a time,
// instead of stepping the reader for every bit; the reader is brought to the engine's exact
// position (the bits taken into offset) when the engine starts, at every terminating bin and
// at the end of each macroblock layer (AE_DecodeSyncBitStream).
struct DecodingEnvironment {
    uint32_t range;   // codIRange
    uint32_t offset;  // codIOffset
    BitStream* bitStream;
    uint64_t cache;      // the stream's bits after those in offset, from the most significant end
    uint32_t cacheBits;  // how many bits of cache are the stream's
    int64_t loaded;      // bytes of the buffer taken into the cache so far (bytes past its end read as zero)
};

struct NonOptCabacDecInfo {
    DecodingEnvironment env;
    BiContextType contexts[kCabacContextCount];
};

struct EncodingEnvironment {
    uint32_t low;    // codILow
    uint32_t range;  // codIRange
    uint32_t bitsOutstanding;
    BitStream* bitStream;
    uint32_t firstBitFlag;
};

// Copied as one block when the encoder saves its state for a trial encoding.
struct CABACCompInfo {
    EncodingEnvironment env;
    BiContextType contexts[kCabacContextCount];
};

// rangeTabLPS by state and (range >> 6) & 3; the state transitions after an MPS and an LPS.
extern const uint8_t rLPS_table_64x4[64][4];
extern const uint16_t stateTransMPS[64];
extern const uint16_t stateTransLPS[64];

// ---- Decoding ----------------------------------------------------------------------------

// Starts decoding slice data at the reader's position (moved to the next byte boundary first).
void InitCABACDecoEngine(NonOptCabacDecInfo* info, BitStream* bs);
// Initialises the contexts for the slice: I and SI slices (types 2, 4, 7, 9) use the intra
// model whatever cabac_init_idc says; the others use model cabac_init_idc. Returns false
// (contexts untouched) for a model that does not exist (cabac_init_idc above 2).
bool InitCABACDecoContext(NonOptCabacDecInfo* info, int slice_type, int cabac_init_idc, signed char qp);

// The reader moved to the engine's position: the next bit not yet in offset. Beyond the
// byte after the buffer the reader is left on that byte, as the reader itself does.
void AE_DecodeSyncBitStream(DecodingEnvironment* env);

// True once the engine has taken a bit from past the end of the buffer.
inline bool AE_DecodeOverrun(const DecodingEnvironment* env) {
    const BitStream* bs = env->bitStream;
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    return env->loaded * 8 - static_cast<int64_t>(env->cacheBits) > length * 8;
}

namespace detail {
// Loads the next 32 bits of the buffer below the cache's valid bits (cacheBits < 32).
void RefillCabacCacheTail(DecodingEnvironment* env);
inline void RefillCabacCache(DecodingEnvironment* env) {
    const BitStream* bs = env->bitStream;
    uint32_t word;
    if (env->loaded + 4 <= static_cast<int64_t>(bs->length)) {
        word = LoadBE32(bs->start + env->loaded);
        env->loaded += 4;
    } else {
        RefillCabacCacheTail(env);
        return;
    }
    env->cache |= static_cast<uint64_t>(word) << (32 - env->cacheBits);
    env->cacheBits += 32;
}
// The next n bits of the stream, 1 <= n <= 25.
inline uint32_t TakeCabacBits(DecodingEnvironment* env, unsigned n) {
    if (env->cacheBits < n) RefillCabacCache(env);
    const uint32_t v = static_cast<uint32_t>(env->cache >> (64 - n));
    env->cache <<= n;
    env->cacheBits -= n;
    return v;
}
// Doubles range until it is 256 or more, taking as many bits into offset.
inline void RenormD(DecodingEnvironment* env) {
    if (env->range >= 256) return;
    // range is at least 2 here (rLPS >= 6, range - 2 >= 254): at most 7 doublings.
    const unsigned shift = static_cast<unsigned>(std::countl_zero(env->range)) - 23u;
    env->range <<= shift;
    env->offset = (env->offset << shift) | TakeCabacBits(env, shift);
}
}  // namespace detail

// The next state after an MPS (row 0) and an LPS (row 1).
extern const uint8_t kCabacNextState[2][64];

namespace detail {
// What the decoding engine looks up for a decision, in one record so that one base address
// serves them all: rLPS_table_64x4; by LPS (row) and state, the next state in the low byte
// and 1 in the high byte where valMPS flips (an LPS in state 0); the doublings that bring a
// range of 1 .. 511 to 256 or more.
struct CabacDecodeTables {
    uint8_t rLPS[64][4];
    uint16_t next[2][64];
    uint8_t normShift[512];
};
constexpr CabacDecodeTables MakeCabacDecodeTables(const uint8_t (&rLPS)[64][4], const uint8_t (&nextState)[2][64]) {
    CabacDecodeTables t{};
    for (int s = 0; s < 64; ++s)
        for (int q = 0; q < 4; ++q)
            t.rLPS[s][q] = rLPS[s][q];
    for (int lps = 0; lps < 2; ++lps)
        for (int s = 0; s < 64; ++s)
            t.next[lps][s] = static_cast<uint16_t>(nextState[lps][s] | ((lps == 1 && s == 0) ? 0x100 : 0));
    for (int r = 1; r < 512; ++r) {
        int n = 0;
        while ((r << n) < 256)
            ++n;
        t.normShift[r] = static_cast<uint8_t>(n);
    }
    return t;
}
extern const CabacDecodeTables kCabacDecodeTables;
}  // namespace detail

// Without branches on the decoded value (it is as good as random): the LPS case is a mask.
inline unsigned AE_DecodeDecision(DecodingEnvironment* env, BiContextType* ctx) {
    const detail::CabacDecodeTables& t = detail::kCabacDecodeTables;
    const uint32_t state = ctx->state, mps = ctx->mps;
    const uint32_t rLPS = t.rLPS[state][(env->range >> 6) & 3];
    const uint32_t range = env->range - rLPS;
    const uint32_t lps = env->offset >= range ? 1u : 0u;
    const uint32_t mask = 0u - lps;
    env->offset -= range & mask;
    const uint32_t r = range ^ ((range ^ rLPS) & mask);
    const uint32_t next = t.next[lps][state];
    ctx->state = static_cast<uint8_t>(next);
    ctx->mps = mps ^ (next >> 8);
    // Renormalisation: r is at least 6 and at most 510, so 0 to 6 doublings.
    const unsigned shift = t.normShift[r];
    env->range = r << shift;
    if (env->cacheBits < shift) detail::RefillCabacCache(env);
    env->offset = (env->offset << shift) | static_cast<uint32_t>((env->cache >> (63 - shift)) >> 1);
    env->cache <<= shift;
    env->cacheBits -= shift;
    return mps ^ lps;
}

inline unsigned AE_DecodeBypass(DecodingEnvironment* env) {
    env->offset = (env->offset << 1) | detail::TakeCabacBits(env, 1);
    if (env->offset >= env->range) {
        env->offset -= env->range;
        return 1;
    }
    return 0;
}

// The engine's state held in locals over a run of bins (a residual block), where the
// compiler keeps it in registers: through the environment, every context written (a byte,
// which may alias anything) makes it store and load the state again. The environment is
// brought up to date by Write(), and must not be used by anything else meanwhile.
//
// Here offset and the cache are one 64-bit window: offset in its top 10 bits (a bypass bin
// doubles it before it subtracts), then the cache's bits_ valid bits (at most 38: a refill
// comes when fewer than 7 are left), then zeros. Comparing and subtracting the range shifted to the top, and renormalising with
// one shift of the window, take the bits from the cache as they go.
class CabacLocalEngine {
  public:
    explicit CabacLocalEngine(DecodingEnvironment* env) : env_(env) { Read(); }
    void Write() const {
        env_->range = range_;
        env_->offset = static_cast<uint32_t>(window_ >> kOffsetShift);
        env_->cache = window_ << (64 - kOffsetShift);
        env_->cacheBits = bits_;
    }
    void Read() {
        range_ = env_->range;
        window_ = (static_cast<uint64_t>(env_->offset) << kOffsetShift) | (env_->cache >> (64 - kOffsetShift));
        bits_ = env_->cacheBits;
    }
    DecodingEnvironment* env() const { return env_; }

    // As AE_DecodeDecision.
    unsigned Decision(BiContextType* ctx) {
        const detail::CabacDecodeTables& t = detail::kCabacDecodeTables;
        const uint32_t state = ctx->state, mps = ctx->mps;
        const uint32_t rLPS = t.rLPS[state][(range_ >> 6) & 3];
        const uint32_t rMPS = range_ - rLPS;
        const uint64_t scaled = static_cast<uint64_t>(rMPS) << kOffsetShift;
        // Without branches on the bin, as AE_DecodeDecision: both values lie below 2^63, so
        // the sign of scaled - 1 - window is the LPS mask.
        const uint64_t mask = static_cast<uint64_t>(static_cast<int64_t>(scaled - 1 - window_) >> 63);
        const uint32_t lps = static_cast<uint32_t>(mask & 1);
        window_ -= scaled & mask;
        const uint32_t r = rMPS ^ ((rMPS ^ rLPS) & static_cast<uint32_t>(mask));
        const uint32_t next = t.next[lps][state];
        ctx->state = static_cast<uint8_t>(next);
        ctx->mps = mps ^ (next >> 8);
        const unsigned shift = t.normShift[r];
        range_ = r << shift;
        if (bits_ < shift) Refill();
        window_ <<= shift;
        bits_ -= shift;
        return mps ^ lps;
    }

    // As AE_DecodeBypass.
    unsigned Bypass() {
        if (bits_ < 1) Refill();
        window_ <<= 1;
        bits_ -= 1;
        const uint64_t scaled = static_cast<uint64_t>(range_) << kOffsetShift;
        const uint32_t take = window_ >= scaled ? 1u : 0u;
        window_ -= scaled & (0 - static_cast<uint64_t>(take));
        return take;
    }

  private:
    static constexpr unsigned kOffsetShift = 54;  // 64 - 10

    // Only when fewer than 7 bits are left, so the 32 new ones fit below them.
    void Refill() {
        const BitStream* bs = env_->bitStream;
        if (env_->loaded + 4 <= static_cast<int64_t>(bs->length)) {
            window_ |= static_cast<uint64_t>(LoadBE32(bs->start + env_->loaded)) << (kOffsetShift - 32 - bits_);
            bits_ += 32;
            env_->loaded += 4;
            return;
        }
        Write();
        detail::RefillCabacCacheTail(env_);
        Read();
    }

    DecodingEnvironment* env_;
    uint32_t range_;
    uint64_t window_;
    uint32_t bits_;
};

// A 1 leaves the engine as it is: the slice data ends here, or I_PCM samples follow and the
// caller starts the engine again after them. Either way the reader is at the engine's position.
inline unsigned AE_DecodeTerminate(DecodingEnvironment* env) {
    const uint32_t r = env->range - 2;
    if (env->offset >= r) {
        AE_DecodeSyncBitStream(env);
        return 1;
    }
    env->range = r;
    detail::RenormD(env);
    AE_DecodeSyncBitStream(env);
    return 0;
}

inline unsigned AE_DecodeDecision(NonOptCabacDecInfo* info, int ctxIdx) {
    return AE_DecodeDecision(&info->env, &info->contexts[ctxIdx]);
}

// ---- Encoding ----------------------------------------------------------------------------

// Starts encoding slice data at the writer's position (alignment one bits first).
void InitCABACCompEngine(CABACCompInfo* info, BitStream* bs);
bool InitCABACCompContext(CABACCompInfo* info, int slice_type, int cabac_init_idc, signed char qp);

void AE_EncodeDecision(EncodingEnvironment* env, unsigned char bin, BiContextType* ctx);
// The encoder's renormalisation, for writers that carry the decision step inline.
void AE_EncodeRenorm(EncodingEnvironment* env);
void AE_EncodeBypass(EncodingEnvironment* env, unsigned char bin);
void AE_EncodeTerminate(EncodingEnvironment* env, unsigned char bin);

// Flushes the engine after the terminating bin 1 at the end of a slice;
// rbsp_slice_trailing_bits_push follows.
void ReleaseCABACCompEngine(CABACCompInfo* info);

// Copies the whole record (engine and contexts) from `from` to `to` and points `to` at bs.
void SaveCABACCompStates(const CABACCompInfo* from, CABACCompInfo* to, BitStream* bs);

// The bits written so far, outstanding bits counted as written.
uint64_t CABACCompCountBitsWritten(const CABACCompInfo* info);

}  // namespace h264
