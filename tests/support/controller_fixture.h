// Movie controllers under test: a standard controller opened on a movie, the movie on the hand
// clock, a notification procedure that records every action it hears, and a small media handler
// whose tracks carry wired actions ('actn') and record the callbacks a controller gives them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movies.h"

namespace vistrel::test {

// One action as a notification procedure saw it.
struct HeardAction {
    SInt16 action;
    intptr_t param;
    UInt32 flags;
};

// Records every action of the controller it is added to, before and after (flags 1 and 2);
// `onHear` runs inside the procedure (null: nothing) and its answer is or-ed into the flags.
struct ActionRecorder {
    std::vector<HeardAction> heard;
    std::function<UInt32(SInt16 action, UInt32 flags)> onHear;
    MCActionNotificationRecord record{};

    // Adds it to the controller with kMCNotifyBefore | kMCNotifyAfter (or the flags given).
    void Attach(ComponentInstance mc, UInt32 flags = kMCNotifyBefore | kMCNotifyAfter);
    // The actions heard after the action ran, in order.
    std::vector<SInt16> After() const;
    int CountAfter(SInt16 action) const;
};

// A 'mhlr' component for media type 'wtst' whose handler has the 'actn' characteristic (and the
// ones listed) and records the two callbacks a controller installs. Registered while it lives.
struct WiredMediaHandler {
    WiredMediaHandler();
    ~WiredMediaHandler();
    WiredMediaHandler(const WiredMediaHandler&) = delete;
    WiredMediaHandler& operator=(const WiredMediaHandler&) = delete;

    std::vector<OSType> characteristics = {FourCC("actn"), FourCC("eyes")};
    void* actionsCallback = nullptr;
    void* actionsRefCon = nullptr;
    void* doMCActionCallback = nullptr;
    void* doMCActionRefCon = nullptr;
    int callbackCalls = 0;

    static constexpr OSType kMediaType = FourCC("wtst");

  private:
    Component component_ = nullptr;
};

// A movie of one 'wtst' track, 160 x 120, 600 units a second, `duration` long.
Movie NewWiredMovie(TimeValue duration);

// A standard controller ('play', 0x00 's' 't' 'd'); null when it cannot be opened.
ComponentInstance OpenStandardController();

// Steps the hand clock by `micros`, lets the callbacks it made due run on the callback thread,
// then gives the controller idle time.
void AdvanceAndIdle(ComponentInstance mc, SInt64 micros);
// Gives the controller idle time until `done` holds (at most `limit` times, 2 ms apart); true when it held.
bool IdleUntil(ComponentInstance mc, const std::function<bool()>& done, int limit = 500);

// The movie's frame starts (movie time) as ffprobe listed them in a packets file (pts,duration),
// in the track's scale; empty when the file cannot be read.
std::vector<SInt64> PacketStarts(const std::string& packetsCsv);

}  // namespace vistrel::test
