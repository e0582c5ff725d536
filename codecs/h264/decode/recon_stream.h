// The reconstruction of a slice's macroblocks behind its parse. The slice job parses each
// macroblock and derives its motion, then leaves what the reconstruction reads in the next
// slot of a ring; whichever thread owns the stream at the time reconstructs the slots in
// order, hands each finished row above to the loop filter and frees the slots. Frame pictures
// without MBAFF pairs only: their macroblocks follow one another in raster order, so a
// macroblock's neighbours are the slots one and a row's width before it.
//
// The streams serve pictures with fewer slices than the pool has threads, whose batch takes
// helper jobs (ReconHelperJob) besides the slices when earlier pictures' times say that they
// gain (ReconHelperChoice): they reconstruct, run the loop filter's tasks, and wait on the
// board when there is nothing to do, until the picture's last slice job has ended; the slice
// job reconstructs its own slots only when the ring is full or its parse is done, and never
// waits for a helper that has not started. (Without helpers a slice reconstructs as it parses:
// parsing a row ahead on one thread gained nothing timed, for 2% more instructions.)
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/threads.h"
#include "codecs/h264/inter/zero_mv_group.h"

namespace h264 {

struct LoopFilterInfo;
struct LoopFilterSliceParams;
struct FramePixels;
struct FrameMotionVectorCache;
class ReconStream;

// Bit i: whether c[i] is non-zero, for eight coefficient counts, without a branch per block,
// as which blocks are coded follows no pattern. A byte's low seven bits plus 0x7F, or the
// byte itself, has its top bit set exactly when the byte is non-zero (no carry leaves the
// byte); the multiply gathers the eight top bits.
inline uint32_t NonZeroMask8(const uint8_t* c) {
    const uint64_t v = uint64_t{c[0]} | uint64_t{c[1]} << 8 | uint64_t{c[2]} << 16 | uint64_t{c[3]} << 24 |
                       uint64_t{c[4]} << 32 | uint64_t{c[5]} << 40 | uint64_t{c[6]} << 48 | uint64_t{c[7]} << 56;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t top = (((v & kLow7) + kLow7) | v) & ~kLow7;
    return static_cast<uint32_t>(((top >> 7) * 0x0102040810204080ull) >> 56);
}
// The loop filter's word of a macroblock's luma blocks with coefficients.
inline uint32_t NonZeroLumaFlags(const CoeffNumbers& counts) {
    return NonZeroMask8(counts.luma) | NonZeroMask8(counts.luma + 8) << 8;
}

// Which neighbours of a slot's macroblock lie in its slice.
inline constexpr uint8_t kReconNeighbourA = 1, kReconNeighbourB = 2, kReconNeighbourC = 4, kReconNeighbourD = 8;

// One parsed macroblock waiting for its reconstruction: what the reconstruction reads of it
// that the parse of the macroblocks after it overwrites.
struct ReconSlot {
    ResidualCoeff residual;  // the parse reads the levels straight into it
    // Its context as the reconstruction reads it and its neighbours' reconstructions read it:
    // the intra modes (written by the reconstruction), the coefficient counts and partitions.
    MacroBlockContext ctx;
    MacroBlockHeader header;
    BiPartSrcDescriptor ownParts[16];  // the partitions, when the frame cache could not keep them
    uint32_t predSummary;
    uint32_t x, y, addr;
    uint8_t numParts;
    uint8_t prevIntra4x4PredModeFlag[16];
    uint8_t remIntra4x4PredMode[16];
    uint8_t prevIntra8x8PredModeFlag[4];
    uint8_t remIntra8x8PredMode[4];
    uint8_t intraChromaPredMode;
    uint8_t neighbours;  // kReconNeighbour...
    uint8_t skipped;
    uint8_t pcm;
};

// Whether a picture's batch takes helpers. Helpers gain only when they get processors at once:
// on a machine busy with other work, a woken helper may wait for one long enough that the slice
// job reconstructs most rows itself, and the hand-over then costs more than it gains. So each
// kind of picture (P, B or I, SP and SI counting as P and I; reference or not, as B pictures
// that are referred to cost far more than those that are not) is timed per macroblock with
// helpers and without, each time moving a mean a quarter of the way, and helpers are taken
// unless going without is faster by more than an eighth; the other way is tried again on every
// kReconProbeEvery-th picture of the kind, so that a change of load is seen. Untimed ways are
// tried first, helpers before none. One decoder's: its pictures are decoded one at a time.
inline constexpr uint32_t kReconProbeEvery = 10;
class ReconHelperChoice {
  public:
    // Whether the next picture of the slice kind (SliceKind), a reference picture or not, takes
    // helpers.
    bool Choose(uint32_t sliceKind, bool reference);
    // A picture of the kind took nanoseconds for macroblocks, with helpers or not.
    void Note(uint32_t sliceKind, bool reference, bool helpers, uint64_t nanoseconds, uint32_t macroblocks);

  private:
    struct Kind {
        uint64_t perMb[2];    // the running means, in 1/16 nanoseconds, by with helpers
        bool timed[2];
        uint32_t sinceProbe;  // pictures since the slower way was last tried
    };
    static uint32_t Index(uint32_t sliceKind, bool reference);
    Kind kinds_[6]{};
};

// Test hook: when not 0, every picture takes helpers (1) or none (-1), whatever the times.
extern std::atomic<int> gReconHelperChoice;

// Whether the machine has no processor to spare: its load average (over the last minute) has
// reached its count of processors. Then a picture takes no helpers and its conversion for the
// destination is not cut into bands, as on one thread: every hand-over to another thread waits
// for a processor, and on such a machine (load 20-33 on 15 processors) the default thread count
// mostly took longer than one thread (by 7-21%), helpers or not, while below it (load 13) it was
// 15% faster.
// Slices still run side by side. The load is looked at once a second at most; once busy, the
// machine stays so until the load is a processor below the count. One decoder's.
class MachineLoad {
  public:
    // now: a monotonic clock in nanoseconds.
    bool Busy(uint64_t nowNs);
    // The decision for a load average and processor count, given the last one.
    static bool Saturated(double load, uint32_t processors, bool wasBusy) {
        return processors > 0 && load >= (wasBusy ? static_cast<double>(processors) - 1 : processors);
    }

  private:
    uint64_t lastLook_ = 0;
    bool looked_ = false;
    bool busy_ = false;
};

// Test hook: when not 0, the machine counts as busy (1) or never (-1), whatever its load. While
// gReconHelperChoice forces a way, the load is not looked at.
extern std::atomic<int> gMachineBusy;

// What the threads of one decoder share while a picture's slices run: every workspace's
// stream, the slice jobs still running, and where threads wait for work.
// A thread that finds nothing to do announces that it will wait (ReconBoardPrepareWait), looks
// once more, and then waits for a wake that came after its announcement, for a bounded time;
// whoever makes work wakes the board after making it, so no wake falls between the look and
// the wait.
// Helpers and slice jobs wait apart, so that a wake meant for a helper never goes to a slice
// job waiting for a stream's owner.
enum class ReconWaiter { kHelper, kSlice };
struct ReconBoard {
    Mutex* mutex;  // over generation, with the condition variables
    Condv* wake[2];  // by ReconWaiter
    uint32_t generation;                // under mutex: moved on by every wake
    std::atomic<uint32_t> waiting[2];   // threads between ReconBoardPrepareWait and the wait's end
    std::atomic<uint32_t> filterRows;   // moved on each time rows are handed to the loop filter
    std::atomic<uint32_t> slicesLeft;   // slice jobs of the picture in progress not yet ended
    std::atomic<uint32_t> helpers;      // helper jobs in the picture's batch (0: slices reconstruct inline)
    std::atomic<bool> helperWoken;      // a helper was signalled and has not yet ended its wait
    ReconStream** streams;              // one per workspace, by workspace index (owned)
    int32_t streamCount;
    std::atomic<uint64_t> helperSlots;  // statistics: slots the helpers reconstructed, ever
    std::atomic<uint64_t> helperJobs;   // statistics: helper jobs the pictures' batches took, ever
    ReconHelperChoice choice;           // the decoding thread's
    MachineLoad load;                   // the decoding thread's
};

// Null when its parts cannot be made.
ReconBoard* ReconBoardNew(int32_t streams);
void ReconBoardDispose(ReconBoard* board);
// Wakes one waiting thread of the kind, or all of them, when any waits. One helper at a time:
// until a helper has ended or cancelled a wait since the last signal, waking one more does
// nothing (after a signal that found no sleeper, until a helper's wait times out).
void ReconBoardWake(ReconBoard* board, ReconWaiter who, bool all);
// Whether every helper of the picture's batch waits (none is at work or on its way to it).
bool ReconBoardAllHelpersWait(ReconBoard* board);
// The announcement: the generation to wait from. Then exactly one of the two below.
uint32_t ReconBoardPrepareWait(ReconBoard* board, ReconWaiter who);
void ReconBoardCancelWait(ReconBoard* board, ReconWaiter who);
// Returns at once when a wake came since the announcement, else at the next wake or after at
// most microseconds.
void ReconBoardWaitFrom(ReconBoard* board, ReconWaiter who, uint32_t generation, uint32_t microseconds);
// A slice job has ended: when it was the last, every waiting helper is woken to leave.
void ReconBoardSliceEnded(ReconBoard* board);

// Field and MBAFF pictures, which have no streams, leave the loop filter's tasks of the rows
// they hand over to the helpers, and wake a sleeping one once this many rows wait (or at the
// slice's end, or when the helper's bounded wait ends): a helper woken for each row took a
// processor from the parse about 34 times a 1080-line MBAFF frame, three times the context
// switches. An awake helper sees every row as it is handed (ReconBoard::filterRows). (Frame
// pictures' streams wake the helper for each row handed while the slice job reconstructs:
// there the wake also brings it back to the reconstruction, and waking it less was slower.)
inline constexpr uint32_t kFilterRowsPerWake = 8;

// Helper jobs a picture's batch takes per slice, threads allowing. One helper reconstructs and
// runs the filter's tasks, which together take about as long as the parse; when it falls
// behind, the slice job reconstructs the full ring itself. (With three, the wake-ups of idle
// helpers for each row cost more processor time than the third one gained.)
inline constexpr uint32_t kHelpersPerSlice = 1;

// One helper job of a picture's batch.
struct ReconHelper {
    ReconBoard* board;
    LoopFilterInfo* lf;
    FramePixels* pixels;
    FrameMotionVectorCache* motion;
    int32_t status;  // the loop filter tasks' first failure
};
void ReconHelperJob(void* arg);

// Test hook: when not 0, the rings hold this many rows (at least two) instead of the usual,
// so that the slice jobs' own reconstruction of a full ring is exercised.
extern std::atomic<uint32_t> gReconRingRows;

class ReconStream {
  public:
    static ReconStream* New();  // null when it cannot be made
    static void Dispose(ReconStream* stream);

    // The slice job's side. Begin starts a slice whose record m holds the slice's set-up
    // (references, weights, scaling lists); false when the ring cannot be made, and the
    // slice then reconstructs as it parses.
    bool Begin(ReconBoard* board, const MacroBlock& m, uint32_t widthInMbs, LoopFilterInfo* lf,
               LoopFilterSliceParams* record, bool handRows, uint32_t hasVectorUnit);
    // The slot of the next macroblock once the ring has room for it (this thread reconstructs
    // while no other thread does); null when the reconstruction has failed.
    ReconSlot* NextSlot() {
        if (next_ < consumedSeen_ + room_) [[likely]]
            return &slots_[nextIndex_];
        return WaitForRoom();
    }
    // The slot NextSlot gave is filled; rowEnd: its macroblock ends a row. Published eight
    // slots at a time and at each row's end, so that the counter's line moves between the
    // processors less often.
    void Publish(bool rowEnd) {
        ++next_;
        nextIndex_ = nextIndex_ + 1 == capacity_ ? 0 : nextIndex_ + 1;
        if ((next_ & 7) != 0 && !rowEnd) [[likely]]
            return;
        PublishNow(rowEnd);
    }
    // Reconstructs what is left (here, or by waiting for the thread at it) and ends the slice:
    // 0, or the first failure, with *lastMb the slice's last macroblock that counts as decoded
    // (-1 for none) when the failure is the reconstruction's.
    int Finish(uint32_t firstMb, int32_t* lastMb);
    int32_t Status() const { return status_.load(std::memory_order_acquire); }

    // Any thread: when slots wait and no other thread reconstructs them, reconstructs them up
    // to the end of a row. Whether it did.
    bool Help();
    // Whether slots wait that no thread reconstructs (a glance, not a promise).
    bool Waiting() const;

  private:
    ReconStream() = default;
    bool TryOwn() { return !owned_.exchange(true, std::memory_order_acquire); }
    void Disown();
    // The slice job: waits, for a bounded time, for the thread reconstructing to let go.
    void WaitForOwner();
    ReconSlot* WaitForRoom();
    void PublishNow(bool rowEnd);
    // The index of the slot k before the one at index i.
    uint32_t Back(uint32_t i, uint32_t k) const { return i >= k ? i - k : i + capacity_ - k; }
    // The owner's: reconstructs published slots in order, up to the end of a row when
    // toRowEnd. Whether any was.
    bool Consume(bool toRowEnd);
    int ReconstructSlot(ReconSlot& s, uint32_t index);
    int FlushRun();
    int HandRows(const ReconSlot& s);

    // Shared with every thread; the two counters on lines of their own, as each is written by
    // one side and read by the other.
    alignas(64) std::atomic<uint32_t> published_{0};  // slots filled since Begin
    alignas(64) std::atomic<uint32_t> consumed_{0};   // slots reconstructed since Begin
    alignas(64) std::atomic<bool> owned_{false};      // a thread reconstructs (or Begin or Finish runs)
    std::atomic<bool> active_{false};                 // a slice runs (set and cleared while owned)
    std::atomic<bool> sliceWaits_{false};             // the slice job waits for the owner
    std::atomic<int32_t> status_{0};
    // Where the reconstruction failed: the macroblock, and whether it counts as decoded
    // (the failure came after it, in the hand-over of rows or the last run).
    uint32_t failedAddr_ = 0;
    bool failedAfter_ = false;

    // Set by Begin while owned, read by the owners and the slice job.
    ReconSlot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t allocated_ = 0;  // slots the ring holds
    uint32_t room_ = 0;       // the most slots the parse may be ahead of the reconstruction
    uint32_t width_ = 0;
    uint32_t wakeSlots_ = 0;  // slots waiting at a row's end that are worth a helper's wake-up
    ReconBoard* board_ = nullptr;
    LoopFilterInfo* lf_ = nullptr;
    LoopFilterSliceParams* record_ = nullptr;
    bool handRows_ = false;
    uint32_t hasVectorUnit_ = 0;

    // The owner's.
    MacroBlock mb_{};  // its header the slot's, its prediction info the slice's with the slot's fields
    MbPredInfo predInfo_{};
    int16_t* residualOut_ = nullptr;
    ZeroMvRun run_{};

    // The slice job's.
    uint32_t next_ = 0;           // slots taken since Begin
    uint32_t nextIndex_ = 0;      // the index of slot next_ in the ring
    uint32_t consumedSeen_ = 0;   // consumed_ when last read
};

}  // namespace h264
