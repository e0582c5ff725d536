/*
 * Supplies default progress procedures that pass progress messages on to a registered progress
 * component. The open message opens the component and caches its procedures, later messages go
 * through that cache, and the close message drops it. The cache is per thread, so one operation's
 * messages must all arrive on the same thread.
 */
#include "host/icm/default_progress.h"

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/progress_glue.h"

namespace {

struct Display {
    ComponentInstance component = nullptr;
    ICMProgressProcPtr icm = nullptr;
    MovieProgressProcPtr movie = nullptr;
};

thread_local Display tDisplay;

bool ProgressComponentRegistered() {
    const ComponentDescription looking{kProgressComponentType, 0, 0, 0, 0};
    return FindNextComponent(nullptr, &looking) != nullptr;
}

bool OpenDisplay() {
    if (tDisplay.component) return true;
    if (OpenADefaultComponent(kProgressComponentType, 0, &tDisplay.component) != kErrNone) {
        tDisplay.component = nullptr;
        return false;
    }
    // A component lacking one of the two procedures still counts as open; messages of that kind
    // then answer kErrNone.
    if (ProgressGetICMProc(tDisplay.component, &tDisplay.icm) != kErrNone) tDisplay.icm = nullptr;
    if (ProgressGetMovieProc(tDisplay.component, &tDisplay.movie) != kErrNone) tDisplay.movie = nullptr;
    return true;
}

void CloseDisplay() {
    CloseComponent(tDisplay.component);
    tDisplay = Display{};
}

VYStatus ForwardICM(int16_t message, Fixed completeness, RefConType) {
    // Failing to open a display answers kErrNone, so the operation runs on without one, and its
    // later messages stop at the next check.
    if (message == kProgressOpen && !OpenDisplay()) return kErrNone;
    if (!tDisplay.component) return kErrNone;
    // The caller's refcon is ignored; the procedure gets the component instance instead.
    const VYStatus err = tDisplay.icm ? tDisplay.icm(message, completeness, reinterpret_cast<RefConType>(tDisplay.component))
                                      : kErrNone;
    // Closing comes last because the procedure is called with the still open instance.
    if (message == kProgressClose) CloseDisplay();
    return err;
}

VYStatus ForwardMovie(Movie movie, int16_t message, int16_t operation, Fixed completeness, RefConType) {
    if (message == kProgressOpen && !OpenDisplay()) return kErrNone;
    if (!tDisplay.component) return kErrNone;
    const VYStatus err =
        tDisplay.movie ? tDisplay.movie(movie, message, operation, completeness,
                                        reinterpret_cast<RefConType>(tDisplay.component))
                       : kErrNone;
    if (message == kProgressClose) CloseDisplay();
    return err;
}

}  // namespace

ICMProgressProcRecord VYDefaultICMProgressRecord() {
    // With no component registered the record is empty, its procedure null.
    if (!ProgressComponentRegistered()) return ICMProgressProcRecord{};
    return ICMProgressProcRecord{ForwardICM, 0};
}

MovieProgressProcPtr VYDefaultMovieProgressProc() {
    return ProgressComponentRegistered() ? ForwardMovie : nullptr;
}
