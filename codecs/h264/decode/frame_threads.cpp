#include "codecs/h264/decode/frame_threads.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/picture_deco.h"

namespace h264 {

namespace {

// Pictures at once: past eight, the stream's reference chain, not the contexts, bounds the pace (and
// each context holds a picture's workspaces).
constexpr uint32_t kMaxContexts = 8;
constexpr auto kWaitStep = std::chrono::milliseconds(100);

using State = FrameThreadContext::State;

void RunContext(FrameThreads* threads, FrameThreadContext* context) {
    std::unique_lock<std::mutex> lock(threads->mutex);
    for (;;) {
        // Woken for each picture started and for the stop; the bound only re-checks.
        while (context->state != State::kOnThread && !threads->stopping)
            context->wake.wait_for(lock, std::chrono::seconds(1));
        if (context->state != State::kOnThread) return;
        context->work.besideOthers = threads->busy > 1;
        lock.unlock();
        DecodePictureAfterSetUp(&context->work);
        lock.lock();
        context->state = State::kIdle;
        --threads->busy;
        threads->done.notify_all();
    }
}

// Under the mutex: each picture set up starts on its context's thread, which alone is woken.
void KickLocked(FrameThreads* ft) {
    for (auto& context : ft->contexts) {
        if (context->state != State::kSetUp) continue;
        context->state = State::kOnThread;
        context->wake.notify_one();
    }
}

// A context more, made on the pushing thread (outside the mutex; added under it): false when it
// cannot be made.
bool AddContext(FrameThreads* ft) {
    auto context = std::make_unique<FrameThreadContext>();
    InstanceDecoStruct* instance = ft->instance;
    if (PictureLevelDecoNew(&context->picture, &instance->paramSets, ft->options, &ft->threading, 0, instance,
                            instance->descriptorAllocator) != 0)
        return false;
    FrameThreadContext* c = context.get();
    try {
        c->thread = std::thread(RunContext, ft, c);
    } catch (...) {
        DecoDispose(c->picture, nullptr);
        return false;
    }
    std::lock_guard<std::mutex> lock(ft->mutex);
    ft->contexts.push_back(std::move(context));
    return true;
}

}  // namespace

FrameThreads* FrameThreadsNew(InstanceDecoStruct* instance, uint32_t threads, uint32_t options,
                              const ThreadingOptions* threading) {
    if (threads < 2 || instance == nullptr || threading == nullptr) return nullptr;
    auto* ft = new (std::nothrow) FrameThreads;
    if (ft == nullptr) return nullptr;
    ft->instance = instance;
    ft->options = options;
    ft->threading = *threading;
    ft->threading.words[0] = threads;
    ft->maxContexts = std::min(threads, kMaxContexts);
    if (!AddContext(ft)) {
        FrameThreadsDispose(ft);
        return nullptr;
    }
    return ft;
}

void FrameThreadsDispose(FrameThreads* ft) {
    if (ft == nullptr) return;
    FrameThreadsDrain(ft);
    {
        std::lock_guard<std::mutex> lock(ft->mutex);
        ft->stopping = true;
        for (auto& context : ft->contexts)
            context->wake.notify_one();
    }
    for (auto& context : ft->contexts) {
        if (context->thread.joinable()) context->thread.join();
        if (context->picture != nullptr) DecoDispose(context->picture, nullptr);
        context->picture = nullptr;
    }
    delete ft;
}

void FrameThreadsDrain(FrameThreads* ft) {
    if (ft == nullptr) return;
    std::unique_lock<std::mutex> lock(ft->mutex);
    ++ft->drains;
    KickLocked(ft);
    while (ft->busy != 0)
        ft->done.wait_for(lock, kWaitStep);
}

void FrameThreadsDrainBeforeUnits(FrameThreads* ft, uint8_t* const* nalPointers, const uint32_t* nalSizes,
                                  int32_t nalCount, ParameterSets* ps) {
    if (ft == nullptr) return;
    for (int32_t i = 0; i < nalCount; ++i) {
        const unsigned type = nalPointers[i] != nullptr && nalSizes[i] > 0 ? nalPointers[i][0] & 31u : 0;
        if (type != 6 && type != 7 && type != 8 && type != 13) continue;
        // Parameter sets sent again as they are (with every IDR picture) and SEI that keeps the
        // active sequence parameter set are walked beside the pictures still decoding.
        if (type != 13 && ParameterUnitChangesNothing(nalPointers[i], nalSizes[i], ps)) continue;
        FrameThreadsDrain(ft);
        return;
    }
}

FrameThreadContext* FrameThreadsIdle(FrameThreads* ft) {
    std::unique_lock<std::mutex> lock(ft->mutex);
    // The caller pushes again: what it set up before runs beside what it sets up now.
    KickLocked(ft);
    for (;;) {
        for (auto& context : ft->contexts)
            if (context->state == State::kIdle) return context.get();
        // Every context busy: one more while there may be (a caller taking each picture as it pushes
        // it never needs a second).
        if (ft->contexts.size() < ft->maxContexts && !ft->growthFailed) {
            lock.unlock();
            ft->growthFailed = !AddContext(ft);
            lock.lock();
            continue;
        }
        ft->done.wait_for(lock, kWaitStep);
    }
}

void FrameThreadsStart(FrameThreads* ft, FrameThreadContext* context) {
    std::lock_guard<std::mutex> lock(ft->mutex);
    context->state = State::kSetUp;
    ++ft->busy;
}

void FrameThreadsKick(FrameThreads* ft) {
    if (ft == nullptr) return;
    std::lock_guard<std::mutex> lock(ft->mutex);
    KickLocked(ft);
}

void FrameThreadsPictureDone(FrameThreads* ft, Frame* frame, int status) {
    std::lock_guard<std::mutex> lock(ft->mutex);
    frame->threadedStatus = status;
    FrameSetDecodesOnFrameThread(frame, false);
    ft->done.notify_all();
}

int FrameThreadsAwaitPicture(FrameThreads* ft, const Frame* frame) {
    if (ft == nullptr || frame == nullptr) return 0;
    std::unique_lock<std::mutex> lock(ft->mutex);
    for (auto& context : ft->contexts) {
        if (context->state != State::kSetUp || context->work.frame != frame) continue;
        // Not started: decoded here, and whatever was set up after it starts beside it.
        context->state = State::kOnWaiter;
        KickLocked(ft);
        context->work.besideOthers = ft->busy > 1;
        lock.unlock();
        DecodePictureAfterSetUp(&context->work);
        lock.lock();
        context->state = State::kIdle;
        --ft->busy;
        ft->done.notify_all();
        break;
    }
    // The caller waits for a picture on another thread: what it set up after that picture starts
    // beside it rather than at the caller's next push.
    if (FrameDecodesOnFrameThread(frame)) KickLocked(ft);
    while (FrameDecodesOnFrameThread(frame))
        ft->done.wait_for(lock, kWaitStep);
    return frame->threadedStatus;
}

}  // namespace h264
