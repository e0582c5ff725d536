/*
 * Splits one fuzz input into a codec's two inputs, an image description and its compressed data.
 * The input opens with four big-endian 16-bit fields (width, height, depth, extension length),
 * followed by the extension bytes, then the data. A refused input leaves the caller's frame
 * untouched, because every check comes before the first store.
 */
#include "fuzz/codecs/codec_fuzz.h"

#include <cstring>

#include "host/core/endian.h"

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kDescriptionSize = 86;  // the image description before its extensions

}  // namespace

bool ReadCodecFuzzFrame(OSType subtype, const uint8_t* input, size_t size, CodecFuzzFrame* frame) {
    if (input == nullptr || size < kHeaderSize) return false;
    const int width = LoadBE16(input), height = LoadBE16(input + 2);
    const uint16_t depth = LoadBE16(input + 4);
    const size_t extensions = LoadBE16(input + 6);
    if (width < 1 || height < 1 || width > kCodecFuzzMaxSide || height > kCodecFuzzMaxSide) return false;
    // The size check above keeps this subtraction from wrapping. With 20 bytes, 12 of extensions
    // pass and leave no data, while 13 are refused.
    if (extensions > size - kHeaderSize) return false;

    frame->subtype = subtype;
    frame->description.assign(kDescriptionSize + extensions, 0);
    uint8_t* d = frame->description.data();
    StoreBE32(d, static_cast<uint32_t>(frame->description.size()));  // idSize
    StoreBE32(d + 4, subtype);                                       // cType
    StoreBE16(d + 14, 1);                                            // dataRefIndex
    StoreBE32(d + 28, 512);                                          // spatial quality: normal
    StoreBE16(d + 32, static_cast<uint16_t>(width));
    StoreBE16(d + 34, static_cast<uint16_t>(height));
    StoreBE32(d + 36, 72u << 16);  // 72 dpi
    StoreBE32(d + 40, 72u << 16);
    StoreBE16(d + 48, 1);  // frame count
    StoreBE16(d + 82, depth);
    StoreBE16(d + 84, 0xFFFF);  // no colour table
    if (extensions > 0) std::memcpy(d + kDescriptionSize, input + kHeaderSize, extensions);
    // Points into the caller's input, which must outlive the frame.
    frame->data = input + kHeaderSize + extensions;
    frame->size = size - kHeaderSize - extensions;
    return true;
}
