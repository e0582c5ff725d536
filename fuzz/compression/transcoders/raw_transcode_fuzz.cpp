// Uncompressed samples and descriptions from outside through the 'raw ' transcoder: the first six bytes
// are the description's width, height and depth (16-bit each), the rest the sample.
#include <cstdint>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_transcode.h"
#include "host/memory/memory.h"

// One input makes one description and converts one frame: a sequence is opened from the described
// format to the other of the pair, and a later step runs only if the one before it succeeded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 6 || size > (1 << 20)) return 0;
    ImageDescriptionFields f{};
    // The top bit of the depth word picks the source format and the low 15 bits are the depth:
    // bytes 80 18 give 'WRAW' at depth 24, 00 18 give 'raw ' at 24.
    f.cType = (data[4] & 0x80) ? FourCC("WRAW") : FourCC("raw ");
    // Both sizes are signed and unfiltered, so FF FF asks for a width of -1.
    f.width = LoadBES16(data);
    f.height = LoadBES16(data + 2);
    f.depth = static_cast<int16_t>(LoadBE16(data + 4) & 0x7FFF);
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.clutID = -1;
    ImageDescriptionHandle src = nullptr, dst = nullptr;
    if (NewImageDescription(f, &src) != kErrNone) return 0;
    ImageTranscodeSequence its = nullptr;
    if (ImageTranscodeSequenceBegin(&its, src, f.cType == FourCC("raw ") ? FourCC("WRAW") : FourCC("raw "), &dst,
                                    nullptr, 0) == kErrNone) {
        void* out = nullptr;
        int32_t outSize = 0;
        // With exactly six input bytes the sample is empty and its length is 0.
        if (ImageTranscodeFrame(its, const_cast<uint8_t*>(data + 6), static_cast<int32_t>(size - 6), &out,
                                &outSize) == kErrNone)
            ImageTranscodeDisposeFrameData(its, out);
        ImageTranscodeSequenceEnd(its);
    }
    DisposeHandle(src);
    DisposeHandle(dst);
    return 0;
}
