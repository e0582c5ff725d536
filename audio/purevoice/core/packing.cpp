/*
 * Converts between a frame's parameter indices and its packed bytes, a rate byte followed by data
 * bits. Compile-time lists give the order of the bits for each rate; they are expanded to one
 * entry per bit, then merged into runs that pack_frame and unpack_frame walk. When encoding, the
 * pack_lpc, pack_pitch and pack_cb calls fill the PACKET's index arrays before pack_frame or
 * pack_eighth_frame writes the bytes. Decoding goes the other way: unpack_frame first, then the
 * unpack_ calls, which read the arrays it filled.
 */
#include "audio/purevoice/core/packing.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace purevoice {

namespace {

// A run of bits of one field, from bit `hi` down to bit `lo`.
struct BitRun {
    // The kind picks the index array and the element the entry in it; kind also covers seed and
    // reserved bits, which have no array.
    int32_t kind;
    int32_t element;
    int32_t hi;
    int32_t lo;
};

// The order of the runs is the order of the data bits. k keeps counting past the end of the array,
// so a list that is too long fails the build just as a short one does.
template <size_t Bits, size_t N>
constexpr std::array<BIT_DATA, Bits> Expand(const BitRun (&runs)[N]) {
    std::array<BIT_DATA, Bits> out{};
    size_t k = 0;
    for (const BitRun& r : runs) {
        for (int32_t b = r.hi; b >= r.lo; --b) {
            if (k < Bits) out[k] = BIT_DATA{r.kind, r.element, b};
            ++k;
        }
    }
    if (k != Bits) throw "bit table length";  // fails the constant evaluation
    return out;
}

constexpr BitRun Seed(int bit) {
    return {kBitSeed, 0, bit, bit};
}
constexpr BitRun Lsp1(int j) {
    return {kBitLsp, j, 0, 0};
}
constexpr BitRun Vq(int j, int hi, int lo) {
    return {kBitLspVq, j, hi, lo};
}
constexpr BitRun B(int j, int hi, int lo) {
    return {kBitB, j, hi, lo};
}
constexpr BitRun Lag(int j, int hi, int lo) {
    return {kBitLag, j, hi, lo};
}
constexpr BitRun Frac(int j) {
    return {kBitFrac, j, 0, 0};
}
constexpr BitRun G(int j, int hi, int lo) {
    return {kBitG, j, hi, lo};
}
constexpr BitRun I(int j, int hi, int lo) {
    return {kBitI, j, hi, lo};
}
constexpr BitRun S(int j) {
    return {kBitS, j, 0, 0};
}
constexpr BitRun Reserved() {
    return {kBitReserved, 0, 0, 0};
}

// The four seed bits sit at data bits 0, 4, 8 and 12, so in the 16-bit word formed by the first
// two data bytes each has its own bit number: 15, 11, 7 and 3. pack_eighth_frame relies on this.
constexpr BitRun kEighthRuns[] = {Seed(15),   Lsp1(0),    Lsp1(1),    Lsp1(2),    Seed(11),  Lsp1(3), Lsp1(4),
                                  Lsp1(5),    Seed(7),    Lsp1(6),    Lsp1(7),    Lsp1(8),   Seed(3), Lsp1(9),
                                  G(0, 1, 0), Reserved(), Reserved(), Reserved(), Reserved()};

// The LSP indices lead every vector-quantised rate.
#define PV_LSP_RUNS Vq(2, 2, 0), Vq(1, 6, 0), Vq(0, 5, 0), Vq(4, 5, 0), Vq(3, 5, 0), Vq(2, 6, 3)

// The LSP runs take 3+7+6+6+6+4 = 32 bits, exactly four bytes, with index 2 split between the
// start and the end. quarter_rate_seed counts on those four bytes holding nothing else.
constexpr BitRun kQuarterRuns[] = {PV_LSP_RUNS, G(3, 3, 0), G(2, 3, 0), G(1, 3, 0),
                                   G(0, 3, 0),  Reserved(), Reserved(), G(4, 3, 0)};

// Fields may be split: the second lag sends bits 5 to 0 here and bit 6 much later, so a reader has
// to collect the pieces by bit number.
constexpr BitRun kHalfRuns[] = {
    PV_LSP_RUNS,  S(0),         G(0, 3, 0), Frac(0),    Lag(0, 6, 0), B(0, 2, 0),   Lag(1, 5, 0),
    B(1, 2, 0),   I(0, 6, 0),   B(2, 1, 0), I(1, 6, 0), S(1),         G(1, 3, 0),   Frac(1),
    Lag(1, 6, 6), I(2, 1, 0),   S(2),       G(2, 3, 0), Frac(2),      Lag(2, 6, 0), B(2, 2, 2),
    Frac(3),      Lag(3, 6, 0), B(3, 2, 0), I(2, 6, 2), I(3, 6, 0),   S(3),         G(3, 3, 0)};

// Codebook subframes 3, 7, 11 and 15 have three gain bits where the others have four.
constexpr BitRun kFullRuns[] = {
    PV_LSP_RUNS, S(0),         G(0, 3, 0),  Frac(0),      Lag(0, 6, 0), B(0, 2, 0),  I(1, 3, 0),
    S(1),        G(1, 3, 0),   I(0, 6, 0),  G(3, 0, 0),   I(2, 6, 0),   S(2),        G(2, 3, 0),
    I(1, 6, 4),  Lag(1, 2, 0), B(1, 2, 0),  I(3, 6, 0),   S(3),         G(3, 2, 1),  I(4, 5, 0),
    S(4),        G(4, 3, 0),   Frac(1),     Lag(1, 6, 3), G(6, 2, 0),   I(5, 6, 0),  S(5),
    G(5, 3, 0),  I(4, 6, 6),   I(7, 2, 0),  S(7),         G(7, 2, 0),   I(6, 6, 0),  S(6),
    G(6, 3, 3),  G(8, 0, 0),   Frac(2),     Lag(2, 6, 0), B(2, 2, 0),   I(7, 6, 3),  S(9),
    G(9, 3, 0),  I(8, 6, 0),   S(8),        G(8, 3, 1),   I(10, 3, 0),  S(10),       G(10, 3, 0),
    I(9, 6, 0),  B(3, 1, 0),   I(11, 6, 0), S(11),        G(11, 2, 0),  I(10, 6, 4), I(12, 1, 0),
    S(12),       G(12, 3, 0),  Frac(3),     Lag(3, 6, 0), B(3, 2, 2),   I(13, 5, 0), S(13),
    G(13, 3, 0), I(12, 6, 2),  G(15, 2, 0), I(14, 6, 0),  S(14),        G(14, 3, 0), I(13, 6, 6),
    Reserved(),  Reserved(),   I(15, 6, 0), S(15)};

#undef PV_LSP_RUNS

// The tables of the eighth, quarter, half and full rate (the names of the codec's design).
constexpr std::array<BIT_DATA, 20> BIT_DATA0 = Expand<20>(kEighthRuns);
constexpr std::array<BIT_DATA, 54> BIT_DATA3 = Expand<54>(kQuarterRuns);
constexpr std::array<BIT_DATA, 124> BIT_DATA1 = Expand<124>(kHalfRuns);
constexpr std::array<BIT_DATA, 266> BIT_DATA2 = Expand<266>(kFullRuns);
static_assert(BIT_DATA0.size() == NUMBITS[kModeEighth] && BIT_DATA3.size() == NUMBITS[kModeQuarter] &&
              BIT_DATA1.size() == NUMBITS[kModeHalf] && BIT_DATA2.size() == NUMBITS[kModeFull]);

// The tables again as runs of consecutive bits of one field (bit numbers falling by one),
// which is how the packer and unpacker walk them.
struct FieldRun {
    int32_t kind;
    int32_t element;
    int32_t lo;     // lowest bit of the field in the run
    int32_t width;  // bits
    int32_t pos;    // data bit of the run's first (highest) bit
};

// Gives the array size for MakeRuns, so both must use the same test for a new run. A reserved bit
// is always a run of its own.
template <size_t N>
constexpr size_t CountRuns(const std::array<BIT_DATA, N>& t) {
    size_t runs = 0;
    for (size_t k = 0; k < N; ++k) {
        if (k == 0 || t[k].kind != t[k - 1].kind || t[k].element != t[k - 1].element ||
            t[k].bit != t[k - 1].bit - 1 || t[k].kind == kBitReserved)
            ++runs;
    }
    return runs;
}

template <size_t R, size_t N>
constexpr std::array<FieldRun, R> MakeRuns(const std::array<BIT_DATA, N>& t) {
    std::array<FieldRun, R> out{};
    size_t r = 0;
    for (size_t k = 0; k < N; ++k) {
        const bool starts = k == 0 || t[k].kind != t[k - 1].kind || t[k].element != t[k - 1].element ||
                            t[k].bit != t[k - 1].bit - 1 || t[k].kind == kBitReserved;
        if (starts) {
            // Opens a run of width 1 at this bit; each following bit of the field then lowers lo
            // and widens it. Vq(2, 2, 0) at the start ends up with lo 0, width 3 and pos 0.
            out[r++] = FieldRun{t[k].kind, t[k].element, t[k].bit, 1, static_cast<int32_t>(k)};
        } else {
            out[r - 1].lo = t[k].bit;
            ++out[r - 1].width;
        }
    }
    return out;
}

constexpr auto kRuns0 = MakeRuns<CountRuns(BIT_DATA0)>(BIT_DATA0);
constexpr auto kRuns3 = MakeRuns<CountRuns(BIT_DATA3)>(BIT_DATA3);
constexpr auto kRuns1 = MakeRuns<CountRuns(BIT_DATA1)>(BIT_DATA1);
constexpr auto kRuns2 = MakeRuns<CountRuns(BIT_DATA2)>(BIT_DATA2);

// A mode without data bits gets an empty span, so packing it writes just the rate byte and
// unpacking it leaves the arrays zero.
std::span<const FieldRun> RunTable(int mode) {
    switch (mode) {
        case kModeEighth:
            return kRuns0;
        case kModeQuarter:
            return kRuns3;
        case kModeHalf:
            return kRuns1;
        case kModeFull:
            return kRuns2;
        default:
            return {};
    }
}

// Data bits pos .. pos+width-1 (width <= 16) of bytes padded with four zero bytes.
uint32_t ReadBits(const uint8_t* bytes, int pos, int width) {
    // Loads four bytes from the one holding `pos`; at most 7 + 16 = 23 bits of them matter. For
    // pos 13 and width 7 it starts at byte 1, shifts left by 5 to drop earlier bits and right by
    // 25. A width of 0 is not allowed, as it would shift by 32.
    const int i = pos >> 3;
    const uint32_t w = (static_cast<uint32_t>(bytes[i]) << 24) | (static_cast<uint32_t>(bytes[i + 1]) << 16) |
                       (static_cast<uint32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
    return (w << (pos & 7)) >> (32 - width);
}

void WriteBits(uint8_t* bytes, int pos, int width, uint32_t value) {
    const int i = pos >> 3;
    // The mask keeps an oversized value out of neighbouring fields. Value 65 (1000001) at pos 13,
    // width 7, puts 100 in the low three bits of byte 1 and 0001 in the top four of byte 2.
    const uint32_t w = (value & ((1u << width) - 1)) << (32 - width) >> (pos & 7);
    // Bits are only ORed in, so the target must be zero beforehand.
    bytes[i] |= static_cast<uint8_t>(w >> 24);
    bytes[i + 1] |= static_cast<uint8_t>(w >> 16);
    bytes[i + 2] |= static_cast<uint8_t>(w >> 8);
    bytes[i + 3] |= static_cast<uint8_t>(w);
}

// The index array a field kind lives in (null for the seed and reserved bits).
int32_t* FieldArray(PACKET* p, int32_t kind) {
    // Both LSP kinds share lsp_index: ten one-bit entries at the eighth rate, five wider ones at
    // the other coded rates.
    switch (kind) {
        case kBitLsp:
        case kBitLspVq:
            return p->lsp_index;
        case kBitB:
            return p->b_index;
        case kBitLag:
            return p->lag_index;
        case kBitFrac:
            return p->frac_index;
        case kBitG:
            return p->G_index;
        case kBitI:
            return p->i_index;
        case kBitS:
            return p->s_index;
        default:
            return nullptr;
    }
}

// Leaves the mode, the seeds, min_lag_code and the packed bytes as they are.
void ClearIndexArrays(PACKET* p) {
    std::memset(p->lsp_index, 0, sizeof p->lsp_index);
    std::memset(p->b_index, 0, sizeof p->b_index);
    std::memset(p->lag_index, 0, sizeof p->lag_index);
    std::memset(p->G_index, 0, sizeof p->G_index);
    std::memset(p->i_index, 0, sizeof p->i_index);
    std::memset(p->s_index, 0, sizeof p->s_index);
    std::memset(p->frac_index, 0, sizeof p->frac_index);
}

// Half and full rate: the codebook subframe's slot in the PACKET's arrays.
int CodebookSlot(int mode, int codebook_subframe, int pitch_subframe) {
    // With four codebook subframes to a pitch subframe, codebook subframe 1 of pitch subframe 2
    // goes to slot 1 + 2 * 4 = 9. Other modes ignore the pitch subframe.
    if (mode == kModeHalf || mode == kModeFull)
        return codebook_subframe + pitch_subframe * (CBSF[mode] / PITCHSF[mode]);
    return codebook_subframe;
}

}  // namespace

// The bit-by-bit view of the same layout that RunTable gives as runs; modes without data bits give
// an empty span.
std::span<const BIT_DATA> BitTable(int mode) {
    switch (mode) {
        case kModeEighth:
            return BIT_DATA0;
        case kModeQuarter:
            return BIT_DATA3;
        case kModeHalf:
            return BIT_DATA1;
        case kModeFull:
            return BIT_DATA2;
        default:
            return {};
    }
}

int PackedLength(int rate) {
    // Bytes including the rate byte: 20 data bits need 3 bytes, hence 4; 54 need 7, 124 need 16
    // and 266 need 34, hence 8, 17 and 35. An erasure is the rate byte alone, and an unknown rate
    // gives 0.
    static constexpr int kLengths[kModeCount] = {1, 4, 8, 17, 35};
    if (rate >= 0 && rate < kModeCount) return kLengths[rate];
    return rate == kModeErasure ? 1 : 0;
}

bool IsValidRate(int rate) {
    return (rate >= 0 && rate < kModeCount) || rate == kModeErasure;
}

void clear_packet_params(PACKET* packet) {
    ClearIndexArrays(packet);
}

void pack_frame(int mode, PACKET* packet) {
    std::memset(packet->packed, 0, sizeof packet->packed);
    // An unknown mode is sent as an erasure; RunTable has no runs for it, so its data bytes stay
    // zero.
    packet->packed[0] = static_cast<uint8_t>(IsValidRate(mode) ? mode : kModeErasure);
    // These two rates carry no codebook index bits, so the array is zeroed to match what
    // unpack_frame would produce.
    if (mode == kModeEighth || mode == kModeQuarter) std::memset(packet->i_index, 0, sizeof packet->i_index);
    // The four spare bytes let WriteBits touch bytes[i + 3] even when a field ends in the last
    // data byte.
    uint8_t bytes[kDataBytes + 4] = {};
    for (const FieldRun& r : RunTable(mode)) {
        uint32_t value = 0;
        if (r.kind == kBitSeed) {
            value = static_cast<uint32_t>(packet->encoder_seed) >> r.lo;
        } else if (const int32_t* array = FieldArray(packet, r.kind)) {
            value = static_cast<uint32_t>(array[r.element]) >> r.lo;
        }
        WriteBits(bytes, r.pos, r.width, value);
    }
    std::memcpy(packet->packed + 1, bytes, kDataBytes);
    // The seed becomes the first 16 data bits, where seed bits are mixed with LSP and gain bits.
    // unpack_frame forms received_seed in the same way, so both ends hold the same value.
    if (mode == kModeEighth) packet->encoder_seed = (packet->packed[1] << 8) | packet->packed[2];
}

void unpack_frame(PACKET* packet) {
    ClearIndexArrays(packet);
    const int rate = packet->packed[0];
    int mode = IsValidRate(rate) ? rate : kModeErasure;
    uint8_t bytes[kDataBytes + 4] = {};
    std::memcpy(bytes, packet->packed + 1, kDataBytes);
    const std::span<const FieldRun> runs = RunTable(mode);
    // Reserved bits are checked before any field is stored. One that is set turns the frame into
    // an erasure, with all index arrays still zero.
    for (const FieldRun& r : runs) {
        if (r.kind == kBitReserved && ReadBits(bytes, r.pos, r.width) != 0) mode = kModeErasure;
    }
    if (mode != kModeErasure) {
        for (const FieldRun& r : runs) {
            // ORing joins fields that arrive in several runs, which is why the arrays are cleared
            // first. Seed and reserved runs have no array and are skipped.
            if (int32_t* array = FieldArray(packet, r.kind))
                array[r.element] |= static_cast<int32_t>(ReadBits(bytes, r.pos, r.width) << r.lo);
        }
        if (mode == kModeEighth) packet->received_seed = (packet->packed[1] << 8) | packet->packed[2];
    }
    packet->mode = mode;
}

void pack_lpc(int mode, const int32_t* lsp_indices, PACKET* packet) {
    // Outside the eighth rate only the first five entries of lsp_indices are read, and the rest of
    // the packet's array is zeroed.
    const int count = mode == kModeEighth ? kLpcOrder : 5;
    for (int k = 0; k < kLpcOrder; ++k)
        packet->lsp_index[k] = k < count ? lsp_indices[k] : 0;
}

void unpack_lpc(int mode, const PACKET* packet, int32_t* lsp_indices) {
    const int count = mode == kModeEighth ? kLpcOrder : 5;
    for (int k = 0; k < kLpcOrder; ++k)
        lsp_indices[k] = k < count ? packet->lsp_index[k] : 0;
}

void pack_pitch(int mode, const PITCH_PARAMS* pitch, PACKET* packet) {
    // Set for every mode, before the rate check, so pitch[0] must be valid even when no pitch
    // fields are packed. No bit table carries this code.
    packet->min_lag_code = pitch[0].min_lag - 16;
    if (mode != kModeHalf && mode != kModeFull) return;
    for (int j = 0; j < PITCHSF[mode]; ++j) {
        packet->b_index[j] = pitch[j].b_index;
        packet->lag_index[j] = pitch[j].lag_index;
        packet->frac_index[j] = pitch[j].frac_index;
    }
}

void unpack_pitch(int mode, const PACKET* packet, PITCH_PARAMS* pitch) {
    // At other rates `pitch` is left unchanged, so the caller must not expect it to be cleared.
    if (mode != kModeHalf && mode != kModeFull) return;
    for (int j = 0; j < PITCHSF[mode]; ++j) {
        pitch[j].b_index = packet->b_index[j];
        pitch[j].lag_index = packet->lag_index[j];
        pitch[j].frac_index = packet->frac_index[j];
    }
}

void pack_cb(int mode, const CB_PARAMS* cb, PACKET* packet, int codebook_subframe, int pitch_subframe) {
    const int slot = CodebookSlot(mode, codebook_subframe, pitch_subframe);
    // A slot outside the arrays is dropped silently.
    if (slot < 0 || slot >= kMaxSubframes) return;
    packet->G_index[slot] = cb->G_index;
    if (mode != kModeHalf && mode != kModeFull) return;
    packet->s_index[slot] = cb->sign_index;
    // With sign index 1 the codebook index is stored rotated by 89 modulo 128, and unpack_cb adds
    // 39 to undo it, as 89 + 39 = 128: 100 is stored as 61 and read back as 100. This needs cb->i
    // in 0..127.
    packet->i_index[slot] = cb->sign_index == 1 ? (cb->i + 89) % 128 : cb->i;
}

void unpack_cb(int mode, const PACKET* packet, CB_PARAMS* cb, int codebook_subframe, int pitch_subframe) {
    const int slot = CodebookSlot(mode, codebook_subframe, pitch_subframe);
    if (slot < 0 || slot >= kMaxSubframes) return;
    cb->G_index = packet->G_index[slot];
    if (mode != kModeHalf && mode != kModeFull) return;
    cb->sign_index = packet->s_index[slot];
    // i_index keeps the value as transmitted, while i is the index with the rotation undone.
    cb->i_index = packet->i_index[slot];
    cb->i = cb->sign_index == 1 ? (packet->i_index[slot] + 39) % 128 : packet->i_index[slot];
}

void pack_eighth_frame(PACKET* packet) {
    // Steps a 16-bit linear congruential generator: a seed of 1 becomes 780. Masking first keeps
    // the product well within 32 bits.
    packet->encoder_seed = (521 * (packet->encoder_seed & 0xFFFF) + 259) & 0xFFFF;
    pack_frame(kModeEighth, packet);
    // Keeps the first two data bytes from being all ones. In that case pack_frame has set the seed
    // to 0xFFFF; clearing bit 3 gives 0xFFF7, which repacks with data bit 12 zero and a second
    // byte of 0xF7, so one extra pass is enough.
    while (packet->packed[1] == 0xFF && packet->packed[2] == 0xFF) {
        packet->encoder_seed &= ~0x8;
        pack_frame(kModeEighth, packet);
    }
}

// Builds a 16-bit seed from LSP bits already in the packet, so both ends derive it without sending
// it, but `packed` must be filled first. Data bytes 1, 8, 1, 4 give 4096 + 64 + 32 + 1 = 4193.
int32_t quarter_rate_seed(const PACKET* packet) {
    const uint8_t* d = packet->packed + 1;
    return ((d[2] & 0x0F) << 12) | ((d[3] >> 2) << 6) | ((d[0] & 0x01) << 5) | (d[1] >> 3);
}

}  // namespace purevoice
