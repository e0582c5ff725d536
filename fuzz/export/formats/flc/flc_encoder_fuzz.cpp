// Random frames and palettes through both FLC encoders (and the chunk choice), each output in a buffer
// of exactly the bound, decoded by the landed FLC decompressor's frame decoder through a palette chunk
// and compared with the frame. Input: width - 1 (6 bits), height - 1 (4 bits), then 768 palette bytes,
// the previous frame and the frame, each repeated from the input as far as needed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/formats/flc/flc_encoders.h"
#include "host/core/endian.h"
#include "tests/export/formats/flc/flc_decode_support.h"

namespace {

uint8_t Byte(const uint8_t* data, size_t size, size_t i) {
    return size ? data[i % size] : 0;
}

void Check(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& previous, const uint8_t* palette,
           int width, int height, uint16_t type, const uint8_t* chunk, size_t size) {
    // Frame header, palette chunk, image chunk.
    std::vector<uint8_t> frame(16 + flc::kPaletteChunkSize + 6 + size);
    StoreLE32(&frame[0], static_cast<uint32_t>(frame.size()));
    StoreLE16(&frame[4], flc::kFrameMagic);
    StoreLE16(&frame[6], 2);
    uint8_t* p = &frame[16];
    StoreLE32(p, flc::kPaletteChunkSize);
    StoreLE16(p + 4, flc::kPaletteChunk);
    StoreLE16(p + 6, 1);
    std::memcpy(p + 10, palette, 768);
    uint8_t* c = p + flc::kPaletteChunkSize;
    StoreLE32(c, static_cast<uint32_t>(6 + size));
    StoreLE16(c + 4, type);
    if (size) std::memcpy(c + 6, chunk, size);
    std::vector<UInt32> table(256);
    std::vector<uint8_t> argb(previous.size() * 4);
    // The destination starts as the previous frame through the same palette.
    for (size_t i = 0; i < previous.size(); ++i) {
        argb[i * 4] = 0xFF;
        std::memcpy(&argb[i * 4 + 1], palette + previous[i] * 3, 3);
    }
    uint16_t decoded = 0;
    if (!flc_test::DecodeFrame(frame.data(), static_cast<int32_t>(frame.size()), width, height, argb, table, &decoded))
        abort();
    for (size_t i = 0; i < pixels.size(); ++i)
        if (std::memcmp(&argb[i * 4 + 1], palette + pixels[i] * 3, 3) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = 1 + (data[0] & 63);
    const int height = 1 + (data[1] & 15);
    data += 2;
    size -= 2;
    uint8_t palette[768];
    for (size_t i = 0; i < sizeof palette; ++i)
        palette[i] = Byte(data, size, i);
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> previous(area), pixels(area);
    for (size_t i = 0; i < area; ++i) {
        previous[i] = Byte(data, size, 768 + i);
        pixels[i] = Byte(data, size, 768 + area + i);
    }
    const flc::Image8 image{pixels.data(), width, width, height};
    const size_t bound = flc::EncodeBufferSize(width, height);
    std::vector<uint8_t> out(bound);
    const size_t run = flc::EncodeByteRun(image, out.data(), bound);
    if (run == SIZE_MAX) abort();
    Check(pixels, previous, palette, width, height, flc::kByteRunChunk, out.data(), run);
    const size_t delta = flc::EncodeWordDelta(image, previous.data(), width, out.data(), bound);
    if (delta == SIZE_MAX) abort();
    Check(pixels, previous, palette, width, height, flc::kWordDeltaChunk, out.data(), delta);
    for (bool blackIsZero : {false, true}) {
        bool full = false;
        const flc::ChunkChoice choice =
            flc::EncodeFrame(image, previous.data(), width, blackIsZero, &full, out.data(), bound);
        if (choice.size == SIZE_MAX) abort();
        if (choice.type == flc::kBlackChunk) {
            for (uint8_t v : pixels)
                if (v) abort();
        } else {
            Check(pixels, previous, palette, width, height, choice.type, out.data(), choice.size);
        }
    }
    return 0;
}
