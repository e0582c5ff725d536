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

struct DecodingEnvironment {
    uint32_t range;   // codIRange
    uint32_t offset;  // codIOffset
    BitStream* bitStream;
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

namespace detail {
// Doubles range until it is 256 or more, taking as many bits into offset.
inline void RenormD(DecodingEnvironment* env) {
    if (env->range >= 256) return;
    // range is at least 2 here (rLPS >= 6, range - 2 >= 254): at most 7 doublings.
    const unsigned shift = static_cast<unsigned>(std::countl_zero(env->range)) - 23u;
    env->range <<= shift;
    env->offset = (env->offset << shift) | ReadBits(env->bitStream, shift);
}
}  // namespace detail

inline unsigned AE_DecodeDecision(DecodingEnvironment* env, BiContextType* ctx) {
    const uint32_t rLPS = rLPS_table_64x4[ctx->state][(env->range >> 6) & 3];
    env->range -= rLPS;
    unsigned bin;
    if (env->offset >= env->range) {
        bin = 1u - ctx->mps;
        env->offset -= env->range;
        env->range = rLPS;
        if (ctx->state == 0) ctx->mps = 1u - ctx->mps;
        ctx->state = static_cast<uint8_t>(stateTransLPS[ctx->state]);
    } else {
        bin = ctx->mps;
        ctx->state = static_cast<uint8_t>(stateTransMPS[ctx->state]);
    }
    detail::RenormD(env);
    return bin;
}

inline unsigned AE_DecodeBypass(DecodingEnvironment* env) {
    env->offset = (env->offset << 1) | ReadBits(env->bitStream, 1);
    if (env->offset >= env->range) {
        env->offset -= env->range;
        return 1;
    }
    return 0;
}

// A 1 leaves the engine as it is: the slice data ends here, or I_PCM samples follow and the
// caller starts the engine again after them.
inline unsigned AE_DecodeTerminate(DecodingEnvironment* env) {
    const uint32_t r = env->range - 2;
    if (env->offset >= r) return 1;
    env->range = r;
    detail::RenormD(env);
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
