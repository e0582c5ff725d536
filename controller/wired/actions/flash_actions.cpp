// Flash track actions (0x2800-0x2806): the view's pan, zoom and zoom rectangle, going to a frame by
// number or label, Flash variables and button actions, each one call on the track's Flash media
// handler. Going to a frame takes the movie there through the controller that shows it.
#include "controller/wired/actions/media_track_actions.h"
#include "host/components/components.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kFlashSubType = FourCC("flsh");

struct OwnedHandle {
    Handle h = nullptr;
    OwnedHandle() = default;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { DisposeHandle(h); }
    const char* text() const { return *h; }
};

VYStatus Fetch(const WiredFamilyCall& call, SInt32 index, SInt32 type, void* out) {
    return fetchParameterAs(call.r, call.container, call.action, index, type, 0, nullptr, nullptr, nullptr, out, false);
}

VYStatus FetchText(const WiredFamilyCall& call, SInt32 index, OwnedHandle* out) {
    return WiredFetchTextParameter(call, index, &out->h);
}

// Go to the movie time through the controller that shows the target movie (its procedure, this
// controller's own dispatcher, or its controller), in the acting controller's time scale; what the
// delivery answers is not the action's result.
void GoToTime(const WiredFamilyCall& call, TimeValue time) {
    TimeRecord t{Int64ToWide(time), static_cast<VYTimeScale>(call.r->timeScale), nullptr};
    if (call.doAction) {
        Boolean handled = false;
        call.doAction(call.doActionRefCon, kMCActionGoToTime, &t, &handled);
    } else if (call.movie == call.r->movie) {
        internalDoAction(call.r, kMCActionGoToTime, &t);
    } else if (call.controller) {
        MCDoAction(call.controller, kMCActionGoToTime, &t);
    }
}

}  // namespace

VYStatus performFlashTrackAction(const WiredFamilyCall& call) {
    ComponentInstance mh = WiredMediaHandlerOfKind(call.track, kFlashSubType);
    if (!mh) return kErrMediaTypesDontMatch;
    switch (call.code) {
        case 0x2800: {
            SInt16 x = 0, y = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, &x)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeShort, &y)) return err;
            return FlashMediaSetPan(mh, x, y);
        }
        case 0x2801: {
            SInt16 factor = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, &factor)) return err;
            return FlashMediaSetZoom(mh, factor);
        }
        case 0x2802: {
            SInt32 edge[4] = {};
            for (SInt32 i = 0; i < 4; ++i)
                if (VYStatus err = Fetch(call, i + 1, kWiredTypeLong, &edge[i])) return err;
            return FlashMediaSetZoomRect(mh, edge[0], edge[1], edge[2], edge[3]);
        }
        case 0x2803: {
            SInt32 frame = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, &frame)) return err;
            TimeValue time = 0;
            if (VYStatus err = FlashMediaFrameNumberToMovieTime(mh, frame, &time)) return err;
            GoToTime(call, time);
            return kErrNone;
        }
        case 0x2804: {
            OwnedHandle label;
            if (VYStatus err = FetchText(call, 1, &label)) return err;
            TimeValue time = 0;
            HLock(label.h);
            const VYStatus err = FlashMediaFrameLabelToMovieTime(mh, label.text(), &time);
            HUnlock(label.h);
            if (err) return err;
            GoToTime(call, time);
            return kErrNone;
        }
        case 0x2805: {
            OwnedHandle path, name, value;
            Boolean updateFocus = false;
            if (VYStatus err = FetchText(call, 1, &path)) return err;
            if (VYStatus err = FetchText(call, 2, &name)) return err;
            if (VYStatus err = FetchText(call, 3, &value)) return err;
            if (VYStatus err = Fetch(call, 4, kWiredTypeBoolean, &updateFocus)) return err;
            HLock(path.h);
            HLock(name.h);
            HLock(value.h);
            return FlashMediaSetFlashVariable(mh, path.text(), name.text(), value.text(), updateFocus);
        }
        case 0x2806: {
            OwnedHandle path;
            SInt32 button = 0, transition = 0;
            if (VYStatus err = FetchText(call, 1, &path)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeLong, &button)) return err;
            if (VYStatus err = Fetch(call, 3, kWiredTypeLong, &transition)) return err;
            HLock(path.h);
            return FlashMediaDoButtonActions(mh, path.text(), button, transition);
        }
        default:
            return kErrParam;
    }
}
