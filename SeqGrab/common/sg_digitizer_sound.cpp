/*
 * Walks a grabber's channels by index and offers the sound driver name of each video channel's
 * digitizer to a callback, which ends the walk by accepting one.
 */
#include "SeqGrab/common/sg_digitizer_sound.h"

#include "host/components/component_kit.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"

bool SGForEachDigitizerSoundInput(SeqGrabComponent grabber, bool (*take)(ConstStringPtr name, void* refCon),
                                  void* refCon) {
    if (grabber == nullptr || take == nullptr) return false;
    for (int16_t i = 1;; ++i) {
        SGChannel channel = nullptr;
        OSType type = 0;
        // Inside the loop this is the only exit without a taken name; the failures below just move
        // on to the next index.
        if (StatusOf(SGGetIndChannel(grabber, i, &channel, &type)) != kErrNone || channel == nullptr) return false;
        if (type != kSGVideoChannelSubType) continue;
        ComponentInstance digitizer = nullptr;
        if (StatusOf(SGGetVideoDigitizerComponent(channel, &digitizer)) != kErrNone || digitizer == nullptr) continue;
        Str255 name{};
        if (StatusOf(VDGetSoundInputDriver(digitizer, name)) != kErrNone || name[0] == 0) continue;
        if (take(name, refCon)) return true;
    }
}
