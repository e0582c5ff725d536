// Cursor notifications: a procedure run when the mouse of the calling thread (host/dialogs/events.h)
// enters a rectangle of the global plane. A notification without a rectangle never runs. Each is
// made, used and disposed on one thread, the thread whose mouse it watches.
#pragma once

#include "host/core/geometry.h"
#include "host/core/types.h"

using CursorNotifyProcPtr = void (*)(void* refCon);
struct VYCursorNotify;
using CursorNotifyRef = VYCursorNotify*;

// Null when out of memory or without a procedure.
CursorNotifyRef NewCursorNotify(CursorNotifyProcPtr proc, void* refCon);
// The rectangle watched (global); null for none. The mouse already inside it does not count as entering.
void SetCursorNotifyRect(CursorNotifyRef notify, const Rect* globalRect);
void DisposeCursorNotify(CursorNotifyRef notify);  // null passes
// The mouse moved to that point: every notification whose rectangle it entered runs, in the order made.
void VYCursorNotifyMouseAt(Point global);
