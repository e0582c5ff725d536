// libFuzzer target for the stored transfer mode record (a VectorStream's 'xfer' atom): any 320 bytes as
// the record, the rest as the colours and words it combines.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/transfer_record_fuzz -max_total_time=60 fuzz/corpus/transfer_record
// (fuzz/corpus/transfer_record/ holds the seeds, made by fuzz/make_path_corpus.py.)
//
// Every record prepares and combines without a crash, an overflow or a stray read (the stored colour set
// word is never followed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effects/path/render/transfer.h"
#include "host/core/endian.h"
#include "host/core/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TransferModeRecord r;
    if (ReadTransferModeRecord(data, size, &r) != kErrNone) return 0;
    uint8_t kind = 0;
    uint32_t flags = 0;
    GetTransferInformation(&r, &kind, &flags);
    if (kind != kVYTransferKindCopy && kind != kVYTransferKindXor && kind != kVYTransferKindGeneral) std::abort();
    const uint8_t* rest = data + kVYTransferModeRecordBytes;
    const size_t left = size - kVYTransferModeRecordBytes;
    uint32_t words[4] = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xFFFFFFFF};
    for (size_t i = 0; i < 4 && 4 * i + 4 <= left; ++i) words[i] = LoadBE32(rest + 4 * i);
    TransferCache cache;
    ClearTransferCache(&cache);
    for (const int32_t size16 : {16, 32}) {
        CalculateTransferModeWord(words[0], words[1], &r, size16, &cache);
        CalculateTransferModeWord(words[2], words[3], &r, size16, &cache);
    }
    // Unpacked colours of every space through the record.
    for (uint32_t space = 0; space < kVYPathSpaceCount; ++space) {
        PathColor s{space | (words[0] & 0x80), nullptr,
                    {static_cast<uint16_t>(words[1] >> 16), static_cast<uint16_t>(words[1]),
                     static_cast<uint16_t>(words[2] >> 16), static_cast<uint16_t>(words[2])}};
        PathColor d{space, nullptr,
                    {static_cast<uint16_t>(words[3] >> 16), static_cast<uint16_t>(words[3]), 0x8000, 0x4000}};
        DoMode(&s, &d, &r, kind, flags);
    }
    return 0;
}
