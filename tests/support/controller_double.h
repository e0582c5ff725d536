// A movie controller ('play') that records what it is given: the movie and where, the port, the
// action filter and every action with its value. Action 39 answers `flags`, action 38 stores
// them (22/24 and 21/23 likewise the looping); MCGetControllerInfo answers `infoFlags`; the
// key-focus action (93) answers `keyFocusResult` and `keyFocusMode`; MCIdle tasks the movie.
//
// Construct one (it registers the component, with the subtype given) before the code under test
// makes controllers; every instance records into the same object. While it lives the bundle's own
// controllers are unregistered, so that NewMovieController finds the double.
#pragma once

#include <cstdint>
#include <vector>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/moviecontroller_types.h"

namespace vistrel::test {

struct ControllerDouble {
    struct Action {
        SInt16 action;
        int64_t value;  // the parameter by value; for action 38 the flags
    };

    explicit ControllerDouble(OSType subType = kStandardMovieControllerSubType);
    ~ControllerDouble();
    ControllerDouble(const ControllerDouble&) = delete;
    ControllerDouble& operator=(const ControllerDouble&) = delete;

    // Answers.
    SInt32 flags = 0x41;
    Boolean looping = false, palindrome = false;  // set by actions 21 and 23, answered to 22 and 24
    SInt32 infoFlags = 0;
    UInt16 keyFocusMode = 0;
    UInt32 keyFocusResult = 0;
    VYStatus setMovieStatus = kErrNone;  // nonzero: MCSetMovie fails with it

    // Records.
    int opened = 0;
    int closed = 0;
    int idles = 0;  // MCIdle calls (each tasks the movie)
    Movie movie = nullptr;
    Point where{};
    GrafPort* port = nullptr;
    MCActionFilterWithRefConProcPtr filter = nullptr;
    RefConType filterRefCon = 0;
    std::vector<Action> actions;  // every MCDoAction, in order
    std::vector<MCKeyFocusQuery> keyFocusQueries;  // of actions 93 and 94, as given

    // The values given with one action, in order.
    std::vector<int64_t> ValuesOf(SInt16 action) const;

    Component component() const { return component_; }

  private:
    Component component_ = nullptr;
    std::vector<const ComponentRegistration*> hidden_;
};

}  // namespace vistrel::test
