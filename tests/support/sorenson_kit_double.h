// A stand-in for the Sorenson Video kit's SVQ3 objects (no Debian tool writes SVQ3, and the system's
// library has no SVQ3 encoder): installed with SVSetKitFactory while a ScopedSorensonKitDouble lives, it
// records what the components ask and answers by rules of its own.
//
// The double's SVQ3 "frames": byte 0 the frame type (0 key, 1 difference, 2 and 3 droppable), byte 1 a
// result for DecompressFrame (0, or the kit result to answer), byte 2 non-zero for a frame with alpha, byte
// 3 the luma value the frame decodes to. A frame of fewer than 4 bytes is bad data (6).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/icm/svq/sorenson_kit.h"

namespace vistrel::test::sorenson {

struct KitDoubleState {
    // Set by the test.
    bool makeDecompressor = true;
    bool makeCompressor = true;
    int32_t packedAllowed = 1;  // the attributes' last word
    int32_t pixelSize = 1;
    int32_t frameTypeResult = 0;  // GetFrameType's answer
    int32_t sequenceHeaderSize = 16;  // the compressor's; 0 answers "no header" (11)
    uint8_t sequenceHeaderFill = 0x5A;
    int32_t sourceFormat = 1;  // the compressor's source buffer format code
    int32_t maxBitstreamSize = 1 << 20;
    int32_t compressedSize = 100;  // what CompressFrame writes
    int32_t settingsSize = 64;
    bool wantsSharedMemory = false;
    // Recorded.
    std::vector<std::vector<uint8_t>> sequenceHeaders;
    std::vector<int32_t> decodedFrames;  // frame numbers, in the order decoded
    std::vector<std::string> calls;      // the converters and compressor calls, by name
    int32_t convertWidth = 0, convertHeight = 0;
    uint32_t convertFormat = 0;
    int32_t begins = 0, ends = 0, liveObjects = 0;
    SV3CompressParams lastCompress{};
    std::vector<uint8_t> lastSource;  // the Y plane's first bytes as CompressFrame saw them
    uint8_t* lastSourceY = nullptr;
    int32_t lastWrittenLimit = 0;  // the size CompressFrame was allowed
    std::vector<uint8_t> settings;  // the compressor's settings bytes
};

KitDoubleState& KitDouble();

class ScopedSorensonKitDouble {
  public:
    ScopedSorensonKitDouble();
    ~ScopedSorensonKitDouble();
    ScopedSorensonKitDouble(const ScopedSorensonKitDouble&) = delete;
    ScopedSorensonKitDouble& operator=(const ScopedSorensonKitDouble&) = delete;
};

}  // namespace vistrel::test::sorenson
