/*
 * Registers a movie controller component whose entry point answers from, and records into, a
 * single ControllerDouble. The object's address travels as the component's refcon; opening an
 * instance moves it into the instance storage, where later calls find it. Construction takes the
 * bundle's controllers out of the registry and destruction puts them back, so the object has to
 * outlive the instances opened on it.
 */
#include "tests/support/controller_double.h"

#include "controller/none/no_controller.h"
#include "controller/standard/std_controller.h"

#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movies.h"

namespace vistrel::test {

namespace {

// Yields a zero T when the call carries fewer parameters than asked for, so a short call reads as
// null or 0 instead of running past its slots.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* d = static_cast<ControllerDouble*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            // The instance has no storage yet at open, so the object comes from the component's
            // refcon, which the constructor sets.
            d = reinterpret_cast<ControllerDouble*>(GetComponentRefcon(self));
            SetComponentInstanceStorage(self, d);
            ++d->opened;
            return kErrNone;
        }
        case kComponentCloseSelect:
            if (d) ++d->closed;
            return kErrNone;
        case kMCSetMovieSelect:
            // A refused movie leaves the earlier `movie` and `where` as they were.
            if (d->setMovieStatus) return d->setMovieStatus;
            d->movie = Arg<Movie>(p, 0);
            d->where = Arg<Point>(p, 2);
            return kErrNone;
        case kMCIdleSelect:
            // A controller's idle gives its movie time, as the standard one does.
            ++d->idles;
            if (d->movie) TaskMovie(d->movie);
            return kErrNone;
        case kMCSetControllerPortSelect:
            d->port = Arg<GrafPort*>(p, 0);
            return kErrNone;
        case kMCGetControllerInfoSelect:
            if (auto* out = Arg<SInt32*>(p, 0)) *out = d->infoFlags;
            return kErrNone;
        case kMCSetActionFilterWithRefConSelect:
            d->filter = Arg<MCActionFilterWithRefConProcPtr>(p, 0);
            d->filterRefCon = Arg<RefConType>(p, 1);
            return kErrNone;
        case kMCDoActionSelect: {
            const auto action = Arg<SInt16>(p, 0);
            void* param = Arg<void*>(p, 1);
            // The raw parameter is taken before the action runs. Cases whose parameter points to a
            // query or a result reset the value to 0, so that the record holds no addresses, which
            // would differ from run to run.
            ControllerDouble::Action a{action, static_cast<int64_t>(reinterpret_cast<intptr_t>(param))};
            switch (action) {
                case kMCActionGetFlags:
                    if (param) *static_cast<SInt32*>(param) = d->flags;
                    a.value = 0;
                    break;
                case kMCActionSetLooping:
                    // The flag travels in the pointer itself: null is false, anything else is
                    // true.
                    d->looping = param != nullptr;
                    break;
                case kMCActionSetLoopIsPalindrome:
                    d->palindrome = param != nullptr;
                    break;
                case kMCActionGetLooping:
                case kMCActionGetLoopIsPalindrome:
                    if (param) *static_cast<Boolean*>(param) = action == kMCActionGetLooping ? d->looping : d->palindrome;
                    a.value = 0;
                    break;
                case kMCActionSetFlags:
                    d->flags = static_cast<SInt32>(reinterpret_cast<intptr_t>(param));
                    break;
                case kMCActionKeyFocus:
                    if (auto* q = static_cast<MCKeyFocusQuery*>(param)) {
                        // Copied before the answer is written, so the record shows the query as
                        // the caller gave it.
                        d->keyFocusQueries.push_back(*q);
                        q->result = d->keyFocusResult;
                        q->mode = d->keyFocusMode;
                    }
                    a.value = 0;
                    break;
                case kMCActionSetKeyFocus:
                    if (auto* q = static_cast<MCKeyFocusQuery*>(param)) d->keyFocusQueries.push_back(*q);
                    a.value = 0;
                    break;
                // Other actions succeed too and are recorded with their raw parameter.
                default:
                    break;
            }
            d->actions.push_back(a);
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

namespace {

// The bundle's own controllers, which the double stands in for while it lives.
const ComponentRegistration* const kBundleControllers[] = {&kStdControllerRegistration, &kNoControllerRegistration};

}  // namespace

ControllerDouble::ControllerDouble(OSType subType) {
    for (const ComponentRegistration* row : kBundleControllers) {
        ComponentDescription d = row->description;
        // A row is remembered only when it was found and really unregistered, so the destructor
        // does not register a second copy of one that was absent. With nested doubles, the inner
        // one finds none of them and restores none.
        if (Component c = FindNextComponent(nullptr, &d); c && UnregisterComponent(c) == kErrNone)
            hidden_.push_back(row);
    }
    ComponentRegistration r{};
    r.description = {kMovieControllerComponentType, subType, FourCC("test"), 0, 0};
    r.entry = Dispatch;
    r.name = "Recording Movie Controller";
    r.version = 0x00010000;
    component_ = RegisterComponentWithEntry(r);
    // Has to be set before an instance is opened, because the open call reads it.
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

ControllerDouble::~ControllerDouble() {
    UnregisterComponent(component_);
    for (const ComponentRegistration* row : hidden_)
        RegisterComponentWithEntry(*row);
}

std::vector<int64_t> ControllerDouble::ValuesOf(SInt16 action) const {
    std::vector<int64_t> out;
    for (const Action& a : actions)
        if (a.action == action) out.push_back(a.value);
    return out;
}

}  // namespace vistrel::test
