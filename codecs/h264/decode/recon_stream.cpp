#include "codecs/h264/decode/recon_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/recon/inter_decode.h"
#include "codecs/h264/recon/intra_decode.h"
#include "host/core/status.h"

namespace h264 {

std::atomic<uint32_t> gReconRingRows{0};
std::atomic<int> gReconHelperChoice{0};
std::atomic<int> gMachineBusy{0};

namespace {

// Rows a ring holds: enough for the parse to run well ahead of a reconstruction that is held
// up for a while. A helper is woken only once several rows wait, and on a busy machine a woken
// thread may wait a millisecond or more for a processor (24 rows of a 1080p picture are about
// that much parsing); meanwhile a full ring has the slice job reconstruct in its place. Wide
// pictures hold fewer rows, so that a ring stays within about as many slots.
constexpr uint32_t kRingRowsMost = 24, kRingRowsLeast = 6;
constexpr uint32_t kRingSlots = kRingRowsMost * 120;
// Rows that wait before the slice job wakes a helper for them (a quarter of the ring at most):
// a wake-up per row cost the slice job its processor to the woken thread time and again, and
// the helper went back to sleep after one row.
constexpr uint32_t kWakeRows = 4;
// How long idle threads wait before they look again, when nothing wakes them.
constexpr uint32_t kHelperWaitMicroseconds = 1000;
constexpr uint32_t kSliceWaitMicroseconds = 200;

}  // namespace

// ---- The machine's load -----------------------------------------------------------------------------

bool MachineLoad::Busy(uint64_t nowNs) {
    if (const int forced = gMachineBusy.load(std::memory_order_relaxed)) return forced > 0;
    constexpr uint64_t kLookEveryNs = 1000000000;
    if (looked_ && nowNs - lastLook_ < kLookEveryNs) return busy_;
    looked_ = true;
    lastLook_ = nowNs;
    double load = 0;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (getloadavg(&load, 1) == 1 && processors > 0)
        busy_ = Saturated(load, static_cast<uint32_t>(processors), busy_);
    else
        busy_ = false;
    return busy_;
}

// ---- The choice of helpers -------------------------------------------------------------------------

uint32_t ReconHelperChoice::Index(uint32_t sliceKind, bool reference) {
    const uint32_t kind = sliceKind == kSliceB ? 1 : sliceKind == kSliceI || sliceKind == kSliceSI ? 2 : 0;
    return 2 * kind + (reference ? 1 : 0);
}

bool ReconHelperChoice::Choose(uint32_t sliceKind, bool reference) {
    if (const int forced = gReconHelperChoice.load(std::memory_order_relaxed)) return forced > 0;
    Kind& k = kinds_[Index(sliceKind, reference)];
    if (!k.timed[1]) return true;
    if (!k.timed[0]) return false;
    // Helpers stay unless going without is clearly faster: one picture's time varies with its
    // content and the machine far more than the gain, which is where helpers pay.
    const bool faster = k.perMb[1] <= k.perMb[0] + k.perMb[0] / 8;
    if (++k.sinceProbe < kReconProbeEvery) return faster;
    k.sinceProbe = 0;
    return !faster;
}

void ReconHelperChoice::Note(uint32_t sliceKind, bool reference, bool helpers, uint64_t nanoseconds,
                             uint32_t macroblocks) {
    if (macroblocks == 0) return;
    Kind& k = kinds_[Index(sliceKind, reference)];
    // 1/16 nanoseconds, so that cheap macroblocks still differ; a picture's figure is bounded
    // so that the sum below cannot overflow.
    const uint64_t perMb = std::min<uint64_t>(nanoseconds / macroblocks, uint64_t{1} << 40) * 16;
    uint64_t& mean = k.perMb[helpers ? 1 : 0];
    if (!k.timed[helpers ? 1 : 0]) {
        mean = perMb;
        k.timed[helpers ? 1 : 0] = true;
        return;
    }
    // A quarter of the way to the new figure: a change of load shows within a few pictures, and
    // the slower way, timed only now and then, wins back in a few tries.
    mean = (3 * mean + perMb) / 4;
}

// ---- The board -------------------------------------------------------------------------------------

ReconBoard* ReconBoardNew(int32_t streams) {
    auto* board = new (std::nothrow) ReconBoard{};
    if (board == nullptr) return nullptr;
    board->mutex = MutexNew();
    board->wake[0] = CondvNew();
    board->wake[1] = CondvNew();
    if (streams > 0) board->streams = new (std::nothrow) ReconStream*[static_cast<size_t>(streams)]();
    if (board->mutex == nullptr || board->wake[0] == nullptr || board->wake[1] == nullptr ||
        (streams > 0 && board->streams == nullptr)) {
        ReconBoardDispose(board);
        return nullptr;
    }
    board->streamCount = streams;
    // A workspace whose stream cannot be made reconstructs as it parses.
    for (int32_t i = 0; i < streams; ++i)
        board->streams[i] = ReconStream::New();
    return board;
}

void ReconBoardDispose(ReconBoard* board) {
    if (board == nullptr) return;
    for (int32_t i = 0; i < board->streamCount; ++i)
        ReconStream::Dispose(board->streams[i]);
    MutexDispose(board->mutex);
    CondvDispose(board->wake[0]);
    CondvDispose(board->wake[1]);
    delete[] board->streams;
    delete board;
}

void ReconBoardWake(ReconBoard* board, ReconWaiter who, bool all) {
    const int k = static_cast<int>(who);
    // The count is looked at by a read-modify-write, not a load: the announcement is one too, so
    // the two are ordered on the count itself. A thread that announced its wait after this look
    // reads from it and sees what the caller made before the wake; one that announced before is
    // counted here and woken.
    if (board->waiting[k].fetch_add(0) == 0) return;
    // One helper woken is enough until it has run: it looks at every stream and task.
    if (!all && who == ReconWaiter::kHelper && board->helperWoken.exchange(true)) return;
    MutexLock(board->mutex);
    ++board->generation;
    MutexUnlock(board->mutex);
    // Signalled after the unlock, so that the woken thread does not wait at once for the mutex
    // (a waiter checks the generation under the mutex before it waits).
    if (all)
        CondvBroadcast(board->wake[k]);
    else
        CondvSignal(board->wake[k]);
}

bool ReconBoardAllHelpersWait(ReconBoard* board) {
    // A read-modify-write for the same reason as in ReconBoardWake.
    return board->waiting[static_cast<int>(ReconWaiter::kHelper)].fetch_add(0) >= board->helpers.load();
}

uint32_t ReconBoardPrepareWait(ReconBoard* board, ReconWaiter who) {
    MutexLock(board->mutex);
    board->waiting[static_cast<int>(who)].fetch_add(1);
    const uint32_t generation = board->generation;
    MutexUnlock(board->mutex);
    return generation;
}

void ReconBoardCancelWait(ReconBoard* board, ReconWaiter who) {
    board->waiting[static_cast<int>(who)].fetch_sub(1);
    // A helper that found work instead of waiting may have been the one signalled.
    if (who == ReconWaiter::kHelper) board->helperWoken.store(false);
}

void ReconBoardWaitFrom(ReconBoard* board, ReconWaiter who, uint32_t generation, uint32_t microseconds) {
    const int k = static_cast<int>(who);
    MutexLock(board->mutex);
    if (board->generation == generation) CondvWaitFor(board->wake[k], board->mutex, microseconds);
    board->waiting[k].fetch_sub(1);
    MutexUnlock(board->mutex);
    if (who == ReconWaiter::kHelper) board->helperWoken.store(false);
}

void ReconBoardSliceEnded(ReconBoard* board) {
    uint32_t left = board->slicesLeft.load();
    while (left > 0 && !board->slicesLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 1) ReconBoardWake(board, ReconWaiter::kHelper, true);
}

namespace {

// Whether some stream has slots waiting that no thread reconstructs.
bool StreamsWait(const ReconBoard* board) {
    for (int32_t i = 0; i < board->streamCount; ++i)
        if (board->streams[i] != nullptr && board->streams[i]->Waiting()) return true;
    return false;
}

}  // namespace

void ReconHelperJob(void* arg) {
    auto* h = static_cast<ReconHelper*>(arg);
    ReconBoard* board = h->board;
    DeblockQuantCache quantCache;
    // The filter's tasks are looked for when rows were handed since the last look found none,
    // or that look ran some: a task that becomes ready otherwise (a row's strengths done, the
    // row above filtered) is taken by the thread that made it ready.
    bool lookForTasks = true;
    uint32_t handedAtLook = 0;
    for (;;) {
        bool worked = false;
        for (int32_t i = 0; i < board->streamCount; ++i)
            if (board->streams[i] != nullptr && board->streams[i]->Help()) worked = true;
        const uint32_t handed = board->filterRows.load();
        uint32_t tasks = 0;
        if (lookForTasks || handed != handedAtLook) {
            handedAtLook = handed;
            const int status = LoopFilter_ProcessTasksCounted(h->lf, h->pixels, h->motion, 0, 0, &quantCache,
                                                              kLfHandOverRows, &tasks);
            if (status != 0 && h->status == 0) h->status = status;
            lookForTasks = tasks > 0;
        }
        if (worked || tasks > 0) continue;
        // Once the last slice job has ended no work comes: its own end finished its rows.
        if (board->slicesLeft.load() == 0) return;
        const uint32_t generation = ReconBoardPrepareWait(board, ReconWaiter::kHelper);
        if (board->slicesLeft.load() == 0 || StreamsWait(board) || board->filterRows.load() != handedAtLook) {
            ReconBoardCancelWait(board, ReconWaiter::kHelper);
            continue;
        }
        ReconBoardWaitFrom(board, ReconWaiter::kHelper, generation, kHelperWaitMicroseconds);
    }
}

// ---- The stream ------------------------------------------------------------------------------------

ReconStream* ReconStream::New() {
    auto* stream = new (std::nothrow) ReconStream;
    if (stream == nullptr) return nullptr;
    stream->residualOut_ = static_cast<int16_t*>(jvtNewPtrCacheAligned(kResidualAreaBytes));
    if (stream->residualOut_ == nullptr) {
        Dispose(stream);
        return nullptr;
    }
    std::memset(stream->residualOut_, 0, kResidualAreaBytes);
    return stream;
}

void ReconStream::Dispose(ReconStream* stream) {
    if (stream == nullptr) return;
    jvtDisposePTRCacheAligned(stream->residualOut_);
    jvtDisposePTRCacheAligned(stream->slots_);
    delete stream;
}

void ReconStream::Disown() {
    owned_.store(false);
    if (sliceWaits_.load()) ReconBoardWake(board_, ReconWaiter::kSlice, true);
}

void ReconStream::WaitForOwner() {
    sliceWaits_.store(true);
    const uint32_t generation = ReconBoardPrepareWait(board_, ReconWaiter::kSlice);
    if (!owned_.load())
        ReconBoardCancelWait(board_, ReconWaiter::kSlice);
    else
        ReconBoardWaitFrom(board_, ReconWaiter::kSlice, generation, kSliceWaitMicroseconds);
    sliceWaits_.store(false);
}

bool ReconStream::Waiting() const {
    return active_.load(std::memory_order_relaxed) && !owned_.load(std::memory_order_relaxed) &&
           published_.load(std::memory_order_relaxed) != consumed_.load(std::memory_order_relaxed);
}

bool ReconStream::Begin(ReconBoard* board, const MacroBlock& m, uint32_t widthInMbs, LoopFilterInfo* lf,
                        LoopFilterSliceParams* record, bool handRows, uint32_t hasVectorUnit) {
    if (board == nullptr || widthInMbs == 0 || widthInMbs > (1u << 16)) return false;
    board_ = board;
    // A helper may still be looking at the stream's last slice: it lets go at once.
    while (!TryOwn())
        WaitForOwner();
    const uint32_t rows = gReconRingRows.load() != 0
                              ? std::max<uint32_t>(gReconRingRows.load(), 2)
                              : std::clamp(kRingSlots / widthInMbs, kRingRowsLeast, kRingRowsMost);
    const uint32_t capacity = rows * widthInMbs + 2;
    if (capacity > allocated_) {
        jvtDisposePTRCacheAligned(slots_);
        allocated_ = 0;
        const uint64_t bytes = uint64_t{capacity} * sizeof(ReconSlot);
        slots_ = bytes <= UINT32_MAX ? static_cast<ReconSlot*>(jvtNewPtrCacheAligned(static_cast<UInt32>(bytes)))
                                     : nullptr;
        if (slots_ == nullptr) {
            Disown();
            return false;
        }
        // Parts of a slot's levels no macroblock's parse writes are never read; cleared all
        // the same, once.
        std::memset(static_cast<void*>(slots_), 0, static_cast<size_t>(bytes));
        allocated_ = capacity;
    }
    capacity_ = capacity;
    // The reconstruction of slot n reads slots n - width - 1 .. n - 1 as its neighbours.
    room_ = capacity - widthInMbs - 2;
    width_ = widthInMbs;
    wakeSlots_ = std::max<uint32_t>(1, std::min(kWakeRows, rows / 4)) * widthInMbs;
    lf_ = lf;
    record_ = record;
    handRows_ = handRows;
    hasVectorUnit_ = hasVectorUnit;
    mb_ = m;
    predInfo_ = *m.predInfo;
    mb_.predInfo = &predInfo_;
    mb_.residualOut = residualOut_;
    mb_.mbFieldState = mb_.inferredFieldState = 0;
    mb_.ctxA = mb_.ctxB = mb_.ctxC = mb_.ctxD = mb_.ctxA2 = mb_.ctxPrev = nullptr;
    run_ = ZeroMvRun{};
    failedAddr_ = 0;
    failedAfter_ = false;
    next_ = nextIndex_ = consumedSeen_ = 0;
    status_.store(0, std::memory_order_relaxed);
    published_.store(0, std::memory_order_relaxed);
    consumed_.store(0, std::memory_order_relaxed);
    active_.store(true, std::memory_order_relaxed);
    Disown();
    return true;
}

ReconSlot* ReconStream::WaitForRoom() {
    const uint32_t n = next_;
    for (;;) {
        if (status_.load(std::memory_order_acquire) != 0) return nullptr;
        consumedSeen_ = consumed_.load(std::memory_order_acquire);
        if (n < consumedSeen_ + room_) return &slots_[nextIndex_];
        // The ring is full: this thread reconstructs, unless another one is at it.
        published_.store(n, std::memory_order_release);
        if (TryOwn()) {
            Consume(true);
            Disown();
            continue;
        }
        WaitForOwner();
    }
}

void ReconStream::PublishNow(bool rowEnd) {
    published_.store(next_, std::memory_order_release);
    if (!rowEnd || owned_.load(std::memory_order_relaxed)) return;
    // Several rows at a time are worth a helper's wake-up, and only when every helper sleeps: an
    // awake one comes to the stream by itself. Twice as many rows waiting wake one all the same
    // (the awake helpers are busy with other slices, or have lost their processors).
    const uint32_t waiting = next_ - consumed_.load(std::memory_order_relaxed);
    if (waiting < wakeSlots_) return;
    if (waiting < 2 * wakeSlots_ && !ReconBoardAllHelpersWait(board_)) return;
    ReconBoardWake(board_, ReconWaiter::kHelper, false);
}

int ReconStream::Finish(uint32_t firstMb, int32_t* lastMb) {
    published_.store(next_, std::memory_order_release);
    for (;;) {
        if (!TryOwn()) {
            WaitForOwner();
            continue;
        }
        if (status_.load(std::memory_order_relaxed) == 0) Consume(false);
        const bool failed = status_.load(std::memory_order_relaxed) != 0;
        if (!failed && consumed_.load(std::memory_order_relaxed) != next_) {
            Disown();  // cannot happen while this thread owns the stream; looked at again all the same
            continue;
        }
        if (!failed) {
            if (const int r = FlushRun()) {
                failedAddr_ = mb_.currMbAddr;
                failedAfter_ = true;
                status_.store(r, std::memory_order_relaxed);
            }
        }
        const int32_t status = status_.load(std::memory_order_relaxed);
        if (status != 0) {
            if (failedAfter_)
                *lastMb = static_cast<int32_t>(failedAddr_);
            else
                *lastMb = failedAddr_ > firstMb ? static_cast<int32_t>(failedAddr_ - 1) : -1;
        }
        active_.store(false, std::memory_order_relaxed);
        Disown();
        return status;
    }
}

bool ReconStream::Help() {
    if (!Waiting() || !TryOwn()) return false;
    bool worked = false;
    if (active_.load(std::memory_order_relaxed) && status_.load(std::memory_order_relaxed) == 0) {
        const uint32_t before = consumed_.load(std::memory_order_relaxed);
        worked = Consume(true);
        board_->helperSlots.fetch_add(consumed_.load(std::memory_order_relaxed) - before,
                                      std::memory_order_relaxed);
    }
    Disown();
    return worked;
}

bool ReconStream::Consume(bool toRowEnd) {
    uint32_t c = consumed_.load(std::memory_order_relaxed);
    const uint32_t p = published_.load(std::memory_order_acquire);
    const uint32_t first = c;
    uint32_t i = c % capacity_;
    while (c < p) {
        ReconSlot& s = slots_[i];
        int r = ReconstructSlot(s, i);
        const bool rowEnd = s.x + 1 == width_;
        bool after = false;
        if (r == 0 && rowEnd && handRows_) {
            r = HandRows(s);
            after = true;  // the macroblock itself was reconstructed
        }
        if (r != 0) {
            failedAddr_ = s.addr;
            failedAfter_ = after;
            status_.store(r, std::memory_order_release);
            break;
        }
        consumed_.store(++c, std::memory_order_release);
        i = i + 1 == capacity_ ? 0 : i + 1;
        if (rowEnd && toRowEnd) break;
    }
    return c != first;
}

int ReconStream::FlushRun() {
    if (!run_.pending) return 0;
    run_.pending = false;
    return MotionCompGroupOfZeroMv16x16Mbs(&mb_, run_.start, run_.end, run_.refIdx);
}

int ReconStream::ReconstructSlot(ReconSlot& s, uint32_t index) {
    MacroBlock& m = mb_;
    m.mbX = s.x;
    m.mbY = m.mbRowForGrid = s.y;
    m.currMbAddr = s.addr;
    m.header = &s.header;
    predInfo_.predSummary = s.predSummary;
    predInfo_.interParts.numParts = s.numParts;
    m.residual = &s.residual;
    m.ctx = &s.ctx;
    if (s.skipped) {
        uint8_t pair[2];
        if (QualifiesForZeroMvRun(&m, pair)) {
            if (run_.pending && run_.refIdx[0] == pair[0] && run_.refIdx[1] == pair[1]) {
                run_.end[0] = s.x;
                run_.end[1] = s.y;
                return 0;
            }
            if (const int r = FlushRun()) return r;
            run_.pending = true;
            run_.start[0] = run_.end[0] = s.x;
            run_.start[1] = run_.end[1] = s.y;
            run_.refIdx[0] = pair[0];
            run_.refIdx[1] = pair[1];
            return 0;
        }
        if (const int r = FlushRun()) return r;
        return DecodeOneSkippedMacroBlock(&m, static_cast<int>(hasVectorUnit_));
    }
    if (const int r = FlushRun()) return r;
    if (s.header.mbClass == kMbClassI) {
        if (s.pcm) return DecodeOnePCMMacroBlock(&m);
        // The neighbours as the slice saw them: the slots one and a row's width before.
        const uint32_t w = width_;
        m.ctxA = s.neighbours & kReconNeighbourA ? &slots_[Back(index, 1)].ctx : nullptr;
        m.ctxB = s.neighbours & kReconNeighbourB ? &slots_[Back(index, w)].ctx : nullptr;
        m.ctxC = s.neighbours & kReconNeighbourC ? &slots_[Back(index, w - 1)].ctx : nullptr;
        m.ctxD = s.neighbours & kReconNeighbourD ? &slots_[Back(index, w + 1)].ctx : nullptr;
        std::memcpy(predInfo_.prevIntra4x4PredModeFlag, s.prevIntra4x4PredModeFlag, 16);
        std::memcpy(predInfo_.remIntra4x4PredMode, s.remIntra4x4PredMode, 16);
        std::memcpy(predInfo_.prevIntra8x8PredModeFlag, s.prevIntra8x8PredModeFlag, 4);
        std::memcpy(predInfo_.remIntra8x8PredMode, s.remIntra8x8PredMode, 4);
        predInfo_.intraChromaPredMode = s.intraChromaPredMode;
        return DecodeOneIntraMacroBlock_FrameMB(&m);
    }
    const int added = DecodeOneInterMacroBlock(&m);
    if (added == 1000) return kErrH264Invalid;
    if (added != 0) LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(lf_, s.x, s.y, NonZeroLumaFlags(s.ctx.coeffNumbers));
    return 0;
}

// The row ending at slot s is reconstructed: the row above it is complete, as no later
// macroblock predicts from it, and goes to the loop filter (zero-motion runs reaching into it
// reconstructed first); a waiting helper takes the filter's tasks.
int ReconStream::HandRows(const ReconSlot& s) {
    const uint32_t rowStart = s.addr + 1 - width_;
    if (rowStart <= record_->handedEnd) return 0;
    if (run_.pending && run_.start[1] < s.y) {
        if (const int r = FlushRun()) return r;
    }
    LoopFilter_SetProgress(lf_, record_->handedEnd, rowStart - 1, kLfDecoded);
    record_->handedEnd = rowStart;
    board_->filterRows.fetch_add(1);
    ReconBoardWake(board_, ReconWaiter::kHelper, false);
    return 0;
}

}  // namespace h264
