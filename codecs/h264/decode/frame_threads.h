// Frame threads of the decoder: pictures of a frame-only stream decoded beside one another. The
// pushing thread sets each picture up (its first slice header, the frame the buffer management
// chooses, every slice's reference lists, then the picture's marking and recycling, as the picture's
// end did), copies its units and hands it to an idle context, which decodes it on its own thread
// with its own picture state (loop filter, slice workspaces, worker pool). A macroblock reads a
// reference still decoding only once the rows it reads are final (Frame::filteredRows, the borders
// of those rows filled by the reference's own filter first), and the co-located motion only once its
// row is decoded. A picture is pulled once its context has completed it, with its status.
//
// Pictures that are not frame pictures of a frame-only stream, or that ask for what reads or
// changes state beside the decode (post-processing, auxiliary pictures, the destination written by
// the loop filter, statistics and slice reports), are decoded as before on the pushing thread, after
// every context has finished; so are pictures whose sample brings parameter sets or SEI, IDR pictures
// and pictures with marking operations (which change the long-term state earlier pictures read).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/h264/decode/picture_decode.h"
#include "codecs/h264/decode/slice_job.h"

namespace h264 {

// One picture between its set-up and its end: what the steps after the set-up read.
struct PictureWork {
    InstanceDecoStruct* instance = nullptr;
    PictureLevelDeco* picture = nullptr;
    Frame* frame = nullptr;
    uint32_t count = 0;  // slices
    std::unique_ptr<SliceJob[]> jobs;
    std::unique_ptr<ThreadedBatchJob[]> list;
    std::unique_ptr<BufMgtRefLists[]> sliceLists;
    SliceHeader first{};
    const SeqParamSet* sps = nullptr;
    bool field = false, mbaff = false, alpha = false;
    int32_t alphaMode = 0;
    uint32_t firstIsAux = 0;
    int32_t ppRequested = 0;
    DecompressorUsageType usage = 0;
    // On a frame thread: marking and recycling were done at the set-up; the concealment source is
    // the one of the set-up; every frame the picture reads (and its own) is held (Frame::readers).
    bool threaded = false;
    Frame* concealSource = nullptr;
    std::vector<Frame*> held;
    // Other contexts were busy as it started: the pool's threads go to their pictures, not to
    // helpers of this one (a helper gains a lone picture time, but among pictures decoding side by
    // side it only takes processors from them).
    bool besideOthers = false;
    // The sample's units, copied (the caller's buffer is reused for the next sample).
    std::vector<uint8_t> bytes;
    std::vector<uint8_t*> nalPointers;
    std::vector<uint32_t> nalSizes;
    // The frame pool's frames at the set-up: slices map references to their places in it.
    Frame* poolFrames[FreeFrameList::kMaxFrames] = {};
    FreeFrameList poolView{};
};

struct FrameThreadContext {
    // Under FrameThreads::mutex. A picture set up waits to be started: by the next push (the caller
    // pushes ahead, so it runs beside what follows) on the context's thread, or by the first wait for
    // it on the waiting thread itself (the caller takes each picture as it pushes it, and nothing
    // would run beside it: no hand-over to another thread).
    enum class State { kIdle, kSetUp, kOnThread, kOnWaiter };
    State state = State::kIdle;
    PictureLevelDeco* picture = nullptr;
    PictureWork work;
    std::condition_variable wake;  // its picture is started, or the threads are to stop
    std::thread thread;
};

struct FrameThreads {
    // What contexts are made with (the pushing thread's alone).
    InstanceDecoStruct* instance = nullptr;
    uint32_t options = 0;
    ThreadingOptions threading{};
    uint32_t maxContexts = 1;
    bool growthFailed = false;
    std::mutex mutex;
    std::condition_variable done;  // a picture or a context finished
    bool stopping = false;
    uint32_t busy = 0;
    uint32_t drains = 0;  // waits for every context (FrameThreadsDrain), for the tests to read
    std::vector<std::unique_ptr<FrameThreadContext>> contexts;
};

// The contexts of an instance whose decode runs on `threads` threads (each context's pool has as
// many): one at first, up to min(threads, 8) as pushes find every one busy. Null for fewer than 2
// threads, or when the first context cannot be made.
FrameThreads* FrameThreadsNew(InstanceDecoStruct* instance, uint32_t threads, uint32_t options,
                              const ThreadingOptions* threading);
// Waits for every context to finish, stops and joins the threads, frees the contexts.
void FrameThreadsDispose(FrameThreads* threads);
// Waits until no context decodes (none is busy).
void FrameThreadsDrain(FrameThreads* threads);
// Drains before a sample's units are walked into ps when they hold parameter sets or SEI that change
// what the slices of pictures still decoding read (ParameterUnitChangesNothing).
void FrameThreadsDrainBeforeUnits(FrameThreads* threads, uint8_t* const* nalPointers,
                                  const uint32_t* nalSizes, int32_t nalCount, ParameterSets* ps);
// An idle context (waiting for one to finish when every one is busy); the caller sets its picture
// up and starts it, on the one pushing thread.
FrameThreadContext* FrameThreadsIdle(FrameThreads* threads);
// The context's picture is set up: it starts at the next push, drain or wait (FrameThreadContext).
void FrameThreadsStart(FrameThreads* threads, FrameThreadContext* context);
// Starts the pictures set up and not started on their contexts' threads.
void FrameThreadsKick(FrameThreads* threads);
// Called by the decoding thread as the picture ends: its status and the record's completion.
void FrameThreadsPictureDone(FrameThreads* threads, Frame* frame, int status);
// Waits until the picture decoded into frame is complete (decoding it on the calling thread when it
// was not started yet; starting the pictures set up after it on their threads when it runs on one):
// its status (0 when it was not decoded on a frame thread).
int FrameThreadsAwaitPicture(FrameThreads* threads, const Frame* frame);

// The steps of a picture after its set-up (decode_picture.cpp), on whichever thread runs it.
int DecodePictureAfterSetUp(PictureWork* work);

}  // namespace h264
