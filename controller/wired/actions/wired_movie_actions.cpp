// Movie actions: most become controller actions delivered to the controller that shows the target
// movie (its movie track's procedure, this controller's own dispatcher, or the target's controller),
// so that its bar, selection and notices follow; language and scale act on the movie itself, and
// the time stack is this controller's own.
#include <cstring>

#include "controller/common/std_bar.h"
#include "controller/wired/actions/media_track_actions.h"
#include "controller/wired/actions/sprite_actions.h"
#include "controller/wired/actions/text_actions.h"
#include "controller/wired/actions/wired_actions.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/text_utils.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/text_encodings.h"

namespace {

// Turns movie actions into controller actions and sends them to whichever controller shows the
// target movie. Parameters are fetched first, with current values and limits where an action
// allows relative changes. A delivery can close the acting controller, so the code tests that it
// is still open before using it again or sending a second action. Chapter moves first ask the
// target for the time of a named chapter and then send it there. The time stack lives in an atom
// container of the acting controller, grouped by movie. The last part answers name, ID and chapter
// queries and registers the routines of all the families.
constexpr OSType kStackMovie = FourCC("moov");
// Below a movie's 'moov' atom there is one 'stak' atom for each pushed time, oldest first. It
// holds a 'time' atom of four big-endian bytes and, for a labelled push, a 'labl' atom with a
// length-prefixed string.
constexpr OSType kStackEntry = FourCC("stak");
constexpr OSType kStackTime = FourCC("time");
constexpr OSType kStackLabel = FourCC("labl");
constexpr UInt32 kFlagsNoScaling = 0x8000;  // controller flag: the movie keeps its size

// The record of controller action 71: the chapter's name, then the time record the controller
// fills (scale 0: no chapter of that name).
struct ChapterLookup {
    // Points to the asker's buffer, which has to stay valid until the delivery returns.
    StringPtr name;
    TimeRecord time;
};

// For actions whose parameter is a number carried in the pointer itself. Sign extension keeps
// negative values such as a step of -1.
void* ByValue(SInt32 v) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
}

TimeRecord TimeOf(const StdPlayerInstance* r, SInt64 t) {
    // t must already be in the acting controller's time scale; nothing is converted here.
    return TimeRecord{Int64ToWide(t), static_cast<VYTimeScale>(r->timeScale), nullptr};
}

// The MC action delivered to the target; the delivery's result is not the action's.
void Deliver(const WiredFamilyCall& call, SInt16 action, void* param) {
    // The procedure comes first, then this controller's dispatcher for its own movie, then the
    // target's controller. With none of them the action is dropped without an error. param may
    // point to a local of the caller, since it is used during the call.
    if (call.doAction) {
        Boolean handled = false;
        call.doAction(call.doActionRefCon, action, param, &handled);
    } else if (call.movie == call.r->movie) {
        internalDoAction(call.r, action, param);
    } else if (call.controller) {
        MCDoAction(call.controller, action, param);
    }
}

// Whether the acting controller is still open after a delivery.
bool Open(const WiredFamilyCall& call) {
    // Test this after each delivery that is followed by more work, as the receiver may have closed
    // the controller and left call.r pointing at nothing usable.
    return StdPlayerValid(call.r);
}

VYStatus Fetch(const WiredFamilyCall& call, SInt32 index, SInt32 type, UInt32 flags, const void* lower,
               const void* upper, const void* current, void* result) {
    return fetchParameterAs(call.r, call.container, call.action, index, type, flags, lower, upper, current, result,
                            false);
}

// Action 71 for a name: true with the chapter's start when the target knows one of that name.
bool FindChapter(const WiredFamilyCall& call, StringPtr name, TimeRecord* out) {
    // The time starts out cleared, so a target that does not answer the action leaves scale 0 and
    // counts as not knowing the chapter.
    ChapterLookup look{name, TimeRecord{}};
    Deliver(call, kMCActionGetChapterTime, &look);
    *out = look.time;
    return look.time.scale != 0;
}

// The chapter actions 0x40F-0x413 on the acting controller's chapter list.
VYStatus ChapterAction(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    SInt16 wanted = 0;
    if (call.code == 0x413) {
        // Read before the list is looked at, so a bad parameter is reported even when the movie
        // has no chapters.
        if (VYStatus err = Fetch(call, 1, kWiredTypeShort, 0, nullptr, nullptr, nullptr, &wanted)) return err;
    }
    const SInt16 count = r->chapterCount;
    if (count <= 0) return kErrNone;
    const SInt16 current = getCurrentChapterNumber(r);
    // Chapters are numbered from 1, so 0 can mean that there is nowhere to go.
    SInt16 next = 0;
    switch (call.code) {
        // Moves stop at the ends instead of wrapping. With five chapters, next at chapter 5 and
        // previous at chapter 1 both leave 0 and do nothing.
        case 0x40F: if (current < count) next = static_cast<SInt16>(current + 1); break;
        case 0x410: if (current >= 2) next = static_cast<SInt16>(current - 1); break;
        case 0x411: if (current != 1) next = 1; break;
        case 0x412: if (current != count) next = count; break;
        // A number outside the list, or that of the current chapter, is ignored without an error.
        default: if (wanted >= 1 && wanted <= count && wanted != current) next = wanted; break;
    }
    if (!next) return kErrNone;
    Str255 name{};
    const VYStatus err = getChapterName(r, name, next);
    if (err) return err;
    TimeRecord start{};
    // The target is asked by name, not by number, and its answer gives the time to go to. That
    // question is itself a delivery, hence the test before the second one.
    if (FindChapter(call, name, &start) && Open(call)) Deliver(call, kMCActionGoToTime, &start);
    return err;
}

// The target movie's 'moov' entry of the time stack, added when missing.
VYStatus StackOf(StdPlayerInstance* r, Movie movie, VYAtom* out) {
    *out = 0;
    // The movie's token serves as the atom ID, which keeps the pushed times of different movies
    // apart in one container.
    const VYAtomID id = static_cast<VYAtomID>(VYGetMovieToken(movie));
    VYAtom m = VYFindChildByID(r->movieStack, kParentAtomIsContainer, kStackMovie, id, nullptr);
    if (!m) {
        if (VYStatus err = VYInsertChild(r->movieStack, kParentAtomIsContainer, kStackMovie, id, 0, 0, nullptr, &m))
            return err;
    }
    *out = m;
    return kErrNone;
}

VYStatus Push(const WiredFamilyCall& call, VYAtom stack, const Str255 label) {
    StdPlayerInstance* r = call.r;
    UInt8 time[4];
    // Stored big-endian whatever the machine's byte order; a time of 600 becomes 00 00 02 58.
    // EntryTime reads it back the same way.
    StoreBE32(time, static_cast<UInt32>(GetMovieTime(call.movie, nullptr)));
    VYAtom entry = 0;
    // ID 0 and index 0 ask for a fresh ID at the end of the list. The newest entry is therefore
    // the last one, and the pops below depend on that.
    if (VYStatus err = VYInsertChild(r->movieStack, stack, kStackEntry, 0, 0, 0, nullptr, &entry)) return err;
    if (VYStatus err = VYInsertChild(r->movieStack, entry, kStackTime, 1, 0, 4, time, nullptr)) return err;
    // The length byte is stored too, so "intro" takes 6 bytes. A null label means an unlabelled
    // push, while an empty label still makes an atom of one byte.
    if (label) return VYInsertChild(r->movieStack, entry, kStackLabel, 1, 0, label[0] + 1, label, nullptr);
    return kErrNone;
}

VYStatus EntryTime(StdPlayerInstance* r, VYAtom entry, SInt32* out) {
    UInt8 b[4];
    const VYAtom t = VYFindChildByIndex(r->movieStack, entry, kStackTime, 1, nullptr);
    // Asks for exactly four bytes; the label, whose length varies, is copied with the flag that
    // allows less.
    if (VYStatus err = VYCopyAtomDataToPtr(r->movieStack, t, false, 4, b, nullptr)) return err;
    *out = LoadBES32(b);
    return kErrNone;
}

VYStatus TimeStack(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    // Without a container both pushing and popping do nothing and report success.
    if (!r->movieStack) return kErrNone;
    Str255 label{};
    if (call.code == 0x1806 || call.code == 0x1808) {
        if (VYStatus err = Fetch(call, 1, kWiredTypeShortText, 0, nullptr, nullptr, nullptr, label)) return err;
    }
    VYAtom stack = 0;
    // This also adds the movie's atom when the action is a pop; the count is then 0 and the action
    // ends quietly.
    if (VYStatus err = StackOf(r, call.movie, &stack)) return err;
    if (call.code == 0x1805) return Push(call, stack, nullptr);
    if (call.code == 0x1806) return Push(call, stack, label);
    const int16_t count = VYCountChildrenOfType(r->movieStack, stack, kStackEntry);
    if (count <= 0) return kErrNone;
    // For the plain pop, 0x1807, the newest entry is the one wanted.
    int16_t found = count;
    if (call.code == 0x1808) {
        found = 0;
        // Searching from the newest down means that of two entries with the same label the later
        // one wins. The loop stops as soon as found is set.
        for (int16_t i = count; i >= 1 && !found; --i) {
            const VYAtom entry = VYFindChildByIndex(r->movieStack, stack, kStackEntry, i, nullptr);
            const VYAtom l = VYFindChildByIndex(r->movieStack, entry, kStackLabel, 1, nullptr);
            // Entries pushed without a label cannot match and are passed over.
            if (!l) continue;
            Str255 have{};
            SInt32 got = 0;
            if (VYStatus err = VYCopyAtomDataToPtr(r->movieStack, l, true, 256, have, &got)) return err;
            if (got <= 0) continue;
            // With 4 bytes copied and a length byte of 9, the length becomes 3, so the comparison
            // stays within the copied data.
            if (have[0] > got - 1) have[0] = static_cast<UInt8>(got - 1);  // a length past the data
            // Case is ignored, but accents count.
            if (EqualString(have, label, false, true)) found = i;
        }
        if (!found) return kErrNone;
    }
    SInt32 time = 0;
    // The time has to be read before the removal below, which takes this entry away as well.
    if (VYStatus err = EntryTime(r, VYFindChildByIndex(r->movieStack, stack, kStackEntry, found, nullptr), &time))
        return err;
    // Removes the found entry and everything pushed after it: with 4 entries and a match at 2,
    // entries 4, 3 and 2 go and 1 stays. Going downward keeps the remaining indices valid, since
    // each removal takes the last entry.
    for (int16_t i = count; i >= found; --i) {
        if (VYStatus err = VYRemoveAtom(r->movieStack, VYFindChildByIndex(r->movieStack, stack, kStackEntry, i, nullptr)))
            return err;
    }
    TimeRecord t = TimeOf(r, time);
    // The delivery comes last, when the stack is already in its final state, because the
    // controller may be gone when it returns.
    Deliver(call, kMCActionGoToTime, &t);
    return kErrNone;
}

// The scale of the movie's matrix (0x414).
VYStatus Scale(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    Fixed h = 0, v = 0;
    if (VYStatus err = Fetch(call, 1, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &h)) return err;
    if (VYStatus err = Fetch(call, 2, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &v)) return err;
    // A zero in either direction would flatten the movie, so the whole action is ignored, as it is
    // when the controller is set to keep the movie's size.
    if ((r->controllerFlags & kFlagsNoScaling) || h == 0 || v == 0) return kErrNone;
    MatrixRecord m{};
    GetMovieMatrix(call.movie, &m);
    // Just the two scale cells are replaced, so the position and other parts of the matrix stay.
    // The values are 16.16 fixed point: 0x00010000 is full size and 0x00008000 half. They replace
    // the old scale and are not multiplied with it.
    m.matrix[0][0] = h;
    m.matrix[1][1] = v;
    SetMovieMatrix(call.movie, &m);
    Rect bar{};
    // The controller's bounds follow from the movie's new size, so they are worked out after the
    // matrix is set.
    calculateControllerBounds(r, &bar);
    setControllerBoundsRect(r, &bar);
    // Setting the bounds may have closed the controller, so it is checked before the size change
    // is announced.
    if (StdPlayerValid(r)) internalDoAction(r, kMCActionControllerSizeChanged, nullptr);
    return kErrNone;
}

// The plug item's text after the prefix, as found by the engine's movie targets.
VYStatus PlugText(Movie movie, bool name, Str255 out, SInt32* id) {
    // name chooses the result: out is used for the name and id for the number, and the caller may
    // pass null for the other one.
    if (!movie || !GetMovieUserData(movie)) return kErrMemFull;
    if (name) {
        // Emptied first, so a movie without a matching item gives an empty name.
        out[0] = 0;
        WiredMovieName(movie, out);
    } else {
        *id = WiredMovieID(movie);
    }
    return kErrNone;
}

// Controller action 71: the start of the chapter of that name, scale 0 when there is none.
UInt32 RouteChapterTime(StdPlayerInstance* r, SInt16, void* param, bool* handled) {
    *handled = true;
    auto* look = static_cast<ChapterLookup*>(param);
    if (!look) return 1;
    // Set before the tests, so that every early return leaves the mark for not found: the value -1
    // as 64 bits, with scale 0.
    look->time = TimeRecord{wide{-1, 0xFFFFFFFF}, 0, nullptr};
    if (!look->name || r->chapterCount <= 0) return 1;
    BKStringRef name = BKStringCreateWithPascalString(nullptr, look->name, GetApplicationTextEncoding());
    const SInt16 chapter = name ? chapterNameToIndex(r, name) : 0;
    BKRelease(name);
    // Only a real chapter number overwrites that mark. If no string could be made from the name,
    // the number is 0 and the mark stays.
    if (chapter > 0) getChapterTime(r, &look->time, chapter);
    return 1;
}

// Controller actions 90 and 91: the movie's name and ID from its user data.
UInt32 RouteMovieNameAndID(StdPlayerInstance* r, SInt16 action, void* param, bool* handled) {
    *handled = true;
    if (!param) return 0;
    // One routine serves both actions, and the code decides what param points to: a buffer of 256
    // bytes for the name or a 32-bit number for the ID.
    if (action == kMCActionGetMovieName) {
        auto* name = static_cast<UInt8*>(param);
        name[0] = 0;
        // The status is not needed: the result was cleared above, so a movie without user data
        // answers with an empty name, and likewise with 0 for the ID.
        PlugText(r->movie, true, name, nullptr);
    } else {
        *static_cast<SInt32*>(param) = 0;
        PlugText(r->movie, false, nullptr, static_cast<SInt32*>(param));
    }
    return 0;
}

}  // namespace

VYStatus getMovieNameFromUserData(Movie movie, Handle name) {
    if (!name) return kErrParam;
    // Leaves a valid empty name in the handle even if the lookup below fails.
    if (VYStatus err = VYSetHandleSize(name, 1)) return err;
    (*name)[0] = 0;
    Str255 s{};
    if (VYStatus err = PlugText(movie, true, s, nullptr)) return err;
    // A name of five letters makes the handle 6 bytes long, with the length byte first.
    if (VYStatus err = VYSetHandleSize(name, s[0] + 1)) return err;
    // The handle is dereferenced after the resize, since resizing can move its block.
    std::memcpy(*name, s, s[0] + 1u);
    return kErrNone;
}

VYStatus getMovieIDFromUserData(Movie movie, SInt32* id) {
    if (!id) return kErrParam;
    *id = 0;
    return PlugText(movie, false, nullptr, id);
}

VYStatus getTrackName(Track track, Str255 name) {
    // Cleared before the checks, so the name is empty on each error return.
    name[0] = 0;
    if (!track || !GetTrackMedia(track)) return kErrInvalidMedia;
    if (!GetTrackUserData(track)) return kErrMemFull;
    WiredTrackName(track, name);
    return kErrNone;
}

VYStatus performMovieAction(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    Movie movie = call.movie;
    switch (call.code) {
        case 0x400: {
            // All of these are 16-bit because the fetch reads them through untyped pointers as the
            // parameter's type; widening one would make it read the wrong bytes.
            const SInt16 lower = 0, upper = 255, current = GetMovieVolume(movie);
            SInt16 v = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, kWiredParamRelative | kWiredParamWrap, &lower, &upper,
                                     &current, &v))
                return err;
            Deliver(call, kMCActionSetVolume, ByValue(v));
            return kErrNone;
        }
        case 0x401: {
            // The limits are the whole range of a signed 32-bit value, so they leave every rate
            // possible.
            const Fixed lower = static_cast<Fixed>(0x80000000), upper = 0x7FFFFFFF, before = GetMovieRate(movie);
            Fixed rate = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeFixed, kWiredParamRelative | kWiredParamWrap, &lower, &upper,
                                     &before, &rate))
                return err;
            // Starting from a standstill goes through preroll. Changing the rate of a running
            // movie, or setting it to 0, is sent as a plain play action.
            Deliver(call, before == 0 && rate != 0 ? kMCActionPrerollAndPlay : kMCActionPlay, ByValue(rate));
            return kErrNone;
        }
        case 0x402: {
            SInt32 v = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &v)) return err;
            // A value of 3 gives looping 1 and palindrome 2.
            const SInt32 looping = v & 1, palindrome = v & 2;
            // Sent just when it differs from the acting controller's own setting.
            if (looping != r->looping) Deliver(call, kMCActionSetLooping, ByValue(looping));
            // Bit 1 (0 or 2) is compared with the stored byte (0 or 1) as it stands, so turning
            // palindrome looping on always sends it again.
            if (Open(call) && palindrome != r->palindrome) Deliver(call, kMCActionSetLoopIsPalindrome, ByValue(palindrome));
            return kErrNone;
        }
        case 0x403: {
            SInt32 t = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &t)) return err;
            // The rate decides the form: a stopped movie is just moved, while a running one is
            // moved and told to go on at the rate it had.
            const Fixed rate = GetMovieRate(movie);
            if (rate == 0) {
                TimeRecord time = TimeOf(r, t);
                Deliver(call, kMCActionGoToTime, &time);
            } else {
                MCTimeAndRate tr{t, rate};
                Deliver(call, kMCActionGoToTimeAndPlay, &tr);
            }
            return kErrNone;
        }
        case 0x404: {
            Str255 name{};
            if (VYStatus err = Fetch(call, 1, kWiredTypeShortText, 0, nullptr, nullptr, nullptr, name)) return err;
            TimeRecord start{};
            // An unknown chapter name is no error; the movie stays where it is.
            if (FindChapter(call, name, &start) && Open(call)) Deliver(call, kMCActionGoToTime, &start);
            return kErrNone;
        }
        case 0x405:
        case 0x406: {
            // Rate 0 stops the movie first, so it does not run on from the new place. 0x405 then
            // goes to time 0 and 0x406 to the end.
            Deliver(call, kMCActionPlay, ByValue(0));
            if (!Open(call)) return kErrNone;
            TimeRecord t = TimeOf(r, call.code == 0x405 ? 0 : r->duration);
            Deliver(call, kMCActionGoToTime, &t);
            return kErrNone;
        }
        case 0x407:
        case 0x408:
            Deliver(call, kMCActionStep, ByValue(call.code == 0x407 ? 1 : -1));
            return kErrNone;
        case 0x409: {
            SInt32 begin = 0, end = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &begin)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &end)) return err;
            // The difference is taken in 64 bits, since two 32-bit times can lie further apart
            // than 32 bits hold. Times 100 and 250 give a duration of 150. Both records are built
            // before the first delivery, so the controller is not read after it.
            TimeRecord b = TimeOf(r, begin), d = TimeOf(r, static_cast<SInt64>(end) - begin);
            Deliver(call, kMCActionSetSelectionBegin, &b);
            if (Open(call)) Deliver(call, kMCActionSetSelectionDuration, &d);
            return kErrNone;
        }
        case 0x40A: {
            Str255 first{}, second{};
            if (VYStatus err = Fetch(call, 1, kWiredTypeShortText, 0, nullptr, nullptr, nullptr, first)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeShortText, 0, nullptr, nullptr, nullptr, second)) return err;
            TimeRecord a{}, b{};
            // Each lookup is a delivery, so each is followed by the open test. The selection is
            // left alone unless both names are known.
            if (!FindChapter(call, first, &a) || !Open(call) || !FindChapter(call, second, &b) || !Open(call))
                return kErrNone;
            // Copying the first record gives the duration its scale, and the two starts are
            // subtracted as values of that one scale. Starts at 300 and 900 give 600.
            TimeRecord d = a;
            d.value = Int64ToWide(WideToInt64(b.value) - WideToInt64(a.value));
            Deliver(call, kMCActionSetSelectionBegin, &a);
            if (Open(call)) Deliver(call, kMCActionSetSelectionDuration, &d);
            return kErrNone;
        }
        case 0x40B: {
            Boolean current = false, v = false;
            // The state is asked of the target, which need not be the acting controller. If nobody
            // answers, it counts as off.
            Deliver(call, kMCActionGetPlaySelection, &current);
            if (!Open(call)) return kErrNone;
            if (VYStatus err = Fetch(call, 1, kWiredTypeBoolean, kWiredParamToggle, nullptr, nullptr, &current, &v))
                return err;
            Deliver(call, kMCActionSetPlaySelection, ByValue(v ? 1 : 0));
            return kErrNone;
        }
        case 0x40C: {
            SInt32 language = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &language)) return err;
            SetMovieLanguage(movie, language);
            return kErrNone;
        }
        case 0x40D:
            MCMovieChanged(r->target, movie);
            // Telling the controller about the changed movie may close it, hence the check before
            // the edit notice.
            if (StdPlayerValid(r)) internalDoAction(r, kMCActionMovieEdited, nullptr);
            return kErrNone;
        case 0x40E: {
            SInt32 t = 0;
            Fixed rate = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &t)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &rate)) return err;
            // The rate comes from the parameter and not from the movie, so this action can start a
            // stopped movie or stop a running one.
            MCTimeAndRate tr{t, rate};
            Deliver(call, kMCActionGoToTimeAndPlay, &tr);
            return kErrNone;
        }
        case 0x40F:
        case 0x410:
        case 0x411:
        case 0x412:
        case 0x413:
            return ChapterAction(call);
        case 0x414:
            return Scale(call);
        case 0x1805:
        case 0x1806:
        case 0x1807:
        case 0x1808:
            return TimeStack(call);
        default:
            return kErrParam;
    }
}

// The family routines are set only where no routine stands yet, while the controller action routes
// at the end are set without such a test. A second call therefore changes nothing in the families
// and sets the same routes again.
void WiredInstallActions() {
    // A routine installed first (a test's) keeps its family.
    if (!GetWiredFamilyRoute(WiredFamily::kMovie)) SetWiredFamilyRoute(WiredFamily::kMovie, performMovieAction);
    if (!GetWiredFamilyRoute(WiredFamily::kTrack)) SetWiredFamilyRoute(WiredFamily::kTrack, performTrackAction);
    if (!GetWiredFamilyRoute(WiredFamily::kSystem)) SetWiredFamilyRoute(WiredFamily::kSystem, performSystemAction);
    if (!GetWiredFamilyRoute(WiredFamily::kSprite)) SetWiredFamilyRoute(WiredFamily::kSprite, performSpriteAction);
    if (!GetWiredFamilyRoute(WiredFamily::kSpriteTrack))
        SetWiredFamilyRoute(WiredFamily::kSpriteTrack, performSpriteTrackAction);
    if (!GetWiredFamilyRoute(WiredFamily::kTextTrack))
        SetWiredFamilyRoute(WiredFamily::kTextTrack, performTextTrackAction);
    if (!GetWiredFamilyRoute(WiredFamily::kMovieTrack))
        SetWiredFamilyRoute(WiredFamily::kMovieTrack, performMovieTrackAction);
    if (!GetWiredFamilyRoute(WiredFamily::kMusic)) SetWiredFamilyRoute(WiredFamily::kMusic, performMusicAction);
    if (!GetWiredFamilyRoute(WiredFamily::kFlashTrack))
        SetWiredFamilyRoute(WiredFamily::kFlashTrack, performFlashTrackAction);
    if (!GetWiredFamilyRoute(WiredFamily::kVR)) SetWiredFamilyRoute(WiredFamily::kVR, performVYVRAction);
    SetStdActionRoute(kMCActionGetChapterTime, RouteChapterTime);
    SetStdActionRoute(kMCActionGetMovieName, RouteMovieNameAndID);
    SetStdActionRoute(kMCActionGetMovieID, RouteMovieNameAndID);
    SetStdActionRoute(kMCActionGetCursorByID, RouteCursorByID);
}
