/*
 * Gives controller tests their moving parts: a recorder of actions, a media handler with wired
 * actions, a small movie and ways to pass time. Recorder and media handler both hand their own
 * address out as a refcon, and the static procedures turn it back into the object, so both have to
 * stay in place while a controller or component can still call them. Time moves by the hand clock,
 * while the short sleeps are real time for other threads.
 */
#include "tests/support/controller_fixture.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/core/status.h"
#include "host/movies/hand_clock.h"
#include "host/timebase/timebase.h"

namespace vistrel::test {

namespace {

// The action is stored before onHear runs, so onHear finds it as the last entry of `heard`. Its
// answer can add flags but not clear those already set.
void Hear(ComponentInstance, SInt16 action, void* params, UInt32 flags, UInt32* addFlags, RefConType refCon) {
    auto* r = reinterpret_cast<ActionRecorder*>(refCon);
    r->heard.push_back({action, reinterpret_cast<intptr_t>(params), flags});
    if (r->onHear) *addFlags |= r->onHear(action, flags);
}

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus WiredDispatch(ComponentParameters* p, void* storage) {
    auto* w = static_cast<WiredMediaHandler*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            SetComponentInstanceStorage(self, reinterpret_cast<void*>(GetComponentRefcon(self)));
            return kErrNone;
        }
        case kComponentCloseSelect:
            return kErrNone;
        case kMediaHasCharacteristicSelect: {
            const auto c = Arg<OSType>(p, 0);
            // The list is searched at each question, so a test that edits `characteristics`
            // changes the later answers. A null result pointer is accepted and nothing is written.
            if (auto* has = Arg<Boolean*>(p, 1)) {
                *has = false;
                for (OSType o : w->characteristics)
                    if (o == c) *has = true;
            }
            return kErrNone;
        }
        // Counts calls of either callback selector, including one that passes null to remove a
        // callback.
        case kMediaSetActionsCallbackSelect:
            ++w->callbackCalls;
            w->actionsCallback = Arg<void*>(p, 0);
            w->actionsRefCon = Arg<void*>(p, 1);
            return kErrNone;
        case kMediaSetDoMCActionCallbackSelect:
            ++w->callbackCalls;
            w->doMCActionCallback = Arg<void*>(p, 0);
            w->doMCActionRefCon = Arg<void*>(p, 1);
            return kErrNone;
        case kMediaHandlerInitSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

void ActionRecorder::Attach(ComponentInstance mc, UInt32 flags) {
    // The record is a member, not a local, because the controller receives its address. Attaching
    // again overwrites it.
    record = MCActionNotificationRecord{0, Hear, reinterpret_cast<RefConType>(this), flags};
    MCDoAction(mc, kMCActionAddActionNotification, &record);
}

std::vector<SInt16> ActionRecorder::After() const {
    std::vector<SInt16> out;
    for (const HeardAction& h : heard)
        if (h.flags & kMCNotifyAfter) out.push_back(h.action);
    return out;
}

int ActionRecorder::CountAfter(SInt16 action) const {
    int n = 0;
    for (const HeardAction& h : heard)
        n += (h.flags & kMCNotifyAfter) && h.action == action;
    return n;
}

WiredMediaHandler::WiredMediaHandler() {
    ComponentRegistration r{};
    r.description = {kMediaHandlerComponentType, kMediaType, FourCC("test"), 0, 0};
    r.entry = WiredDispatch;
    r.name = "Wired Test Media";
    r.version = 0x00010000;
    component_ = RegisterComponentWithEntry(r);
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

WiredMediaHandler::~WiredMediaHandler() {
    UnregisterComponent(component_);
}

Movie NewWiredMovie(TimeValue duration) {
    Movie m = NewMovie(0);
    if (!m) return nullptr;
    Track t = NewMovieTrack(m, 160 << 16, 120 << 16, 0);
    Media media = t ? NewTrackMedia(t, WiredMediaHandler::kMediaType, 600, nullptr, 0) : nullptr;
    if (media) {
        VYSetMediaDuration64(media, duration);
        InsertMediaIntoTrack(t, 0, 0, duration, 0x10000);
    }
    return m;
}

ComponentInstance OpenStandardController() {
    return OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
}

void AdvanceAndIdle(ComponentInstance mc, SInt64 micros) {
    // The clock moves first, then the time bases are told, since they can only find due callbacks
    // against the new time. The idle comes last so that the controller sees what those callbacks
    // did.
    VYHandClockAdvance(micros);
    VYTimeBaseClockMoved();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    MCIdle(mc);
}

// A condition that already holds costs no idle call, and one met by an idle returns without the
// sleep. The default limit of 500 waits about one second at least; a limit of 0 only tests the
// condition.
bool IdleUntil(ComponentInstance mc, const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        MCIdle(mc);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

std::vector<SInt64> PacketStarts(const std::string& packetsCsv) {
    std::vector<SInt64> out;
    std::ifstream in(packetsCsv);
    std::string line;
    while (std::getline(in, line)) {
        // A blank line is skipped because stoll throws when it finds no number.
        if (line.empty()) continue;
        // "512,20" gives 512. Without a comma, find returns npos and the whole line is converted.
        out.push_back(std::stoll(line.substr(0, line.find(','))));
    }
    return out;
}

}  // namespace vistrel::test
