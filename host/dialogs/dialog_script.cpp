/*
 * Turns script text into steps, one line at a time, and plays them as dialog events or folds them
 * into mouse samples. ParseLine serves both forms. A dialog script is set as the thread's current
 * one, and VYNextDialogScriptEvent then takes a step, applies its effects (ticks, held keys,
 * pending choices, a drop) and builds the event from the state they leave.
 * VYTakeDialogScriptFileChoice takes file choices from the same position, so the two calls consume
 * one shared sequence. A poll script has no playing stage: its steps become samples while it is
 * parsed.
 */
#include "host/dialogs/dialog_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/windows.h"
#include "host/files/file_manager.h"
#include "host/threads/time.h"

namespace {

// kPoll comes from the poll form alone; EventOf still lists it, so its switch covers the whole
// enumeration.
enum class StepKind {
    kKey, kAutoKey, kDown, kDrag, kUp, kPopup, kMenu, kTicks, kHold, kUpdate, kActivate, kOK, kCancel, kPoll, kDrop, kChoose
};

// Which fields count depends on the kind. For kMenu, item holds the menu's ID, which may be
// negative; elsewhere it is a dialog item number from 1. atItem is set together with hasPoint, and
// h and v are then an offset.
struct Step {
    StepKind kind;
    uint8_t character = 0;
    uint8_t keyCode = 0;
    uint16_t modifiers = 0;
    bool atItem = false, hasPoint = false;
    SInt16 item = 0;
    SInt16 h = 0, v = 0;  // the point, or the offset from the item's centre
    SInt16 value = 0;     // a pop-up's or menu's choice, a count of ticks
    // A drop: a text, or a file (its path) of a file type.
    bool dropFile = false;
    OSType fileType = 0;
    std::string dropped;
};

}  // namespace

struct VYDialogScript {
    std::vector<Step> steps;
    // The index of the first step not yet taken. It is advanced past a step when that step is
    // taken and is not rewound here.
    size_t next = 0;
};

namespace {

// Borrowed: setting a script neither copies it nor frees the one set before.
thread_local VYDialogScript* tScript = nullptr;
thread_local VYDialogScriptObserverProcPtr tObserver = nullptr;
thread_local void* tObserverRefCon = nullptr;

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> w;
    size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k])))
            ++k;
        size_t e = k;
        while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e])))
            ++e;
        // Spaces at the line's end leave e equal to k, so no empty word is added.
        if (e > k) w.emplace_back(line.substr(k, e - k));
        k = e;
    }
    return w;
}

// Base 0 lets a script write 31 as 0x1F, and makes 010 mean 8. The whole word must be a number, so
// "12a" fails, and *out is left alone on failure. A value too large for long comes back as the
// type's limit, which the ranges used here refuse.
bool Number(const std::string& w, long lo, long hi, long* out) {
    if (w.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 0);
    if (*end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool Modifier(const std::string& w, uint16_t* m) {
    if (w == "cmd") *m |= kCmdKeyModifier;
    else if (w == "shift") *m |= kShiftKeyModifier;
    else if (w == "option") *m |= kOptionKeyModifier;
    else if (w == "control") *m |= kControlKeyModifier;
    else return false;
    return true;
}

struct NamedKey {
    const char* name;
    uint8_t character, code;
};
constexpr NamedKey kNamedKeys[] = {
    {"return", 0x0D, 0x24}, {"enter", 0x03, 0x4C}, {"escape", 0x1B, 0x35}, {"tab", 0x09, 0x30},
    {"backspace", 0x08, 0x33}, {"left", 0x1C, 0x7B}, {"right", 0x1D, 0x7C}, {"up", 0x1E, 0x7E},
    {"down", 0x1F, 0x7D}, {"space", 0x20, 0x31},
};

// Names are tried first, then a hexadecimal character, then a single character: "5" is the
// character 5, while "0x41" is A. A '#' would start a comment, so that key is written 0x23. Code 0
// stands for no known key code, and the parser may still replace it.
bool KeyOf(const std::string& w, uint8_t* character, uint8_t* code) {
    for (const NamedKey& k : kNamedKeys)
        if (w == k.name) {
            *character = k.character;
            *code = k.code;
            return true;
        }
    long v = 0;
    if (w.size() > 2 && w[0] == '0' && w[1] == 'x' && Number(w, 0, 255, &v)) {
        *character = static_cast<uint8_t>(v);
        *code = 0;
        return true;
    }
    if (w.size() != 1) return false;
    *character = static_cast<uint8_t>(w[0]);
    *code = 0;
    return true;
}

// A point, or "item N [DX DY]", from words[at...]; *at moves past it.
bool Place(const std::vector<std::string>& w, size_t* at, Step* s, std::string* why) {
    long a = 0, b = 0;
    if (*at < w.size() && w[*at] == "item") {
        if (*at + 1 >= w.size() || !Number(w[*at + 1], 1, 0x7FFF, &a)) {
            *why = "an item number is wanted after \"item\"";
            return false;
        }
        s->atItem = s->hasPoint = true;
        s->item = static_cast<SInt16>(a);
        *at += 2;
        // The offset is taken only when both words are numbers. From "down item 3 4 -2 shift", h
        // is 4, v is -2 and *at ends on "shift"; with a single number after the item, that word
        // stays for the modifier check, which refuses it.
        if (*at + 1 < w.size() && Number(w[*at], -32768, 32767, &a) && Number(w[*at + 1], -32768, 32767, &b)) {
            s->h = static_cast<SInt16>(a);
            s->v = static_cast<SInt16>(b);
            *at += 2;
        }
        return true;
    }
    if (*at + 1 < w.size() && Number(w[*at], -32768, 32767, &a) && Number(w[*at + 1], -32768, 32767, &b)) {
        s->hasPoint = true;
        s->h = static_cast<SInt16>(a);
        s->v = static_cast<SInt16>(b);
        *at += 2;
        return true;
    }
    // No point here is not an error in itself: *why stays empty, which is how the caller tells
    // this from a bad item number.
    return false;
}

// Appends the line's steps to *out, or returns false with the reason in *why. A blank or comment
// line succeeds and adds nothing, and "type" adds a step for each character, so lines and steps do
// not match one to one.
bool ParseLine(std::string_view line, std::vector<Step>* out, std::string* why, bool pollForm) {
    // The comment is cut before anything else is read, so the text of "type" and "drop" cannot
    // contain a '#'.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return true;
    const std::string& verb = w[0];
    Step s{};
    size_t at = 1;
    if (pollForm) {
        // This list also keeps "key", "type", "popup" and the one-word steps out of a poll script;
        // their branches below do not test pollForm themselves.
        if (verb != "down" && verb != "drag" && verb != "up" && verb != "ticks" && verb != "hold" && verb != "poll") {
            *why = "\"" + verb + "\" is not a step of a poll script";
            return false;
        }
        // The poll parser has no dialog in which an item's rectangle could be looked up.
        if (w.size() > 1 && w[1] == "item") {
            *why = "a poll script's points are global: no \"item\"";
            return false;
        }
    }
    // Reads the words from at to the end of the line, so at must already be past the verb and its
    // key or point. Modifiers may come in any order and repeat harmlessly. With allowCode, "code
    // N" replaces the key code found so far, even that of a named key.
    auto mods = [&](bool allowCode) {
        for (; at < w.size(); ++at) {
            if (Modifier(w[at], &s.modifiers)) continue;
            long code = 0;
            if (allowCode && w[at] == "code" && at + 1 < w.size() && Number(w[at + 1], 0, 127, &code)) {
                s.keyCode = static_cast<uint8_t>(code);
                ++at;
                continue;
            }
            *why = "unexpected \"" + w[at] + "\"";
            return false;
        }
        return true;
    };
    if (verb == "key" || verb == "autokey") {
        s.kind = verb == "key" ? StepKind::kKey : StepKind::kAutoKey;
        if (w.size() < 2 || !KeyOf(w[1], &s.character, &s.keyCode)) {
            *why = "a key is wanted after \"" + verb + "\"";
            return false;
        }
        at = 2;
        if (!mods(true)) return false;
        // Command with 1 to 4 gets a key code when none was given. These digits have consecutive
        // codes, so "key 3 cmd" becomes 0x12 + 2 = 0x14; the run does not go on to 5.
        if ((s.modifiers & kCmdKeyModifier) && s.keyCode == 0 && s.character >= '1' && s.character <= '4')
            s.keyCode = static_cast<uint8_t>(0x12 + (s.character - '1'));
        out->push_back(s);
        return true;
    }
    if (verb == "type") {
        // Works on the line itself because the split words have lost their spacing. One separator
        // is skipped and further spaces are kept, so "type  ab" with two spaces types a space, a
        // and b. The min covers a line that ends right after "type", where start + 1 would pass
        // the end and substr would throw.
        const size_t start = line.find("type") + 4;
        std::string_view rest = line.substr(std::min(start + 1, line.size()));
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
            rest.remove_suffix(1);
        if (rest.empty()) {
            *why = "text is wanted after \"type\"";
            return false;
        }
        // Steps are made per byte, so a character encoded in several bytes becomes several key
        // steps.
        for (char c : rest) {
            Step k{};
            k.kind = StepKind::kKey;
            k.character = static_cast<uint8_t>(c);
            out->push_back(k);
        }
        return true;
    }
    if (verb == "choose" && !pollForm) {
        // The path is a single word, so it cannot contain spaces.
        if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2].size() != 4)) {
            *why = "\"choose PATH [TYPE]\" is wanted (a type of four characters)";
            return false;
        }
        s.kind = StepKind::kChoose;
        s.dropFile = true;
        s.dropped = w[1];
        const std::string type = w.size() == 3 ? w[2] : "????";
        // The first character ends up in the highest byte: "TEXT" becomes 0x54455854.
        for (char c : type) s.fileType = s.fileType << 8 | static_cast<uint8_t>(c);
        out->push_back(s);
        return true;
    }
    if (verb == "drop" && !pollForm) {
        // drop item N text WORDS... | drop item N file PATH [TYPE]
        long n = 0;
        if (w.size() < 5 || w[1] != "item" || !Number(w[2], 1, 0x7FFF, &n) || (w[3] != "text" && w[3] != "file")) {
            *why = "\"drop item N text TEXT\" or \"drop item N file PATH [TYPE]\" is wanted";
            return false;
        }
        s.kind = StepKind::kDrop;
        s.item = static_cast<SInt16>(n);
        // The offset stays 0, so GlobalPoint answers the item's centre.
        s.atItem = s.hasPoint = true;
        if (w[3] == "text") {
            // The rest of the line after the word "text", as it stands.
            const size_t start = line.find("text", line.find(w[2])) + 4;
            // As with "type", one separator is dropped and further leading spaces belong to the
            // text; spaces at the end are cut. The text may be empty only if the earlier word
            // count let it through, and that count asks for at least one word here.
            std::string_view rest = line.substr(std::min(start + 1, line.size()));
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
                rest.remove_suffix(1);
            s.dropped.assign(rest);
        } else {
            if (w.size() > 6 || (w.size() == 6 && w[5].size() != 4)) {
                *why = "a file's type is four characters";
                return false;
            }
            s.dropFile = true;
            s.dropped = w[4];
            const std::string type = w.size() == 6 ? w[5] : "????";
            for (char c : type) s.fileType = s.fileType << 8 | static_cast<uint8_t>(c);
        }
        out->push_back(s);
        return true;
    }
    if (verb == "down" || verb == "drag" || verb == "up") {
        s.kind = verb == "down" ? StepKind::kDown : verb == "drag" ? StepKind::kDrag : StepKind::kUp;
        const bool placed = Place(w, &at, &s, why);
        if (!placed && !why->empty()) return false;
        // "up" may stand without a point, as in "up shift"; the release then happens where the
        // mouse is. A press or a move needs one.
        if (!placed && s.kind != StepKind::kUp) {
            *why = "a point or \"item N\" is wanted after \"" + verb + "\"";
            return false;
        }
        if (!mods(false)) return false;
        out->push_back(s);
        return true;
    }
    long a = 0, b = 0;
    if (verb == "popup") {
        if (w.size() != 3 || !Number(w[1], 1, 0x7FFF, &a) || !Number(w[2], 1, 0x7FFF, &b)) {
            *why = "\"popup ITEM CHOICE\" is wanted";
            return false;
        }
        s.kind = StepKind::kPopup;
        s.item = static_cast<SInt16>(a);
        s.value = static_cast<SInt16>(b);
        out->push_back(s);
        return true;
    }
    if (verb == "menu" && !pollForm) {
        if (w.size() != 3 || !Number(w[1], -32768, 0x7FFF, &a) || !Number(w[2], 1, 0x7FFF, &b)) {
            *why = "\"menu MENU-ID ITEM\" is wanted";
            return false;
        }
        s.kind = StepKind::kMenu;
        s.item = static_cast<SInt16>(a);
        s.value = static_cast<SInt16>(b);
        out->push_back(s);
        return true;
    }
    if (verb == "poll" && pollForm) {
        if (w.size() != 2 || !Number(w[1], 0, 0x7FFF, &a)) {
            *why = "\"poll N\" is wanted (0 to 32767)";
            return false;
        }
        s.kind = StepKind::kPoll;
        s.value = static_cast<SInt16>(a);
        out->push_back(s);
        return true;
    }
    if (verb == "ticks") {
        if (w.size() != 2 || !Number(w[1], 0, 0x7FFF, &a)) {
            *why = "\"ticks N\" is wanted (0 to 32767)";
            return false;
        }
        s.kind = StepKind::kTicks;
        s.value = static_cast<SInt16>(a);
        out->push_back(s);
        return true;
    }
    // A hold replaces the set of held modifiers instead of adding to it, so "hold shift" followed
    // by "hold cmd" leaves command alone. "hold" by itself and "hold none" both release them.
    if (verb == "hold") {
        s.kind = StepKind::kHold;
        if (w.size() == 2 && w[1] == "none") {
            out->push_back(s);
            return true;
        }
        if (!mods(false)) return false;
        out->push_back(s);
        return true;
    }
    // One-word steps come last. A verb belonging to the other form, such as "poll" in a dialog
    // script, reaches this point too and is reported as unknown.
    if (w.size() == 1) {
        if (verb == "update") s.kind = StepKind::kUpdate;
        else if (verb == "activate") s.kind = StepKind::kActivate;
        else if (verb == "ok") s.kind = StepKind::kOK;
        else if (verb == "cancel") s.kind = StepKind::kCancel;
        else {
            *why = "unknown step \"" + verb + "\"";
            return false;
        }
        out->push_back(s);
        return true;
    }
    *why = verb == "update" || verb == "activate" || verb == "ok" || verb == "cancel"
               ? "\"" + verb + "\" takes nothing after it"
               : "unknown step \"" + verb + "\"";
    return false;
}

// The step's point on the global plane.
Point GlobalPoint(DialogRef dialog, const Step& s) {
    // Point takes v before h, the reverse of the script's order. For an item box with top 10, left
    // 20, bottom 30, right 80 and an offset of h 4, v -2, the local point is v 20 - 2 = 18, h 50 +
    // 4 = 54. Without a dialog or its port, the local point is returned unconverted.
    Point local{s.v, s.h};
    if (s.atItem) {
        Rect box{};
        if (VYGetDialogItem(dialog, s.item, nullptr, &box, nullptr) == kErrNone)
            local = Point{static_cast<SInt16>((box.top + box.bottom) / 2 + s.v),
                          static_cast<SInt16>((box.left + box.right) / 2 + s.h)};
    }
    return dialog && dialog->port ? vistrel::windows::PortToGlobal(dialog->port, local) : local;
}

// Starts from the thread's present clock, mouse and modifiers, then fills in what the step's kind
// needs. A step's effects on ticks and held keys must therefore be applied before this is called.
// The step's own modifiers are added to the held ones for this event alone.
EventRecord EventOf(DialogRef dialog, const Step& s) {
    EventRecord e{};
    e.when = TickCount();
    GetGlobalMouse(&e.where);
    e.modifiers = static_cast<uint16_t>(GetCurrentKeyModifiers() | s.modifiers);
    switch (s.kind) {
        case StepKind::kKey:
        case StepKind::kAutoKey:
            e.what = s.kind == StepKind::kKey ? kKeyDown : kAutoKey;
            // The character is the low byte and the key code the next one: Return gives 0x0D |
            // 0x24 << 8 = 0x240D.
            e.message = static_cast<uintptr_t>(s.character) | static_cast<uintptr_t>(s.keyCode) << 8;
            break;
        // OK and Cancel are played as the Return and Escape keys; the caller learns the answer
        // separately, through VYNextDialogScriptEvent's answer.
        case StepKind::kOK:
            e.what = kKeyDown;
            e.message = 0x0D | 0x24 << 8;
            break;
        case StepKind::kCancel:
            e.what = kKeyDown;
            e.message = 0x1B | 0x35 << 8;
            break;
        case StepKind::kDown:
        case StepKind::kPopup:
            e.what = kMouseDown;
            if (s.kind == StepKind::kPopup) {
                // A pop-up is pressed at its item's centre.
                Step centre{};
                centre.kind = StepKind::kPopup;
                centre.atItem = centre.hasPoint = true;
                centre.item = s.item;
                e.where = GlobalPoint(dialog, centre);
            } else {
                e.where = GlobalPoint(dialog, s);
            }
            break;
        case StepKind::kMenu:
            // A press in the menu bar across the main screen's top.
            e.what = kMouseDown;
            e.where.h = 8;
            e.where.v = static_cast<SInt16>(std::max(0, GetMBarHeight() / 2));
            break;
        case StepKind::kDrag:
            // A move has no event kind of its own here: it is a null event whose position has
            // changed.
            e.what = kNullEvent;
            e.where = GlobalPoint(dialog, s);
            break;
        case StepKind::kUp:
            e.what = kMouseUp;
            if (s.hasPoint) e.where = GlobalPoint(dialog, s);
            break;
        case StepKind::kUpdate:
            e.what = kUpdateEvt;
            e.message = reinterpret_cast<uintptr_t>(dialog);
            break;
        case StepKind::kActivate:
            e.what = kActivateEvt;
            e.message = reinterpret_cast<uintptr_t>(dialog);
            // Bit 0 tells an activate event from a deactivate event.
            e.modifiers = static_cast<uint16_t>(e.modifiers | 1);
            break;
        case StepKind::kTicks:
        case StepKind::kHold:
        case StepKind::kPoll:
        case StepKind::kDrop:
        case StepKind::kChoose:
            // These steps work through their effects or are taken elsewhere; the caller still gets
            // an event, a null one.
            e.what = kNullEvent;
            break;
    }
    return e;
}

// A drop: a drag of one item with the text ('TEXT') or the file ('hfs ') onto the item's centre in
// the dialog's window, tracked there (its handlers hear it) and disposed.
void Drop(DialogRef dialog, const Step& s) {
    DragRef drag = nullptr;
    if (NewDrag(&drag) != kErrNone) return;
    if (s.dropFile) {
        HFSFlavor flavour{};
        flavour.fileType = s.fileType;
        flavour.fileCreator = FourCC("????");
        FSRef ref{};
        // A path that names no file gives a file record that names nothing: the receiver refuses it.
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(s.dropped.c_str()), &ref, nullptr) == kErrNone)
            FSMakeFSSpecFromRef(&ref, &flavour.fileSpec);
        AddDragItemFlavor(drag, 1, kDragFlavorTypeHFS, &flavour, sizeof flavour, 0);
    } else {
        AddDragItemFlavor(drag, 1, FourCC("TEXT"), s.dropped.data(), static_cast<Size>(s.dropped.size()), 0);
    }
    const Point at = GlobalPoint(dialog, s);
    // The target is set before tracking and cleared after it, so it lasts for this one drag.
    VYSetDragTarget(GetDialogWindow(dialog), &at, 1, nullptr);
    TrackDrag(drag, nullptr, nullptr);
    VYClearDragTarget();
    DisposeDrag(drag);
}

}  // namespace

// On success the caller owns *script and frees it with VYDisposeDialogScript. On a bad line
// *script stays null, the steps parsed so far are freed, and the error names the line, counted
// from 1.
VYStatus VYParseDialogScript(std::string_view text, VYDialogScript** script, std::string* error) {
    if (!script) return kErrParam;
    *script = nullptr;
    auto s = std::make_unique<VYDialogScript>();
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline empties the text and ends the loop; a newline at the very
        // end does not add a further line.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::string why;
        if (!ParseLine(line, &s->steps, &why, false)) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
            return kErrParam;
        }
    }
    *script = s.release();
    return kErrNone;
}

void VYDisposeDialogScript(VYDialogScript* script) {
    // The playing functions read through tScript, so it must not keep pointing at a script being
    // deleted.
    if (tScript == script) tScript = nullptr;
    delete script;
}

// The position is kept: a script set again after being partly played goes on from its next step.
// Null leaves the thread without a script.
void VYSetDialogScript(VYDialogScript* script) {
    tScript = script;
}

VYDialogScript* VYGetDialogScript() {
    return tScript;
}

size_t VYDialogScriptStepCount(const VYDialogScript* script) {
    return script ? script->steps.size() : 0;
}

// Counts file choices taken and the mouse steps queued behind a press, so it can grow by more than
// one for a single event.
size_t VYDialogScriptStepsTaken(const VYDialogScript* script) {
    return script ? script->next : 0;
}

void VYSetDialogScriptObserver(VYDialogScriptObserverProcPtr observer, void* refCon) {
    tObserver = observer;
    tObserverRefCon = refCon;
}

// Returns false, taking no step, when there is no script, no step left or no event to fill. The
// answer is 1 for an "ok" step, 2 for "cancel" and 0 otherwise.
bool VYNextDialogScriptEvent(DialogRef dialog, EventRecord* event, SInt16* answer) {
    if (answer) *answer = 0;
    VYDialogScript* s = tScript;
    if (!s || s->next >= s->steps.size() || !event) return false;
    // Copied, with next already advanced, so that code run by the step's effects, such as a drop's
    // handlers, finds the script past this step.
    const Step step = s->steps[s->next++];
    if (step.kind == StepKind::kHold) VYSetCurrentKeyModifiers(step.modifiers);
    if (step.kind == StepKind::kTicks) VYAdvanceManualTickCount(static_cast<UInt32>(step.value));
    // The choice is left pending before the press is returned, so it is in place when the caller
    // handles that press.
    if (step.kind == StepKind::kPopup) VYSetPendingPopupChoice(dialog, step.item, step.value);
    if (step.kind == StepKind::kMenu) VYSetPendingMenuChoice(step.item, step.value);
    if (step.kind == StepKind::kDrop && dialog) Drop(dialog, step);
    if (answer) *answer = step.kind == StepKind::kOK ? 1 : step.kind == StepKind::kCancel ? 2 : 0;
    *event = EventOf(dialog, step);
    vistrel::windows::FollowEvent(*event);
    // The mouse steps that follow a press wait in the queue, for the tracking the press starts.
    if (step.kind == StepKind::kDown) {
        // A release without a point is where the last move left the mouse.
        Point at = event->where;
        // For down, drag, ticks, up, key, one call returns the press, queues three events and
        // moves next from 1 to 4, the key. A step of another kind, such as a hold, ends the run
        // and waits for the next call.
        while (s->next < s->steps.size()) {
            const Step& n = s->steps[s->next];
            if (n.kind != StepKind::kDrag && n.kind != StepKind::kUp && n.kind != StepKind::kTicks) break;
            if (n.kind == StepKind::kTicks) VYAdvanceManualTickCount(static_cast<UInt32>(n.value));
            EventRecord follower = EventOf(dialog, n);
            // Tick steps have no point either, so their null events also take the last one and do
            // not move the mouse.
            if (n.hasPoint) at = follower.where;
            else follower.where = at;
            // A step the queue refuses is not counted as taken and stays for a later call.
            if (!VYPostEvent(follower)) break;
            ++s->next;
            if (n.kind == StepKind::kUp) break;
        }
    }
    // These steps stand for a whole click, so the release is supplied here, at the press's time
    // and place.
    if (step.kind == StepKind::kPopup || step.kind == StepKind::kMenu)
        VYPostEvent(EventRecord{kMouseUp, 0, event->when, event->where, 0});
    return true;
}

bool VYTakeDialogScriptFileChoice(std::string* path, OSType* type) {
    VYDialogScript* s = tScript;
    // Any other step is left in place, so a file dialog opened at an unexpected moment consumes
    // nothing.
    if (!s || s->next >= s->steps.size() || s->steps[s->next].kind != StepKind::kChoose) return false;
    const Step& step = s->steps[s->next++];
    if (path) *path = step.dropped;
    if (type) *type = step.fileType;
    return true;
}

void VYDialogScriptStepDone(DialogRef dialog) {
    // The observer hears the number of steps taken so far, and is called only while a script is
    // set.
    if (tObserver && tScript) tObserver(dialog, tScript->next, tObserverRefCon);
}

VYStatus VYParsePollScript(std::string_view text, std::vector<VYPollSample>* samples, std::string* error) {
    if (!samples) return kErrParam;
    samples->clear();
    // The state the steps leave, and the last sample, which poll N repeats.
    Point where{};
    bool button = false;
    UInt32 held = 0;
    VYPollSample last{};
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::string why;
        std::vector<Step> steps;
        if (!ParseLine(line, &steps, &why, true)) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
            samples->clear();
            return kErrParam;
        }
        for (const Step& step : steps) {
            const size_t count = step.kind == StepKind::kPoll ? static_cast<size_t>(step.value) : 1;
            // Checked before inserting, and written as a subtraction that cannot wrap because the
            // size never passes the limit. "poll 0" adds nothing and so passes even when the list
            // is full.
            if (count > kVYMostPollSamples - samples->size()) {
                if (error)
                    *error = "line " + std::to_string(lineNumber) + ": more than " + std::to_string(kVYMostPollSamples) +
                             " samples";
                samples->clear();
                return kErrParam;
            }
            if (step.kind == StepKind::kPoll) {
                // Time that has passed must not be counted again: "ticks 5" followed by "poll 3"
                // gives samples with 5, 0, 0 and 0 ticks. The position, button and modifiers are
                // repeated.
                last.ticks = 0;
                samples->insert(samples->end(), count, last);
                continue;
            }
            // Modifiers written on a mouse step last for that sample and the polls repeating it;
            // the next step starts again from the held ones.
            UInt32 modifiers = held;
            UInt32 ticks = 0;
            if (step.kind == StepKind::kDown || step.kind == StepKind::kDrag || step.kind == StepKind::kUp) {
                if (step.hasPoint) where = Point{step.v, step.h};
                // A drag counts as pressed even when no "down" came before it.
                button = step.kind != StepKind::kUp;
                modifiers |= step.modifiers;
            } else if (step.kind == StepKind::kTicks) {
                ticks = static_cast<UInt32>(step.value);
            } else if (step.kind == StepKind::kHold) {
                // The new set shows in the hold's own sample as well as in later ones.
                held = modifiers = step.modifiers;
            }
            last = VYPollSample{ticks, where, button, modifiers};
            samples->push_back(last);
        }
    }
    return kErrNone;
}
