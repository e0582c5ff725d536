// libFuzzer target for decompressors drawing into destinations of other sizes than their frames: one
// frame of DV, SVQ1 or Cinepak decoded through a decompression session into pool buffers of a size,
// format and row alignment the input chooses (smaller, larger, odd), as exports hand them out. ASan checks
// that every draw stays inside the buffer it is handed.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/decompressor_destinations_fuzz -max_total_time=120 fuzz/corpus/decompressor_destinations
//
// Input: a 12-byte header, then the compressed frame:
//     byte 0      the decompressor: 'dvc ', 'dvcp', 'dv5n', 'dv5p', 'SVQ1', 'cvid' (the byte modulo 6)
//     bytes 1-4   the pool buffers' width and height (big-endian, each taken modulo 1024, plus 1)
//     byte 5      bit 0: '2vuy' buffers, else 32-bit ARGB
//     byte 6      the buffers' row alignment (0: the pool's own; else 1 to 64)
//     bytes 7-10  the frame's width and height for SVQ1 and Cinepak (as the buffers'; DV frames are
//                 720 wide and 480 or 576 high by their system)
//     byte 11     the decoding accuracy (the byte times 4: DV decodes a quarter picture at 512 and below)
// The seeds are fuzz/make_decompressor_destinations_corpus.sh's first frames of committed movies.
#include <cstddef>
#include <cstdint>

#include "bundle/bundle.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

constexpr size_t kHeader = 12;

void Emitted(void*, VYStatus, ICMDecompressionTrackingFlags, FWPixelBufferRef buffer, TimeValue64, TimeValue64,
             ICMValidTimeFlags, void*, void*) {
    // The buffer is read through, as a client reads the picture it was handed.
    if (!buffer || FWPixelBufferLockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly) != kErrNone) return;
    const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer));
    const size_t rows = FWPixelBufferGetHeight(buffer), rowBytes = FWPixelBufferGetBytesPerRow(buffer);
    volatile uint8_t sum = 0;
    for (size_t v = 0; base && v < rows; ++v) sum = static_cast<uint8_t>(sum + base[v * rowBytes + rowBytes - 1]);
    FWPixelBufferUnlockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly);
}

void Put(BKMutableDictionaryRef d, BKStringRef key, int32_t v) {
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
    BKDictionarySetValue(d, key, n);
    BKRelease(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size <= kHeader) return 0;
    static const OSType kCodecs[] = {FourCC("dvc "), FourCC("dvcp"), FourCC("dv5n"),
                                     FourCC("dv5p"), FourCC("SVQ1"), FourCC("cvid")};
    const OSType codec = kCodecs[data[0] % 6];
    const int32_t width = LoadBE16(data + 1) % 1024 + 1, height = LoadBE16(data + 3) % 1024 + 1;
    const OSType format = (data[5] & 1) ? FourCC("2vuy") : k32ARGBPixelFormat;
    const int32_t alignment = data[6] == 0 ? 0 : data[6] % 64 + 1;
    const bool dv = data[0] % 6 < 4;
    const bool pal = codec == FourCC("dvcp") || codec == FourCC("dv5p");
    ImageDescriptionFields f{};
    f.cType = codec;
    f.width = static_cast<int16_t>(dv ? 720 : LoadBE16(data + 7) % 1024 + 1);
    f.height = static_cast<int16_t>(dv ? (pal ? 576 : 480) : LoadBE16(data + 9) % 1024 + 1);
    f.hRes = f.vRes = 72 << 16;
    f.depth = 24;
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(size - kHeader);
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(f, &desc) != kErrNone) return 0;
    BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
    Put(attributes, kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(format));
    Put(attributes, kFWPixelBufferWidthKey, width);
    Put(attributes, kFWPixelBufferHeightKey, height);
    if (alignment) Put(attributes, kFWPixelBufferBytesPerRowAlignmentKey, alignment);
    ICMDecompressionSessionOptionsRef options = nullptr;
    if (ICMDecompressionSessionOptionsCreate(nullptr, &options) == kErrNone) {
        const CodecQ accuracy = static_cast<CodecQ>(data[11]) * 4;
        ICMDecompressionSessionOptionsSetProperty(options, kVYDecodeSessionOptionsClass,
                                                  FourCC("acur"), sizeof accuracy,
                                                  &accuracy);
    }
    const ICMDecompressionTrackingCallbackRecord record{Emitted, nullptr};
    ICMDecompressionSessionRef session = nullptr;
    if (ICMDecompressionSessionCreate(nullptr, desc, options, attributes, &record, &session) == kErrNone) {
        (void)ICMDecompressionSessionDecodeFrame(session, data + kHeader, static_cast<ByteCount>(size - kHeader),
                                                 nullptr, nullptr, nullptr);
        ICMDecompressionSessionRelease(session);
    }
    ICMDecompressionSessionOptionsRelease(options);
    BKRelease(attributes);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return 0;
}
