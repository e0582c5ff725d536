// A preparation double for the sound handler's tests: it records the flushes and rate changes
// the handler hands it (and whether queueMutex was held then, which would deadlock the real
// preparation's service pass), and takes elements from the queue the way the preparation does,
// through the handler's 'sdqc' properties.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/movies/movie_playback.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

struct RecordingPrep {
    struct RateCall {
        double rate;
        bool forward;
    };
    // One element as taken: what the preparation would decode and play.
    struct Taken {
        SInt64 start;
        UInt32 leadingSkip, frameCount, flags;
        SInt32 trackStart, trackEnd;
        bool marker;
    };

    std::atomic<int> flushes{0};
    std::atomic<int> callsUnderQueueLock{0};
    std::mutex lock;  // the double's own, taken before queueMutex as the real one's is
    std::vector<RateCall> rates;
    std::vector<Taken> taken;
    Sound3Instance* instance = nullptr;

    // Installs the calls and hands the double to the instance as its preparation. The
    // movie's audio context is made first, so that the handler's set-up finds a parent and
    // keeps this preparation (the movie's context is not started: nothing renders).
    void Attach(Sound3Instance* s) {
        // The default device plays at the track's rate (the context's varispeed converts within
        // a factor of four only).
        SonorelDeviceID device = 0;
        UInt32 size = sizeof device;
        if (!s->formatValid && s->target) sound3::ExtractSonorelInfo(s);
        if (s->formatValid && s->playbackFormat.mSampleRate > 0 &&
            AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device) == kErrNone)
            VYAudioDeviceSetNominalSampleRate(device, s->playbackFormat.mSampleRate);
        VYAudioContextRef context = nullptr;
        if (s->movie) GetMovieAudioContext(s->movie, &context);
        instance = s;
        s->audioPrep = this;
        sound3::SetSoundPrepCalls(&kCalls);
    }
    void Detach() {
        if (instance) instance->audioPrep = nullptr;
        sound3::SetSoundPrepCalls(nullptr);
        instance = nullptr;
    }

    // Takes the next element for input and decoding and finishes both, as one service pass
    // does; false when the handler has nothing to hand over yet.
    bool TakeOne(ComponentInstance handler) {
        std::lock_guard<std::mutex> guard(lock);
        SoundQueueElement* e = nullptr;
        ByteCount used = 0;
        if (VYGetComponentProperty(handler, FourCC("sdqc"), FourCC("inpd"), sizeof e, &e, &used) != kErrNone)
            return false;
        SoundQueueElement* d = nullptr;
        if (VYGetComponentProperty(handler, FourCC("sdqc"), FourCC("decd"), sizeof d, &d, &used) != kErrNone ||
            d != e)
            return false;
        taken.push_back({e->start, e->leadingSkip, e->frameCount, e->flags, e->trackStart, e->trackEnd,
                         e->chunk == nullptr});
        VYSetComponentProperty(handler, FourCC("sdqc"), FourCC("inpc"), sizeof e, &e);
        VYSetComponentProperty(handler, FourCC("sdqc"), FourCC("decc"), sizeof e, &e);
        return true;
    }

    static void Flush(void* prep) {
        auto* p = static_cast<RecordingPrep*>(prep);
        if (p->instance && sound3::SoundQueueHeldByCaller(p->instance)) p->callsUnderQueueLock.fetch_add(1);
        std::lock_guard<std::mutex> guard(p->lock);
        p->flushes.fetch_add(1);
    }
    static VYStatus SetRate(void* prep, Float64 rate, Boolean forward) {
        auto* p = static_cast<RecordingPrep*>(prep);
        if (p->instance && sound3::SoundQueueHeldByCaller(p->instance)) p->callsUnderQueueLock.fetch_add(1);
        std::lock_guard<std::mutex> guard(p->lock);
        p->rates.push_back({rate, forward != 0});
        return kErrNone;
    }
    static constexpr sound3::SoundPrepCalls kCalls{Flush, SetRate};
};
