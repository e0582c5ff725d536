// The encoder's code tables: the canonical codes of DHT counts and symbol values, the four
// standard tables every compressor shares, and the clamping and size-category tables of the
// block coder.
#include <array>
#include <mutex>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/status.h"

namespace {

// Indexed by v + 2048 for v in -2048..2047. Values within -1023..1023 pass unchanged and the rest
// stop at the nearer limit, so a clamped value never needs more than size category 10.
constexpr std::array<SInt16, 4096> MakePin() {
    std::array<SInt16, 4096> t{};
    for (int v = -2048; v < 2048; ++v)
        t[v + 2048] = static_cast<SInt16>(v < -1023 ? -1023 : v > 1023 ? 1023 : v);
    return t;
}

// Each entry packs the size category into the top four bits and the bits sent after the Huffman
// code into the low twelve. 5 has size 3 and bits 101, giving 0x3005; -5 gives (-6 & 7) = 2, so
// 0x3002; 0 gives 0. The largest size, 12 for -2048, still fits the four bits.
constexpr std::array<UInt16, 4096> MakeCNZB() {
    std::array<UInt16, 4096> t{};
    for (int v = -2048; v < 2048; ++v) {
        const int magnitude = v < 0 ? -v : v;
        int size = 0;
        while ((magnitude >> size) != 0)
            ++size;
        // A negative value is stored as v - 1 cut to its size, which leaves its top bit 0, while a
        // positive value has that bit 1. This is how a decoder tells the sign.
        const int bits = v >= 0 ? v : (v - 1) & ((1 << size) - 1);
        t[v + 2048] = static_cast<UInt16>((size << 12) | (bits & 0xFFF));
    }
    return t;
}

constexpr auto kPin = MakePin();
constexpr auto kCNZB = MakeCNZB();

JPEGACCodeTable sACLuminance, sACChrominance;
JPEGDCCodeTable sDCLuminance, sDCChrominance;
JPEGSharedEGlobals sJPEGSharedEGlobals{};
bool didInitSharedEGlobals = false;

}  // namespace

// Both pointers are set to the middle of their arrays, so a signed value indexes them directly.
// Only -2048..2047 is in range.
const SInt16* const sJPEGpin1023Table = kPin.data() + 2048;
const UInt16* const sJPEGcnzbTable = kCNZB.data() + 2048;

// Clamps before the lookup, so 3000 returns the entry of 2047, 0xB7FF.
UInt32 countnonzerobits(SInt16 v) {
    const int clamped = v < -2048 ? -2048 : v > 2047 ? 2047 : v;
    return sJPEGcnzbTable[clamped];
}

// Codes of one length are consecutive, and the running code doubles on moving to the next length.
// One code of length 2 and two of length 3 come out as 00, 010 and 011. `counts` is read from
// index 1 to 16, and `values` must hold as many symbols as those counts add up to. Symbols without
// a code keep entry 0.
VYStatus init_one_AC_encode_table(JPEGACCodeTable* table, const UInt8* counts, const UInt8* values) {
    for (UInt32& e : table->entries)
        e = 0;
    UInt32 code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length]; ++i, ++k)
            table->entries[values[k]] = (static_cast<UInt32>(length) << 16) | (code++ & 0xFFFF);
        code <<= 1;
    }
    return kErrNone;
}

// Assigns codes as the AC builder does, but a size category above 15 has no slot and returns
// kErrParam, with the table partly filled by then.
VYStatus init_one_DC_encode_table(JPEGDCCodeTable* table, const UInt8* counts, const UInt8* values) {
    for (int i = 0; i < 16; ++i)
        table->lengths[i] = table->codes[i] = 0;
    UInt32 code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length]; ++i, ++k) {
            if (values[k] > 15) return kErrParam;
            table->lengths[values[k]] = static_cast<UInt16>(length);
            table->codes[values[k]] = static_cast<UInt16>(code++);
        }
        code <<= 1;
    }
    return kErrNone;
}

VYStatus InitEncodeTables(JPEGSharedEGlobals* shared) {
    VYStatus err =
        init_one_AC_encode_table(shared->acLuminance, tables.acLuminanceBits, tables.acLuminanceValues);
    if (err == kErrNone)
        err = init_one_AC_encode_table(shared->acChrominance, tables.acChrominanceBits,
                                       tables.acChrominanceValues);
    if (err == kErrNone)
        err = init_one_DC_encode_table(shared->dcLuminance, tables.dcLuminanceBits, tables.dcValues);
    if (err == kErrNone)
        err = init_one_DC_encode_table(shared->dcChrominance, tables.dcChrominanceBits, tables.dcValues);
    return err;
}

// The build runs once per process. If it fails it is not tried again, and later calls return null
// too.
JPEGSharedEGlobals* initSharedEGlobals() {
    static std::once_flag once;
    std::call_once(once, [] {
        sJPEGSharedEGlobals = {&sACLuminance, &sACChrominance, &sDCLuminance, &sDCChrominance};
        didInitSharedEGlobals = InitEncodeTables(&sJPEGSharedEGlobals) == kErrNone;
    });
    // Read after the guard: every caller sees the tables complete.
    return didInitSharedEGlobals ? &sJPEGSharedEGlobals : nullptr;
}

// A client table wins when both the handle and the pointer in it are set. The result then points
// into the handle's block and is good only while that block stays in place. Without a client
// table, sharedTables must already be set. `component` must be 0 or 1.
const JPEGACCodeTable* JPEGACTableOf(const JPEGDGlobals* g, int component) {
    if (Handle h = g->enc.clientCodeTables[component][1]; h != nullptr && *h != nullptr)
        return reinterpret_cast<const JPEGACCodeTable*>(*h);
    return component == 0 ? g->enc.sharedTables->acLuminance : g->enc.sharedTables->acChrominance;
}

const JPEGDCCodeTable* JPEGDCTableOf(const JPEGDGlobals* g, int component) {
    if (Handle h = g->enc.clientCodeTables[component][0]; h != nullptr && *h != nullptr)
        return reinterpret_cast<const JPEGDCCodeTable*>(*h);
    return component == 0 ? g->enc.sharedTables->dcLuminance : g->enc.sharedTables->dcChrominance;
}
