#include "codecs/h264/bitstream/cabac_engine.h"

#include <cstring>

#include "codecs/h264/bitstream/cabac_contexts.h"

namespace h264 {

constexpr uint8_t rLPS_table_64x4[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

const uint16_t stateTransMPS[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63,
};

const uint16_t stateTransLPS[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

namespace {

bool IsIntraSliceType(int slice_type) {
    return slice_type == 2 || slice_type == 4 || slice_type == 7 || slice_type == 9;
}

bool InitContextsForSlice(BiContextType* contexts, int slice_type, int cabac_init_idc, signed char qp) {
    const int intra = IsIntraSliceType(slice_type) ? 1 : 0;
    if (!intra && (cabac_init_idc < 0 || cabac_init_idc > 2)) return false;
    init_contexts(intra, cabac_init_idc, qp, contexts);
    return true;
}

// Writes n bits of value v (0 or 1) a word at a time.
void WriteRun(BitStream* bs, unsigned v, uint32_t n) {
    const uint32_t word = v ? 0xFFFFFFFFu : 0u;
    while (n >= 32) {
        WriteBits(bs, word, 32);
        n -= 32;
    }
    WriteBits(bs, word, n);
}

// The start's PutBit: the first bit is known, so it is dropped and the bits outstanding
// written after it; from here the engine runs in bytes, nothing queued or held.
void StartPutBit(EncodingEnvironment* env, unsigned b) {
    WriteRun(env->bitStream, 1u - b, env->bitsOutstanding);
    env->bitsOutstanding = 0;
    env->firstBitFlag = 0;
    env->queued = 0;
    env->held = 0;
}

// The standard's RenormE while starting, a bit at a time; the doublings left once the first
// bit is out go on in bytes.
void StartRenorm(EncodingEnvironment* env) {
    while (env->range < 256) {
        if (env->low >= 512) {
            StartPutBit(env, 1);
            env->low -= 512;
        } else if (env->low >= 256) {
            ++env->bitsOutstanding;
            env->low -= 256;
        } else {
            StartPutBit(env, 0);
        }
        env->range <<= 1;
        env->low <<= 1;
        if (!env->firstBitFlag) {
            const unsigned n = detail::kCabacDecodeTables.normShift[env->range];
            env->range <<= n;
            env->low <<= n;
            env->queued = n;  // at most 6: no byte yet
            return;
        }
    }
}

// Writes the bytes held back, a carry (0 or 1) added: the first byte takes it, the 0xFF
// bytes after it turn to 0x00 with it.
void WriteHeld(EncodingEnvironment* env, uint32_t carry) {
    if (env->held == 0) return;
    BitStream* bs = env->bitStream;
    WriteBits(bs, (env->heldByte + carry) & 0xFF, 8);
    const uint32_t after = (0xFF + carry) & 0xFF;
    for (uint32_t i = 1; i < env->held; ++i)
        WriteBits(bs, after, 8);
    env->held = 0;
}

// The top 8 queued bits taken as a byte (with the carry above them).
void TakeByte(EncodingEnvironment* env) {
    env->queued -= 8;
    const unsigned at = env->queued + 10;
    const uint32_t out = env->low >> at;
    env->low &= (1u << at) - 1;
    if (out == 0xFF) {
        // A later carry would turn it to 0x00 and carry on into the bytes before it.
        if (env->held++ == 0) env->heldByte = 0xFF;
        return;
    }
    WriteHeld(env, out >> 8);
    env->heldByte = out & 0xFF;
    env->held = 1;
}

}  // namespace

constexpr uint8_t kCabacNextState[2][64] = {
    {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
     23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
     45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63},
    {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
     18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
     31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63},
};

namespace detail {

constinit const CabacDecodeTables kCabacDecodeTables =
    MakeCabacDecodeTables(rLPS_table_64x4, kCabacNextState);

uint32_t CabacTailWord(const BitStream* bs, int64_t loaded) {
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word <<= 8;
        if (loaded + i < length) word |= bs->start[loaded + i];
    }
    return word;
}

void RefillCabacEnvironment(DecodingEnvironment* env) {
    RefillCabacWindow(env->bitStream, env->loaded, env->window);
}

void CabacEncodePutByte(EncodingEnvironment* env) {
    if (env->firstBitFlag) {
        // The doublings just made are undone (they shifted in zeros) and run a bit at a time.
        const unsigned n = env->queued - 8;
        env->range >>= n;
        env->low >>= n;
        env->queued = 8;
        StartRenorm(env);
        return;
    }
    TakeByte(env);
}

void CabacEncodePutBypassByte(EncodingEnvironment* env) {
    if (env->firstBitFlag) {
        // The standard's bypass step: low doubled with the bin's range added, its top bit put.
        env->queued = 8;
        if (env->low >= 1024) {
            StartPutBit(env, 1);
            env->low -= 1024;
        } else if (env->low >= 512) {
            env->low -= 512;
            ++env->bitsOutstanding;
        } else {
            StartPutBit(env, 0);
        }
        return;
    }
    TakeByte(env);
}

void CabacEncodeStartBypassBins(EncodingEnvironment* env, uint32_t bins, unsigned count) {
    env->low = (env->low - env->range * bins) >> count;
    while (count-- > 0)
        AE_EncodeBypass(env, static_cast<unsigned char>((bins >> count) & 1));
}

}  // namespace detail

void AE_DecodeSyncBitStream(DecodingEnvironment* env) {
    BitStream* bs = env->bitStream;
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    const int64_t pos = env->loaded * 8 - static_cast<int64_t>(CabacBitsHeld(env->window));
    if ((pos >> 3) > length) {
        bs->cur = bs->start + length + 1;
        bs->bitPos = static_cast<uint8_t>(pos & 7);
        bs->cache = 0;
        return;
    }
    bs->cur = bs->start + (pos >> 3);
    bs->bitPos = static_cast<uint8_t>(pos & 7);
    bs->cache = LoadCacheWord(bs) << bs->bitPos;
}

void InitCABACDecoEngine(NonOptCabacDecInfo* info, BitStream* bs) {
    SkipToByteBoundary(bs);
    DecodingEnvironment& env = info->env;
    env.bitStream = bs;
    // An empty window: the marker at bit 53.
    env.window = uint64_t{1} << 53;
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    const int64_t at = bs->cur - bs->start;
    env.loaded = at < length ? at : length + 1;
    // The first 9 bits are codIOffset; 23 bits are left.
    detail::RefillCabacWindow(bs, env.loaded, env.window);
    env.window <<= 9;
    env.range = 510;
    AE_DecodeSyncBitStream(&env);
}

bool InitCABACDecoContext(NonOptCabacDecInfo* info, int slice_type, int cabac_init_idc, signed char qp) {
    return InitContextsForSlice(info->contexts, slice_type, cabac_init_idc, qp);
}

void InitCABACCompEngine(CABACCompInfo* info, BitStream* bs) {
    info->env.bitStream = bs;
    while (bs->bitPos != 0)
        WriteBits(bs, 1, 1);  // cabac_alignment_one_bit
    info->env.low = 0;
    info->env.range = 510;
    info->env.queued = 8;
    info->env.held = 0;
    info->env.heldByte = 0;
    info->env.bitsOutstanding = 0;
    info->env.firstBitFlag = 1;
}

bool InitCABACCompContext(CABACCompInfo* info, int slice_type, int cabac_init_idc, signed char qp) {
    return InitContextsForSlice(info->contexts, slice_type, cabac_init_idc, qp);
}

void AE_EncodeTerminate(EncodingEnvironment* env, unsigned char bin) {
    env->range -= 2;
    if (bin) {
        env->low += env->range;
        env->range = 2;
    }
    AE_EncodeRenorm(env);
}

void ReleaseCABACCompEngine(CABACCompInfo* info) {
    EncodingEnvironment* env = &info->env;
    if (env->firstBitFlag) {
        // The first bit of the arithmetic code is never written, also when the engine has
        // not put out a bit before the flush (a terminating bin right after the start, as
        // after an I_PCM macroblock that ends its slice): writing it would leave the decoder
        // one bit short of the stop bit.
        const unsigned b = (env->low >> 9) & 1;
        env->firstBitFlag = 0;
        WriteRun(env->bitStream, 1u - b, env->bitsOutstanding);
        env->bitsOutstanding = 0;
        WriteBits(env->bitStream, (env->low >> 8) & 1, 1);
        return;
    }
    // The queued bits and low's top two, with any carry above them into the bytes held.
    const unsigned bits = env->queued + 2;
    const uint32_t v = env->low >> 8;
    WriteHeld(env, v >> bits);
    WriteBits(env->bitStream, v & ((1u << bits) - 1), bits);
    env->queued = 0;
    env->low &= 0xFF;
}

void SaveCABACCompStates(const CABACCompInfo* from, CABACCompInfo* to, BitStream* bs) {
    std::memcpy(to, from, sizeof(CABACCompInfo));
    to->env.bitStream = bs;
}

}  // namespace h264
