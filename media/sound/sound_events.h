// The tween table and the scheduled events of the track's sub-context: the records they
// share with the non-primary sources.
#pragma once

#include "host/interfaces/generic_types.h"
#include "host/threads/threads.h"
#include "media/sound/sound_media.h"

// Queued tween data from a non-primary source: the tween (evaluated with VYDoTweenPtr), the
// track-time range it covers, the track times where its ramp starts and ends, and the two tween
// times at which the start and end values are taken. The tween is pointer-sized; the six
// times follow it.
struct SoundTweenData {
    const void* tween;
    SInt32 trackStart;
    SInt32 trackEnd;
    SInt32 rampStart;
    SInt32 rampEnd;
    SInt32 tweenTime0;
    SInt32 tweenTime1;
};

struct SoundTweenEntry {
    SInt32 inputIndex;  // -1: free
    OSType modifierType;
    MediaSourceDataDoneProcPtr completion;
    RefConType completionRefCon;
    SoundTweenData data;
    SInt64 rangeStart;  // sample time, -1 until first computed
    SInt64 rangeEnd;
    UInt8 rampCapable;
    UInt8 rampScheduled;
};

struct SoundInputEntry {
    SInt32 inputIndex;
    OSType modifierType;  // 3 volume, 4 balance, 0 not named by the input map
    UInt8 rampCapable;
};

inline constexpr SInt32 kSoundTweenGrowth = 6;
// The two words of a tween record that must both be 0 for its volume to be ramped.
inline constexpr size_t kTweenRampWordA = 36;
inline constexpr size_t kTweenRampWordB = 64;

namespace sound3 {

// Holds the tween table's lock (recursive) while it lives. A null lock (before Open, after
// Close) holds nothing.
class TweenTableLock {
  public:
    explicit TweenTableLock(Sound3Instance* s);
    ~TweenTableLock();
    TweenTableLock(const TweenTableLock&) = delete;
    TweenTableLock& operator=(const TweenTableLock&) = delete;

  private:
    VYMLMutex mutex_;
};

void ScheduleRampsForTween(Sound3Instance* s, SoundTweenEntry* entry, SInt64 a, SInt64 b);
// The range from 0 (reverse: the active end) to the queued track time, for one entry or all.
void ScheduleQueuedRange(Sound3Instance* s, SoundTweenEntry* entry);

}  // namespace sound3
