// The host player: its slots, focus and tab order, the caret, the mixer's volume and the wired
// actions it appends or performs.
#include "flash/player/vy_player.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/names/case_compare.h"
#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/script/action_run.h"
#include "flash/script/script_xml.h"
#include "flash/swf/script_player.h"
#include "host/core/endian.h"
#include "host/dialogs/ui_services.h"
#include "host/movies/movies.h"

namespace flash {

// Indexed by the host key code; the entry is the key code reported in key events, and 0 marks a
// host key without one. Values may repeat, so the reverse lookup in GetKeyState has to choose
// among several entries.
const uint8_t orvaneToWinKeyCode[128] = {
    65,  83,  68,  70,  72,  71,  90,  88,  67,  86,  0,   66,  81,  87,  69,  82,   //
    89,  84,  49,  50,  51,  52,  54,  53,  187, 57,  55,  189, 56,  48,  221, 79,   //
    85,  219, 73,  80,  13,  76,  74,  222, 75,  186, 220, 188, 191, 78,  77,  190,  //
    9,   32,  192, 8,   13,  27,  0,   17,  16,  20,  18,  17,  16,  0,   17,  0,    //
    0,   110, 0,   106, 0,   107, 0,   144, 0,   0,   0,   11,  13,  0,   109, 0,    //
    0,   0,   96,  97,  98,  99,  100, 101, 102, 103, 0,   104, 105, 0,   0,   0,    //
    116, 117, 118, 114, 119, 120, 0,   122, 0,   124, 0,   125, 0,   121, 0,   123,  //
    0,   126, 45,  36,  33,  46,  115, 35,  113, 34,  112, 37,  39,  40,  38,  0,
};

namespace {

// AppendAction compares the start of a command with this text, ignoring case, and adds no
// parameters for a command that begins with it.
constexpr char kScriptPrefix[] = "VistrelScript(";

// A channel playing a sound in a mixer.
bool Playing(const CSoundChannel* ch) { return ch && ch->sound && ch->mixer && !ch->removed; }

// Decides whether the tab search has a position to start from. Null or any other kind of object
// makes NextButton and PreviousButton begin at an end of the map.
bool IsTabStopKind(const SObject* obj) {
    return obj && (obj->charType == kVYCharButton || obj->charType == kVYCharEditText);
}

}  // namespace

// Builds two views of one key press: event holds the translated key code with the raw character,
// and special holds an editing code derived from the character. special starts as the character
// itself, so characters not listed below pass through unchanged.
VYHostKey TranslateHostKey(uint8_t character, uint32_t hostModifiers, uint32_t hostKeyCode) {
    VYHostKey k;
    // The table has 128 entries; a larger host code gives 0, the same as an unmapped key.
    k.event.code = hostKeyCode < 128 ? orvaneToWinKeyCode[hostKeyCode] : 0;
    k.event.character = character;
    if (hostModifiers & 0x0200) k.modifiers |= kVYModShift;
    if (hostModifiers & 0x1000) k.modifiers |= kVYModControl;
    if (hostModifiers & 0x0100) k.modifiers |= kVYModCommand;
    k.special = character;
    switch (character) {
    case 0x01: k.special = 3; break;
    case 0x03: k.special = 13; break;
    case 0x04: k.special = 4; break;
    case 0x08: k.special = 8; break;
    case 0x09: k.special = 18; break;
    case 0x0B: k.special = 14; break;
    case 0x1B: k.special = 19; break;
    case 0x1C: k.special = 1; break;
    case 0x1D: k.special = 2; break;
    case 0x1E: k.special = 14; break;
    case 0x1F: k.special = 15; break;
    case 0x7F: k.special = 6; break;
    default:
        // With the command modifier, setting bit 0x20 folds letter case, so 'C' (0x43) and 'c'
        // (0x63) both give 10.
        if (hostModifiers & 0x0100) {
            switch (character | 0x20) {
            case 'a': k.special = 12; break;
            case 'c': k.special = 10; break;
            case 'v': k.special = 11; break;
            case 'x': k.special = 9; break;
            default: break;
            }
        }
        break;
    }
    return k;
}

// Starts with an identity matrix, whose first two diagonal entries are 1.0 in 16.16 and whose last
// is 1.0 in 2.30. The mixer or the action container may still be null afterwards, which Create
// checks.
VYPlayer::VYPlayer() {
    for (int i = 0; i < 3; ++i) trackMatrix.matrix[i][i] = i == 2 ? 0x40000000 : 0x10000;
    mixer = EngineNew<CSoundMix>();
    soundMix = mixer;
    if (VYNewAtomContainer(&actions) != kErrNone) actions = nullptr;
}

// Returns either a player with both its mixer and its action container or null; a half-built
// player is deleted here.
VYPlayer* VYPlayer::Create() {
    VYPlayer* p = EngineNew<VYPlayer>();
    if (p && (!p->mixer || !p->actions)) {
        delete p;
        return nullptr;
    }
    return p;
}

VYPlayer::~VYPlayer() {
    VYDisposeAtomContainer(actions);
    actions = nullptr;
    ClearScript();
    FreeBuffer();
    FreeLoadedData();
    // soundMix is a second pointer to the mixer deleted next, so it is cleared first. The script
    // and loaded data are freed above while the mixer still exists.
    soundMix = nullptr;
    delete mixer;
    mixer = nullptr;
}

int VYPlayer::TabKeyDown(int key, int) { return key == kVYKeyTab; }

int VYPlayer::DoActions(int flag) { return RunActions(*this, flag); }

// Gives the size of the display rectangle moved to the origin: left 20 and right 120 become xmin 0
// and xmax 100.
void VYPlayer::ClientRect(SRECT* r) {
    r->xmin = 0;
    r->xmax = displayRect.right - displayRect.left;
    r->ymin = 0;
    r->ymax = displayRect.bottom - displayRect.top;
}

// Returns whether the pointer was shown before the call, so a caller can restore that state later.
int VYPlayer::ShowMouse(int show) {
    const int wasShown = !pointerHidden;
    pointerHidden = !show;
    UpdateCursor(1);
    return wasShown;
}

// Returns -1 while the key is down, and 0 when it is up, out of range or unmapped. Key 0 is kept
// out because 0 marks the empty table entries and would match one of them.
int VYPlayer::GetKeyState(int key) {
    if (key < 1 || key > 127) return 0;
    int host = -1;
    // Where several host keys share a value, the lowest index is the one tested.
    for (int i = 0; i < 128; ++i) {
        if (orvaneToWinKeyCode[i] == key) {
            host = i;
            break;
        }
    }
    if (host < 0) return 0;
    KeyMap keys;
    GetKeys(keys);
    return VYIsKeyInMap(keys, static_cast<uint8_t>(host)) ? -1 : 0;
}

// Later tests win over earlier ones: a button beats the zoom rectangle, and the text state beats
// both. When none applies, no action is sent and the host's cursor is left alone.
void VYPlayer::UpdateCursor(int) {
    int32_t cursor = 0;
    if (display && display->button) {
        cursor = kVYCursorButton;
    } else if (!RectIsEmpty(&zoomRect)) {
        cursor = kVYCursorZoom;
    }
    if (display && display->cursorState == 2) cursor = kVYCursorText;
    if (cursor == 0) return;
    HostAction(kVYActionSetCursor, cursor);
}

// ---- Focus and tab order ----

void VYPlayer::ReceiveFocus(SObject* obj) {
    hostFocus = obj;
    ButtonFocusSet(obj);
}

// The selection is collapsed while obj is still the focused edit text. The button and host focus
// fields are then reset even when obj was not that text.
void VYPlayer::LoseFocus(SObject* obj) {
    if (obj && obj == focusedEdit) {
        if (FlashEditText* e = obj->editText) {
            e->SetSel(0, 0, 1);
            e->Modify();
        }
        obj->modified = 1;
        focusedEdit = nullptr;
        cursorVisible = 0;
    }
    ButtonFocusRemove(obj);
    hostFocus = nullptr;
    hostFocusWord = 0;
    focus = SButton{};
}

// Returns the first map entry heavier than obj, which relies on the map being in ascending order
// of weight. With weights 10, 20 and 30, 20 leads to 30, and 30 leads to null because there is no
// wrap-around. Without a current tab stop the first entry is taken. The map is built anew for each
// call and deleted here.
SObject* VYPlayer::NextButton(SObject* obj) {
    int weight = -1;
    const bool current = IsTabStopKind(obj);
    if (current && display) {
        SRECT r;
        display->CalcButtonBounds(obj, &r);
        weight = CalcButtonWeight(&r);
    }
    ButtonWeight* map = BuildButtonTabMap();
    SObject* found = nullptr;
    for (int i = 0; map && i < tabMapCount; ++i) {
        if (!current || map[i].weight > weight) {
            found = map[i].button.object;
            break;
        }
    }
    delete[] map;
    return found;
}

// The mirror of NextButton, scanning from the end: with weights 10, 20 and 30, 20 leads to 10, and
// no current tab stop leads to 30.
SObject* VYPlayer::PreviousButton(SObject* obj) {
    int weight = -1;
    const bool current = IsTabStopKind(obj);
    if (current && display) {
        SRECT r;
        display->CalcButtonBounds(obj, &r);
        weight = CalcButtonWeight(&r);
    }
    ButtonWeight* map = BuildButtonTabMap();
    SObject* found = nullptr;
    // A null map starts the index at -1, so the loop does not run.
    for (int i = map ? tabMapCount - 1 : -1; i >= 0; --i) {
        if (!current || map[i].weight < weight) {
            found = map[i].button.object;
            break;
        }
    }
    delete[] map;
    return found;
}

void VYPlayer::BlinkCursor() {
    const uint32_t now = FlashTicks();
    // The unsigned difference stays right when the tick counter wraps: now 5 and lastBlink
    // 0xFFFFFFFB give 10.
    if (now - lastBlink < static_cast<uint32_t>(kVYBlinkTicks)) return;
    SPlayer::BlinkCursor();
    lastBlink = now;
}

void VYPlayer::setSoundVolume(int left, int right) {
    if (!mixer) return;
    // Limits each side to 16 bits before the narrowing cast: -5 becomes 0 and 70000 becomes 65535,
    // where a bare cast would wrap.
    auto clamp = [](int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    mixer->SetVolume(clamp(left), clamp(right));
}

// ---- Wired actions ----

VYStatus VYPlayer::AppendAction(VYAtomContainer container, int32_t kind, const void* p1, const char* p2,
                                const char* p3) {
    // The action atom goes in first because its kind and parameters are inserted as its children.
    // An error returns at once and leaves the atoms inserted so far in the container, which
    // belongs to the caller.
    VYAtom action = 0;
    VYStatus s = VYInsertChild(container, kParentAtomIsContainer, kVYActionAtom, 0, 0, 0, nullptr,
                               &action);
    if (s != kErrNone) return s;
    uint8_t b[4];
    // Numbers are stored big-endian whatever the machine's byte order, so 1 becomes the bytes 0,
    // 0, 0, 1.
    StoreBE32(b, static_cast<uint32_t>(kind));
    s = VYInsertChild(container, action, kVYWhichActionAtom, 1, 1, 4, b, nullptr);
    if (s != kErrNone) return s;
    switch (kind) {
    // Unlike the other kinds, a cursor action also gets a target atom that holds this player's
    // track ID, or 0 when there is no track.
    case kVYActionSetCursor: {
        StoreBE32(b, static_cast<uint32_t>(p1 ? *static_cast<const int32_t*>(p1) : 0));
        s = VYInsertChild(container, action, kVYActionParameterAtom, 0, 1, 4, b, nullptr);
        if (s != kErrNone) return s;
        VYAtom target = 0;
        s = VYInsertChild(container, action, kVYActionTargetAtom, 1, 1, 0, nullptr, &target);
        if (s != kErrNone) return s;
        StoreBE32(b, static_cast<uint32_t>(track ? GetTrackID(track) : 0));
        return VYInsertChild(container, target, kVYTargetTrackIDAtom, 1, 1, 4, b, nullptr);
    }
    case kVYActionSetRate:
    case kVYActionGoToTime:
        StoreBE32(b, static_cast<uint32_t>(p1 ? *static_cast<const int32_t*>(p1) : 0));
        return VYInsertChild(container, action, kVYActionParameterAtom, 0, 1, 4, b, nullptr);
    case kVYActionGoToURL: {
        const char* text = p1 ? static_cast<const char*>(p1) : "";
        // The length counts the terminator, so a null p1 is stored as an empty string of one byte.
        return VYInsertChild(container, action, kVYActionParameterAtom, 0, 1, static_cast<int32_t>(std::strlen(text) + 1),
                             text, nullptr);
    }
    case kVYActionSendCommand: {
        if (!p1 || !p2 || !p3) return kErrNone;
        const size_t prefix = sizeof kScriptPrefix - 1;
        // The length test keeps the copy within p2. Comparing a separately terminated head lets
        // stricmp look at the prefix alone and ignore what follows it.
        if (std::strlen(p2) > prefix) {
            char head[sizeof kScriptPrefix];
            std::memcpy(head, p2, prefix);
            head[prefix] = 0;
            if (stricmp(head, kScriptPrefix) == 0) return kErrNone;
        }
        StoreBE32(b, static_cast<uint32_t>(*static_cast<const int32_t*>(p1)));
        // The parameters are told apart by ID: 1 is the number, 2 the text p2 and 3 the text p3.
        s = VYInsertChild(container, action, kVYActionParameterAtom, 1, 1, 4, b, nullptr);
        if (s != kErrNone) return s;
        s = VYInsertChild(container, action, kVYActionParameterAtom, 2, 2, static_cast<int32_t>(std::strlen(p2) + 1), p2,
                          nullptr);
        if (s != kErrNone) return s;
        return VYInsertChild(container, action, kVYActionParameterAtom, 3, 3, static_cast<int32_t>(std::strlen(p3) + 1), p3,
                             nullptr);
    }
    default:
        return kErrNone;
    }
}

VYStatus VYPlayer::AddVistrelAction(int32_t kind, const void* p1, const char* p2, const char* p3) {
    if (!actions) return kErrParam;
    return AppendAction(actions, kind, p1, p2, p3);
}

// Performs one action at once through a temporary container. The container is disposed as soon as
// performProc returns, so the callback may use it only during the call. Kinds that need more than
// one parameter cannot be passed this way and give kErrParam.
VYStatus VYPlayer::performVYAction(int32_t kind, const void* parameter) {
    VYAtomContainer c = nullptr;
    VYStatus s = VYNewAtomContainer(&c);
    if (s != kErrNone) return s;
    if (kind != kVYActionSetRate && kind != kVYActionGoToTime && kind != kVYActionSetCursor && kind != kVYActionGoToURL) {
        VYDisposeAtomContainer(c);
        return kErrParam;
    }
    s = AppendAction(c, kind, parameter, nullptr, nullptr);
    if (performProc) performProc(performData, kVYPerformActionsMessage, c, 0);
    VYDisposeAtomContainer(c);
    return s;
}

// The container stays with the caller and is not disposed here, unlike the temporary one in
// performVYAction.
VYStatus VYPlayer::performVYActions(VYAtomContainer container) {
    if (performProc) performProc(performData, kVYPerformActionsMessage, container, 0);
    return kErrNone;
}

// While collecting is set, the action is appended to the player's own container; otherwise it is
// performed immediately.
void VYPlayer::HostAction(int32_t kind, int32_t value) {
    if (collecting) {
        AddVistrelAction(kind, value);
    } else {
        performVYAction(kind, &value);
    }
}

// ---- Host points ----

bool VYPlayer::MapHostPoint(Point host, int throughMatrix, SPOINT* out) const {
    // Without the matrix, the point is only taken relative to the top left corner of the display
    // rectangle.
    if (!throughMatrix) {
        out->x = host.h - displayRect.left;
        out->y = host.v - displayRect.top;
        return true;
    }
    // Rounds 16.16 to the nearest integer by adding one half before the shift: 0x18000 (1.5) gives
    // 2 and 0x17FFF gives 1.
    auto round = [](int64_t fixed) { return static_cast<int32_t>((fixed + 0x8000) >> 16); };
    // Anything beyond a translation needs the inverse matrix. If there is none, the result is
    // false and out is left untouched.
    if (GetMatrixType(&trackMatrix) > kTranslateMatrixType) {
        MatrixRecord inverse;
        if (!InverseMatrix(&trackMatrix, &inverse)) return false;
        FixedPoint fp{static_cast<Fixed>(int32_t{host.h} * 65536), static_cast<Fixed>(int32_t{host.v} * 65536)};
        if (TransformFixedPoints(&inverse, &fp, 1) != kErrNone) return false;
        out->x = round(fp.x);
        out->y = round(fp.y);
        return true;
    }
    // For a translation, subtracting the 16.16 offset is enough: host 100 with an offset of 10.0
    // gives 90. The 64-bit product keeps the subtraction from overflowing.
    out->x = round(int64_t{host.h} * 65536 - trackMatrix.matrix[2][0]);
    out->y = round(int64_t{host.v} * 65536 - trackMatrix.matrix[2][1]);
    return true;
}

// ---- Playback ----

void VYPlayer::DoPlay(int wait) {
    // Refuses to step while actions are running, so a script cannot re-enter the frame loop
    // through a nested call.
    if (!loaded || actionDepth != 0) return;
    const int32_t now = GetTime();
    ScriptThread* main = Level0();
    std::vector<ScriptThread*> timelines;
    Timelines(timelines);
    // The first timeline other than the main one with a playing stream that is not starved sets
    // the pace. Frames then follow its sound instead of the clock.
    ScriptThread* pacer = nullptr;
    for (ScriptThread* t : timelines) {
        if (t != main && Playing(t->streamChannel) && !t->streamChannel->starved) {
            pacer = t;
            break;
        }
    }
    int rounds = 1;
    if (pacer) {
        // A sound at frame 12 with its timeline at frame 9 gives three rounds to catch up, and
        // 1000 is the most in one call. A timeline level with its sound or ahead of it has nothing
        // to do yet.
        const int64_t behind = int64_t{pacer->streamChannel->ElapsedFrames()} - pacer->currentFrame;
        if (behind < 1) return;
        rounds = static_cast<int>(behind > 1000 ? 1000 : behind);
    } else if (wait && now < nextFrameTime) {
        return;
    }
    ScriptPlayer* level0 = Level0();
    // frameRate is 16.16, so 12 frames a second (786432) gives a period of 83 milliseconds. The
    // guard keeps a zero rate from being a divisor.
    const int64_t period = level0 && level0->frameRate > 0 ? int64_t{1000} * 65536 / level0->frameRate
                                                           : int64_t{kVYZeroRateFrameDelay};
    const int64_t next = int64_t{now} + period;
    nextFrameTime = static_cast<int32_t>(next > INT32_MAX ? INT32_MAX : next);
    for (int k = 0; k < rounds; ++k) {
        // Collected again in each round, because the actions of the previous round may have
        // changed which timelines exist.
        Timelines(timelines);
        uint32_t seen = removals;
        for (size_t i = 0; i < timelines.size(); ++i) {
            ScriptThread* t = timelines[i];
            // t may point to a timeline that is already gone, so it is compared by address only
            // and not dereferenced until it is found in the fresh list.
            if (removals != seen) {
                // A step removed objects: only timelines still on the display go on.
                std::vector<ScriptThread*> still;
                Timelines(still);
                bool found = false;
                for (ScriptThread* u : still) found = found || u == t;
                if (!found) continue;
                seen = removals;
            }
            if (t == main) continue;
            CSoundChannel* ch = t->streamChannel;
            // A timeline with its own playing sound waits when it is ahead: sound at frame 4,
            // timeline at frame 5 skips this round. Once its stream has ended, the sound no longer
            // holds it back.
            if (t != pacer && Playing(ch) && ch->ElapsedFrames() < t->currentFrame && !t->streamEnded) continue;
            t->DoFrame(1, 0);
        }
        // Actions raised by these frames run before the next round steps any timeline.
        DoActions(0);
    }
    PollXMLSockets(this);
    // Serves the requests queued by the actions above; the argument 0 means they are not
    // discarded.
    DoURLRequests(0);
    GC();
    UpdateEditText();
    // A script drag or a hand-pan press tracks the pointer itself.
    if (!display || display->cursorState != 0 || dragObject || panning || (mouseState != 0 && mouseState != 1)) return;
    SPOINT p = mouse;
    SObject* button = display->HitButton(&p);
    const int down = mouseState;
    if (!button || button->charType != kVYCharEditText) {
        display->cursorState = 0;
        // A press away from edit texts ends the edit focus, but not while a selection is being
        // dragged out of the field.
        if (down && focusedEdit && !(focusedEdit->editText && focusedEdit->editText->selecting)) LoseEditFocus();
    } else {
        FlashEditText* focused = focusedEdit ? focusedEdit->editText : nullptr;
        if (!down) {
            ReleaseCapture();
        } else if (!(focused && focused->selecting)) {
            SetCapture();
            // mouseWasDown still holds the state of the previous pass, so focus moves only when
            // the press begins. Dragging onto another field with the button held does not take the
            // focus.
            if (button != focusedEdit && !mouseWasDown) {
                LoseEditFocus();
                focusedEdit = button;
                cursorVisible = 1;
                button->modified = 1;
            }
        }
        if (focusedEdit) {
            p = mouse;
            display->EditTextMouse(focusedEdit, &p, 1);
        }
        FlashEditText* e = button->editText;
        if (e && e->AnchorFromPos(mouse.x, mouse.y, nullptr)) {
            display->cursorState = 1;
        } else {
            display->cursorState = e && (e->flags & kVYEditNoSelect) ? 0 : 2;
        }
        // An edit text is handled completely above; SetButton below gets null, so it is not
        // treated as a pressed button.
        button = nullptr;
    }
    mouseWasDown = down;
    if (display->SetButton(button, down)) {
        if (!RectIsEmpty(&focusRect)) {
            display->InvalidateRect(&focusRect);
            RectSetEmpty(&focusRect);
        }
        DoActions(0);
        UpdateCursor(1);
        // display is tested again because the actions just run may have cleared it.
        if (display && display->button && down) {
            SetCapture();
        } else {
            ReleaseCapture();
        }
    }
    if (!display) return;
    p = mouse;
    display->ApplySuperSampleFactor(&p);
    // Once the pointer is outside the view, -1 makes the guard above skip pointer tracking until
    // mouseState is set to 0 or 1 again.
    if (!RectPointIn(&display->devViewRect, &p)) mouseState = -1;
}

// ---- Frames and movie time ----

int32_t VYPlayer::FrameNumToMovieTime(int frame) {
    ScriptPlayer* level0 = Level0();
    const int32_t frames = level0 ? level0->frameCount : 0;
    double media = sampleStart;
    // The frame's share of the sample is added to its start: frame 50 of 100 in a sample lasting
    // 600 units adds 300. With no frames, the sample start itself is used.
    if (frames > 0) media += static_cast<double>(sampleDuration) * frame / frames;
    const double whole = std::ceil(media);
    if (!track) return static_cast<int32_t>(whole);
    TimeValue64 editStart = -1;
    // The negative rate searches backward from movieTime for the start of the edit that is
    // playing.
    GetTrackNextInterestingTime(track, 0x4004, movieTime, -0x10000, &editStart, nullptr);
    // At the very end of the track, the search can stop on the end itself, where there is no
    // media. Searching again from one unit earlier reaches the start of the last edit.
    if (editStart >= 0 && TrackTimeToMediaTime64(editStart, track) == -1 && editStart == GetTrackDuration64(track) &&
        editStart > 0) {
        GetTrackNextInterestingTime(track, 0x4004, editStart - 1, -0x10000, &editStart, nullptr);
    }
    if (editStart < 0) editStart = 0;
    const TimeValue64 editMedia = TrackTimeToMediaTime64(editStart, track);
    Media m = GetTrackMedia(track);
    const double mediaScale = m ? GetMediaTimeScale(m) : 0;
    const double movieScale = movie ? GetMovieTimeScale(movie) : mediaScale;
    double distance = whole - static_cast<double>(editMedia < 0 ? 0 : editMedia);
    // Converts from media to movie time units: 300 units at a media scale of 600 and a movie scale
    // of 1000 become 500.
    if (mediaScale > 0) distance = distance * movieScale / mediaScale;
    SInt32 index = 0;
    TrackEditInfo info{};
    // An edit played at another rate covers the distance in a different time: at 0x20000, twice
    // normal speed, 500 units become 250. Zero and negative rates leave the distance as it is.
    if (GetTrackEditIndex(track, editStart, &index) == kErrNone && GetTrackEditInfo(track, index, &info) == kErrNone &&
        info.mediaRate != 0x10000 && info.mediaRate > 0) {
        distance = distance * 65536.0 / info.mediaRate;
    }
    const double t = static_cast<double>(editStart) + distance;
    // Clamped while still a double, since casting a value outside the int32_t range is undefined.
    return static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
}

// Returns -1 for a null label, an unknown label or a player without a level 0.
int32_t VYPlayer::FrameLabelToMovieTime(const char* label) {
    ScriptPlayer* level0 = Level0();
    if (!level0 || !label) return -1;
    const int frame = level0->FindLabel(label, 0);
    return frame < 0 ? -1 : FrameNumToMovieTime(frame);
}

// Sends rate 0 and then a jump to the frame's time. The same time is kept in requestedTime, with
// timelineMoved marking the change.
void VYPlayer::RootStopped(int frame) {
    const int32_t t = FrameNumToMovieTime(frame);
    HostAction(kVYActionSetRate, 0);
    HostAction(kVYActionGoToTime, t);
    requestedTime = t;
    timelineMoved = 1;
}

// Sends only the rate; unlike RootStopped, it sends no jump and leaves the new time in
// requestedTime.
void VYPlayer::RootPlays(int frame) {
    HostAction(kVYActionSetRate, rate);
    requestedTime = FrameNumToMovieTime(frame);
    timelineMoved = 1;
}

}  // namespace flash
