// The MLZ data decompressor on any bytes: the first two (big-endian) give the destination size, the rest
// are tokens. It must fill the destination, or refuse the stream, without reading before the start of the
// destination or past either buffer.
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/data/mlz/mlz_codec.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ComponentInstance decoder = [] {
        ComponentInstance c = nullptr;
        VistrelInitialize();
        OpenADefaultComponent(kDataDecompressorComponentType, kMLZDataCodecSubType, &c);
        return c;
    }();
    if (!decoder || size < 2) return 0;
    const size_t outSize = size_t{data[0]} << 8 | data[1];
    // Exact-sized copies, so the sanitizer sees any read past either end.
    std::vector<uint8_t> tokens(data + 2, data + size);
    std::vector<uint8_t> out(outSize);
    DataCodecDecompress(decoder, tokens.empty() ? nullptr : tokens.data(), static_cast<UInt32>(tokens.size()),
                        out.empty() ? nullptr : out.data(), static_cast<UInt32>(out.size()));
    return 0;
}
