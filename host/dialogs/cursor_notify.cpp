/*
 * Keeps a list per thread of watched rectangles and calls a procedure when the reported mouse
 * position goes from outside one to inside it. Setting a rectangle records whether the mouse is in
 * it at that moment; a reported move compares with that record and then replaces it.
 */
#include "host/dialogs/cursor_notify.h"

#include <algorithm>
#include <new>
#include <vector>

#include "host/dialogs/events.h"

struct VYCursorNotify {
    CursorNotifyProcPtr proc;
    void* refCon;
    bool hasRect = false;
    bool inside = false;
    Rect rect{};
};

namespace {
thread_local std::vector<VYCursorNotify*> tNotifies;
}

CursorNotifyRef NewCursorNotify(CursorNotifyProcPtr proc, void* refCon) {
    if (proc == nullptr) return nullptr;
    auto* n = new (std::nothrow) VYCursorNotify{proc, refCon};
    if (n == nullptr) return nullptr;
    tNotifies.push_back(n);
    return n;
}

void SetCursorNotifyRect(CursorNotifyRef n, const Rect* rect) {
    if (n == nullptr) return;
    n->hasRect = rect != nullptr;
    n->rect = rect ? *rect : Rect{};
    Point at{};
    GetGlobalMouse(&at);
    n->inside = n->hasRect && PtInRect(at, &n->rect);
}

void DisposeCursorNotify(CursorNotifyRef n) {
    if (n == nullptr) return;
    tNotifies.erase(std::remove(tNotifies.begin(), tNotifies.end(), n), tNotifies.end());
    delete n;
}

void VYCursorNotifyMouseAt(Point global) {
    // A procedure may dispose notifications: walk a copy, and skip the ones gone.
    const std::vector<VYCursorNotify*> now = tNotifies;
    for (VYCursorNotify* n : now) {
        // The search comes before n is read, since an entry disposed by an earlier procedure is a
        // dangling pointer in the copy.
        if (std::find(tNotifies.begin(), tNotifies.end(), n) == tNotifies.end() || !n->hasRect) continue;
        const bool inside = PtInRect(global, &n->rect);
        const bool entered = inside && !n->inside;
        // Stored before the call: the procedure may dispose n, so n is not touched afterwards.
        n->inside = inside;
        if (entered) n->proc(n->refCon);
    }
}
