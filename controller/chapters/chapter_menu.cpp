// The chapter pop-up: the current chapter's name in the bar (part 7) and, on a click, the menu of
// every chapter in a window of its own, pinned inside the screen under the click, which moves the
// movie to the chapter under the pointer while the button is held.
#include <algorithm>
#include <climits>

#include "controller/common/std_bar.h"
#include "host/core/timerecord.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"
#include "host/threads/threads.h"

namespace {

constexpr SInt16 kApplicationFont = 1;
constexpr SInt16 kChapterTextSize = 9;
constexpr SInt16 kThemeFont = 1;
constexpr SInt16 kGrayishTextOr = 49;
constexpr UInt32 kShiftKey = 0x200;
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kMenuBack{0xF300, 0xF300, 0xF300};
constexpr RGBColor kHighlight{0x9B00, 0xA400, 0xAD00};

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and
// turn a rectangle inside out.
SInt16 Clamp16(SInt32 v) {
    return static_cast<SInt16>(std::clamp<SInt32>(v, SHRT_MIN, SHRT_MAX));
}

// The constructor reads the settings of the port it is given, but Restore sets those of the
// current port, so the same port must be current again when Restore runs.
struct SavedText {
    SInt16 font, size, mode;
    StyleField face;
    explicit SavedText(CGrafPtr port)
        : font(GetPortTextFont(port)), size(GetPortTextSize(port)), mode(GetPortTextMode(port)),
          face(GetPortTextFace(port)) {}
    void Restore() const {
        TextFont(font);
        TextSize(size);
        TextFace(face);
        TextMode(mode);
    }
};

// The fallback of a name that the theme text does not draw: cut in the middle to the box,
// centred, its baseline at `baseline`.
void DrawCentred(ConstStringPtr name, const Rect& box, SInt16 baseline) {
    // The length byte name[0] is copied along with the text, hence the + 1. The copy is needed
    // because TruncString shortens its string in place.
    Str255 cut;
    std::copy(name, name + name[0] + 1, cut);
    TruncString(Clamp16(box.right - box.left), cut, kVYTruncMiddle);
    // Half of the space left over goes before the text: a box from 10 to 110 and a name 40 wide
    // start at 10 + (100 - 40) / 2 = 40.
    MoveTo(Clamp16(box.left + (box.right - box.left - StringWidth(cut)) / 2), baseline);
    DrawString(cut);
}

// The record names no time base, and a scale of 0 is replaced by 1 so that the record never
// carries a zero scale.
TimeRecord InScale(TimeValue t, VYTimeScale scale) {
    return TimeRecord{Int64ToWide(t), scale ? scale : 1, nullptr};
}

// MenuName and MenuSelect let the general menu loop work on chapters: the refCon is the instance
// that doChapterPopUpClick passes as its last argument.
VYStatus MenuName(void* refCon, Str255 out, SInt16 item) {
    return getChapterName(static_cast<StdPlayerInstance*>(refCon), out, item);
}

void MenuSelect(void* refCon, SInt16 item) {
    chapterSelected(static_cast<StdPlayerInstance*>(refCon), item);
}

// One line of the menu, plain or highlighted.
void DrawItem(StdPlayerInstance* r, SInt16 item, SInt16 lineHeight, SInt16 width, const FontInfo& info,
              bool highlighted, ChapterNameProc nameProc, void* refCon) {
    // Items count from 1, so with lines of 12 pixels item 3 covers 24 to 36. A very long list
    // saturates at the 16-bit limit.
    const Rect line{Clamp16(SInt32{item - 1} * lineHeight), 0, Clamp16(SInt32{item} * lineHeight), width};
    RGBBackColor(highlighted ? &kHighlight : &kMenuBack);
    // Highlighting swaps the roles: the text takes the menu's background colour. Both colours are
    // set before EraseRect, which fills with the back colour.
    RGBForeColor(highlighted ? &kMenuBack : &kBlack);
    EraseRect(&line);
    const Rect box{line.top, 6, line.bottom, Clamp16(width - 6)};
    // The controller's own chapter list is tried first; nameProc is asked only when that draws
    // nothing.
    if (!DrawChapterName(r, item, &box, nullptr, false)) {
        Str255 name;
        name[0] = 0;
        if (nameProc) nameProc(refCon, name, item);
        // The baseline sits above the line's bottom by descent and leading: for item 2, lines of
        // 12, descent 2 and leading 1 it is 24 - 2 - 1 = 21.
        DrawCentred(name, Rect{box.top, 6, box.bottom, Clamp16(width - 6)},
                    Clamp16(SInt32{item} * lineHeight - info.descent - info.leading));
    }
    RGBBackColor(&kMenuBack);
    RGBForeColor(&kBlack);
}

}  // namespace

bool DrawChapterName(StdPlayerInstance* r, SInt16 chapter, const Rect* box, ZGContextRef context, bool flush) {
    // A false result means that nothing was drawn, and the callers here then draw a centred name
    // themselves.
    if (!box || !r->chapterArray || chapter < 1 || chapter > r->chapterCount) return false;
    Str255 name;
    if (getChapterName(r, name, chapter) != kErrNone) return false;
    // The theme text draws in the current port; a context given is only flushed.
    if (StringWidth(name) > box->right - box->left) TruncString(Clamp16(box->right - box->left), name, kVYTruncEnd);
    VYDrawThemeTextBox(name, kThemeFont, r->drawnActive ? 1 : 0, true, box, kVYTEJustLeft, !r->drawnActive);
    if (context && flush) ZGContextFlush(context);
    return true;
}

void drawChapterText(StdPlayerInstance* r) {
    const Rect& popUp = r->partRects[kBarPartChapters];
    CGrafPtr port = nullptr;
    GetPort(&port);
    // Leaving here changes neither the port nor chapterLastDrawn.
    if (EmptyRect(&popUp) || !port) return;
    const Rect box{popUp.top, Clamp16(popUp.left + 8), popUp.bottom, Clamp16(popUp.right - 8)};
    const SavedText saved(port);
    TextFont(kApplicationFont);
    TextSize(kChapterTextSize);
    TextFace(0);
    TextMode(r->drawnActive ? SInt16{kSrcOrMode} : kGrayishTextOr);
    // SavedText does not cover the fore colour, so it is kept and put back separately.
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&kBlack);
    if (!DrawChapterName(r, r->currentChapter, &box, nullptr, false)) {
        Str255 name;
        getChapterName(r, name, r->currentChapter);
        if (name[0]) DrawCentred(name, box, Clamp16(popUp.bottom - 5));
    }
    RGBForeColor(&fore);
    saved.Restore();
    r->chapterLastDrawn = r->currentChapter;
}

void pinToDeviceRect(Rect* rect, Point where) {
    Rect screen{}, usable{};
    GDHandle device = VYGetScreenAt(where, &screen, &usable);
    if (device && ((*device)->gdFlags & kMainScreenDevice)) screen.top = Clamp16(screen.top + GetMBarHeight());
    // Moved, keeping its size: first its top-left onto the screen, then its bottom-right.
    SInt32 dh = 0, dv = 0;
    // The second shift has the last word: a rectangle taller than the screen ends with its bottom
    // on the screen's bottom and its top above the screen. With a screen bottom of 768, a
    // rectangle from 700 to 900 moves by -132 to 568 to 768.
    if (rect->left < screen.left) dh = screen.left - rect->left;
    if (rect->top < screen.top) dv = screen.top - rect->top;
    OffsetRect(rect, Clamp16(dh), Clamp16(dv));
    dh = dv = 0;
    if (rect->right > screen.right) dh = screen.right - rect->right;
    if (rect->bottom > screen.bottom) dv = screen.bottom - rect->bottom;
    OffsetRect(rect, Clamp16(dh), Clamp16(dv));
}

SInt16 pseudoPopUpMenu(StdPlayerInstance* r, Point where, SInt16 count, SInt16 current, const Rect* local,
                       ChapterNameProc nameProc, ChapterSelectProc selectProc, void* refCon) {
    if (!local || count < 1) return 0;
    Rect rect = *local;
    Point corner{rect.top, rect.left};
    // Only the top-left corner is converted; the whole rectangle is then shifted by the
    // difference, which keeps its size.
    viewLocalToGlobal(r, &corner, kMCViewController);
    OffsetRect(&rect, Clamp16(corner.h - rect.left), Clamp16(corner.v - rect.top));
    WindowRef window = nullptr;
    if (CreateNewWindow(kHelpWindowClass, kWindowNoAttributes, &rect, &window) != kErrNone || !window) return 0;
    BringToFront(window);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Saved before the window's port becomes current and put back at the end. Both early returns
    // lie above, so they have nothing to restore.
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(window);
    CGrafPtr port = GetWindowPort(window);
    TextFont(kApplicationFont);
    TextSize(kChapterTextSize);
    TextFace(0);
    TextMode(kSrcOrMode);
    RGBBackColor(&kMenuBack);
    FontInfo info{};
    GetFontInfo(&info);
    // At least 1, because the pointer's position is divided by it below.
    const SInt16 lineHeight = static_cast<SInt16>(std::max(1, info.ascent + info.descent + info.leading));
    // The current chapter's line lies over the pop-up; every line below, kept in 16-bit coordinates.
    const SInt32 top = SInt32{rect.top} + SInt32{lineHeight} * (1 - current);
    rect.top = Clamp16(top);
    rect.bottom = Clamp16(SInt32{rect.top} + SInt32{lineHeight} * count);
    pinToDeviceRect(&rect, where);
    // Moved and resized before ShowWindow, so that the menu first appears at its final place and
    // size.
    MoveWindow(window, rect.left, rect.top, false);
    SizeWindow(window, Clamp16(rect.right - rect.left), Clamp16(rect.bottom - rect.top), false);
    ShowWindow(window);
    Rect bounds{};
    GetPortBounds(port, &bounds);
    const SInt16 width = bounds.right;
    RgnHandle pending = NewRgn();
    SInt16 shown = 0;
    bool first = true;
    // The select procedure and MCIdle can end with the controller closed, so r is held for the
    // whole loop and checked with StdPlayerValid after each of them. Every way out of the loop
    // reaches the StdPlayerRelease below.
    StdPlayerHold(r);
    while (StdPlayerValid(r)) {
        SetPortWindowPort(window);
        if (pending && GetWindowRegion(window, kWindowUpdateRgn, pending) == kErrNone && !EmptyRgn(pending)) {
            BeginUpdate(window);
            RGBForeColor(&kBlack);
            RGBBackColor(&kMenuBack);
            EraseRect(&bounds);
            // Only the lines the window shows.
            const SInt32 last = std::min<SInt32>(count, bounds.bottom / lineHeight + 1);
            for (SInt16 i = 1; i <= last; ++i) DrawItem(r, i, lineHeight, width, info, i == shown, nameProc, refCon);
            EndUpdate(window);
        }
        Point pt{};
        GetMouse(&pt);
        SInt16 item = 0;
        // With lines of 12, y 0 to 11 is item 1 and y 12 is item 2; the minimum keeps the result
        // within the list. Outside the window the item stays 0.
        if (PtInRect(pt, &bounds)) item = static_cast<SInt16>(std::min<SInt32>(pt.v / lineHeight + 1, count));
        if (item != shown) {
            if (shown) DrawItem(r, shown, lineHeight, width, info, false, nameProc, refCon);
            if (item) DrawItem(r, item, lineHeight, width, info, true, nameProc, refCon);
            shown = item;
            // The menu opens over the current chapter: that first change moves nothing.
            if (!first && selectProc) selectProc(refCon, item);
            first = false;
            if (!StdPlayerValid(r)) break;
            // The select procedure may have left another port current, and the flush and the next
            // drawing belong to this window.
            SetPortWindowPort(window);
        }
        PWFlushPortBuffer(port, nullptr);
        // This loop holds up the application's own event handling, so the movie gets its idle time
        // from here.
        MCIdle(r->selfInstance);
        if (!StdPlayerValid(r)) break;
        VYMLYieldCPUTime(0, 1);
        // The button is tested last, so even a very short click goes through one full pass.
        if (!VYTrackStillDown()) break;
    }
    SInt16 chosen = 0;
    if (StdPlayerValid(r)) {
        // GetMouse answers in the current port's coordinates, so the window's port has to be
        // current before the final reading.
        SetPortWindowPort(window);
        Point pt{};
        GetMouse(&pt);
        if (PtInRect(pt, &bounds)) chosen = static_cast<SInt16>(std::min<SInt32>(pt.v / lineHeight + 1, count));
        // Released over an item the loop had not reached yet: the movie follows the choice, as it
        // follows every item the pointer rests on.
        if (chosen != 0 && chosen != shown && selectProc) selectProc(refCon, chosen);
    }
    StdPlayerRelease(r);
    DisposeRgn(pending);
    DisposeWindow(window);
    SetGWorld(savedPort, savedDevice);
    return chosen;
}

void doChapterPopUpClick(StdPlayerInstance* r, Point where, UInt32 modifiers) {
    Rect menu = r->partRects[kBarPartChapters];
    if (EmptyRect(&menu) || !r->chapterArray) return;
    // Two pixels come off top and bottom and one off each side, then all moves up and left by one:
    // 100 to 116 by 200 to 300 becomes 101 to 113 by 200 to 298.
    menu = Rect{Clamp16(menu.top + 2 - 1), Clamp16(menu.left + 1 - 1), Clamp16(menu.bottom - 2 - 1),
                Clamp16(menu.right - 1 - 1)};
    // Rate and time are read before the action below stops the movie: the rate decides whether
    // play resumes, the time is where the movie returns if nothing is chosen.
    const Fixed rate = r->movie ? GetMovieRate(r->movie) : 0;
    r->chapterTime = r->movie ? GetMovieTime(r->movie, nullptr) : r->currentTime;
    internalDoAction(r, kMCActionPlay, nullptr);
    if (!StdPlayerValid(r)) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // The click and the menu's rectangle are converted from the current port's coordinates, so the
    // controller's port has to be current first.
    if (r->controllerPort) SetGWorld(r->controllerPort, nullptr);
    Point global = where;
    viewLocalToGlobal(r, &global, kMCViewController);
    // pseudoPopUpMenu releases its own hold before it returns; this one still covers the validity
    // check that follows.
    StdPlayerHold(r);
    const SInt16 chosen =
        pseudoPopUpMenu(r, global, r->chapterCount, r->currentChapter, &menu, MenuName, MenuSelect, r);
    SetGWorld(savedPort, savedDevice);
    if (!StdPlayerValid(r)) {
        StdPlayerRelease(r);
        return;
    }
    const VYTimeScale scale = static_cast<VYTimeScale>(r->timeScale);
    // Dragging through the menu may already have moved the movie, so a release outside takes it
    // back to the time of the click.
    if (chosen == 0) {
        const TimeRecord back = InScale(r->chapterTime, scale);
        internalDoAction(r, kMCActionGoToTime, const_cast<TimeRecord*>(&back));
    } else {
        r->currentChapter = chosen;
        updateControllerPart(r, kBarPartChapters, true);
        // These are the modifiers of the click, not the keys held when the button went up.
        if ((modifiers & kShiftKey) && StdPlayerValid(r) && r->movie) {
            const SInt16 c = getCurrentChapterNumber(r);
            if (c >= 1 && StdPlayerValid(r)) {
                const VYTimeScale movieScale = GetMovieTimeScale(r->movie);
                const TimeValue start = getChapterStartTime(r, c - 1);
                // getChapterStartTime counts from 0, so index c is the next chapter. With starts
                // 0, 600 and 1500 and a duration of 2400, chapter 2 gives begin 600 and length
                // 900; the last chapter runs to the duration.
                const TimeValue end = c < r->chapterCount ? getChapterStartTime(r, c) : r->duration;
                const TimeRecord begin = InScale(start, movieScale), length = InScale(end - start, movieScale);
                internalDoAction(r, kMCActionSetSelectionBegin, const_cast<TimeRecord*>(&begin));
                if (StdPlayerValid(r))
                    internalDoAction(r, kMCActionSetSelectionDuration, const_cast<TimeRecord*>(&length));
            }
        }
    }
    if (rate != 0 && StdPlayerValid(r)) {
        // An update pending for the movie's window is drawn, and one idle action given, before
        // play resumes.
        if (r->moviePortIsWindow && r->moviePort) {
            WindowRef w = GetWindowFromPort(r->moviePort);
            RgnHandle pending = NewRgn();
            if (w && pending && GetWindowRegion(w, kWindowUpdateRgn, pending) == kErrNone && !EmptyRgn(pending))
                doUpdateEvent(r, r->moviePort);
            DisposeRgn(pending);
            if (StdPlayerValid(r))
                internalDoAction(r, kMCActionIdle, reinterpret_cast<void*>(static_cast<uintptr_t>(GetCurrentKeyModifiers())));
        }
        // The fixed-point rate travels in the pointer value itself; going through intptr_t keeps
        // the sign of a backward rate.
        if (StdPlayerValid(r))
            internalDoAction(r, kMCActionPrerollAndPlay, reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
    }
    StdPlayerRelease(r);
}
