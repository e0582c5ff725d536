// The CABAC arithmetic engines: the decoding engine the CABAC macroblock-layer parser reads
// bins through, and the encoding engine the CABAC writer puts bins through. Both keep a
// 9-bit range and work through the slice's BitStream, so syntax coded outside the
// arithmetic code (I_PCM samples, the slice's trailing bits) continues from the same record.
//
// The decoding engine takes its bits only through the bounded reader: past the end of the
// slice data it reads zeros, and BitStreamOverrun tells the parser it went too far.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"

namespace h264 {

// One probability model: pStateIdx (0-63) and valMPS in one byte, pStateIdx * 2 + valMPS, so
// that a decision loads and stores one byte and takes the next value from one table.
struct BiContextType {
    uint8_t stateMps;

    constexpr unsigned state() const { return stateMps >> 1; }
    constexpr unsigned mps() const { return stateMps & 1u; }
    static constexpr BiContextType Of(unsigned state, unsigned mps) {
        return BiContextType{static_cast<uint8_t>(state * 2 + (mps & 1u))};
    }
};

// The number of contexts, ctxIdx 0-459.
inline constexpr int kCabacContextCount = 460;

// The decoding engine reads the slice's bits ahead, 32 at a time, into one 64-bit window
// instead of stepping the reader for every bit: codIOffset in its top 10 bits (a bypass bin
// doubles it before it subtracts), then the stream's next bits, then a single 1 (the marker)
// and zeros below it. Comparing and subtracting the range shifted to the top, and
// renormalising with one shift of the window, take the bits as they go; the bits held are
// 53 less the marker's place, so no count is kept. Once the marker has risen out of the low
// 32 bits (21 bits or fewer left, never fewer than the 6 a step takes) 32 more go in below
// the bits held and the marker under them, so 22 to 53 are held between steps. The reader
// is brought to the engine's exact position when the engine starts, at every terminating bin
// and when a caller asks (AE_DecodeSyncBitStream); between them the macroblock layer moves it
// only once the engine has read past the end of the slice data.
struct DecodingEnvironment {
    uint32_t range;  // codIRange
    uint64_t window;
    BitStream* bitStream;
    int64_t loaded;  // bytes of the buffer taken into the window so far (bytes past its end read as zero)
};

inline constexpr unsigned kCabacOffsetShift = 54;  // 64 - 10

// The bits of the stream held in the window below codIOffset.
inline uint32_t CabacBitsHeld(uint64_t window) {
    return 53u - static_cast<uint32_t>(std::countr_zero(window));
}

// codIOffset, and setting it with the bits read ahead kept.
inline uint32_t AE_DecodeOffset(const DecodingEnvironment* env) {
    return static_cast<uint32_t>(env->window >> kCabacOffsetShift);
}
inline void AE_DecodeSetOffset(DecodingEnvironment* env, uint32_t offset) {
    env->window = (env->window & ((uint64_t{1} << kCabacOffsetShift) - 1)) |
                  (static_cast<uint64_t>(offset & 0x3FF) << kCabacOffsetShift);
}

struct NonOptCabacDecInfo {
    DecodingEnvironment env;
    BiContextType contexts[kCabacContextCount];
};

// The encoding engine puts its bits out a byte at a time. low holds codILow in its low 10
// bits and, above them, the bits renormalised out of it since the last byte was taken
// (queued, 0 to 7 between steps); a carry out of them lands above. A byte taken whose value
// may still grow by a carry is held back: the first byte held, then any 0xFF bytes after it
// (held counts them all), written once a byte that can take a carry follows or the slice
// ends.
//
// While the engine starts (firstBitFlag) it runs a bit at a time, as the standard's
// PutBit does: the first bit is dropped, and the bits before it is known are counted as
// outstanding. Counting them so keeps CABACCompCountBitsWritten what the bit-at-a-time
// engine counts at every step. queued stays 8 meanwhile, so every renormalisation takes the
// slow path, which runs the bits out one by one; once the first bit is written the engine
// goes on in bytes.
struct EncodingEnvironment {
    uint32_t low;              // codILow, with the queued bits above its 10
    uint32_t range;            // codIRange
    uint32_t queued;           // bits above low's 10 not yet taken as a byte (8 while starting)
    uint32_t held;             // bytes held back for a carry: heldByte, then 0xFF bytes
    uint32_t heldByte;
    uint32_t bitsOutstanding;  // while starting
    BitStream* bitStream;
    uint32_t firstBitFlag;     // 1 while starting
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

namespace detail {
// Whether the bits taken (those loaded less those held) reach past the buffer's end. While no
// more than the buffer has been loaded none can, whatever is held: the usual case, one
// comparison.
inline bool CabacOverrun(const BitStream* bs, int64_t loaded, uint64_t window) {
    if (loaded <= bs->length) [[likely]]
        return false;
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    return loaded * 8 - static_cast<int64_t>(CabacBitsHeld(window)) > length * 8;
}
}  // namespace detail

// True once the engine has taken a bit from past the end of the buffer.
inline bool AE_DecodeOverrun(const DecodingEnvironment* env) {
    return detail::CabacOverrun(env->bitStream, env->loaded, env->window);
}

namespace detail {
// The 32 bits at byte `loaded` of the buffer with zeros past its end (near or past the end).
uint32_t CabacTailWord(const BitStream* bs, int64_t loaded);
// Loads 32 bits below the window's bits and moves the marker under them (the marker above
// the low 32 bits). Well past the end the count of loaded bytes stops growing, so positions
// stay bounded however long a damaged slice is read on (and still lie past the end). Nothing
// here takes the engine's address, so an engine held in locals stays in registers.
inline void RefillCabacWindow(const BitStream* bs, int64_t& loaded, uint64_t& window) {
    uint32_t word;
    if (loaded + 4 <= static_cast<int64_t>(bs->length)) {
        word = LoadBE32(bs->start + loaded);
        loaded += 4;
    } else {
        word = CabacTailWord(bs, loaded);
        if (loaded <= static_cast<int64_t>(bs->length < 0 ? 0 : bs->length) + 8) loaded += 4;
    }
    // The marker at m (32 to 53) is taken off and the word with a new marker below it put
    // in its place: the word's first bit lands at m.
    const unsigned m = static_cast<unsigned>(std::countr_zero(window));
    window += ((static_cast<uint64_t>(word) << 1 | 1u) << (m - 32)) - (uint64_t{1} << m);
}
// The environment's window refilled (RefillCabacWindow), out of line: a step through the
// environment keeps the engine in memory anyway, and its callers stay small.
void RefillCabacEnvironment(DecodingEnvironment* env);
// After a step: refills once the marker has left the low 32 bits.
inline void RefillCabacWindowIfLow(const BitStream* bs, int64_t& loaded, uint64_t& window) {
    if (static_cast<uint32_t>(window) == 0) RefillCabacWindow(bs, loaded, window);
}
}  // namespace detail

// The next state after an MPS (row 0) and an LPS (row 1).
extern const uint8_t kCabacNextState[2][64];

namespace detail {
// What the engines look up for a decision, by the context's byte sm (pStateIdx * 2 +
// valMPS), in one record so that one base address serves them all: rLPS_table_64x4 by sm and
// range >> 6 (4 to 7 for a range of 256 to 511; 0 to 3 are unused); the context's next byte
// at next[128 + sm] after an LPS (valMPS flipped in state 0) and at next[128 + ~sm]
// (127 - sm) after an MPS, so that sm XOR the MPS mask (0 or -1) gives both the index and,
// in its low bit, the bin's complement; the doublings that bring a range of 1 .. 511 to 256
// or more.
struct CabacDecodeTables {
    uint8_t rLPS[128][8];
    uint8_t next[256];
    uint8_t normShift[512];
};
constexpr CabacDecodeTables MakeCabacDecodeTables(const uint8_t (&rLPS)[64][4],
                                                  const uint8_t (&nextState)[2][64]) {
    CabacDecodeTables t{};
    for (int sm = 0; sm < 128; ++sm) {
        const int s = sm >> 1, mps = sm & 1;
        for (int q = 0; q < 4; ++q)
            t.rLPS[sm][4 + q] = rLPS[s][q];
        t.next[127 - sm] = static_cast<uint8_t>(nextState[0][s] * 2 + mps);
        t.next[128 + sm] = static_cast<uint8_t>(nextState[1][s] * 2 + (s == 0 ? 1 - mps : mps));
    }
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

namespace detail {
// The arithmetic of one decision without the refill: range and window stepped, the
// context's byte moved on. Returns sm XOR the MPS mask (~sm after an MPS, sm after an LPS),
// whose low bit is the bin's complement. Without branches on the decoded value (it is as
// good as random): the LPS case is a mask.
inline int64_t DecideStepPortable(uint32_t& range, uint64_t& window, BiContextType* ctx) {
    const CabacDecodeTables& t = kCabacDecodeTables;
    const uint32_t sm = ctx->stateMps;
    const uint32_t rLPS = t.rLPS[sm][range >> 6];
    const uint32_t rMPS = range - rLPS;
    const uint64_t scaled = static_cast<uint64_t>(rMPS) << kCabacOffsetShift;
    // Both values lie below 2^63, so the sign of window - scaled is the MPS mask, and the
    // difference is the window after an LPS.
    const int64_t less = static_cast<int64_t>(window - scaled);
    const int64_t mask = less >> 63;
    window = static_cast<uint64_t>(less) + (scaled & static_cast<uint64_t>(mask));
    const uint32_t r = less < 0 ? rMPS : rLPS;
    const int64_t x = static_cast<int64_t>(sm) ^ mask;  // sm after an LPS, ~sm after an MPS
    ctx->stateMps = t.next[128 + x];
    // Renormalisation: r is at least 6 and at most 510, so 0 to 6 doublings.
    const unsigned shift = t.normShift[r];
    range = r << shift;
    window <<= shift;
    return x;
}

#if defined(__x86_64__)
// The same step written out for x86-64, where the compiler's form takes six instructions
// more: the unsigned compare of window and scaled range sets the carry on an MPS, which
// selects the window and the range by two conditional moves and gives the mask by one
// subtract with borrow.
inline int64_t DecideStep(uint32_t& range, uint64_t& window, BiContextType* ctx) {
    uint64_t sm, t, lps, x, count;
    uint32_t r = range;
    uint64_t w = window;
    asm("movzbl %[ctx], %k[sm]\n\t"
        "movl %k[range], %k[t]\n\t"
        "shrl $6, %k[t]\n\t"
        "leaq (%[t],%[sm],8), %[t]\n\t"
        "movzbl (%[tab],%[t]), %k[lps]\n\t"
        "subl %k[lps], %k[range]\n\t"
        "movl %k[range], %k[x]\n\t"
        "shlq %[shift], %[x]\n\t"
        "movq %[win], %[t]\n\t"
        "subq %[x], %[t]\n\t"
        "cmovaeq %[t], %[win]\n\t"
        "cmovael %k[lps], %k[range]\n\t"
        "sbbq %[x], %[x]\n\t"
        "xorq %[sm], %[x]\n\t"
        "movzbl %c[next](%[tab],%[x]), %k[t]\n\t"
        "movb %b[t], %[ctx]\n\t"
        "movzbl %c[norm](%[tab],%q[range]), %k[count]\n\t"
        "shll %%cl, %k[range]\n\t"
        "shlq %%cl, %[win]"
        : [range] "+r"(r), [win] "+r"(w), [ctx] "+m"(ctx->stateMps), [sm] "=&r"(sm), [t] "=&r"(t),
          [lps] "=&r"(lps), [x] "=&r"(x), [count] "=&c"(count)
        : [tab] "r"(&kCabacDecodeTables), [shift] "i"(kCabacOffsetShift),
          [next] "i"(offsetof(CabacDecodeTables, next) + 128), [norm] "i"(offsetof(CabacDecodeTables, normShift))
        : "cc");
    range = r;
    window = w;
    return static_cast<int64_t>(x);
}
#else
inline int64_t DecideStep(uint32_t& range, uint64_t& window, BiContextType* ctx) {
    return DecideStepPortable(range, window, ctx);
}
#endif

// One decision on an engine held anywhere (the environment, or locals the compiler keeps in
// registers).
//
// Without kRefill the step leaves the window as it is: between steps at least 22 bits are
// held and a decision takes at most 6, so up to two decisions in a row may skip the refill
// (10 or more left for the next step's 6) as long as the step after them refills.
template <bool kRefill = true>
[[gnu::always_inline]] inline unsigned DecideBin(const BitStream* bs, int64_t& loaded, uint32_t& range,
                                                 uint64_t& window, BiContextType* ctx) {
    const int64_t x = DecideStep(range, window, ctx);
    if constexpr (kRefill) RefillCabacWindowIfLow(bs, loaded, window);
    return (static_cast<unsigned>(x) & 1u) ^ 1u;
}

inline unsigned BypassBin(const BitStream* bs, int64_t& loaded, uint32_t range, uint64_t& window) {
    window <<= 1;
    RefillCabacWindowIfLow(bs, loaded, window);
    const uint64_t scaled = static_cast<uint64_t>(range) << kCabacOffsetShift;
    const uint32_t take = window >= scaled ? 1u : 0u;
    window -= scaled & (0 - static_cast<uint64_t>(take));
    return take;
}

// A bypass bin that gives the sign of value: -value after a 1, value after a 0. The bin of a
// sign is as good as random, so it selects without a branch (a conditional move where the
// compiler's form branches).
inline int BypassSignBin(const BitStream* bs, int64_t& loaded, uint32_t range, uint64_t& window, int value) {
    window <<= 1;
    RefillCabacWindowIfLow(bs, loaded, window);
    const uint64_t scaled = static_cast<uint64_t>(range) << kCabacOffsetShift;
#if defined(__x86_64__)
    int result = -value;
    uint64_t w = window, t;
    asm("movq %[win], %[t]\n\t"
        "subq %[sc], %[t]\n\t"
        "cmovaeq %[t], %[win]\n\t"
        "cmovbl %[v], %[r]"
        : [win] "+r"(w), [t] "=&r"(t), [r] "+r"(result)
        : [sc] "r"(scaled), [v] "r"(value)
        : "cc");
    window = w;
    return result;
#else
    const uint32_t take = window >= scaled ? 1u : 0u;
    window -= scaled & (0 - static_cast<uint64_t>(take));
    return take ? -value : value;
#endif
}
}  // namespace detail

[[gnu::always_inline]] inline unsigned AE_DecodeDecision(DecodingEnvironment* env, BiContextType* ctx) {
    const int64_t x = detail::DecideStep(env->range, env->window, ctx);
    if (static_cast<uint32_t>(env->window) == 0) detail::RefillCabacEnvironment(env);
    return (static_cast<unsigned>(x) & 1u) ^ 1u;
}

[[gnu::always_inline]] inline unsigned AE_DecodeBypass(DecodingEnvironment* env) {
    return detail::BypassBin(env->bitStream, env->loaded, env->range, env->window);
}

// The engine's state held in locals over a run of bins (a residual block), where the
// compiler keeps it in registers: through the environment, every context written (a byte,
// which may alias anything) makes it store and load the state again. The environment is
// brought up to date by Write(), and must not be used by anything else meanwhile.
class CabacLocalEngine {
  public:
    explicit CabacLocalEngine(DecodingEnvironment* env) : env_(env), bs_(env->bitStream) { Read(); }
    void Write() const {
        env_->range = range_;
        env_->window = window_;
        env_->loaded = loaded_;
    }
    void Read() {
        range_ = env_->range;
        window_ = env_->window;
        loaded_ = env_->loaded;
    }
    DecodingEnvironment* env() const { return env_; }

    // As AE_DecodeDecision.
    [[gnu::always_inline]] unsigned Decision(BiContextType* ctx) {
        return detail::DecideBin(bs_, loaded_, range_, window_, ctx);
    }
    // A decision that leaves the refill to the next step (DecideBin's rule: at most two
    // in a row, then a step that refills).
    [[gnu::always_inline]] unsigned DecisionNoRefill(BiContextType* ctx) {
        return detail::DecideBin<false>(bs_, loaded_, range_, window_, ctx);
    }
    // As AE_DecodeBypass.
    [[gnu::always_inline]] unsigned Bypass() { return detail::BypassBin(bs_, loaded_, range_, window_); }
    // A bypass bin as the sign of value (-value after a 1).
    [[gnu::always_inline]] int BypassSign(int value) {
        return detail::BypassSignBin(bs_, loaded_, range_, window_, value);
    }
    // As AE_DecodeOverrun.
    bool Overrun() const { return detail::CabacOverrun(bs_, loaded_, window_); }

  private:
    DecodingEnvironment* env_;
    const BitStream* bs_;
    uint32_t range_;
    uint64_t window_;
    int64_t loaded_;
};

// A 1 leaves the engine as it is: the slice data ends here, or I_PCM samples follow and the
// caller starts the engine again after them. Either way the reader is at the engine's position.
namespace detail {
// The terminating bin, the reader left where it was.
inline unsigned TerminateBin(DecodingEnvironment* env) {
    const uint32_t r = env->range - 2;
    if (AE_DecodeOffset(env) >= r) return 1;
    // r is 254 or more: at most one doubling.
    const unsigned shift = r < 256 ? 1u : 0u;
    env->range = r << shift;
    env->window <<= shift;
    if (static_cast<uint32_t>(env->window) == 0) RefillCabacEnvironment(env);
    return 0;
}
}  // namespace detail

inline unsigned AE_DecodeTerminate(DecodingEnvironment* env) {
    const unsigned bin = detail::TerminateBin(env);
    AE_DecodeSyncBitStream(env);
    return bin;
}

inline unsigned AE_DecodeDecision(NonOptCabacDecInfo* info, int ctxIdx) {
    return AE_DecodeDecision(&info->env, &info->contexts[ctxIdx]);
}

// ---- Encoding ----------------------------------------------------------------------------

// Starts encoding slice data at the writer's position (alignment one bits first).
void InitCABACCompEngine(CABACCompInfo* info, BitStream* bs);
bool InitCABACCompContext(CABACCompInfo* info, int slice_type, int cabac_init_idc, signed char qp);

namespace detail {
// Takes the queued byte once 8 or more bits are queued, and runs the start bit by bit.
void CabacEncodePutByte(EncodingEnvironment* env);
// The same after a bypass bin (whose start follows the bypass rule).
void CabacEncodePutBypassByte(EncodingEnvironment* env);
// Several bypass bins while starting: low has taken them already.
void CabacEncodeStartBypassBins(EncodingEnvironment* env, uint32_t bins, unsigned count);
}  // namespace detail

// A decision without its renormalisation, for writers that carry the step inline. Without
// branches on whether the bin is the LPS (often enough to defeat prediction): the LPS is a
// mask, and sm XOR the MPS mask indexes the next state as in the decoding step.
inline void AE_EncodeDecisionStep(EncodingEnvironment* env, unsigned bin, BiContextType* ctx) {
    const detail::CabacDecodeTables& t = detail::kCabacDecodeTables;
    const uint32_t sm = ctx->stateMps;
    const uint32_t rLPS = t.rLPS[sm][env->range >> 6];
    const uint32_t rMPS = env->range - rLPS;
    const uint32_t lps = ((bin != 0 ? 1u : 0u) ^ sm) & 1u;
    const uint32_t lpsMask = 0u - lps;
    env->low += rMPS & lpsMask;
    env->range = lps ? rLPS : rMPS;
    const int32_t x = static_cast<int32_t>(sm) ^ static_cast<int32_t>(lps - 1u);  // sm after an LPS, ~sm after an MPS
    ctx->stateMps = t.next[128 + x];
}

// The encoder's renormalisation: all doublings at once, a byte taken when 8 bits are queued.
inline void AE_EncodeRenorm(EncodingEnvironment* env) {
    const unsigned n = detail::kCabacDecodeTables.normShift[env->range];
    env->range <<= n;
    env->low <<= n;
    env->queued += n;
    if (env->queued >= 8) [[unlikely]]
        detail::CabacEncodePutByte(env);
}

inline void AE_EncodeDecision(EncodingEnvironment* env, unsigned char bin, BiContextType* ctx) {
    AE_EncodeDecisionStep(env, bin, ctx);
    AE_EncodeRenorm(env);
}

inline void AE_EncodeBypass(EncodingEnvironment* env, unsigned char bin) {
    env->low = (env->low << 1) + (bin != 0 ? env->range : 0u);
    if (++env->queued >= 8) [[unlikely]]
        detail::CabacEncodePutBypassByte(env);
}

// count (0 to 8) bypass bins, the first in the highest of count bits of bins: as many
// AE_EncodeBypass calls, in one step.
inline void AE_EncodeBypassBins(EncodingEnvironment* env, uint32_t bins, unsigned count) {
    bins &= (1u << count) - 1;
    env->low = (env->low << count) + env->range * bins;
    if (env->firstBitFlag) [[unlikely]] {
        detail::CabacEncodeStartBypassBins(env, bins, count);
        return;
    }
    env->queued += count;
    if (env->queued >= 8) detail::CabacEncodePutByte(env);
}

void AE_EncodeTerminate(EncodingEnvironment* env, unsigned char bin);

// Flushes the engine after the terminating bin 1 at the end of a slice;
// rbsp_slice_trailing_bits_push follows.
void ReleaseCABACCompEngine(CABACCompInfo* info);

// Copies the whole record (engine and contexts) from `from` to `to` and points `to` at bs.
void SaveCABACCompStates(const CABACCompInfo* from, CABACCompInfo* to, BitStream* bs);

// The bits written so far, those held and queued (and outstanding) counted as written.
inline uint64_t CABACCompCountBitsWritten(const CABACCompInfo* info) {
    const EncodingEnvironment& env = info->env;
    if (env.firstBitFlag) [[unlikely]]
        return BitStreamPosition(env.bitStream) + env.bitsOutstanding;
    return BitStreamPosition(env.bitStream) + 8 * uint64_t{env.held} + env.queued;
}

}  // namespace h264
