// The precompressor: the encoder's pre-analysis stage. Every input frame (in display order)
// is pre-filtered and measured in a two-stage pipeline whose jobs run on the encoder's
// worker pool (one job a frame), then kept in a look-ahead buffer where scene cuts are
// detected, temporal masking is computed and the picture type is decided; frames leave for
// the compressor in display order as soon as every picture they may refer to is decided.
//
// The multipass paths (the controller's statistics, pre-filter settings by pass, later
// passes' replayed decisions) belong to the multipass controller; without one the
// precompressor runs its analysis pass.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/analysis/diffusion_filter.h"
#include "codecs/h264/encoder/analysis/frame_type.h"
#include "codecs/h264/encoder/analysis/scene_change.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {

struct Frame;
struct FramePixels;
struct ThreadedBatch;
struct ThreadedBatchJob;

// Buffer entry flags.
inline constexpr uint32_t kPrecompReady = 1;
inline constexpr uint32_t kPrecompEmpty = 2;  // a placeholder, or a frame already handed out
inline constexpr uint32_t kPrecompAnchorRequest = 4;
inline constexpr uint32_t kPrecompMotionAnalysed = 8;
inline constexpr uint32_t kPrecompHighLevelAnalysed = 16;

struct PrecompBuffer {
    struct Entry {
        Frame* frame;
        uint32_t flags;
    };
    Entry* entries;     // capacity entries; 0 the newest, capacity - 1 the oldest
    uint32_t capacity;  // W + L + H
    Entry* current;     // entry L: current[0 .. W - 1] is the decision window
    uint32_t window;    // W
    uint32_t atCurrent;  // frames that reached the current position and are not ready
    uint32_t lookAhead;  // L
    uint32_t history;    // H
    uint32_t held;       // real frames added and not yet taken
    uint32_t ready;      // marked ready and not yet taken
    uint32_t insertion;  // the newest entry's index; starts at L

    int New(uint32_t w, uint32_t l, uint32_t h);  // 0, or 1 when the entries cannot be made
    void AddFrame(Frame* frame);
    void CloseUpHangingGofs(void* controller);
    void MarkReadyFrames();
    uint32_t GrabReadyFrames(Frame** out, uint32_t capacityOut);
    void Flush();
    void Dispose();

    // current[i], i from -L to W + H - 1; null outside the entries.
    Entry* At(int32_t i) const;
    // The entry's frame when it holds one and is not a placeholder.
    static Frame* Real(const Entry* e) { return e != nullptr && !(e->flags & kPrecompEmpty) ? e->frame : nullptr; }
};

// One pipeline job's argument.
struct PrecompJobArgument {
    Frame* frame;
    Frame* previous;
    DiffusionFilter* workArea;
    uint8_t skippedSegment;
    uint8_t analysisPass;
    uint8_t analysisSkip;
    uint8_t prefilterMode;
    uint16_t kappa;
    uint8_t iterations;
    uint8_t motionScene;
    uint16_t searchRange;
    uint8_t flatness;
};

struct PrecompPipe {
    struct Slot {
        Frame* frame;
        Frame* previous;
        uint8_t processed;
        uint8_t skippedSegment;
        uint8_t analysisPass;
        uint8_t analysisSkip;
        uint8_t motionScene;
        uint16_t searchRange;
    };
    Slot* slots;      // slot 0 receives the newest frame, slot D - 1 holds the one leaving
    uint8_t depth;    // D
    uint8_t inPipe;
    Frame* lastPushed;
    DiffusionFilter* workAreas;  // one a slot
    ThreadedBatch* pool;         // not owned
    ThreadedBatchJob* preprocessingJobs;
    ThreadedBatchJob* analysisJobs;
    PrecompJobArgument* arguments;

    // 0, -108 when a slot, job array or work area cannot be made (nothing kept).
    int New(uint32_t threads, const JVTLibCompParams* params, ThreadedBatch* pool, const FramePixels* reference);
    // The frame leaving the pipe, or null.
    Frame* PushPullOneFrame(Frame* frame, Frame* newestBuffered, uint8_t skippedSegment, uint8_t analysisPass,
                            uint8_t skip, void* controller, const JVTLibCompParams* params);
    void Run(void* controller, const JVTLibCompParams* params);
    void Dispose();
};

void S_ThreadedPrecompPipe_Preprocessing(void* argument);
void S_ThreadedPrecompPipe_LowLevelAnalysis(void* argument);

struct Precompressor {
    SceneChangeDetector* detector;  // owned
    FrameTypeSelector selector;
    uint16_t* maskMeasures;  // future + past elements (and one spare)
    uint8_t* maskFlags;
    uint16_t* measureBase;  // element past - 1: position 0, the frame being decided
    uint8_t* flagBase;
    uint8_t futureCount, pastCount;
    ThreadedBatch* pool;  // not owned
    PrecompBuffer buffer;
    PrecompPipe* pipe;  // owned

    // 0, 1 when a buffer cannot be made, or the selector's status.
    int New(uint32_t threads, const JVTLibCompParams* params, ThreadedBatch* pool, const FramePixels* reference);
    // A null frame means end of stream (repeat to drain). capacityOut must be at least W.
    // Always 0.
    int PrecompressFrame(void* controller, const JVTLibCompParams* params, Frame* frame, Frame** out,
                         uint32_t capacityOut, uint32_t* countOut);
    int Analyze(void* controller, const JVTLibCompParams* params);
    void MoreLowLevelAnalysis(void* controller, const JVTLibCompParams* params);
    void HighLevelAnalysis(void* controller, const JVTLibCompParams* params);
    void Dispose();
    // Frames the precompressor holds: in the pipe or buffered and not yet handed out.
    uint32_t HeldCount() const;
};

// 0 and *out the precompressor; -108 when it or a work area cannot be made, else
// Precompressor::New's status (nothing kept, *out null).
int PrecompNew(uint32_t threads, const JVTLibCompParams* params, Precompressor** out, ThreadedBatch* pool,
               const FramePixels* reference);
void PrecompDispose(Precompressor* precompressor);  // null is accepted

// The adaptive kappa of a motion hint (0 up to 363, the two formulas above, at most 2048).
uint16_t PrecompAdaptiveKappa(uint32_t motionHint);
// The constant-phase list the preprocessing job builds: min(iterations, 10) copies of the
// kappa (0 for 9 or less, at most 2048), then 0. Returns the entries before the 0.
uint32_t PrecompKappaList(uint8_t iterations, uint16_t kappa, uint16_t list[kDiffusionMaxIterations + 1]);

// The reporting hooks write nothing.
inline void DEBUG_PrecompPipe_Printf(const char*, ...) {}
inline void DEBUG_PrecompPipe_DumpPipe(const PrecompPipe*) {}
inline void DEBUG_PrecompBuffer_Printf(const char*, ...) {}

}  // namespace h264
