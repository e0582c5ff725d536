// The Sorenson Video kit's decoders over whatever bytes come: the frames of a sequence, and for SVQ3 the
// sequence header that an 'SMI ' extension carries.
//
// Input: byte 0 the decoder (even: SVQ1, odd: SVQ3); bytes 1-2 width, 3-4 height (big-endian, taken
// modulo 256, plus 1); bytes 5-6 H, the sequence header's size; H bytes of header; then frames, each a
// big-endian 16-bit size and that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/endian.h"
#include "host/icm/svq/sorenson_kit.h"

namespace {

// Cuts the input into a sequence header and up to 16 frames, then plays the frames in order
// through one decoder, so later frames meet the state that earlier ones left. DecodeSVQ1 sizes its
// planes itself with Up, whereas DecodeSVQ3 asks the decoder for its frame buffer attributes and
// also converts each displayed picture to two pixel formats. A frame that fails to decode does not
// end the sequence.
int32_t Up(int32_t v, int32_t m) {
    return (v + m - 1) / m * m;
}

void DecodeSVQ1(int32_t width, int32_t height, const std::vector<std::vector<uint8_t>>& frames) {
    // The tables are built on the first call and shared by every later SVQ1 input, so only the
    // context and the decode memory are released below.
    static SVDecTables* const tables = DecTablesBegin(1);
    if (tables == nullptr) return;
    // The picture is rounded up to 4 and its planes to 16, with chroma a quarter of the luma size.
    // A width of 50 gives pw 52, lw 64 and, from (52 + 3) / 4 = 13, cw 16.
    const int32_t pw = Up(width, 4), ph = Up(height, 4);
    const int32_t lw = Up(pw, 16), lh = Up(ph, 16), cw = Up((pw + 3) / 4, 16), ch = Up((ph + 3) / 4, 16);
    SVDecodeMemory* memory = nullptr;
    SVDecompressContext* context = nullptr;
    if (AllocateDecodeMemory(&memory, lw, lh, cw, ch, ph) == kSVResultOK &&
        DecompressFrameBegin(&context, pw, ph, lw, cw, tables) == kSVResultOK) {
        int32_t counter = 0;
        for (const std::vector<uint8_t>& f : frames) {
            // frameCounter takes the counter as it stood before this frame; the next call gets its
            // address and may change it for the frame after.
            memory->frameCounter = counter;
            memory->displayNumber = GetImageDisplayNum(f.data(), &counter);
            const SVCompressedBuffer buffer{f.data(), static_cast<int32_t>(f.size()), 0};
            (void)DecompressFrame(context, memory, &buffer);
        }
    }
    DecompressFrameClose(context);
    FreeDecodeMemory(memory);
}

// The setup calls form a chain in which each step feeds a later one: the queried attributes open
// the frame buffer, and f1 and f2 from DecompressFrameBegin open the converter. The first failure
// skips the decoding but still reaches the teardown. Packed rows are (width + 1) * 2 bytes, so an
// odd width has room for its last pixel pair: width 5 gives 12 bytes, three pairs of 4.
void DecodeSVQ3(int32_t width, int32_t height, const std::vector<uint8_t>& header,
                const std::vector<std::vector<uint8_t>>& frames) {
    CIADecompress_c* decoder = CreateDecompressor();
    FrameBuffer_c* buffer = NewFrameBuffer();
    ColorConverter_c* converter = CreateColorConverter();
    SV3FrameBufferAttributes attributes{};
    int32_t f1 = 0, f2 = 0;
    if (decoder != nullptr && buffer != nullptr && converter != nullptr &&
        decoder->SequenceHeader(header.data(), static_cast<int32_t>(header.size())) == kSV3ResultOK &&
        decoder->QueryFrameBufferAttributes(width, height, &attributes) == kSV3ResultOK &&
        buffer->OpenFrameBuffer(&attributes) == kSV3ResultOK &&
        decoder->DecompressFrameBegin(width, height, &f1, &f2) == kSV3ResultOK &&
        converter->OpenColorConverter(f1, f2) == kSV3ResultOK && decoder->StartFrameSequence(buffer) == kSV3ResultOK) {
        // Destinations of the image's size, as the component draws.
        std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4), packed(static_cast<size_t>(width + 1) * height * 2);
        int32_t number = 0;
        for (const std::vector<uint8_t>& f : frames) {
            int32_t type = 0, length = 0;
            const auto size = static_cast<int32_t>(f.size());
            (void)decoder->GetFrameType(f.data(), size, &type);
            (void)decoder->GetBitstreamLength(f.data(), size, width, height, &length);
            SV3DecodeParams params{};
            params.display = 1;
            // The number advances before decoding, so the first frame is 1 and a frame that fails
            // still uses up its number.
            params.frameNumber = ++number;
            if (decoder->DecompressFrame(f.data(), size, buffer, &params) != kSV3ResultOK) continue;
            const uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
            int32_t lumaRB = 0, chromaRB = 0;
            if (decoder->GetDisplayFrame(&y, &u, &v, &lumaRB, &chromaRB) != kSV3ResultOK) continue;
            // The coefficients come from this frame's params, which DecompressFrame received by
            // address, so they are set after decoding and before the RGB conversion.
            converter->SetYUVToRGBCoeff(params.colourMatrix, params.colourRange);
            (void)converter->ConvertY420ToRGB32(y, u, v, lumaRB, chromaRB, width, height, width * 4, argb.data());
            (void)converter->ConvertByteY420ToYUY2(width, height, lumaRB, chromaRB, lumaRB, y, u, v, nullptr,
                                                   0x79757673 /* 'yuvs' */, (width + 1) * 2, packed.data());
        }
    }
    if (decoder != nullptr) decoder->DecompressFrameEnd();
    if (buffer != nullptr) buffer->CloseFrameBuffer();
    DestroyColorConverter(converter);
    ReleaseFrameBuffer(buffer);
    DestroyDecompressor(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const bool svq3 = data[0] & 1;
    // Masking and adding 1 keeps both sizes within 1 to 256, never zero: bytes 01 40 read as 320,
    // leave 64 and give 65.
    const int32_t width = (LoadBE16(data + 1) & 0xFF) + 1, height = (LoadBE16(data + 3) & 0xFF) + 1;
    const size_t headerSize = LoadBE16(data + 5);
    size_t at = 7;
    // Comparing with the remainder avoids a sum; size is at least 7 here, so the subtraction
    // cannot wrap.
    if (headerSize > size - at) return 0;
    const std::vector<uint8_t> header(data + at, data + at + headerSize);
    at += headerSize;
    std::vector<std::vector<uint8_t>> frames;
    while (at + 2 <= size && frames.size() < 16) {
        const size_t n = LoadBE16(data + at);
        at += 2;
        // A frame that claims more bytes than remain ends the parsing, yet the frames gathered
        // before it are still decoded.
        if (n > size - at) break;
        // Each frame in a block of its own size, so that a read past its end is seen.
        frames.emplace_back(data + at, data + at + n);
        at += n;
    }
    if (svq3) {
        DecodeSVQ3(width, height, header, frames);
    } else {
        DecodeSVQ1(width, height, frames);
    }
    return 0;
}
