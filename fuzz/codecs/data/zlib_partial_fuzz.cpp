// The zlib data decompressor's partial call on any bytes: the first byte picks the input and output
// steps, the rest is the stream, fed piece by piece into a fresh instance until it ends, fails or stops
// making progress. The counters it hands back must stay within what it was given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool up = VistrelInitialize() == kErrNone;
    if (!up || size < 1) return 0;
    const size_t inStep = size_t{1} << (data[0] & 0x0F);          // 1 .. 32 KiB
    const size_t outStep = size_t{1} << ((data[0] >> 4) & 0x0F);  // 1 .. 32 KiB
    std::vector<uint8_t> stream(data + 1, data + size);
    std::vector<uint8_t> out(1 << 18);
    ComponentInstance c = nullptr;
    if (OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &c) != kErrNone) return 0;
    void* in = stream.data();
    void* to = out.data();
    UInt32 inLeft = 0, inTotal = 0, outLeft = 0, outTotal = 0;
    Boolean finished = 0;
    size_t fed = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        if (inLeft == 0 && fed < stream.size()) {
            inLeft = static_cast<UInt32>(std::min(inStep, stream.size() - fed));
            fed += inLeft;
        }
        outLeft = static_cast<UInt32>(std::min(outStep, out.size() - outTotal));
        const UInt32 outBefore = outLeft;
        const UInt32 inBefore = inLeft;
        const VYStatus r =
            DataCodecDecompressPartial(c, &in, &inLeft, &inTotal, &to, &outLeft, &outTotal, &finished);
        if (inLeft > inBefore || outLeft > outBefore || outTotal > out.size() || inTotal > stream.size())
            std::abort();
        if (r != kErrNone || finished || outTotal == out.size()) break;
    }
    CloseComponent(c);
    return 0;
}
