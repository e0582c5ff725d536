// libFuzzer target of the H.261 code readers and the macroblock reconstruction: any bytes as a
// run of macroblock symbols (MBA, MTYPE, MVD, CBP, TCOEFF with escapes) read through the
// decoding tables, and one macroblock of any position, type and vector reconstructed from them.
//
// Input: byte 0 bit 0 chooses CIF; bytes 1 to 4 the group index, macroblock index, MTYPE and
// CBP of the reconstructed macroblock; the rest is the bit stream, copied into a block of
// exactly its size so that a read past it shows under AddressSanitizer. The reconstructed
// macroblock's vector is the last pair of MVD symbols read.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/h261_codes_fuzz -max_total_time=60 fuzz/corpus/h261_codes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_state.h"
#include "codecs/image/h26x/h261/h261_stream.h"
#include "codecs/image/h26x/h261/h261_vlc.h"

namespace {

struct Decoder {
    explicit Decoder(int32_t isCIF) {
        H261_InitSharedTables(&shared, kH261DecodeRole);
        storage.sharedGlobals = &shared;
        H261_InitInstanceGlobals(&storage, isCIF ? 352 : 176, isCIF ? 288 : 144, isCIF);
    }
    ~Decoder() {
        H261_KillInstanceGlobals(&storage.instanceGlobals);
        H261_KillSharedTables(&shared);
    }
    H261SharedTables shared{};
    H261ComponentStorage storage{};
};

int32_t SignExtendMVD(int32_t v) {
    return v >= 16 ? v - 32 : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 65536) return 0;
    static Decoder qcif(0), cif(1);
    Decoder& d = (data[0] & 1) ? cif : qcif;
    H261InstanceGlobals* g = d.storage.instanceGlobals;
    if (g == nullptr) return 0;
    const H261VLCTables* t = d.shared.vlcTables;
    const size_t bytes = size - 5;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[bytes ? bytes : 1]);
    std::memcpy(stream.get(), data + 5, bytes);
    H261Stream* s = g->stream;
    H261_StartReading(s, stream.get(), static_cast<int32_t>(bytes));

    int32_t vx = 0, vy = 0;
    for (int32_t round = 0; round < 64 && s->bitPosition <= s->bitLimit; ++round) {
        const int32_t mba = H261HUFF_decodeMBA(s, t->mbaDecode);
        if (mba < 0) break;
        uint32_t v = H261_GetBits(s, 10);
        const int32_t mtype = static_cast<int8_t>(t->mtypeDecode->symbol[v]);
        H261_GiveBack(s, t->mtypeDecode->spare[v]);
        if (mtype < 0) break;
        if (g->macroBlock->hasMquant[mtype]) H261_GetBits(s, 5);
        if (g->macroBlock->hasMvd[mtype]) {
            const int32_t dx = H261HUFF_decodeMVD(s, t->mvdDecode);
            const int32_t dy = H261HUFF_decodeMVD(s, t->mvdDecode);
            if (dx < 0 || dy < 0) break;
            vx = SignExtendMVD(dx);
            vy = SignExtendMVD(dy);
        }
        int32_t cbp = 63;
        if (g->macroBlock->hasCbp[mtype]) {
            v = H261_GetBits(s, 9);
            cbp = t->cbpDecode->symbol[v];
            H261_GiveBack(s, t->cbpDecode->spare[v]);
            if (cbp == kH261InvalidCode) break;
        }
        if (!g->macroBlock->hasTcoeff[mtype]) continue;
        for (int32_t b = 0; b < 6; ++b) {
            if (!(cbp & (32 >> b))) continue;
            bool first = !g->macroBlock->isIntra[mtype];
            if (!first) H261_GetBits(s, 8);  // the intra DC
            for (int32_t position = 0; position < 64;) {
                const int32_t symbol =
                    first ? H261HUFF_decodeTC2(s, t->tc2Decode) : H261HUFF_decodeTC1(s, t->tc1Decode);
                first = false;
                if (symbol <= 0) break;  // end of block or invalid
                int32_t run = symbol >> 8;
                if (symbol == kH261TCEscape) {
                    run = static_cast<int32_t>(H261_GetBits(s, 6));
                    H261_GetBits(s, 8);
                }
                position += run + 1;
            }
        }
    }

    // One macroblock of the input's choosing, with the last vector read.
    g->sundry->gobIndex = data[1] % 16;
    g->sundry->mbIndex = data[2] % 40;
    g->macroBlock->mtype = data[3] % 12;
    g->macroBlock->cbp = data[4] & 63;
    g->motion->currentVector[0] = vx;
    g->motion->currentVector[1] = vy;
    for (int32_t b = 0; b < 6; ++b)
        for (int32_t i = 0; i < 64; ++i)
            g->macroBlock->residual[b][i] = (i * 97 + b * 31 + data[0]) % 1500 - 700;
    uint8_t* cur[3] = {g->current->y, g->current->cb, g->current->cr};
    const uint8_t* ref[3] = {g->previous->y, g->previous->cb, g->previous->cr};
    const uint8_t* const none[6] = {};
    H261MB_DumpDecodedMB(g, cur, ref, none);
    return 0;
}
