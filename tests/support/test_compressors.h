// Test compressors, registered for the tests and benchmarks of the image compression manager's compression
// side, and a test transcoder.
//
//  - The copy compressor ('tcpy'): every frame is its source's rows, packed (width x bytes per pixel each),
//    written band by band; it reads 32-bit ARGB (or the depth of the description when it is 8, 16 or 40)
//    in bands of 16 rows. Without a flush procedure it fails with kErrParam rather than pass the buffer;
//    with one it hands over each full buffer. Its largest frame is the packed frame.
//  - The temporal compressor ('tdif'): 32-bit ARGB in one band. A key frame ('K', when it is given a
//    temporal quality of 0) holds every row; a difference frame ('D') holds one byte per row, 0 for a row
//    equal to the previous frame's, 1 followed by the row for one that changed; its similarity is 255 x the
//    unchanged rows / all rows (at least 1). When more than `keyWhenChanged` rows of 256 changed it makes a
//    key frame of its own. With the caller flags 0x4 or 0x40 a difference frame copies its source into the
//    previous frame.
//  - The transcoder ('imtc', subtype 'tcpy'): turns copy frames into 'tcpr' frames, the bytes reversed,
//    and a second one (subtype 'tcpy') into 'tcpz', every byte inverted.
//
// Every call the compressors get is written to a journal the tests read.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

inline constexpr CodecType kCopyCodecType = FourCC("tcpy");
inline constexpr CodecType kTemporalCodecType = FourCC("tdif");
inline constexpr CodecType kReversedCodecType = FourCC("tcpr");
inline constexpr CodecType kInvertedCodecType = FourCC("tcpz");
inline constexpr OSType kTestCodecVendor = FourCC("test");

// What the compressors do; set before a test, read at each call.
struct TestCompressorBehaviour {
    int16_t bandMin = 16;
    int16_t bandInc = 16;
    int16_t extendWidth = 0;
    int16_t extendHeight = 0;
    int16_t wantedPixelSize = 0;  // 0: by the description's depth
    OSType wantedSourcePixelType = 0;
    int32_t maxSizeSlack = 0;      // added to the largest frame the copy compressor promises
    bool lieAboutSize = false;     // report a data size one past the buffer, writing nothing there
    bool flushPastBuffer = false;  // hand the flush procedure a piece reaching past the buffer
    int32_t keyWhenChanged = 256;  // the temporal compressor's own key frames (of 256 rows; 256: never)
    int32_t scaleToWidth = 0;      // ask for the source scaled (both set)
    int32_t scaleToHeight = 0;
    int32_t sleepMicroseconds = 0;      // per frame, for the tests of asynchronous frames
    bool transcoderOverstates = false;  // the transcoders report one byte more than they converted
    // The copy compressor's pass plan: analysis passes before its output pass; -1: it does not answer
    // the pass calls. Each between-pass step answers done after betweenPassSteps calls.
    int32_t analysisPasses = -1;
    int32_t betweenPassSteps = 1;
    bool analysisNeedsNoSource = false;  // the analysis passes after the first need no source frames
};

// One pass call of the copy compressor: 'begp' (with its modes), 'endp' or 'betw'.
struct PassCall {
    OSType call = 0;
    uint32_t passModeFlags = 0;
};

// One call of BandCompress or PreCompress.
struct CompressorCall {
    OSType codec = 0;
    bool preCompress = false;
    int32_t frameNumber = 0;
    int32_t startLine = 0;
    int32_t stopLine = 0;
    int32_t conditionFlags = 0;
    CodecFlags callerFlags = 0;
    CodecQ spatialQuality = 0;
    CodecQ temporalQuality = 0;
    int32_t bufferSize = 0;
    bool hadFlush = false;
    bool hadPrevious = false;
    bool hadDataRate = false;
    DataRateParams dataRate{};
    int32_t packetSize = 0;
    OSType sourceFormat = 0;  // of the source pixel map the call was given
    int16_t sourceWidth = 0;  // its bounds
    int16_t sourceHeight = 0;
    bool keyFrame = false;  // the frame written was a key frame (last band of a frame)
    ImageSequence sequence = 0;
};

// The journal of calls and the behaviour, shared by every instance.
struct TestCompressorState {
    std::mutex lock;
    TestCompressorBehaviour behaviour;
    std::vector<CompressorCall> calls;
    std::vector<Handle> settingsSeen;  // copies of what ImageCodecSetSettings was given (disposed on reset)
    std::vector<PassCall> passCalls;
    int32_t passesEnded = 0;
    int32_t stepsThisInterval = 0;
};
TestCompressorState& TestCompressors();
// Clears the journal and the settings seen and restores the default behaviour.
void ResetTestCompressors();
std::vector<CompressorCall> CompressorCalls();  // a copy, under the lock

// Registers the compressors (and the transcoders) for the life of the object. multiPass: their codec
// information says they can compress in several passes.
struct RegisteredTestCompressors {
    explicit RegisteredTestCompressors(bool multiPass = false);
    ~RegisteredTestCompressors();
    RegisteredTestCompressors(const RegisteredTestCompressors&) = delete;
    RegisteredTestCompressors& operator=(const RegisteredTestCompressors&) = delete;
    Component copy = nullptr;
    Component temporal = nullptr;
    Component reverser = nullptr;
    Component inverter = nullptr;
};

// Decoders of the two formats. width and height are the frame's, rowBytes the destination's; the
// temporal decoder draws over the frame already in dst. kErrCodecBadData for a frame that is not whole.
VYStatus DecodeCopyFrame(const uint8_t* data, size_t size, int width, int height, int bytesPerPixel,
                      uint8_t* dst, size_t rowBytes);
VYStatus DecodeTemporalFrame(const uint8_t* data, size_t size, int width, int height, uint8_t* dst,
                          size_t rowBytes, bool* keyFrame);

}  // namespace vistrel::test
