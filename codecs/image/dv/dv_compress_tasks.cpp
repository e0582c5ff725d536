// The DV compressor's frames: the segment order and position steps, the per-thread coding routine that the
// calling thread and every encoder task run, the tasks themselves, and the header, subcode, video auxiliary
// and audio DIF blocks of each DIF sequence.
//
// A frame's work comes in units claimed from one atomic counter: first the segment units (nine video
// segments of one DIF sequence each, in the sequence's decode order), then the sequence units (the
// non-video blocks of one DIF sequence). Every thread walks the units in increasing order and every claim
// exceeds the one before it, so each unit is done by exactly one thread; the two kinds of unit never
// write the same bytes.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "codecs/image/dv/dv_compress_tasks.h"
#include "codecs/image/dv/dv_compressor_routines.h"
#include "host/core/status.h"
#include "host/threads/threads.h"

namespace {

constexpr size_t kBlockBytes = 80;  // one DIF block

const DVCTaskServices kHostServices{MPProcessorsScheduled, MPCreateTask};
std::atomic<const DVCTaskServices*> gServices{&kHostServices};

int SegmentUnits(const DVCCompGlobals* c) { return 3 * c->FSCCount * c->DseqCount; }

void PointAtSegment(SegmentPositionInfoRecord* pos, int index) {
    const UInt8 b = SuperBlockIndexToAVsecVideo[index];
    pos->AVsec = static_cast<UInt8>(b >> 4);
    pos->video = static_cast<UInt8>(b & 15);
    pos->codedVideoSegmentPtr = pos->codedSequencePtr + 560 + 1280 * pos->AVsec + 80 * pos->video;
}

// The position moves to the next DIF sequence (and channel); true when the frame has no more.
bool NextSequence(const DVCCompGlobals* c, SegmentPositionInfoRecord* pos) {
    if (++pos->Dseq == c->DseqCount) {
        pos->baseAddr += pos->baseIncrement;
        if (++pos->FSC == c->FSCCount) return true;
        pos->Dseq = 0;
    }
    pos->codedSequencePtr += kDVSequenceBytes;
    pos->SBIndexOuter = 0;
    return false;
}

void Claimed(DVCCompressorGlobals* g, int unit) {
    if (unit >= 0 && unit < kDVCMaxUnits) g->unitCodes[unit].fetch_add(1, std::memory_order_relaxed);
}

// The units of a frame this thread does, `shared` with the tasks (claims from the counter) or alone (every
// unit in turn). Returns the units it did.
UInt32 CompressSegmentsConcurrentlyAtomicCounter(DVCCompressorGlobals* g, UInt8* output, const UInt8* baseAddr,
                                                 ptrdiff_t rowBytes, OSType pixelFormat, SInt32 quality,
                                                 RunAmpVidSeg* runAmp, bool shared) {
    DVCCompGlobals* c = &g->comp;
    const DVEncodePlan plan = DVChooseEncodePlan(quality, c->pixIOInfo, (c->codecModes & kDVVector) != 0);
    const ptrdiff_t stride = rowBytes << plan.strideShift;
    alignas(16) DVCompSegmentContext context{};
    SegmentPositionInfoRecord pos{};
    InitRunAmpVidSegStruct(&context, runAmp, c->codecModes, plan.codingMode, plan.areaLevel);
    const DVPixInProc pixIn = GetPixInProc(c, baseAddr, stride, pixelFormat, plan.sizeMode, &context);
    pos.codedSequencePtr = output;
    pos.codedVideoSegmentPtr = output + 560;
    pos.baseAddr = baseAddr;
    pos.baseIncrement = 3 * (stride << context.heightShift);
    UInt32 done = 0;

    bool end = false;
    if (shared) {
        pos.videoSegIndex = 0;
        pos.pendingVideoSegIndex = static_cast<UInt16>(IncrementAtomic(&g->atomicCounter));
        end = GetNextSegPositionMP(g, &pos) != 0;
    } else {
        pos.videoSegIndex = pos.pendingVideoSegIndex = 0;
        PointAtSegment(&pos, 0);
    }
    if (!end) VideoSegmentCompSetup(&pos, &context, stride, c->mbpTablesPtr, c->sequenceNumber);
    while (!end) {
        UInt8* out = pos.codedVideoSegmentPtr;
        // The index of the current segment: the MP step has already moved past it.
        const int index = pos.SBIndexOuter + pos.SBIndexInner - (shared ? 1 : 0);
        const bool firstOfUnit = index % 9 == 0;
        if (firstOfUnit) {
            Claimed(g, (pos.FSC * c->DseqCount + pos.Dseq) * 3 + index / 9);
            ++done;
        }
        pixIn(&context);
        end = (shared ? GetNextSegPositionMP(g, &pos) : GetNextSegPosition(g, &pos)) != 0;
        // The next segment's set-up writes only source addresses, the prefetch list and the next segment's
        // block IDs: this segment's samples are already in the context.
        if (!end) VideoSegmentCompSetup(&pos, &context, stride, c->mbpTablesPtr, c->sequenceNumber);
        plan.transform(&context);
        if (firstOfUnit) context.fitState = context.initialFitState;
        plan.pipeline(&context, out, runAmp);
    }

    // The sequence units.
    int unit = pos.videoSegIndex;
    int claim = pos.pendingVideoSegIndex;
    for (int channel = 0; channel < c->FSCCount; ++channel) {
        for (int sequence = 0; sequence < c->DseqCount; ++sequence, ++unit) {
            if (claim != unit) continue;
            WriteDVSequenceBlocks(g, output + DVSequenceOffset(channel, sequence, c->DseqCount), channel, sequence);
            Claimed(g, unit);
            ++done;
            claim = shared ? IncrementAtomic(&g->atomicCounter) : claim + 1;
        }
    }
    return done;
}

VYStatus CompressFramesMPTask(void* parameter) {
    auto* g = static_cast<DVCCompressorGlobals*>(parameter);
    const int number = IncrementAtomic(&g->atomicCounter);
    RunAmpVidSeg runAmp{};
    for (;;) {
        MPSignalSemaphore(g->taskFinishedSemaphore);
        if (MPWaitOnSemaphore(g->taskStartSemaphore, kDurationForever) != kErrNone) return 0;
        UInt8* output = g->taskParam_data;
        if (output == nullptr) return 0;
        const UInt32 n =
            CompressSegmentsConcurrentlyAtomicCounter(g, output, g->taskParam_baseAddr, g->taskParam_rowBytes,
                                                      g->taskParam_pixelFormat, g->taskParam_quality, &runAmp, true);
        if (number >= 1 && number <= kDVCMaxTasks) g->unitsDone[number] += n;
    }
}

// Six sync blocks of one subcode block: [ID0, k, 0xFF, five pack bytes] each.
void WriteSubcode(UInt8* block, int half, bool firstHalf) {
    static constexpr UInt8 kTimeCode[5] = {0x13, 0x40, 0x00, 0x00, 0x00};
    static constexpr UInt8 kBinaryGroup[5] = {0x14, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 6; ++i) {
        const int k = 6 * half + i;
        UInt8* sync = block + 3 + 8 * i;
        const bool marked = k == 0 || k == 6 || k == 11;
        sync[0] = firstHalf ? (marked ? 0x80 : 0xF0) : (marked ? 0x00 : 0x70);
        sync[1] = static_cast<UInt8>(k);
        sync[2] = 0xFF;
        const UInt8* pack = nullptr;
        if (firstHalf)
            pack = (k % 3 == 1) ? kBinaryGroup : kTimeCode;
        else if (k % 3 == 0)
            pack = kTimeCode;
        if (pack) std::memcpy(sync + 3, pack, 5);
    }
}

}  // namespace

void DVCSetTaskServices(const DVCTaskServices* services) {
    gServices.store(services != nullptr ? services : &kHostServices);
}

int GetNextSegPosition(const DVCCompressorGlobals* g, SegmentPositionInfoRecord* pos) {
    const DVCCompGlobals* c = &g->comp;
    int index;
    if (pos->SBIndexInner < 8) {
        ++pos->SBIndexInner;
        index = pos->SBIndexOuter + pos->SBIndexInner;
    } else {
        pos->SBIndexInner = 0;
        if (pos->SBIndexOuter < 18) {
            pos->SBIndexOuter = static_cast<UInt8>(pos->SBIndexOuter + 9);
            index = pos->SBIndexOuter;
        } else {
            if (NextSequence(c, pos)) {
                pos->videoSegIndex = pos->pendingVideoSegIndex = static_cast<UInt16>(SegmentUnits(c));
                return 1;
            }
            index = 0;
        }
    }
    PointAtSegment(pos, index);
    return 0;
}

int GetNextSegPositionMP(DVCCompressorGlobals* g, SegmentPositionInfoRecord* pos) {
    const DVCCompGlobals* c = &g->comp;
    // Over the units other threads claimed meanwhile, to the one this thread holds.
    while (pos->videoSegIndex < pos->pendingVideoSegIndex) {
        pos->SBIndexOuter = static_cast<UInt8>(pos->SBIndexOuter + 9);
        ++pos->videoSegIndex;
        pos->SBIndexInner = 0;
        if (pos->SBIndexOuter > 26 && NextSequence(c, pos)) return 1;
    }
    PointAtSegment(pos, pos->SBIndexOuter + pos->SBIndexInner);
    if (pos->SBIndexInner++ == 8)
        pos->pendingVideoSegIndex = static_cast<UInt16>(IncrementAtomic(&g->atomicCounter));
    return 0;
}

void WriteDVSequenceBlocks(const DVCCompressorGlobals* g, UInt8* seq, int channel, int sequence) {
    const DVCCompGlobals* c = &g->comp;
    const bool is625 = (c->codecModes & kDV625) != 0;
    const bool fifty = (c->codecModes & kDV50Mbps) != 0;
    const bool family = g->subtype == FourCC("dvpp") || g->subtype == FourCC("dv5n") || g->subtype == FourCC("dv5p");
    const UInt8 n = c->sequenceNumber;
    const UInt8 id1 = static_cast<UInt8>((sequence << 4) | (channel << 3) | 0x07);
    auto blank = [&](UInt8* block, UInt8 type, UInt8 number) {
        std::memset(block, 0xFF, kBlockBytes);
        block[0] = type;
        block[1] = id1;
        block[2] = number;
    };

    // Header.
    UInt8* header = seq;
    blank(header, 0x1F, 0);
    header[3] = is625 ? 0xBF : 0x3F;
    header[4] = family ? 0xF9 : 0xF8;
    header[5] = header[6] = header[7] = family ? 0x79 : 0x78;

    // Subcode.
    const bool firstHalf = sequence <= (is625 ? 5 : 4);
    for (int half = 0; half < 2; ++half) {
        UInt8* block = seq + kBlockBytes * (1 + half);
        blank(block, 0x3F, static_cast<UInt8>(half));
        WriteSubcode(block, half, firstHalf);
    }

    // Video auxiliary: the source and source-control packs, in the first block of an odd sequence and at
    // packs 39 and 40 of the third of an even one.
    for (int v = 0; v < 3; ++v) blank(seq + kBlockBytes * (3 + v), static_cast<UInt8>(0x50 | n), static_cast<UInt8>(v));
    UInt8* packs = (sequence & 1) ? seq + 3 * kBlockBytes + 3 : seq + 5 * kBlockBytes + 48;
    const UInt8 source[5] = {0x60, 0xFF, 0xFF, static_cast<UInt8>((is625 ? 0x20 : 0) | (fifty ? 0x04 : 0)), 0xFF};
    const UInt8 control[5] = {0x61, 0x33, static_cast<UInt8>(0xC8 | (g->widescreen ? 0x02 : 0)),
                              static_cast<UInt8>(0xEC | (g->progressive ? 0 : 0x10)), 0xFF};
    std::memcpy(packs, source, 5);
    std::memcpy(packs + 5, control, 5);

    // Audio: the first block of each of the nine groups, no samples.
    for (int group = 0; group < 9; ++group)
        blank(seq + 480 + 1280 * group, static_cast<UInt8>(0x70 | n), static_cast<UInt8>(group));
}

void DVCCreateMPTasks(DVCCompressorGlobals* g) {
    const DVCTaskServices* services = gServices.load();
    std::fill(std::begin(g->taskID), std::end(g->taskID), nullptr);
    g->taskTerminationQueue = nullptr;
    g->taskStartSemaphore = g->taskFinishedSemaphore = nullptr;
    // A host that reports no processor scheduled gets no tasks (not 65535 limited to seven).
    const auto scheduled = static_cast<UInt16>(services->processorsScheduled());
    const int n = scheduled > 0 ? std::min(scheduled - 1, kDVCMaxTasks) : 0;
    g->numMPtasks = static_cast<UInt8>(n);
    if (n == 0) return;
    bool failed = MPCreateQueue(&g->taskTerminationQueue) != kErrNone ||
                  MPCreateSemaphore(0x7FFFFFFF, 0, &g->taskStartSemaphore) != kErrNone ||
                  MPCreateSemaphore(0x7FFFFFFF, 0, &g->taskFinishedSemaphore) != kErrNone;
    g->atomicCounter = 1;
    for (int i = 0; i < n && !failed; ++i) {
        if (services->createTask(CompressFramesMPTask, g, kDVCTaskStackBytes, g->taskTerminationQueue, nullptr,
                                 nullptr, 0, &g->taskID[i]) != kErrNone) {
            g->taskID[i] = nullptr;
            failed = true;
            break;
        }
        // The new task's first done signal: it is running.
        if (MPWaitOnSemaphore(g->taskFinishedSemaphore, kDurationForever) != kErrNone) failed = true;
    }
    if (failed) DVCRemoveMPTasks(g);
}

void DVCRemoveMPTasks(DVCCompressorGlobals* g) {
    if (g->numMPtasks == kDVCTasksNotCreated) return;
    g->taskParam_data = nullptr;
    for (MPTaskID& task : g->taskID) {
        if (task == nullptr) continue;
        MPSignalSemaphore(g->taskStartSemaphore);
        MPWaitOnQueue(g->taskTerminationQueue, nullptr, nullptr, nullptr, kDurationForever);
        task = nullptr;
    }
    g->numMPtasks = 0;
    if (g->taskTerminationQueue) MPDeleteQueue(g->taskTerminationQueue);
    if (g->taskStartSemaphore) MPDeleteSemaphore(g->taskStartSemaphore);
    if (g->taskFinishedSemaphore) MPDeleteSemaphore(g->taskFinishedSemaphore);
    g->taskTerminationQueue = nullptr;
    g->taskStartSemaphore = g->taskFinishedSemaphore = nullptr;
}

void CompressFrameConcurrentlyMP(DVCCompressorGlobals* g, UInt8* output, const UInt8* baseAddr, ptrdiff_t rowBytes,
                                 OSType pixelFormat, SInt32 quality) {
    DVCCompGlobals* c = &g->comp;
    for (auto& count : g->unitCodes) count.store(0, std::memory_order_relaxed);
    if (c->DseqCount == 0 || c->FSCCount == 0 || c->mbpTablesPtr == nullptr) return;
    if (g->firstTime) {
        c->sequenceNumber = 0;
        g->firstTime = 0;
    }
    if (c->fxSrcGamma != c->lastInitializedGamma) {
        InitRGBtoYCrCbTable(c, c->fxSrcGamma);
        c->lastInitializedGamma = c->fxSrcGamma;
    }
    // Stored before the tasks wake, so that their pixel input finds it and writes nothing.
    c->bytesPerPixel = pixelFormat == FourCC("2vuy") ? 2 : 4;
    g->atomicCounter = 0;
    // Before any PreCompress the count still says "not made": the calling thread codes alone.
    const int tasks = g->numMPtasks <= kDVCMaxTasks ? g->numMPtasks : 0;
    if (tasks > 0) {
        g->taskParam_data = output;
        g->taskParam_baseAddr = baseAddr;
        g->taskParam_rowBytes = rowBytes;
        g->taskParam_pixelFormat = pixelFormat;
        g->taskParam_quality = quality;
        for (int i = 0; i < tasks; ++i) MPSignalSemaphore(g->taskStartSemaphore);
    }
    g->unitsDone[0] += CompressSegmentsConcurrentlyAtomicCounter(g, output, baseAddr, rowBytes, pixelFormat, quality,
                                                                 g->runAmpVidSegPtr, tasks > 0);
    for (int i = 0; i < tasks; ++i) MPWaitOnSemaphore(g->taskFinishedSemaphore, kDurationForever);
    c->sequenceNumber = c->sequenceNumber >= 11 ? 0 : static_cast<UInt8>(c->sequenceNumber + 1);
}
