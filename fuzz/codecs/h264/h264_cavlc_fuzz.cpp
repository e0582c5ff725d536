// The CAVLC macroblock layer and the NAL-unit locators over hostile input. The whole input
// is first taken as one compressed sample by each locator (start codes, 'vyjv' atoms,
// 1-, 2- and 4-byte lengths, with and without emulation-prevention removal) and as a
// stream by the analyser; then as a run of units, each a 16-bit big-endian length and that
// many bytes of one RBSP, pushed in order through the parse-only walker of the tests: the
// parameter sets stored, and every CAVLC slice walked macroblock by macroblock as the
// slice data loops walk it (the seeds are each CAVLC fixture's parameter sets and first
// slices, so mutations land in the slice data).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/bitstream/nalu_info.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/decode/compressed_data.h"
#include "host/core/endian.h"
#include "tests/support/h264_walker.h"

using namespace h264;

namespace {

// Each locator over its own copy of exactly the input's bytes.
void Locate(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return;
    static uint32_t sizes[kNALUTableCapacity];
    static uint8_t* pointers[kNALUTableCapacity];
    static KeptNALUSizes kept;
    for (int form = 0; form < 8; ++form) {
        auto sample = std::make_unique<uint8_t[]>(size);
        std::memcpy(sample.get(), data, size);
        CompressedData table{};
        table.data = sample.get();
        table.dataSize = static_cast<int32_t>(size);
        table.nalCapacity = kNALUTableCapacity;
        table.nalSizes = sizes;
        table.nalPointers = pointers;
        switch (form) {
            case 0:
            case 1:
                PositionRBSPsFromNALUs(&table, form);
                break;
            case 2:
                PositionRBSPsFromaVYAtoms(&table);
                break;
            default: {
                static const int kPrefix[] = {1, 2, 4, 4, 4};
                // Forms 6 and 7: a stripping pass, then a second one taking its kept sizes.
                PositionRBSPsFromWrappedNALUs_NoStartCode(&table, kPrefix[form - 3], 0x7FFFFFFF, form != 7,
                                                          form == 7, &kept);
                break;
            }
        }
        for (int i = 0; i < table.nalCount; ++i) {
            // Touch every unit found: a unit outside the sample is a read outside it.
            volatile uint8_t sink = 0;
            if (table.nalSizes[i] > 0) sink = table.nalPointers[i][table.nalSizes[i] - 1];
            (void)sink;
        }
    }
}

struct Memory {
    NALUStream s{};
    const uint8_t* data;
    int64_t size, at = 0;
    Memory(const uint8_t* d, size_t n) : data(d), size(static_cast<int64_t>(n)) {
        s.ref = this;
        s.read = [](NALUStream* st, void* buffer, size_t item, size_t count) -> size_t {
            auto* m = static_cast<Memory*>(st->ref);
            const size_t n = item == 0 ? 0 : std::min(count, static_cast<size_t>(m->size - m->at) / item);
            if (n > 0) std::memcpy(buffer, m->data + m->at, n * item);
            m->at += static_cast<int64_t>(n * item);
            return n;
        };
        s.readByte = [](NALUStream* st) -> int {
            auto* m = static_cast<Memory*>(st->ref);
            return m->at < m->size ? m->data[m->at++] : -1;
        };
        s.skip = [](NALUStream* st, int64_t delta, int fromCurrent) -> int {
            auto* m = static_cast<Memory*>(st->ref);
            const int64_t to = (fromCurrent ? m->at : 0) + delta;
            if (to < 0 || to > m->size) return -1;
            m->at = to;
            return 0;
        };
        s.atEnd = [](NALUStream* st) -> int {
            auto* m = static_cast<Memory*>(st->ref);
            return m->at >= m->size;
        };
        s.position = [](NALUStream* st) -> int64_t { return static_cast<Memory*>(st->ref)->at; };
    }
};

void Analyse(const uint8_t* data, size_t size) {
    for (int lengthPrefixed = 0; lengthPrefixed < 2; ++lengthPrefixed) {
        NALUInfo* info = nullptr;
        if (NewNALUInfo(&info) != 0) return;
        Memory m(data, size);
        ParseNALUs(nullptr, lengthPrefixed, &m.s, info, 0);
        DisposeNALUInfo(info);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Locate(data, size);
    Analyse(data, size);
    H264Walker::Options options;
    options.record = false;
    H264Walker walker(options);
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = LoadBE16(data + at);
        at += 2;
        if (length > size - at) break;
        walker.PushNalUnit(data + at, length);  // copies exactly the unit's bytes
        at += length;
    }
    return 0;
}
