#include "codecs/h264/inter/loop_filter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/dsp/deblock_kernels.h"
#include "codecs/h264/dsp/inter_pred.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/deblock_post.h"
#include "codecs/h264/inter/interpolation.h"
#include "host/core/status.h"

namespace h264 {

namespace {

class Locked {
  public:
    explicit Locked(Mutex* m) : m_(m) {
        if (m_ != nullptr) MutexLock(m_);
    }
    ~Locked() {
        if (m_ != nullptr) MutexUnlock(m_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    Mutex* m_;
};

void ClearSliceRecord(LoopFilterSliceParams* p) {
    std::memset(p, 0, sizeof *p);
    p->marker0 = p->marker1 = kLfListMarker;
}

// Grows the table to hold at least count records; the slice mutex is held.
int GrowSlices(LoopFilterInfo* lf, uint32_t count) {
    if (count <= lf->sliceCapacity) return 0;
    if (count > (1u << 20)) return kErrMemFull;
    auto* table = static_cast<LoopFilterSliceParams*>(jvtNewPtrClear(count * sizeof(LoopFilterSliceParams)));
    if (table == nullptr) return kErrMemFull;
    if (lf->slices != nullptr)
        std::memcpy(table, lf->slices, lf->sliceCapacity * sizeof(LoopFilterSliceParams));
    for (uint32_t i = lf->sliceCapacity; i < count; ++i)
        ClearSliceRecord(&table[i]);
    jvtDisposePTR(lf->slices);
    lf->slices = table;
    lf->sliceCapacity = count;
    return 0;
}

// The rows tasks work on: macroblock rows, or pair rows in MBAFF frames.
uint32_t RowUnit(const LoopFilterInfo* lf) {
    return lf->mbaffFrame ? 2 : 1;
}

enum class Task { kNone, kStrengths, kFilter };

// Progress bytes eight at a time: whether every byte of first .. end - 1 passes test,
// given the word of eight bytes (ok: the bits test must find set) and each remaining byte.
template <typename WordTest, typename ByteTest>
bool EveryProgress(const LoopFilterInfo* lf, uint32_t first, uint32_t end, WordTest word, ByteTest byte) {
    uint32_t i = first;
    for (; i + 8 <= end; i += 8) {
        uint64_t x;
        std::memcpy(&x, lf->progress + i, 8);
        if (!word(x)) return false;
    }
    for (; i < end; ++i)
        if (!byte(lf->progress[i])) return false;
    return true;
}

constexpr uint64_t kEveryByte = 0x0101010101010101u;

// Whether every macroblock of first .. end - 1 has reached state. Progress values lie below
// 128, so a byte plus 128 - state has its top bit set exactly when it reaches state, and
// no sum carries into the next byte.
bool AllAtLeast(const LoopFilterInfo* lf, uint32_t first, uint32_t end, uint8_t state) {
    const uint64_t add = (128u - state) * kEveryByte, top = 0x80 * kEveryByte;
    return EveryProgress(
        lf, first, end, [&](uint64_t x) { return ((x + add) & top) == top; },
        [&](uint8_t b) { return b >= state; });
}

bool AllAre(const LoopFilterInfo* lf, uint32_t first, uint32_t end, uint8_t state) {
    const uint64_t all = state * kEveryByte;
    return EveryProgress(
        lf, first, end, [&](uint64_t x) { return x == all; }, [&](uint8_t b) { return b == state; });
}

// A cursor stands for "every row before this one has reached state": trusted while the
// first macroblock and the one before the cursor have; a picture whose progress was
// cleared starts again from row 0.
uint32_t CheckedCursor(const LoopFilterInfo* lf, uint32_t cursor, uint32_t rowMbs, uint8_t state) {
    const uint32_t n = lf->numMbs;
    if (cursor == 0 || cursor > n || (cursor % rowMbs != 0 && cursor != n)) return 0;
    if (lf->progress[0] < state || lf->progress[cursor - 1] < state) return 0;
    return cursor;
}

// Picks the next task under the progress lock and marks its row busy (a filter task only
// when mayFilter). The search starts at the cursors, so that a picture's rows are passed
// over once, not at every pick.
Task TakeTask(LoopFilterInfo* lf, uint32_t* firstOut, uint32_t* endOut, bool mayFilter) {
    const uint32_t w = lf->widthInMbs, n = lf->numMbs;
    if (w == 0 || n == 0) return Task::kNone;
    const uint32_t rowMbs = w * RowUnit(lf);
    // Filtering: the first row not yet filtered, when all its strengths are known.
    uint32_t row = CheckedCursor(lf, lf->filterCursor, rowMbs, kLfFiltered);
    while (row < n && AllAtLeast(lf, row, std::min(n, row + rowMbs), kLfFiltered))
        row += rowMbs;
    lf->filterCursor = std::min(row, n);
    if (row < n && mayFilter) {
        const uint32_t end = std::min(n, row + rowMbs);
        if (AllAre(lf, row, end, kLfStrengthsDone)) {
            std::memset(lf->progress + row, kLfFiltering, end - row);
            *firstOut = row;
            *endOut = end;
            return Task::kFilter;
        }
    }
    // Strengths: the first fully decoded row whose strengths are not begun, top down,
    // stopping at a row that still has an undecoded macroblock. The rows before the
    // strengths cursor have all been begun.
    row = std::max(row, CheckedCursor(lf, lf->strengthsCursor, rowMbs, kLfStrengthsBusy));
    while (row < n && AllAtLeast(lf, row, std::min(n, row + rowMbs), kLfStrengthsBusy))
        row += rowMbs;
    lf->strengthsCursor = std::min(row, n);
    for (; row < n; row += rowMbs) {
        const uint32_t end = std::min(n, row + rowMbs);
        if (!AllAtLeast(lf, row, end, kLfDecoded)) break;  // a macroblock not decoded yet
        if (AllAre(lf, row, end, kLfDecoded)) {
            std::memset(lf->progress + row, kLfStrengthsBusy, end - row);
            *firstOut = row;
            *endOut = end;
            return Task::kStrengths;
        }
    }
    return Task::kNone;
}

}  // namespace

int LoopFilter_Construct(LoopFilterInfo* lf, uint32_t widthInMbs, uint32_t heightInMbs) {
    const uint64_t n64 = static_cast<uint64_t>(widthInMbs) * heightInMbs;
    if (n64 == 0 || n64 > (1u << 20)) return kErrParam;
    const uint32_t n = static_cast<uint32_t>(n64);
    lf->widthInMbs = widthInMbs;
    lf->heightInMbs = heightInMbs;
    lf->numMbs = n;
    lf->capacityMbs = n;
    lf->sliceIndex = static_cast<uint16_t*>(jvtNewPtrClear(n * 2));
    lf->qp = static_cast<uint8_t*>(jvtNewPtrClear(n));
    lf->qpCb = static_cast<uint8_t*>(jvtNewPtrClear(n));
    lf->qpCr = static_cast<uint8_t*>(jvtNewPtrClear(n));
    lf->transform8x8 = static_cast<uint8_t*>(jvtNewPtrClear(n));
    lf->fieldState = static_cast<uint8_t*>(jvtNewPtrClear(n));
    lf->nonZeroLuma = static_cast<uint32_t*>(jvtNewPtrClear(n * 4));
    lf->progress = static_cast<uint8_t*>(jvtNewPtrClear(n));
    lf->grid = static_cast<BiPartSrcDescriptor**>(jvtNewPtrClear(n * 16 * sizeof(BiPartSrcDescriptor*)));
    lf->strengths = static_cast<MbEdgeStrengths*>(jvtNewPtrClear(n * sizeof(MbEdgeStrengths)));
    lf->sliceMutex = MutexNew();
    lf->progressMutex = MutexNew();
    const bool made = lf->sliceIndex && lf->qp && lf->qpCb && lf->qpCr && lf->transform8x8 &&
                      lf->fieldState && lf->nonZeroLuma && lf->progress && lf->grid && lf->strengths &&
                      lf->sliceMutex && lf->progressMutex && GrowSlices(lf, kLfInitialSlices) == 0;
    if (!made) {
        LoopFilter_Destroy(lf);
        return kErrMemFull;
    }
    return 0;
}

void LoopFilter_Destroy(LoopFilterInfo* lf) {
    if (lf == nullptr) return;
    jvtDisposePTR(lf->sliceIndex);
    jvtDisposePTR(lf->qp);
    jvtDisposePTR(lf->qpCb);
    jvtDisposePTR(lf->qpCr);
    jvtDisposePTR(lf->transform8x8);
    jvtDisposePTR(lf->fieldState);
    jvtDisposePTR(lf->nonZeroLuma);
    jvtDisposePTR(lf->progress);
    jvtDisposePTR(lf->grid);
    jvtDisposePTR(lf->strengths);
    DisplayFilter_Dispose(lf->display);
    jvtDisposePTR(lf->slices);
    if (lf->sliceMutex != nullptr) MutexDispose(lf->sliceMutex);
    if (lf->progressMutex != nullptr) MutexDispose(lf->progressMutex);
    std::memset(lf, 0, sizeof *lf);
}

void LoopFilter_Internal_ResetTables(LoopFilterInfo* lf) {
    if (lf->nonZeroLuma != nullptr) std::memset(lf->nonZeroLuma, 0, lf->capacityMbs * sizeof(uint32_t));
}

int LoopFilter_ReserveSlices(LoopFilterInfo* lf, uint32_t count) {
    Locked lock(lf->sliceMutex);
    return GrowSlices(lf, count);
}

int LoopFilter_NoteSliceParameters(LoopFilterInfo* lf, uint32_t sliceIndex, uint32_t sliceType,
                                   uint32_t disableDeblockingFilterIdc, int32_t alphaOffsetDiv2,
                                   int32_t betaOffsetDiv2, Frame* const* refList0, Frame* const* refList1) {
    Locked lock(lf->sliceMutex);
    if (sliceIndex >= lf->sliceCapacity) {
        // Twice the index, and never less than the index needs (a picture may have more
        // slices than macroblocks when they overlap).
        const uint32_t grown = std::max(sliceIndex + 1, std::min(2 * sliceIndex + 2, lf->capacityMbs));
        if (const int status = GrowSlices(lf, grown)) return status;
    }
    LoopFilterSliceParams* p = &lf->slices[sliceIndex];
    p->sliceType = static_cast<uint8_t>(sliceType);
    p->filterControl = static_cast<uint8_t>(disableDeblockingFilterIdc);
    p->alphaOffset = static_cast<int8_t>(2 * alphaOffsetDiv2);
    p->betaOffset = static_cast<int8_t>(2 * betaOffsetDiv2);
    p->handedEnd = 0;
    for (int i = 0; i < 16; ++i) {
        p->refList0[i] = refList0 != nullptr ? refList0[i] : nullptr;
        p->refList1[i] = refList1 != nullptr ? refList1[i] : nullptr;
    }
    p->marker0 = p->marker1 = kLfListMarker;
    return 0;
}

void LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(LoopFilterInfo* lf, uint32_t column, uint32_t row,
                                                           uint32_t flags) {
    const uint64_t index = static_cast<uint64_t>(row) * lf->widthInMbs + column;
    if (index < lf->capacityMbs) lf->nonZeroLuma[index] = flags & 0xFFFF;
}

void LoopFilter_SetProgress(LoopFilterInfo* lf, uint32_t first, uint32_t last, uint8_t state) {
    Locked lock(lf->progressMutex);
    const uint32_t n = std::min(lf->numMbs, lf->capacityMbs);
    if (first >= n || last < first) return;
    last = std::min(last, n - 1);
    std::memset(lf->progress + first, state, last - first + 1);
    // Rows the task search has passed may have moved back.
    if (first < lf->filterCursor) lf->filterCursor = 0;
    if (first < lf->strengthsCursor) lf->strengthsCursor = 0;
}

namespace {

DeblockPicture PictureOf(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                         bool lumaOnly) {
    DeblockPicture pic{};
    pic.lf = lf;
    pic.motion = motion;
    pic.lumaOnly = lumaOnly;
    pic.kernels = &DeblockFamily().Get();
    if (pixels == nullptr) return pic;
    const ptrdiff_t ls = pixels->lumaStride, cs = pixels->chromaStride;
    pic.luma = pixels->lumaOrigin;
    pic.chroma = pixels->chromaOrigin;
    pic.lumaStride = ls;
    pic.chromaStride = cs;
    if (lf->fieldPic) {
        // A field: every other line of the frame, the bottom field from the second.
        if (pixels->parity) {
            pic.luma += ls;
            pic.chroma += cs;
        }
        pic.lumaStride = 2 * ls;
        pic.chromaStride = 2 * cs;
    }
    return pic;
}

}  // namespace

void SetupSkStatics() {
    (void)InterPredFamily().Get();
    (void)DeblockFamily().Get();
}

namespace {

// Takes and runs tasks until none is ready, or until maxFilterRows rows are filtered (0:
// no bound). 0, or a task's failure.
int RunTasks(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion, int32_t alphaMode,
             uint32_t isAux, DeblockQuantCache* quantCache, uint32_t maxFilterRows,
             uint32_t* tasks = nullptr) {
    if (alphaMode == 1 && isAux == 0) {
        Locked lock(lf->progressMutex);
        lf->numMbs = 0;
        return 0;
    }
    const bool lumaOnly = (alphaMode == 1 || alphaMode == 3) && isAux != 0;
    const bool display = lf->postProcessing != 0 && lf->destinationRowBytes > 0;
    DeblockPicture pic = PictureOf(lf, pixels, motion, lumaOnly);
    pic.quantCache = quantCache;
    const bool work = pixels != nullptr && motion != nullptr && lf->strengths != nullptr;
    int status = 0;
    uint32_t filteredRows = 0;
    for (;;) {
        uint32_t first = 0, end = 0, mismatches = 0;
        Task task;
        {
            Locked lock(lf->progressMutex);
            task = TakeTask(lf, &first, &end, maxFilterRows == 0 || filteredRows < maxFilterRows);
        }
        if (task == Task::kFilter) ++filteredRows;
        if (task == Task::kNone) return status;
        if (tasks != nullptr) ++*tasks;
        const auto start = std::chrono::steady_clock::now();
        if (work && task == Task::kStrengths) {
            // The display filter filters every edge as the standard filter does by default.
            pic.standardFilter = display;
            Deblock_ComputeStrengthsOfRange(pic, first, end, lf->strengths);
            if (lf->checkStrengths) {
                for (uint32_t a = first; a < end; ++a) {
                    MbEdgeStrengths plain;
                    Deblock_ComputeStrengthsPlain(pic, a, &plain);
                    if (std::memcmp(&plain, &lf->strengths[a], sizeof plain) != 0) ++mismatches;
                }
            }
        } else if (work && display) {
            if (const int r = DisplayFilter_FilterRows(lf, pixels, &pic, first, end)) status = r;
        } else if (work) {
            Deblock_FilterRange(pic, first, end, lf->strengths);
        }
        const auto spent = std::chrono::steady_clock::now() - start;
        Locked lock(lf->progressMutex);
        lf->taskNanoseconds +=
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
        lf->strengthMismatches += mismatches;
        std::memset(lf->progress + first, task == Task::kStrengths ? kLfStrengthsDone : kLfFiltered,
                    end - first);
        // Rows are filtered one at a time in order, so every row above this one's end is done
        // (published under the lock, so that counts from two threads cannot cross).
        if (task == Task::kFilter && lf->rowsFrame != nullptr && lf->widthInMbs != 0) {
            if (lf->fillBordersAsPublished) LoopFilter_FillBordersOfFinalRows(lf, end / lf->widthInMbs);
            FramePublishFilteredRows(lf->rowsFrame, end / lf->widthInMbs);
        }
    }
}

}  // namespace

void LoopFilter_FillBordersOfFinalRows(LoopFilterInfo* lf, uint32_t publishedRows) {
    if (lf->rowsFrame == nullptr) return;
    const uint32_t height = lf->heightInMbs;
    const uint32_t final = publishedRows >= height ? height : (publishedRows > 0 ? publishedRows - 1 : 0);
    if (final <= lf->bordersFilledRows) return;
    InterpolationFillBorderRows(lf->rowsFrame->pixels, lf->bordersFilledRows, final);
    lf->bordersFilledRows = final;
}

int LF_Threading2_ProcessTasks(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                               int32_t alphaMode, uint32_t isAux) {
    DeblockQuantCache quantCache;
    return RunTasks(lf, pixels, motion, alphaMode, isAux, &quantCache, 0);
}

int LoopFilter_ProcessTasks(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                            int32_t alphaMode, uint32_t isAux, DeblockQuantCache* quantCache) {
    return RunTasks(lf, pixels, motion, alphaMode, isAux, quantCache, kLfHandOverRows);
}

int LoopFilter_ProcessTasksCounted(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                                   int32_t alphaMode, uint32_t isAux, DeblockQuantCache* quantCache,
                                   uint32_t maxFilterRows, uint32_t* tasks) {
    return RunTasks(lf, pixels, motion, alphaMode, isAux, quantCache, maxFilterRows, tasks);
}

void LF_Threading2_ProcessTasks_Wrapper(void* arg) {
    auto* job = static_cast<LoopFilterJob*>(arg);
    job->status = LF_Threading2_ProcessTasks(job->lf, job->pixels, job->motion, 0, 0);
}

int LoopFilter_FilterFrame(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                           ThreadedBatch* pool, int32_t alphaMode, uint32_t isAux) {
    (void)pool;
    int status = LF_Threading2_ProcessTasks(lf, pixels, motion, alphaMode, isAux);
    {
        Locked lock(lf->progressMutex);
        const uint32_t n = std::min(lf->numMbs, lf->capacityMbs);
        for (uint32_t i = 0; i < n; ++i) {
            if (lf->progress[i] < kLfFiltered) {
                status = kErrH264Invalid;
                break;
            }
        }
    }
    LoopFilter_Internal_ResetTables(lf);
    return status;
}

}  // namespace h264
