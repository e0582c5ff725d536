// The event handlers of a presentation: the window's (mouse, wheel, keys, activation), the
// application's (activation and the tracking region) and the menu's (the 'hide' command).
#include <algorithm>

#include "host/core/status.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/settings/processes.h"
#include "misc/fullscreen/fullscreen_routines.h"

namespace misc::fullscreen {

// Mouse, key and window events delivered to WindowEventHandler. InstallHandlers registers this
// table on the presentation window with the instance as handler data, and it writes the count 12
// out again, so a row added or removed here must be matched in that call.
const EventTypeSpec kWindowEventTypes[12] = {
    {kVYEventClassMouse, kVYMouseDown},          {kVYEventClassMouse, kVYMouseUp},
    {kVYEventClassMouse, kVYMouseDragged},       {kVYEventClassMouse, kVYMouseMoved},
    {kVYEventClassMouse, kVYMouseWheel},         {kVYEventClassKeyboard, kVYRawKeyDown},
    {kVYEventClassKeyboard, kVYRawKeyUp},        {kVYEventClassKeyboard, kVYRawKeyRepeat},
    {kVYEventClassKeyboard, kVYModifiersChanged}, {kVYEventClassWindow, kVYWindowActivated},
    {kVYEventClassWindow, kVYWindowDeactivated}, {kVYEventClassWindow, kVYWindowGetClickActivation},
};
// Application switches and tracking region crossings, delivered to AppEventHandler. The entered
// and exited events come from the region BeginPresentation lays over the window's content.
// InstallHandlers repeats the count 4.
const EventTypeSpec kAppEventTypes[4] = {
    {kVYEventClassApplication, kVYAppActivated},
    {kVYEventClassApplication, kVYAppDeactivated},
    {kVYEventClassMouse, kVYEventMouseEntered},
    {kVYEventClassMouse, kVYEventMouseExited},
};
const EventTypeSpec kMenuEventTypes[1] = {{kVYEventClassCommand, kVYProcessCommand}};

namespace {

// A controller action takes one pointer-sized argument. Actions that set something get the number
// packed into the pointer itself, while those that read something get a real address.
void* ByValue(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The answer starts as false, so it stays "not in front" unless SameProcess says otherwise.
bool IsFront() {
    ProcessSerialNumber front{}, self{};
    Boolean same = false;
    GetFrontProcess(&front);
    GetCurrentProcess(&self);
    SameProcess(&front, &self, &same);
    return same;
}

// BeginPresentation makes a group only for a nonzero level, so an instance with level 0 has no
// group level to raise or lower.
bool HasWindowGroupAndLevel(const FSPInstance* g) {
    return g->window && g->group && g->level != 0;
}

// The mode is changed through the instance's property instead of by writing g->mode. The size
// passed is that of the SInt16 parameter.
VYStatus SetMode(FSPInstance* g, SInt16 mode) {
    return SetProperty(g, kVYPresentationPropertyClass, kVYPresentationMode, sizeof mode, &mode);
}

// The event handed to the controller: the result is 0 when it takes it, else unchanged.
VYStatus PassOn(FSPInstance* g, MovieDoc* doc, EventRef event, VYStatus result) {
    EventRecord record{};
    // The controller works on event records, so an event that has no such form leaves the caller's
    // result as it was.
    if (!ConvertEventRefToEventRecord(event, &record)) return result;
    if (!(MCIsPlayerEvent(doc->controller, &record) & 1)) return result;
    // Without a presentation window, the port and device recorded by SaveDocument are made current
    // after the controller has taken the event.
    if (!g->window) SetGWorld(doc->savedPort, doc->savedDevice);
    return kErrNone;
}

}  // namespace

VYStatus WindowEventHandler(EventRef event, void* instance) {
    auto* g = static_cast<FSPInstance*>(instance);
    // The instance arrives as a raw pointer, so it is looked up among the registered ones before
    // any field is read. The order of the two tests matters. Events then go to the first document.
    if (!IsRegistered(g) || g->docs.empty()) return kVYEventNotHandled;
    MovieDoc* doc = g->docs.front();
    const bool front = IsFront();
    const OSType eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    VYStatus result = kVYEventNotHandled;
    bool passOn = false;
    if (eventClass == kVYEventClassMouse) {
        if (!front) return kVYEventNotHandled;
        switch (kind) {
            case kVYMouseDown:
                // A press cancels the countdown and shows the cursor for as long as the button is
                // held or dragged; the release starts the countdown again.
                SetUpHideCursorTimer(g, false);
                // In a slide show a click moves one step forward. It is not given to the
                // controller as a click, and the event is still reported as not handled.
                if (g->slideShow) {
                    MCDoAction(doc->controller, kMCActionStep, ByValue(1));
                    return result;
                }
                passOn = true;
                break;
            case kVYMouseUp:
            case kVYMouseMoved:
                SetUpHideCursorTimer(g, true);
                passOn = true;
                break;
            case kVYMouseDragged:
                SetUpHideCursorTimer(g, false);
                passOn = true;
                break;
            // The wheel is dealt with entirely here and does not go through PassOn. Both
            // parameters must be readable, otherwise the error is returned and nothing changes.
            case kVYMouseWheel: {
                SInt16 axis = 0;
                SInt32 delta = 0;
                VYStatus err = GetEventParameter(event, kVYParamWheelAxis, kVYTypeShort, nullptr, sizeof axis, nullptr, &axis);
                if (err != kErrNone) return err;
                err = GetEventParameter(event, kVYParamWheelDelta, kVYTypeLong, nullptr, sizeof delta, nullptr, &delta);
                if (err != kErrNone) return err;
                // Axis 1 steps through the movie against the sign of the delta, so a delta of 3
                // steps by -3. A document without autoPlay ignores it, yet the event still counts
                // as handled.
                if (axis == 1) {
                    if (doc->autoPlay) MCDoAction(doc->controller, kMCActionStep, ByValue(-delta));
                } else if (axis == 0) {
                    SInt16 volume = 0;
                    MCDoAction(doc->controller, kMCActionGetVolume, &volume);
                    // One unit of delta is 10 volume units, held within 0 to 255. From 240 a delta
                    // of 3 gives 270, which is set as 255; from 20 a delta of -3 gives -10, which
                    // is set as 0.
                    const SInt32 v = std::clamp<SInt32>(volume + 10 * delta, 0, 255);
                    MCDoAction(doc->controller, kMCActionSetVolume, ByValue(v));
                }
                return kErrNone;
            }
            default:
                break;
        }
    } else if (eventClass == kVYEventClassKeyboard) {
        if (!front) return kVYEventNotHandled;
        // A key release skips this block: it goes to the controller with the result still "not
        // handled" and does not bring the cursor back.
        if (kind == kVYRawKeyDown || kind == kVYRawKeyRepeat || kind == kVYModifiersChanged) {
            char c = 0;
            UInt32 modifiers = 0;
            VYStatus err = GetEventParameter(event, kVYParamCharCode, kVYTypeText, nullptr, sizeof c, nullptr, &c);
            if (err != kErrNone) return err;
            err = GetEventParameter(event, kVYParamModifiers, kVYTypeLong, nullptr, sizeof modifiers, nullptr, &modifiers);
            if (err != kErrNone) return err;
            SetUpHideCursorTimer(g, true);
            // 27 is Escape and works with or without modifiers. The return must follow at once,
            // because EndPresentation has removed this handler and may have closed the window, so
            // the event must not be passed on.
            if (c == 27) {
                EndPresentation(g);
                return kErrNone;
            }
            if (modifiers & kVYCommandKeyModifier) {
                if (c == '.' || c == 'W' || c == 'w') {
                    EndPresentation(g);
                    return kErrNone;
                }
                static constexpr SInt16 kModeOfDigit[] = {kVYPresentModeHalf, kVYPresentModeNatural, kVYPresentModeDouble,
                                                          kVYPresentModeFit, kVYPresentModeBefore};
                // Command with a digit picks the mode by index: '0' is half, '1' natural, '2'
                // double, '3' fit and '4' the size before the presentation. For '3' the index is
                // '3' - '0' = 3.
                if (c >= '0' && c <= '4' && g->layout == kVYOneMovieLayout) return SetMode(g, kModeOfDigit[c - '0']);
            }
            // From here the key counts as handled even when the controller declines it, since
            // PassOn then returns this value unchanged.
            result = kErrNone;
        }
        passOn = true;
    } else if (eventClass == kVYEventClassWindow) {
        switch (kind) {
            case kVYWindowActivated:
                // The group rises to the presentation level while the window is active and drops
                // to the normal level on deactivation, so that it does not stay above other
                // windows.
                if (HasWindowGroupAndLevel(g)) SetWindowGroupLevel(g->group, g->level);
                return result;
            case kVYWindowDeactivated:
                if (HasWindowGroupAndLevel(g)) SetWindowGroupLevel(g->group, ZGWindowLevelForKey(kVYNormalWindowLevelKey));
                return result;
            case kVYWindowGetClickActivation: {
                const UInt32 answer = kVYClickActivationAnswer;
                // The answer travels back inside the event. The status of storing it is the
                // result, unless the controller takes the event and PassOn turns it into 0.
                result = SetEventParameter(event, kVYParamClickActivation, kVYTypeLong, sizeof answer, &answer);
                passOn = true;
                break;
            }
            default:
                break;
        }
    }
    // Mouse and key events from a background process have already returned above; window events
    // have not, so the front test is needed here as well.
    if (passOn && front) return PassOn(g, doc, event, result);
    return result;
}

// One handler, kept in the shared state, serves the whole process. A switch of application
// therefore walks the full list of instances, while the tracking events and the cursor timer
// concern the instance given at installation.
VYStatus AppEventHandler(EventRef event, void* instance) {
    auto* g = static_cast<FSPInstance*>(instance);
    FSPShared* shared = Shared();
    if (!shared || !IsRegistered(g)) return kVYEventNotHandled;
    const OSType eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    if (eventClass == kVYEventClassApplication && (kind == kVYAppActivated || kind == kVYAppDeactivated)) {
        const bool activated = kind == kVYAppActivated;
        VYStatus status = kErrNone;
        for (FSPInstance* other : shared->instances) {
            if (!HasWindowGroupAndLevel(other)) return kVYEventNotHandled;
            status = SetWindowGroupLevel(other->group,
                                         activated ? other->level : ZGWindowLevelForKey(kVYNormalWindowLevelKey));
        }
        SetUpHideCursorTimer(g, activated);
        return status;
    }
    if (eventClass == kVYEventClassMouse && kind == kVYEventMouseEntered) {
        const bool front = IsFront();
        // Entering the window raises its group when this process is in front, undoing the drop
        // made on leaving. In the background the level is left alone and the cursor stays visible.
        if (front && HasWindowGroupAndLevel(g)) SetWindowGroupLevel(g->group, g->level);
        SetUpHideCursorTimer(g, front);
        return kVYEventNotHandled;
    }
    if (eventClass == kVYEventClassMouse && kind == kVYEventMouseExited) {
        if (HasWindowGroupAndLevel(g)) SetWindowGroupLevel(g->group, ZGWindowLevelForKey(kVYNormalWindowLevelKey));
        SetUpHideCursorTimer(g, false);
        return kVYEventNotHandled;
    }
    return kVYEventNotHandled;
}

VYStatus MenuEventHandler(EventRef event, void*) {
    VYCommand command{};
    if (GetEventParameter(event, kVYParamDirectObject, kVYTypeCommand, nullptr, sizeof command, nullptr, &command) !=
        kErrNone)
        return kVYEventNotHandled;
    // The application cannot be hidden while it presents.
    return command.commandID == kVYHideCommand ? kErrNone : kVYEventNotHandled;
}

}  // namespace misc::fullscreen
