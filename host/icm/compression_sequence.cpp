// Compression sequences: the registry, Begin and End, frames (synchronous, or in order on the sequence's
// own thread) and the settings.
#include "host/icm/compression_sequence.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/compress_internal.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

using namespace icm_compress;

namespace {

// Compression sequences have identifiers of their own range, apart from the decompression sequences'.
constexpr ImageSequence kCompressionSequenceTag = kFirstCompressionSequenceID;
// The low 30 bits count and the bits above them tell the kind, so a kind test needs no lookup.
constexpr ImageSequence kCompressionSequenceMask = 0x3FFFFFFF;

// What a frame is compressed with: the settings as they stood when it was handed over.
struct FrameSettings {
    CodecQ spatialQuality = 0;
    CodecQ temporalQuality = 0;
    int32_t keyFrameRate = 0;
    // While false, the compressor is handed a null dataRateParams rather than a zeroed record.
    bool hasDataRate = false;
    DataRateParams dataRate{};
    int32_t packetSize = 0;
    ICMProgressProcRecord progress{};
};

// One frame handed over.
struct Job {
    FrameSource source;
    // Job has no destructor and is copied into and out of the queue, so whichever copy holds the
    // staged buffers last must call Release by hand, once.
    GWorldPtr stagedSource = nullptr;  // an asynchronous frame's copy of its source (owned)
    FrameSource callerPrev;            // the caller's previous frame, when one is named
    GWorldPtr stagedPrev = nullptr;    // an asynchronous frame's copy of it (owned)
    CodecFlags flags = 0;
    FrameSettings settings;
    Ptr data = nullptr;
    int32_t* dataSize = nullptr;
    uint8_t* similarity = nullptr;
    ICMCompletionProcRecord completion{};  // procedure null: synchronous

    void Release() {
        DisposeGWorld(stagedSource);
        DisposeGWorld(stagedPrev);
        stagedSource = stagedPrev = nullptr;
    }
};

// Shared by the registry, the calls in progress and the worker thread, and destroyed when the last
// of them lets go. It has two locks: lock covers what callers change, codecLock covers use of the
// compressor. No code here takes codecLock while holding lock. Keep that order, because a progress
// procedure running under codecLock may call a setting function that takes lock.
struct Sequence {
    ImageSequence id = 0;

    // Settings, the queue and the life of the sequence.
    std::mutex lock;
    std::condition_variable changed;
    FrameSettings settings;
    PixMapHandle callerPrev = nullptr;
    Rect callerPrevRect{};
    std::deque<Job> queue;
    // Counts asynchronous frames; a synchronous one runs on its caller's thread and is not
    // included.
    int32_t pending = 0;  // frames handed over and not done (queued, or being compressed)
    bool ending = false;
    bool closeOnThread = false;  // End came from the sequence's thread, which closes it when done
    std::thread worker;

    // The compressor's side, used by one thread at a time (codecLock). Fixed after Begin: engine's road,
    // rect, maxDataSize, codecFlags.
    std::mutex codecLock;
    // A default id means nobody is in the compressor. A thread compares this with its own id,
    // which no other thread can store, so the test holds without codecLock.
    std::atomic<std::thread::id> codecUser{};  // the thread in the compressor, read by End
    Compressor compressor;
    Engine engine;
    Handle working = nullptr;  // the description the compressor fills
    ImageDescriptionHandle callerDesc = nullptr;
    Rect rect{};
    int32_t maxDataSize = 0;
    CodecFlags beginFlags = 0;
    int32_t frameNumber = 0;
    int32_t framesSinceKey = 0;
    bool firstFrame = true;
    bool forceKey = false;   // after a failed frame the previous frame cannot be trusted
    bool prevValid = false;  // the previous frame the host keeps holds the last frame
    CDSequenceDataSourcePtr sources = nullptr;  // changed only under codecLock

    ~Sequence() {
        for (Job& j : queue)
            j.Release();
        // Begin's early returns reach the compressor through here, since no End follows a failed
        // Begin.
        compressor.Close();
        DisposeHandle(working);
        while (sources != nullptr) {
            CDSequenceDataSourcePtr next = sources->next;
            // originalDataDescription names the same handle, so it is disposed through this field
            // alone.
            DisposeHandle(sources->dataDescription);
            delete sources;
            sources = next;
        }
    }
};

struct Registry {
    std::mutex lock;
    // A null entry is an identifier reserved by a Begin that has not finished.
    std::map<ImageSequence, std::shared_ptr<Sequence>> sequences;
    std::map<CDSequenceDataSourcePtr, ImageSequence> sources;  // each data source's sequence
    ImageSequence next = 1;
};

Registry& R() {
    static Registry* r = new Registry;  // sequences may end while the process exits
    return *r;
}

// Gives null both for an unknown identifier and for a reserved one. The shared pointer keeps the
// sequence alive after the registry lock is dropped, even if End unregisters it meanwhile.
std::shared_ptr<Sequence> Find(ImageSequence id) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.sequences.find(id);
    return it == r.sequences.end() ? nullptr : it->second;
}

// An identifier held for a sequence being begun: calls on it are refused until it is published.
ImageSequence Reserve() {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    for (;;) {
        // The counter wraps and skips 0 and identifiers in use. With next at 0x3FFFFFFF that value
        // is given out and next becomes 0x40000000; the following round masks it to 0, sets next
        // to 1 and skips, and the round after gives out 1.
        const ImageSequence id = kCompressionSequenceTag | (r.next & kCompressionSequenceMask);
        r.next = (r.next & kCompressionSequenceMask) + 1;
        if ((id & kCompressionSequenceMask) == 0 || r.sequences.count(id)) continue;
        r.sequences[id] = nullptr;
        return id;
    }
}

// Replaces the null entry made by Reserve. Begin calls it once every field is set, so another
// thread cannot find a half-filled sequence.
void Publish(const std::shared_ptr<Sequence>& seq) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    r.sequences[seq->id] = seq;
}

void Unregister(ImageSequence id) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    r.sequences.erase(id);
    // Dropping the entries makes later calls on these data sources fail in OwnerOf; the records
    // themselves are freed by the sequence's destructor.
    for (auto it = r.sources.begin(); it != r.sources.end();)
        it = it->second == id ? r.sources.erase(it) : std::next(it);
}

// The pointer serves as a map key and is not dereferenced, so one that is not registered yields
// null without its memory being read.
std::shared_ptr<Sequence> OwnerOf(CDSequenceDataSourcePtr source) {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.sources.find(source);
    if (it == r.sources.end()) return nullptr;
    auto seq = r.sequences.find(it->second);
    return seq == r.sequences.end() ? nullptr : seq->second;
}

// Compares extents, not positions: left 0, right 320 matches left 10, right 330.
bool SameSize(const Rect& a, const Rect& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// Compresses one frame; the caller holds codecLock.
VYStatus RunJob(Sequence* seq, Job& job) {
    const FrameSettings& s = job.settings;
    const bool keepsPrevious = (job.flags & (kCodecFlagUpdatePrevious | kCodecFlagUpdatePreviousComp)) != 0;
    const bool temporal = s.temporalQuality != 0;
    const bool callerPrev = job.callerPrev.pixMap != nullptr;
    // The count is 1 after a key frame. With a rate of 3 it reads 1, 2, 3 before frames 1, 2 and
    // 3, so frame 3 is forced and key frames fall on 0, 3, 6.
    const bool forced = seq->firstFrame || seq->forceKey || !temporal || (!callerPrev && !seq->prevValid) ||
                        (job.flags & kCodecFlagForceKeyFrame) ||
                        (s.keyFrameRate > 0 && seq->framesSinceKey >= s.keyFrameRate);

    FrameSource prev;
    if (callerPrev) {
        prev = job.callerPrev;
    } else if (temporal) {
        // Fetched for forced frames too whenever temporal quality is set; those are held to key
        // frames by the temporal quality of 0 passed below.
        PixMapHandle own = seq->engine.PreviousFrame();
        if (own == nullptr) return MemErrorOr(kErrMemFull);
        prev = FrameSource{own, (*own)->bounds, true};
    }

    CodecCompressParams params{};
    params.sequenceID = seq->id;
    params.imageDescription = seq->working;
    params.data = job.data;
    params.bufferSize = seq->maxDataSize;
    params.frameNumber = seq->frameNumber;
    // firstFrame is cleared on success, so if the first frame fails, the next one again carries
    // this flag and the same frame number.
    params.conditionFlags = seq->firstFrame ? kCodecConditionFirstFrame : 0;
    params.callerFlags = job.flags;
    params.progressProcRecord = s.progress;
    params.spatialQuality = s.spatialQuality;
    params.temporalQuality = forced ? 0 : s.temporalQuality;
    // The copy is dropped after this frame, so what the compressor writes into it does not reach
    // the settings or later frames.
    DataRateParams rate = s.dataRate;  // the compressor's to read and write
    params.dataRateParams = s.hasDataRate ? &rate : nullptr;
    params.preferredPacketSizeInBytes = s.packetSize;
    params.sourceData = seq->sources;
    int32_t size = 0;
    Fixed similarity = 0;
    const VYStatus err = seq->engine.Compress(&params, job.source, prev.pixMap != nullptr ? &prev : nullptr,
                                           &size, &similarity);
    if (err != kErrNone) {
        // The compressor may have stopped partway through updating the previous frame, so the next
        // frame must not be a difference from it.
        seq->forceKey = true;
        return err;
    }
    // Taken from the compressor's answer, not from forced, so a key frame it chose itself also
    // restarts the count. The fraction is ignored: 0x0000FFFF gives 0, a key frame, while
    // 0x00800000 gives 128.
    const bool key = (similarity >> 16) == 0;
    if (!temporal) {
        // This frame is not copied into the host's buffer, so if temporal quality is raised later,
        // the first frame that relies on that buffer becomes a key frame.
        seq->prevValid = false;
    } else if (!callerPrev && keepsPrevious) {
        // A difference frame's compressor brought the previous frame up to date; a key frame is the host's.
        if (forced) {
            // A failed copy fails the whole frame: it returns before the counters and the caller's
            // outputs are written.
            if (VYStatus keep = seq->engine.KeepAsPrevious(job.source)) {
                seq->forceKey = true;
                seq->prevValid = false;
                return keep;
            }
        }
        seq->prevValid = true;
    }
    seq->framesSinceKey = key ? 1 : seq->framesSinceKey + 1;
    seq->firstFrame = false;
    seq->forceKey = false;
    ++seq->frameNumber;
    if (job.dataSize != nullptr) *job.dataSize = size;
    if (job.similarity != nullptr) *job.similarity = static_cast<uint8_t>(similarity >> 16);
    // The handle belongs to the caller, so its validity and size are checked on every frame before
    // the size is stored, big-endian, in its fixed part.
    if (seq->callerDesc != nullptr && IsValidHandle(seq->callerDesc) &&
        GetHandleSize(seq->callerDesc) >= static_cast<Size>(kImageDescriptionFixedSize))
        StoreBES32(*seq->callerDesc + kIDDataSize, size);
    return kErrNone;
}

VYStatus RunLocked(Sequence* seq, Job& job) {
    std::lock_guard<std::mutex> codec(seq->codecLock);
    // Marks this thread for as long as it is in the compressor. codecLock is not recursive, so a
    // callback that tried to take it again would block on itself; End and the data source calls
    // look at this mark and refuse instead.
    seq->codecUser = std::this_thread::get_id();
    const VYStatus err = RunJob(seq, job);
    seq->codecUser = std::thread::id{};
    return err;
}

// Closes what Begin opened; the sequence's thread has finished.
void Close(Sequence* seq) {
    // A synchronous frame may still be in the compressor on another thread; the lock waits for it.
    std::lock_guard<std::mutex> codec(seq->codecLock);
    seq->compressor.Close();
}

// Takes its shared pointer by value, so the sequence outlives End and its registry entry until
// this thread is done. Compresses queued frames in order, without holding lock while a frame or
// its completion runs.
void WorkerMain(std::shared_ptr<Sequence> keep) {
    Sequence* seq = keep.get();
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(seq->lock);
            seq->changed.wait(hold, [&] { return !seq->queue.empty() || seq->ending; });
            // ending alone does not stop the loop. Frames queued before End are still compressed,
            // and the thread leaves once the queue is empty.
            if (seq->queue.empty()) break;
            // From here the local copy owns the staged buffers, and the Release below frees them.
            job = seq->queue.front();
            seq->queue.pop_front();
        }
        const VYStatus err = RunLocked(seq, job);
        if (err != kErrNone && job.dataSize != nullptr) *job.dataSize = 0;
        job.Release();
        // The polling value of -1 is a marker, not an address that can be called. Both locks are
        // free at this point, so the procedure may queue another frame or call End.
        if (job.completion.completionProc != PollingCompletionProc())
            job.completion.completionProc(err, kVYCompressDoneWithSource | kVYCompressDoneWithDestination,
                                          job.completion.completionRefCon);
        {
            std::lock_guard<std::mutex> hold(seq->lock);
            // Lowered after the completion returns, so Busy still answers 1 during it, and a
            // synchronous frame waiting on another thread starts after it.
            --seq->pending;
        }
        seq->changed.notify_all();
    }
    bool close = false;
    {
        std::lock_guard<std::mutex> hold(seq->lock);
        // End sets closeOnThread in the same locked step as ending, so a thread that left the loop
        // because of ending sees the right value.
        close = seq->closeOnThread;
    }
    if (close) Close(seq);
}

}  // namespace

// --- For compression sessions ------------------------------------------------------------------------

VYStatus icm_compress::GetSequenceFacts(ImageSequence seqID, SequenceFacts* facts) {
    // Reads the sequence without its locks, since these values are fixed before Publish.
    std::shared_ptr<Sequence> seq = Find(seqID);
    if (seq == nullptr || facts == nullptr) return kErrParam;
    facts->codec = seq->compressor.instance;
    facts->maxDataSize = seq->maxDataSize;
    facts->wantedFormat = seq->engine.wantedFormat();
    facts->width = seq->engine.width();
    facts->height = seq->engine.height();
    return kErrNone;
}

// --- Begin and End ---------------------------------------------------------------------------------

VYStatus CompressSequenceBegin(ImageSequence* seqID, PixMapHandle src, PixMapHandle prev, const Rect* srcRect,
                            const Rect* prevRect, int16_t colorDepth, CodecType cType,
                            CompressorComponent codec, CodecQ spatialQuality, CodecQ temporalQuality,
                            int32_t keyFrameRate, CTabHandle ctable, CodecFlags flags,
                            ImageDescriptionHandle desc) {
    if (seqID == nullptr) return kErrParam;
    *seqID = 0;
    if (desc == nullptr || !IsValidHandle(desc) || keyFrameRate < 0) return kErrParam;
    // Until Publish this is the sole owner, so any early return destroys the sequence and with it
    // the opened compressor and the working description.
    auto seq = std::make_shared<Sequence>();
    if (VYStatus err = SourceRect(src, srcRect, &seq->rect)) return err;
    if (prev != nullptr) {
        if (VYStatus err = SourceRect(prev, prevRect, &seq->callerPrevRect)) return err;
        if (!SameSize(seq->rect, seq->callerPrevRect)) return kErrParam;
        seq->callerPrev = prev;
    }
    if (VYStatus err = OpenCompressor(cType, codec, &seq->compressor)) return err;
    const int16_t depth = DepthFor(src, colorDepth);
    // The description is built in a private handle, and the caller's is left alone until the
    // compressor has been prepared and the result validated.
    seq->working = NewHandle(0);
    if (seq->working == nullptr) return MemErrorOr(kErrMemFull);
    if (VYStatus err = FillDescription(seq->working, seq->compressor.instance, cType, src, seq->rect, depth,
                                    spatialQuality, ctable))
        return err;
    // FillDescription is given the spatial quality alone, so the temporal quality is stored
    // separately.
    StoreBE32(*seq->working + kIDTemporalQuality, temporalQuality);
    if (VYStatus err = ImageCodecGetMaxCompressionSize(seq->compressor.instance, src, &seq->rect, depth,
                                                    spatialQuality, &seq->maxDataSize))
        return err;
    if (seq->maxDataSize <= 0) return kErrCodecBadData;

    // The compressor is told the sequence's identifier during preparation, so one is needed before
    // the sequence can be published. From here on, every failure must go through Unregister or the
    // null entry stays behind.
    const ImageSequence id = Reserve();
    seq->id = id;
    CodecCompressParams params{};
    params.sequenceID = id;
    params.imageDescription = seq->working;
    params.bufferSize = seq->maxDataSize;
    params.callerFlags = flags;
    params.spatialQuality = spatialQuality;
    params.temporalQuality = temporalQuality;
    VYStatus err = seq->engine.Prepare(seq->compressor.instance, &params, FrameSource{src, seq->rect, false});
    // The compressor may have changed the description while preparing. Any validation failure is
    // reported as kErrCodecBadData.
    if (err == kErrNone) err = ImageDescriptionValidate(seq->working) == kErrNone ? kErrNone : kErrCodecBadData;
    if (err == kErrNone) {
        const Size size = GetHandleSize(seq->working);
        err = VYSetHandleSize(desc, size);
        if (err == kErrNone) std::memcpy(*desc, *seq->working, static_cast<size_t>(size));
    }
    if (err != kErrNone) {
        Unregister(id);
        return err;
    }
    // Borrowed, not copied: each successful frame writes its data size through this handle.
    seq->callerDesc = desc;
    seq->beginFlags = flags;
    seq->settings.spatialQuality = spatialQuality;
    seq->settings.temporalQuality = temporalQuality;
    seq->settings.keyFrameRate = keyFrameRate;
    // Last, because calls from other threads can reach the sequence as soon as it is published.
    Publish(seq);
    *seqID = id;
    return kErrNone;
}

bool icm_compress::IsCompressionSequence(ImageSequence id) {
    // Tests the range bits alone; an identifier that was ended or not yet given out also passes,
    // so callers still need Find.
    return (id & ~kCompressionSequenceMask) == kCompressionSequenceTag;
}

// Marks the sequence as ending, removes it from the registry, lets the worker drain the queue,
// then closes the compressor. Called on the worker thread, it returns at once and leaves the
// draining and closing to WorkerMain.
VYStatus icm_compress::EndCompressionSequence(ImageSequence seqID) {
    if (!IsCompressionSequence(seqID)) return kErrParam;
    std::shared_ptr<Sequence> seq = Find(seqID);
    if (seq == nullptr) return kErrParam;
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(seq->lock);
        // Refuses a second End, and one made from inside the compressor, which would wait for the
        // very frame it was called from.
        if (seq->ending || seq->codecUser == std::this_thread::get_id()) return kErrParam;
        seq->ending = true;
        // A thread cannot join itself. It is detached instead, and its own shared pointer keeps
        // the sequence alive until it finishes.
        if (seq->worker.joinable() && seq->worker.get_id() == std::this_thread::get_id()) {
            seq->closeOnThread = true;
            seq->worker.detach();
        } else {
            // Moved out under the lock so that the join happens without it; the worker needs the
            // lock to finish its frames.
            worker = std::move(seq->worker);
        }
    }
    // Comes before the join, so new calls are refused while the remaining frames drain.
    Unregister(seqID);
    // Wakes the worker, and also synchronous frames still waiting for their turn, which then
    // return kErrParam.
    seq->changed.notify_all();
    if (worker.joinable()) worker.join();
    bool onThread = false;
    {
        std::lock_guard<std::mutex> hold(seq->lock);
        onThread = seq->closeOnThread;
    }
    if (!onThread) Close(seq.get());
    return kErrNone;
}

VYStatus icm_compress::CompressionSequenceNewDataSource(ImageSequence seqID, CDSequenceDataSourcePtr* source,
                                                    OSType sourceType, int32_t sourceInputNumber,
                                                    Handle dataDescription) {
    if (source == nullptr) return kErrParam;
    *source = nullptr;
    std::shared_ptr<Sequence> seq = IsCompressionSequence(seqID) ? Find(seqID) : nullptr;
    if (seq == nullptr || seq->codecUser == std::this_thread::get_id()) return kErrParam;
    Handle copy = nullptr;
    // A handle that is not valid is treated like null: the source is created without a
    // description.
    if (dataDescription != nullptr && IsValidHandle(dataDescription)) {
        if (VYStatus err = VYrHandToHand(dataDescription, &copy)) return err;
    }
    auto* s = new (std::nothrow) CDSequenceDataSource{};
    if (s == nullptr) {
        DisposeHandle(copy);
        return kErrMemFull;
    }
    s->recordSize = sizeof(CDSequenceDataSource);
    s->sourceType = sourceType;
    s->sourceInputNumber = sourceInputNumber;
    s->dataDescription = copy;
    s->originalDataDescription = copy;
    s->changeSeed = 1;
    {
        // Waits for a frame in progress, then appends at the tail, so the compressor sees the
        // sources in order of creation.
        std::lock_guard<std::mutex> codec(seq->codecLock);
        CDSequenceDataSourcePtr* tail = &seq->sources;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = s;
    }
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    r.sources[s] = seqID;
    *source = s;
    return kErrNone;
}

// Stores the pointer without copying the data, so the caller must keep it valid while frames may
// use it. Data sources are not part of a frame's snapshot: a queued asynchronous frame sees
// whatever is set when it is compressed, not when it was handed over.
VYStatus icm_compress::CompressionSequenceSetSourceData(CDSequenceDataSourcePtr source, void* data, int32_t dataSize) {
    std::shared_ptr<Sequence> seq = OwnerOf(source);
    if (seq == nullptr || dataSize < 0 || seq->codecUser == std::this_thread::get_id()) return kErrParam;
    std::lock_guard<std::mutex> codec(seq->codecLock);
    source->dataPtr = data;
    source->dataSize = data != nullptr ? dataSize : 0;
    source->originalDataPtr = source->dataPtr;
    source->originalDataSize = source->dataSize;
    // Raised on every call, even when the same pointer and size are set again, so a compressor can
    // notice new contents.
    ++source->changeSeed;
    return kErrNone;
}

VYStatus icm_compress::CompressionSequenceDisposeDataSource(CDSequenceDataSourcePtr source) {
    std::shared_ptr<Sequence> seq = OwnerOf(source);
    if (seq == nullptr || seq->codecUser == std::this_thread::get_id()) return kErrParam;
    {
        std::lock_guard<std::mutex> codec(seq->codecLock);
        // Walks the links rather than the records, so removing the first source needs no special
        // case. It is unlinked before it is deleted, so later frames cannot reach it.
        for (CDSequenceDataSourcePtr* link = &seq->sources; *link != nullptr; link = &(*link)->next) {
            if (*link == source) {
                *link = source->next;
                break;
            }
        }
    }
    {
        Registry& r = R();
        std::lock_guard<std::mutex> hold(r.lock);
        r.sources.erase(source);
    }
    DisposeHandle(source->dataDescription);
    delete source;
    return kErrNone;
}

// The answer shares the status type: 1 and 0 are results, not errors. Once End has unregistered
// the sequence this gives kErrParam, even while its last frames drain.
VYStatus icm_compress::CompressionSequenceBusy(ImageSequence seqID) {
    if (!IsCompressionSequence(seqID)) return kErrParam;
    std::shared_ptr<Sequence> seq = Find(seqID);
    if (seq == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(seq->lock);
    return seq->pending > 0 ? 1 : 0;
}

size_t ICMLiveCompressionSequenceCount() {
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.lock);
    size_t count = 0;
    // Reserved identifiers have null entries and are not counted; a sequence still draining after
    // End has already left the map.
    for (const auto& [id, seq] : r.sequences)
        count += seq != nullptr;
    return count;
}

// --- Frames ----------------------------------------------------------------------------------------

VYStatus CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect* srcRect, CodecFlags flags,
                            Ptr data, int32_t* dataSize, uint8_t* similarity,
                            ICMCompletionProcRecord* asyncCompletionProc) {
    // Cleared before any check, so a refused call also leaves zeros behind.
    if (dataSize != nullptr) *dataSize = 0;
    if (similarity != nullptr) *similarity = 0;
    std::shared_ptr<Sequence> seq = Find(seqID);
    if (seq == nullptr || data == nullptr) return kErrParam;
    Job job;
    if (VYStatus err = SourceRect(src, srcRect, &job.source.rect)) return err;
    if (!SameSize(job.source.rect, seq->rect)) return kErrParam;
    job.source.pixMap = src;
    job.flags = flags;
    job.data = data;
    job.dataSize = dataSize;
    job.similarity = similarity;
    const bool async = asyncCompletionProc != nullptr && asyncCompletionProc->completionProc != nullptr;
    {
        std::lock_guard<std::mutex> hold(seq->lock);
        if (seq->ending) return kErrParam;
        // Taken once, so later setting calls do not affect this frame, even while it waits in the
        // queue.
        job.settings = seq->settings;
        if (seq->callerPrev != nullptr)
            job.callerPrev = FrameSource{seq->callerPrev, seq->callerPrevRect, false};
    }
    if (!async) {
        {
            std::unique_lock<std::mutex> hold(seq->lock);
            // Keeps frames in order: the asynchronous ones handed over earlier finish first. End
            // also ends the wait.
            seq->changed.wait(hold, [&] { return seq->pending == 0 || seq->ending; });
            if (seq->ending) return kErrParam;
        }
        const VYStatus err = RunLocked(seq.get(), job);
        if (err != kErrNone && dataSize != nullptr) *dataSize = 0;
        return err;
    }

    // The copies an asynchronous frame takes along, so that the caller may reuse its pixels at once.
    if (VYStatus err = seq->engine.Stage(job.source, &job.stagedSource)) return err;
    job.source = FrameSource{GetGWorldPixMap(job.stagedSource), Rect{}, true};
    if (job.callerPrev.pixMap != nullptr) {
        if (VYStatus err = seq->engine.Stage(job.callerPrev, &job.stagedPrev)) {
            // The source was already staged and no queue entry owns it yet.
            job.Release();
            return err;
        }
        job.callerPrev = FrameSource{GetGWorldPixMap(job.stagedPrev), Rect{}, true};
    }
    job.completion = *asyncCompletionProc;
    {
        std::lock_guard<std::mutex> hold(seq->lock);
        if (seq->ending) {
            job.Release();
            return kErrParam;
        }
        // The queue's copy now owns the staged buffers, so the local job must not release them.
        seq->queue.push_back(job);
        ++seq->pending;
        // The thread is started by the first asynchronous frame; a sequence with synchronous
        // frames alone has none.
        if (!seq->worker.joinable()) {
            try {
                seq->worker = std::thread(WorkerMain, seq);
            } catch (...) {
                // std::thread throws when no thread can be started. The lock has been held since
                // the push, so the last entry is still this frame and can be taken back.
                seq->queue.back().Release();
                seq->queue.pop_back();
                --seq->pending;
                return kErrMemFull;
            }
        }
    }
    seq->changed.notify_all();
    return kErrNone;
}

// --- Settings --------------------------------------------------------------------------------------

namespace {

// Finds the sequence and runs the given change under its lock, the same lock a frame holds while
// copying its settings, so no frame sees half a change. The change returns the status.
template <class F>
VYStatus Change(ImageSequence seqID, F&& change) {
    std::shared_ptr<Sequence> seq = Find(seqID);
    if (seq == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(seq->lock);
    return change(seq.get());
}

}  // namespace

// Both qualities change in one locked step. The description is not rewritten here.
VYStatus SetCSequenceQuality(ImageSequence seqID, CodecQ spatialQuality, CodecQ temporalQuality) {
    return Change(seqID, [&](Sequence* seq) {
        seq->settings.spatialQuality = spatialQuality;
        seq->settings.temporalQuality = temporalQuality;
        return kErrNone;
    });
}

VYStatus SetCSequenceKeyFrameRate(ImageSequence seqID, int32_t keyFrameRate) {
    if (keyFrameRate < 0) return kErrParam;
    // The running count is kept. If 5 frames have passed since the last key frame, counting it,
    // and the rate is set to 2, the next frame is a key frame.
    return Change(seqID, [&](Sequence* seq) {
        seq->settings.keyFrameRate = keyFrameRate;
        return kErrNone;
    });
}

VYStatus SetCSequenceDataRateParams(ImageSequence seqID, const DataRateParams* params) {
    if (params == nullptr) return kErrParam;
    return Change(seqID, [&](Sequence* seq) {
        seq->settings.dataRate = *params;
        // Nothing here sets it back to false, so later frames carry data-rate parameters for the
        // rest of the sequence.
        seq->settings.hasDataRate = true;
        return kErrNone;
    });
}

VYStatus SetCSequencePreferredPacketSize(ImageSequence seqID, int32_t preferredPacketSizeInBytes) {
    return Change(seqID, [&](Sequence* seq) {
        seq->settings.packetSize = preferredPacketSizeInBytes;
        return kErrNone;
    });
}

VYStatus SetCSequencePrev(ImageSequence seqID, PixMapHandle prev, const Rect* prevRect) {
    Rect rect{};
    if (prev != nullptr) {
        if (VYStatus err = SourceRect(prev, prevRect, &rect)) return err;
    }
    // The rectangle was checked against its pixel map before locking; its size can be compared
    // only once the sequence is found. A refused size leaves the earlier previous frame in place.
    return Change(seqID, [&](Sequence* seq) {
        if (prev != nullptr && !SameSize(rect, seq->rect)) return kErrParam;
        seq->callerPrev = prev;
        seq->callerPrevRect = rect;
        return kErrNone;
    });
}

VYStatus SetSequenceProgressProc(ImageSequence seqID, ICMProgressProcRecord* progressProc) {
    const ICMProgressProcRecord record = ProgressFor(progressProc);
    return Change(seqID, [&](Sequence* seq) {
        seq->settings.progress = record;
        return kErrNone;
    });
}
