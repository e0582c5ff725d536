// Decompressors for the image compression manager's tests (manufacturer 'vyts'), registered at their first
// use and kept until the last RegisteredTestDecompressors goes (for the rest of the process when none was
// made), each reporting what it was given:
//  - 'tcpy' copier: 'raw ' 32-bit frames (packed rows of width x 4 bytes) copied into a 32-bit destination;
//    it cannot scale, mask or apply modes, wants 32-bit pixels, reads through a data-loading procedure when
//    it has one, and never reports a completion itself;
//  - 'tbnd' the copier drawing in bands of 16 rows (band minimum and increment 16);
//  - 'tyuv' frames of codec type 'tyuv' holding '2vuy' rows (width x 2 bytes), which it draws only into
//    '2vuy' destinations (its wanted destination formats are just '2vuy');
//  - '2vuy' the transfer codec of '2vuy': makes image buffers of that format and draws them into 32-bit
//    destinations as grey (alpha 0xFF, red, green and blue the luma);
//  - 'tque' a copier that announces kCodecRunsAsync: a frame with a frame time and a completion waits in
//    its queue until TestQueueComplete or its worker (TestQueueSetWorker) completes it with
//    ICMDecompressCompleteS; it keeps the flush protocol of the codec base (-8979 answered: it flushes the
//    sequence, and with caller flag 0x2000 refuses later frames with -8978 until one carries 0x4000);
//    ImageCodecFlush completes its queue with -1 and 0x103.
//  - 'tlat' the copier that decodes frames it does not draw (capability flags2 0x100: the sequence's
//    'dndf'), and whose codec information gives a decompression pipeline latency of
//    kTestLatencyMilliseconds (the sequence's 'dlte') and the sequence-sensitive format flag 0x2000;
//    the others answer no codec information.
// Every one answers ImageCodecHitTestDataWithFlags with h + 1000 v of the point it is given.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

inline constexpr OSType kTestCodecManufacturer = FourCC("vyts");
inline constexpr OSType kTestCopierSubType = FourCC("tcpy");
inline constexpr OSType kTestBanderSubType = FourCC("tbnd");
inline constexpr OSType kTestYUVSourceSubType = FourCC("tyuv");
inline constexpr OSType kTestYUVTransferSubType = FourCC("2vuy");
inline constexpr OSType kTestQueueSubType = FourCC("tque");
inline constexpr OSType kTestLatencySubType = FourCC("tlat");
inline constexpr int16_t kTestLatencyMilliseconds = 100;

// A data source as a test codec saw it in a band: its type, input number and the bytes it held.
struct TestSourceSeen {
    OSType sourceType;
    int32_t sourceInputNumber;
    std::vector<uint8_t> bytes;
};

// One ImageCodecBandDecompress as a test codec saw it.
struct TestBandCall {
    OSType codec;
    ImageSequence sequence;
    int32_t startLine;
    int32_t stopLine;
    int32_t conditionFlags;
    CodecFlags callerFlags;
    bool hadFrameTime;
    int32_t frameTimeFlags;
    bool hadCompletion;
    uint16_t majorSeed;
    uint16_t minorSeed;
    int32_t sourceCount;
    std::vector<TestSourceSeen> sources;
    OSType dstFormat;
    Rect dstRect;
};

struct TestCodecLog {
    std::mutex lock;
    std::vector<TestBandCall> bands;
    int preDecompressCalls = 0;
    int flushCalls = 0;
    int sourceChangedCalls = 0;
    uint16_t lastChangedMajor = 0;
    uint16_t lastChangedMinor = 0;
    // The transfer codec: the chain members it found from its own sequence at its last preparation.
    ImageSequence transferSequence = 0;
    ImageSequence transferMemberBefore = 0;
    ImageSequence transferMemberAfter = 0;
    int liveTransferBuffers = 0;
    // The queue codec: answers of its ICMDecompressCompleteS calls.
    std::vector<VYStatus> completeAnswers;
    int refusedWithDisabled = 0;
    int32_t lastHitFlags = 0;
    // The band codec's minimum band height and band increment.
    int16_t banderMin = 16, banderInc = 16;

    std::vector<TestBandCall> Bands();
    void Clear();
};

// Registers the test decompressors (when they are not) and returns their shared log.
TestCodecLog& TestCodecs();
Component TestCodec(OSType subtype);

// Keeps the test decompressors registered while it lives: the last one to go unregisters them, so the
// tests after it (in the same process) see only the components they register themselves.
struct RegisteredTestDecompressors {
    RegisteredTestDecompressors();
    ~RegisteredTestDecompressors();
    RegisteredTestDecompressors(const RegisteredTestDecompressors&) = delete;
    RegisteredTestDecompressors& operator=(const RegisteredTestDecompressors&) = delete;
};

// Completes up to `count` queued frames of the live queue codecs, oldest first; returns how many.
int TestQueueComplete(int count);
// The same, each dropped undrawn (completion flags 0x43).
int TestQueueDrop(int count);
int TestQueueFinish(int count, bool drop);
int TestQueueWaiting();
// A worker thread per queue codec instance that completes each queued frame after `micros` (0: none).
void TestQueueSetWorker(int64_t micros);

}  // namespace vistrel::test
