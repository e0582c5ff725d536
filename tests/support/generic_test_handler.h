// A small derived media handler stacked on the generic media handler, for tests: it opens
// ('mhlr', 'gnrc'), makes itself the generic instance's target, passes on every call it does not take,
// and logs the derived-handler calls it receives.
//
// Its media model: samples of kSampleDuration media units each, sample n (1-based) covering
// [(n - 1) * kSampleDuration, n * kSampleDuration). Its drawing: the media rectangle, mapped by the
// last matrix the generic handler gave it, left half `left` colour and right half `right` colour,
// painted into the current port.
//
// For sample data, it serves chunks it owns itself: chunk c holds samples c (one per chunk), each
// kSampleBytes long, filled with the byte (sample number & 0xFF).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movies.h"

namespace vistrel::test {

struct GenericTestState {
    ComponentInstance self = nullptr;
    ComponentInstance generic = nullptr;

    // Drawing.
    RGBColor left{0xFFFF, 0, 0};
    RGBColor right{0, 0, 0xFFFF};
    MatrixRecord matrix{};  // last MediaSetMatrix
    int setMatrixCalls = 0;
    // Out flags the next idles add, one entry per idle (then 0).
    std::vector<SInt32> extraOutFlags;
    bool drawsOnIdle = true;
    bool drawsRightHalf = true;  // false: only the left half is painted

    // Log.
    struct Idle {
        TimeValue mediaTime;
        SInt32 flagsIn;
        CGrafPtr port;  // current port while idled
    };
    std::vector<Idle> idles;
    int emptyEdits = 0;
    int initializeCalls = 0;
    SInt16 lastVolume = 0;
    std::vector<SInt16> balances;  // MediaSetSoundBalance values received
    std::vector<SInt32> graphicsModes;
    CGrafPtr worldsPort = nullptr;
    GWorldPtr worldsOffscreen = nullptr;
    int setGWorldsCalls = 0;
    std::vector<SInt32> hints;
    Fixed width = 0, height = 0;  // last MediaSetDimensions
    struct Segment {
        TimeValue start, duration;
    };
    std::vector<Segment> segments;  // MediaGSetActiveSegment calls
    bool acceptsIdleManager = false;
    IdleManager givenIdleManager = nullptr;

    // Modifier inputs received (as a target of another track).
    struct Input {
        SInt32 inputIndex;
        SInt32 seed;
        Ptr data;
        SInt32 size;
        std::vector<uint8_t> bytes;
        MediaSourceDataCompletion completion;
        bool hasCompletion;
    };
    std::vector<Input> inputs;
    bool completesInputsAtOnce = false;

    // Chunks (one sample per chunk).
    std::vector<Handle> chunks;  // index c - 1
    int releaseAndForgetCalls = 0;
};

inline constexpr OSType kGenericTestSubType = FourCC("tgnr");
inline constexpr TimeValue kSampleDuration = 100;
inline constexpr SInt32 kSampleBytes = 16;
inline constexpr SInt32 kSampleCount = 10;

class GenericTestHandler {
  public:
    GenericTestHandler();
    ~GenericTestHandler();
    GenericTestHandler(const GenericTestHandler&) = delete;
    GenericTestHandler& operator=(const GenericTestHandler&) = delete;

    Component component() const { return component_; }
    // States of the instances opened, in opening order; they live as long as this object.
    std::vector<std::unique_ptr<GenericTestState>> states;

  private:
    Component component_ = nullptr;
};

}  // namespace vistrel::test
