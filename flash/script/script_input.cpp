// The Key natives (800: the last key event and the host's key table) and the Selection natives
// (600: the focused edit text's selection and the keyboard focus).
#include <cstdint>

#include "flash/core/engine_strings.h"
#include "flash/core/url_builder.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/script/script_convert.h"

namespace flash {

// The key argument is read before the minor is looked at, and a call without arguments asks about
// key 0. Minors 0 and 1 ignore it. An unknown minor, or a null player, leaves the result as the
// caller set it.
void KeyDispatchProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    const int32_t k = info.numArgs > 0 ? ScriptDoubleToInt(p->ToNumber(info.args[0], 0)) : 0;
    switch (info.data) {
        case 0: info.result.SetNumber(p->lastKeyChar); break;
        case 1: info.result.SetNumber(p->lastKeyCode); break;
        // The state packs two answers in one number: bit 31 here, bit 0 in the next case. A state
        // of 0x80000001 makes both true, 0x00000001 just the second.
        case 2: info.result.SetBoolean((static_cast<uint32_t>(p->GetKeyState(k)) & 0x80000000u) != 0); break;
        case 3: info.result.SetBoolean((p->GetKeyState(k) & 1) != 0); break;
        default: break;
    }
}

namespace {

// The timeline an object belongs to (its own, or the nearest ancestor's).
ScriptThread* OwnerThread(SObject* o) {
    // The step limit ends the walk even if the parent links ever formed a ring.
    for (int i = 0; o && i < (1 << 20); ++i, o = o->parent) {
        if (o->thread) return o->thread;
    }
    return nullptr;
}

// The focused field's dot path: its timeline's (or the target's its variable names), ".", and
// the variable's own name.
char* FieldPath(SPlayer* p, SObject* field) {
    FlashEditText* e = field->editText;
    const char* name = e ? e->VariableName() : nullptr;
    if (!name) return nullptr;
    ScriptThread* thread = OwnerThread(field);
    char* target = nullptr;
    const char* var = nullptr;
    if (!p->SplitPath(name, &target, &var)) return nullptr;
    // A target inside the name is resolved from the root of the field's own timeline. If nothing
    // is found, thread becomes null and the whole path with it.
    if (target && thread) thread = p->FindTarget(thread->rootObject, target);
    FreeStr(target);
    char* path = thread ? p->GetTargetPath(thread, '.') : nullptr;
    if (!path) return nullptr;
    URLBuilder b;
    b.AppendString(path);
    b.AppendChar('.');
    b.AppendString(var ? var : "");
    FreeStr(path);
    return b.TakeText();
}

// The path of the sprite (or loaded movie) the focused button lies in, or null.
char* ButtonPath(SPlayer* p) {
    if (!p->focus.object || RectIsEmpty(&p->focusRect)) return nullptr;
    // The walk starts at the parent, so the button itself is never the answer, and it stops before
    // the display root.
    for (SObject* o = p->focus.object->parent; o && o != &p->displayRoot; o = o->parent) {
        if (o->charType == 0) return nullptr;
        if ((o->charType == kVYCharSprite || o->charType == kVYCharLoadedMovie) && o->thread) {
            return p->GetTargetPath(o->thread, '.');
        }
    }
    return nullptr;
}

// The argument is tried as a timeline path first, and as an edit text's variable name only if no
// timeline is found. A timeline that holds no button therefore fails without the second try.
bool SetFocus(NativeInfo& info) {
    SPlayer* p = info.player;
    if (info.numArgs != 1) return false;
    char* s = p->ToString(info.args[0]);
    if (!s) return false;
    SObject* chosen = nullptr;
    if (ScriptThread* t = p->FindTarget(info.thread ? info.thread->rootObject : nullptr, s)) {
        SObject* o = t->rootObject;
        if (o && o->charType == kVYCharButton) {
            chosen = o;
        } else if (o) {
            for (SObject* c = o->firstChild; c && !chosen; c = c->next) chosen = SPlayer::FindFirstButton(c);
        }
    } else if (char* canonical = p->CanonicalizeVariableName(info.thread, s)) {
        if (FlashEditText* e = p->editTexts.Lookup(canonical)) chosen = e->object;
        FreeStr(canonical);
    }
    FreeStr(s);
    if (!chosen) return false;
    p->ButtonFocusSet(chosen);
    if (p->keyFlags & kVYKeyFlagDispatching) p->keyFlags |= kVYKeyFlagFocusMoved;
    return true;
}

}  // namespace

void SelectionProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    FlashEditText* e = p->focusedEdit ? p->focusedEdit->editText : nullptr;
    int32_t begin = -1, end = -1, caret = -1;
    // Anchor and caret come in either order: anchor 7 with caret 3 gives begin 3, end 7 and caret
    // 3. Without a focused field all three stay -1.
    if (e) {
        begin = e->selAnchor < e->selCaret ? e->selAnchor : e->selCaret;
        end = e->selAnchor < e->selCaret ? e->selCaret : e->selAnchor;
        caret = e->selCaret;
    }
    switch (info.data) {
        case 0: info.result.SetNumber(begin); break;
        case 1: info.result.SetNumber(end); break;
        case 2: info.result.SetNumber(caret); break;
        case 3: {
            info.result.SetNull();
            char* path = e ? FieldPath(p, p->focusedEdit) : ButtonPath(p);
            // The result takes over the path's memory (copy 0), so it is not freed here. With no
            // path the null set above remains.
            if (path) info.result.SetString(path, 0);
            break;
        }
        case 4: info.result.SetBoolean(SetFocus(info) ? 1 : 0); break;
        case 5:
            if (e && info.numArgs == 2) {
                e->SetSel(ScriptDoubleToInt(p->ToNumber(info.args[0], 0)), ScriptDoubleToInt(p->ToNumber(info.args[1], 0)),
                          0);
            }
            break;
        default: break;
    }
}

}  // namespace flash
