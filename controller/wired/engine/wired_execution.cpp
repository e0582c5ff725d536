// Running wired actions: the route of each action code, target movies, tracks, sprites and
// Flash objects, actions forwarded to other controllers, custom handlers and their cache.
#include "controller/wired/engine/wired_engine.h"

#include <cstring>

#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/component.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// These codes drive two jobs. The ones beginning with mo, tr, sp and ob are designators looked for
// inside a 'targ' atom while a target is resolved. 'smov', 'strk', 'sref' and 'scon' are top-level
// atoms that SendActionToController writes beside a forwarded action and WiredReadSource reads
// back, so both ends must agree on them and on their four-byte big-endian data.
constexpr OSType kMona = FourCC("mona"), kMoid = FourCC("moid"), kMopa = FourCC("mopa"), kMoro = FourCC("moro"),
                 kMotn = FourCC("motn"), kMoti = FourCC("moti"), kMotx = FourCC("motx"), kMomn = FourCC("momn"),
                 kMomi = FourCC("momi"), kTrty = FourCC("trty"), kTrna = FourCC("trna"), kTrid = FourCC("trid"),
                 kTrin = FourCC("trin"), kSpna = FourCC("spna"), kSpid = FourCC("spid"), kSpin = FourCC("spin"),
                 kObid = FourCC("obid"),
                 kSmov = FourCC("smov"), kStrk = FourCC("strk"), kSref = FourCC("sref"),
                 kScon = FourCC("scon"), kDesc = FourCC("desc"), kId = FourCC("id  "), kPlug = FourCC("plug"),
                 kNameUD = FourCC("name"), kMovieMedia = FourCC("moov");
// The answer to a VR action when the player has no panorama: zero, so the action passes as a quiet
// no-op and the list around it carries on.
constexpr SInt32 kVRActionsDisabledByAbsence = 0;

// One table serves all the controllers in the process, indexed by family. It starts zeroed, and an
// empty slot makes CallFamily answer kErrNone without doing anything.
WiredFamilyRoute gFamilyRoutes[static_cast<int>(WiredFamily::kCount)] = {};

// Counts one level of nesting for the scope of a call.
struct Nesting {
    StdPlayerInstance* r;
    bool ok;
    // Tests must look at ok before going on. When WiredEnter refuses, the destructor skips
    // WiredLeave, so the depth is given back just for levels that were really taken, on every
    // return path of the caller.
    explicit Nesting(StdPlayerInstance* in) : r(in), ok(WiredEnter(in)) {}
    ~Nesting() {
        if (ok) WiredLeave(r);
    }
};

MCDoActionsProcPtr ProcFrom(void* p) {
    return reinterpret_cast<MCDoActionsProcPtr>(p);
}

// A designator's text: its expression's text, or its data as a length byte and characters
// (the length byte bounded by the data).
bool DesignatorText(StdPlayerInstance* r, VYAtomContainer c, VYAtom a, Str255 out) {
    out[0] = 0;
    if (VYAtom expr = VYFindChildByIndex(c, a, kWiredExpressionAtom, 1, nullptr)) {
        Handle text = nullptr;
        float unused = 0.0f;
        // The expression hands back a handle that this function must dispose of, which it does on
        // both the failing and the good path.
        const VYStatus err = evaluateExpression(r, c, expr, &unused, kWiredTypeShortText, &text);
        if (err || !text) {
            DisposeHandle(text);
            return false;
        }
        const Size size = GetHandleSize(text);
        size_t len = 0;
        // The handle need not end in a zero byte, so three limits apply: the handle's size, the
        // first zero byte, and the 255 characters a length byte can count.
        while (static_cast<Size>(len) < size && (*text)[len] && len < 255)
            ++len;
        out[0] = static_cast<uint8_t>(len);
        std::memcpy(out + 1, *text, len);
        DisposeHandle(text);
        return true;
    }
    uint8_t buf[256] = {};
    int32_t got = 0;
    if (VYCopyAtomDataToPtr(c, a, true, 256, buf, &got)) return false;
    // The stored length byte can claim more than the atom holds. With 4 bytes read and a length
    // byte of 9, min(9, 3) keeps 3 characters. An empty atom gives got = 0 and therefore an empty
    // name, which still counts as success.
    const uint8_t len = got <= 0 ? 0 : static_cast<uint8_t>(std::min<int32_t>(buf[0], got - 1));
    out[0] = len;
    std::memcpy(out + 1, buf + 1, len);
    return true;
}

// A designator's number: its expression rounded, or `width` bytes of signed data.
bool DesignatorNumber(StdPlayerInstance* r, VYAtomContainer c, VYAtom a, int width, SInt32* out) {
    // A 'targ' designator may be computed at run time, so the expression child wins over stored
    // data. The stored form takes a width of 2 or 4 to fit the buffer below: two bytes FF FF load
    // as -1, and any width other than 2 is loaded as four bytes.
    if (VYAtom expr = VYFindChildByIndex(c, a, kWiredExpressionAtom, 1, nullptr)) {
        float v = 0.0f;
        if (evaluateExpression(r, c, expr, &v, kWiredTypeFloat, nullptr)) return false;
        *out = WiredRound(v);
        return true;
    }
    uint8_t b[4];
    if (VYCopyAtomDataToPtr(c, a, false, width, b, nullptr)) return false;
    *out = width == 2 ? LoadBES16(b) : LoadBES32(b);
    return true;
}

// The target atom of an atom: itself when it is a 'targ', else its first 'targ' child.
VYAtom TargetOf(VYAtomContainer c, VYAtom atom, bool* ok) {
    *ok = true;
    VYAtomType t = 0;
    if (VYGetAtomTypeAndID(c, atom, &t, nullptr)) {
        *ok = false;
        return 0;
    }
    return t == kWiredTargetAtom ? atom : VYFindChildByIndex(c, atom, kWiredTargetAtom, 1, nullptr);
}

// Accepts a null track and answers null for a track without media, so callers can pass on a failed
// lookup and test just the handler.
ComponentInstance HandlerOf(Track t) {
    Media m = t ? GetTrackMedia(t) : nullptr;
    return m ? GetMediaHandler(m) : nullptr;
}

// The first 'plug' item whose text begins with the prefix (compared without regard to case):
// the text after it, or false.
bool PlugValue(Movie movie, const char* prefix, std::string* out) {
    UserData ud = movie ? GetMovieUserData(movie) : nullptr;
    if (!ud) return false;
    const SInt32 n = CountUserDataType(ud, kPlug);
    // The prefix has to be given in lower case, because only the movie's text is folded before the
    // comparison. For the prefix "moviename=", an item "MovieName=Intro" matches on its first 10
    // characters and yields "Intro".
    const size_t plen = std::strlen(prefix);
    Handle h = NewHandle(0);
    if (!h) return false;
    bool found = false;
    for (SInt32 i = 1; i <= n && !found; ++i) {
        // GetUserData resizes the one handle to fit each item, so it is reused for the whole walk.
        // Items are counted from 1, and an error ends the search as if nothing had matched.
        if (GetUserData(ud, h, kPlug, i)) break;
        const size_t size = static_cast<size_t>(GetHandleSize(h));
        if (size < plen) continue;
        bool match = true;
        for (size_t k = 0; k < plen && match; ++k) {
            char ch = (*h)[k];
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            match = ch == prefix[k];
        }
        if (!match) continue;
        size_t end = plen;
        // The value runs to the first zero byte or to the end of the item, whichever comes first,
        // so text without a terminator is accepted.
        while (end < size && (*h)[end])
            ++end;
        out->assign(*h + plen, end - plen);
        found = true;
    }
    DisposeHandle(h);
    return found;
}

// The do-action callback the parent track's movie media handler holds.
void ParentCallbacks(Track parentTrack, MCDoActionsProcPtr* proc, RefConType* refCon) {
    // The locals start empty, so a missing handler gives the caller a null callback and a zero
    // refCon. Either output may be null when the caller doesn't want it.
    void* p = nullptr;
    RefConType rc = 0;
    if (ComponentInstance mh = HandlerOf(parentTrack)) MovieMediaGetDoMCActionCallback(mh, &p, &rc);
    if (proc) *proc = ProcFrom(p);
    if (refCon) *refCon = rc;
}

Movie ChildMovieOf(Track t) {
    Movie m = nullptr;
    ComponentInstance mh = HandlerOf(t);
    if (!mh || MovieMediaGetMovie(mh, &m)) return nullptr;
    return m;
}

// Indexed by the numeric value of WiredFamily, so the order here must follow the enumeration. A
// family added there needs its name at the same position, or traces will be labelled wrongly.
const char* const kFamilyNames[] = {"none",  "movie",        "track",       "sprite",      "vr",
                                    "music", "system",       "spritetrack", "flashtrack",  "movietrack",
                                    "texttrack", "multitarget"};

// Passes the status through unchanged, so a return statement can report and return in one step.
// The sprite ID is given for sprite actions alone; other families report 0.
VYStatus Traced(WiredFamily f, const WiredFamilyCall& call, VYStatus status) {
    if (VYWiredActionTraceProc trace = VYGetWiredActionTrace())
        trace(call.code, kFamilyNames[static_cast<int>(f)], call.movie, call.track,
              f == WiredFamily::kSprite ? call.spriteID : 0, status);
    return status;
}

// A family without an installed route counts as done with kErrNone, so a movie using it keeps
// running its other actions. The trace still sees the action.
VYStatus CallFamily(WiredFamily f, const WiredFamilyCall& call) {
    const WiredFamilyRoute route = gFamilyRoutes[static_cast<int>(f)];
    return Traced(f, call, route ? route(call) : kErrNone);
}

UInt32 TokenOfInstance(ComponentInstance ci) {
    return static_cast<UInt32>(reinterpret_cast<uintptr_t>(ci));
}

}  // namespace

// The tests rely on their order: each upper bound assumes that the lower ranges have already been
// taken. 0x1805 to 0x1808 lie inside the system range but act on a movie, so they are picked out
// first; 0x1804 goes on to fail each bound up to 0x1814 and lands in kSystem. The first test also
// takes zero and negative codes as movie actions. Codes between the last multi-target code and
// beyond, such as 0x340B, belong to no family.
WiredFamily WiredFamilyOfCode(SInt32 code) {
    if (code <= 0x414 || (code >= 0x1805 && code <= 0x1808)) return WiredFamily::kMovie;
    if (code <= 0x809) return WiredFamily::kTrack;
    if (code <= 0xC16) return WiredFamily::kSprite;
    if (code <= 0x100D) return WiredFamily::kVR;
    if (code <= 0x1401) return WiredFamily::kMusic;
    if (code <= 0x1814) return WiredFamily::kSystem;
    if (code <= 0x1C0F) return WiredFamily::kSpriteTrack;
    if (code <= 0x2402) return WiredFamily::kNone;
    if (code <= 0x2806) return WiredFamily::kFlashTrack;
    if (code <= 0x2C02) return WiredFamily::kMovieTrack;
    if (code <= 0x3016) return WiredFamily::kTextTrack;
    if (code <= 0x340A) return WiredFamily::kMultiTarget;
    return WiredFamily::kNone;
}

// Setting kNone, kCount or anything outside the range is ignored, which keeps the index inside the
// table. A null route takes a family out of service again.
void SetWiredFamilyRoute(WiredFamily family, WiredFamilyRoute route) {
    if (family > WiredFamily::kNone && family < WiredFamily::kCount) gFamilyRoutes[static_cast<int>(family)] = route;
}

WiredFamilyRoute GetWiredFamilyRoute(WiredFamily family) {
    return family > WiredFamily::kNone && family < WiredFamily::kCount ? gFamilyRoutes[static_cast<int>(family)]
                                                                       : nullptr;
}

// The two flags make the comparison ignore case but respect diacritical marks: "Intro" equals
// "INTRO", while "e" and "é" differ. Movie, track and sprite names all go through here, so they
// match by one rule.
bool WiredNamesEqual(ConstStringPtr a, ConstStringPtr b) {
    return EqualString(a, b, false, true);
}

// Reads the name from the movie's 'plug' user data and cuts it at 255 characters, the most a
// length byte can hold. On false the name is left untouched, so callers must check the result
// before reading it.
bool WiredMovieName(Movie movie, Str255 name) {
    std::string v;
    if (!PlugValue(movie, "moviename=", &v)) return false;
    const size_t len = std::min<size_t>(v.size(), 255);
    name[0] = static_cast<uint8_t>(len);
    std::memcpy(name + 1, v.data(), len);
    return true;
}

// StringToNum wants a length byte in front of the digits, hence the copy. A movie without a
// "movieid=" item answers 0, the same as one that states 0, so an ID of 0 does not tell the two
// apart.
SInt32 WiredMovieID(Movie movie) {
    std::string v;
    if (!PlugValue(movie, "movieid=", &v)) return 0;
    Str255 s;
    const size_t len = std::min<size_t>(v.size(), 255);
    s[0] = static_cast<uint8_t>(len);
    std::memcpy(s + 1, v.data(), len);
    int32_t n = 0;
    StringToNum(s, &n);
    return n;
}

bool WiredTrackName(Track track, Str255 name) {
    // Set before anything can fail, so unlike WiredMovieName this leaves an empty name when it
    // returns false.
    name[0] = 0;
    UserData ud = track ? GetTrackUserData(track) : nullptr;
    if (!ud) return false;
    Handle h = NewHandle(0);
    if (!h) return false;
    const bool ok = GetUserData(ud, h, kNameUD, 1) == kErrNone;
    if (ok) {
        const size_t len = std::min<size_t>(static_cast<size_t>(GetHandleSize(h)), 255);
        name[0] = static_cast<uint8_t>(len);
        std::memcpy(name + 1, *h, len);
    }
    DisposeHandle(h);
    return ok;
}

// The receiving half of SendActionToController: it turns the top-level atoms back into the
// sender's movie, track and refCon. Without 'smov' the action was not forwarded, and the result is
// kErrNone with present false. The other atoms are optional, but one that exists and can't be read
// is an error, and by then present and the earlier fields are already set.
VYStatus WiredReadSource(VYAtomContainer c, WiredSource* out) {
    *out = WiredSource{};
    const VYAtom smov = VYFindChildByIndex(c, kParentAtomIsContainer, kSmov, 1, nullptr);
    if (!smov) return kErrNone;
    out->present = true;
    uint8_t b[4];
    if (VYStatus err = VYCopyAtomDataToPtr(c, smov, false, 4, b, nullptr)) return err;
    out->movie = VYMovieFromToken(LoadBE32(b));
    if (VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kStrk, 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr)) return err;
        out->track = VYTrackFromToken(LoadBE32(b));
    }
    if (VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kSref, 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr)) return err;
        out->refCon = LoadBE32(b);  // a value (a sprite ID), never an address
    }
    if (VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kScon, 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr)) return err;
        auto ci = reinterpret_cast<ComponentInstance>(static_cast<uintptr_t>(LoadBE32(b)));
        // The identifier is checked: a closed or made-up instance answers no call.
        out->controller = ci && CallComponentVersion(ci) > 0 ? ci : nullptr;
    }
    return kErrNone;
}

// Climbs from the player's movie to the movie that contains it, and so on, keeping the last parent
// track seen; that track's handler holds the callback of the outermost controller. A movie that is
// not embedded has no parent track, so the result is null and the refCon 0. The guard ends the
// climb after 1024 levels should the parents form a loop.
MCDoActionsProcPtr getRootMovieControllerActionCallbacks(StdPlayerInstance* r, RefConType* outRefCon) {
    if (outRefCon) *outRefCon = 0;
    Track last = nullptr;
    Movie m = r->movie;
    for (int guard = 0; m && guard < 1024; ++guard) {
        Track p = GetMovieParentTrack(m);
        if (!p) break;
        last = p;
        m = GetTrackMovie(p);
    }
    if (!last) return nullptr;
    MCDoActionsProcPtr proc = nullptr;
    ParentCallbacks(last, &proc, outRefCon);
    return proc;
}

// An embedded movie hands the action to the outermost controller through its callback. For a movie
// at the top there is no such callback and this player is itself the root, so the action goes to
// internalDoAction.
VYStatus doActionOnRootController(StdPlayerInstance* r, SInt16 action, void* param) {
    RefConType rc = 0;
    if (MCDoActionsProcPtr proc = getRootMovieControllerActionCallbacks(r, &rc)) {
        Boolean handled = false;
        return proc(rc, action, param, &handled);
    }
    return static_cast<VYStatus>(internalDoAction(r, action, param));
}

// Starts at the given movie and moves to the one the 'targ' atom names, in up to three steps: an
// external, parent, root or track-held movie, then a child by name or ID, then a nested 'targ'
// that repeats the work from there. Without a target it answers the start movie and this player's
// controller. Callers must initialise their outputs, because a refusal for depth returns before
// any is written.
Movie resolveMovieTarget(StdPlayerInstance* r, Movie start, VYAtomContainer c, VYAtom action, VYAtom target,
                         ComponentInstance* outController, Track* outMovieTrack, MCDoActionsProcPtr* outProc,
                         RefConType* outRefCon, VYAtom* outTarget, bool* outSend) {
    Nesting nest(r);
    if (!nest.ok) return nullptr;
    if (outController) *outController = r->target;
    if (outTarget) *outTarget = 0;
    if (outSend) *outSend = false;
    if (outMovieTrack) *outMovieTrack = nullptr;
    MCDoActionsProcPtr proc = nullptr;
    RefConType refCon = 0;
    // Run on the failing paths so that no callback, refCon or movie track from a half-finished
    // walk reaches the caller. The null movie returned with it is the sign of failure.
    auto clearOut = [&] {
        if (outMovieTrack) *outMovieTrack = nullptr;
        if (outProc) *outProc = nullptr;
        if (outRefCon) *outRefCon = 0;
    };
    if (!target && action) target = VYFindChildByIndex(c, action, kWiredTargetAtom, 1, nullptr);
    Movie movie = start;
    Track movieTrack = nullptr;
    VYAtom nestedTarget = 0;
    if (target) {
        if (outTarget) *outTarget = target;
        // The target's designators, read in one walk of its children.
        enum { kAtMona, kAtMoid, kAtMopa, kAtMoro, kAtMotn, kAtMoti, kAtMotx, kAtMomn, kAtMomi, kAtTarg, kAtCount };
        static constexpr VYAtomType kDesignators[kAtCount] = {kMona, kMoid, kMopa, kMoro, kMotn,
                                                              kMoti, kMotx, kMomn, kMomi, kWiredTargetAtom};
        VYAtom at[kAtCount];
        // The fixed order of the tests below, not the order of the atoms in the container, decides
        // which designator wins when a target holds several: external, then parent, then root,
        // then a track of this movie.
        VYFindFirstChildrenOfTypes(c, target, kDesignators, kAtCount, at);
        nestedTarget = at[kAtTarg];
        const VYAtom mona = at[kAtMona];
        const VYAtom moid = at[kAtMoid];
        bool childStep = true;
        if (mona || moid) {
            Str255 name{};
            WiredExternalMovieRequest req{mona ? kMona : kMoid, name, 0, nullptr, nullptr};
            Movie found = nullptr;
            ComponentInstance foundController = nullptr;
            req.movie = &found;
            req.controller = &foundController;
            bool ok = true;
            if (mona) ok = DesignatorText(r, c, mona, name);
            else ok = DesignatorNumber(r, c, moid, 4, &req.movieID);
            if (!ok) {
                clearOut();
                return nullptr;
            }
            // This player knows nothing of movies outside its own, so the outermost controller is
            // asked; the answer arrives through the two pointers in the request. That call can run
            // foreign code, which may close this player, so its validity is tested before anything
            // else is used.
            doActionOnRootController(r, kMCActionGetExternalMovie, &req);
            if (!StdPlayerValid(r) || !found) {
                clearOut();
                return nullptr;
            }
            movie = found;
            if (outController) *outController = foundController;
            // A movie under another controller must have its actions run there. The flag tells
            // executeOneAction to forward the action instead of calling its own family route.
            if (outSend) *outSend = true;
            childStep = false;
        } else if (at[kAtMopa]) {
            // A movie that is not embedded has no parent, so movie becomes null and the target
            // fails. 'moro' differs: at the top it simply stays on the same movie.
            Track p = movie ? GetMovieParentTrack(movie) : nullptr;
            movie = p ? GetTrackMovie(p) : nullptr;
            if (p) ParentCallbacks(p, &proc, &refCon);
        } else if (at[kAtMoro]) {
            Track last = nullptr;
            for (int guard = 0; movie && guard < 1024; ++guard) {
                Track p = GetMovieParentTrack(movie);
                if (!p) break;
                last = p;
                movie = GetTrackMovie(p);
            }
            if (last) ParentCallbacks(last, &proc, &refCon);
        } else {
            VYAtom by = 0;
            Track t = nullptr;
            if ((by = at[kAtMotn])) t = findTrackByName(r, movie, c, by);
            else if ((by = at[kAtMoti])) t = findTrackByID(r, movie, c, by);
            else if ((by = at[kAtMotx])) t = findTrackByIndex(r, movie, c, by);
            if (t) {
                Media m = GetTrackMedia(t);
                OSType type = 0;
                // Only a track whose media is of type 'moov' holds a movie to step into. Naming a
                // track of another type, a sound track for example, makes the whole target fail.
                if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
                if (type != kMovieMedia) {
                    clearOut();
                    return nullptr;
                }
                movie = ChildMovieOf(t);
                movieTrack = t;
                childStep = false;
            }
        }
        // This also runs after a step to the parent or root, which is how one embedded movie
        // reaches its sibling. With 'mopa' and 'momn' "B", a movie A goes up to the movie that
        // holds it and then down to its child named B.
        if (childStep && movie) {
            const VYAtom momn = at[kAtMomn];
            const VYAtom momi = momn ? 0 : at[kAtMomi];
            if (momn || momi) {
                Str255 want{};
                SInt32 wantID = 0;
                if (momn ? !DesignatorText(r, c, momn, want) : !DesignatorNumber(r, c, momi, 4, &wantID)) {
                    clearOut();
                    return nullptr;
                }
                Movie found = nullptr;
                // Disabled tracks and tracks without a loaded child are passed over, and the first
                // match in track order wins when children share a name or ID. If none matches,
                // found stays null and the target fails.
                for (SInt32 i = 1;; ++i) {
                    Track t = GetMovieIndTrackType(movie, i, kMovieMedia);
                    if (!t) break;
                    if (!GetTrackEnabled(t)) continue;
                    Movie child = ChildMovieOf(t);
                    if (!child) continue;
                    if (momn) {
                        Str255 name;
                        if (WiredMovieName(child, name) && WiredNamesEqual(name, want)) found = child;
                    } else if (WiredMovieID(child) == wantID) {
                        found = child;
                    }
                    if (found) {
                        movieTrack = t;
                        break;
                    }
                }
                movie = found;
            }
        }
    }
    if (!movie) {
        clearOut();
        return nullptr;
    }
    if (target) {
        // The inner target starts from the movie just found and writes the same outputs, so the
        // caller ends up with the innermost 'targ' in outTarget. That is the atom in which track
        // and sprite designators are then sought. Each level also takes a Nesting, which bounds
        // how deep targets can go.
        if (VYAtom nested = nestedTarget) {
            if (outMovieTrack) *outMovieTrack = nullptr;
            return resolveMovieTarget(r, movie, c, 0, nested, outController, outMovieTrack, outProc, outRefCon,
                                      outTarget, outSend);
        }
    }
    if (outMovieTrack) *outMovieTrack = movieTrack;
    // When the movie was reached through a track, that track's handler knows the child's own
    // controller and callback. They replace the ones gathered on the way up, which belong to the
    // movie that contains the child.
    if (movieTrack) {
        ComponentInstance mh = HandlerOf(movieTrack);
        ComponentInstance child = nullptr;
        if (mh && outController && MovieMediaGetMovieController(mh, &child) == kErrNone) *outController = child;
        void* p = nullptr;
        RefConType rc = 0;
        if (mh) MovieMediaGetChildDoMCActionCallback(mh, &p, &rc);
        proc = ProcFrom(p);
        refCon = rc;
    }
    if (outProc) *outProc = proc;
    if (outRefCon) *outRefCon = refCon;
    return movie;
}

// Tracks without a name are skipped and the first match in track order wins. Null covers no movie,
// an unreadable designator and no match alike.
Track findTrackByName(StdPlayerInstance* r, Movie movie, VYAtomContainer c, VYAtom designator) {
    Str255 want;
    if (!movie || !DesignatorText(r, c, designator, want)) return nullptr;
    const SInt32 n = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Str255 name;
        if (t && WiredTrackName(t, name) && WiredNamesEqual(name, want)) return t;
    }
    return nullptr;
}

// The ID is the track's lasting identity, whereas findTrackByIndex counts positions from 1, so an
// index names a different track once tracks before it are added or removed.
Track findTrackByID(StdPlayerInstance* r, Movie movie, VYAtomContainer c, VYAtom designator) {
    SInt32 id = 0;
    if (!movie || !DesignatorNumber(r, c, designator, 4, &id)) return nullptr;
    return GetMovieTrack(movie, id);
}

Track findTrackByIndex(StdPlayerInstance* r, Movie movie, VYAtomContainer c, VYAtom designator) {
    SInt32 index = 0;
    if (!movie || !DesignatorNumber(r, c, designator, 4, &index)) return nullptr;
    return GetMovieIndTrack(movie, index);
}

// Finds the movie first and then the track inside it, using the innermost target atom that
// resolveMovieTarget reports. A movie with neither a controller nor a callback can't be acted on
// and fails. The outputs are filled in before the track is looked up, so they can be set even when
// the track returned is null.
Track resolveTrackTarget(StdPlayerInstance* r, VYAtomContainer c, VYAtom atom, ComponentInstance* outController,
                         Movie* outMovie, MCDoActionsProcPtr* outProc, RefConType* outRefCon, VYAtom* outTarget,
                         bool* outDefault, bool* outSend) {
    if (outDefault) *outDefault = false;
    if (outTarget) *outTarget = 0;
    bool ok = true;
    const VYAtom target = TargetOf(c, atom, &ok);
    if (!ok) return nullptr;
    ComponentInstance controller = nullptr;
    Track movieTrack = nullptr;
    MCDoActionsProcPtr proc = nullptr;
    RefConType refCon = 0;
    VYAtom reached = 0;
    Movie movie = resolveMovieTarget(r, r->movie, c, 0, target, &controller, &movieTrack, &proc, &refCon,
                                     &reached, outSend);
    if (!target) reached = 0;
    if (outTarget) *outTarget = reached;
    if (!movie || (!controller && !proc)) return nullptr;
    if (outController) *outController = controller;
    if (outMovie) *outMovie = movie;
    if (outProc) *outProc = proc;
    if (outRefCon) *outRefCon = refCon;
    return resolveTrackInTarget(r, c, movie, reached, movieTrack, outDefault);
}

// Tries the designators in a fixed order: type (with an optional index among tracks of that type),
// name, ID, then plain index. With 'trty' "soun" and 'trin' 2 it picks the second sound track;
// with 'trin' alone, the second track of any kind. A designator that is present but matches
// nothing gives null and does not fall through to the next.
Track resolveTrackInTarget(StdPlayerInstance* r, VYAtomContainer c, Movie movie, VYAtom reached, Track movieTrack,
                           bool* outDefault) {
    if (outDefault) *outDefault = false;
    if (reached) {
        enum { kAtTrty, kAtTrin, kAtTrna, kAtTrid, kAtCount };
        static constexpr VYAtomType kDesignators[kAtCount] = {kTrty, kTrin, kTrna, kTrid};
        VYAtom at[kAtCount];
        VYFindFirstChildrenOfTypes(c, reached, kDesignators, kAtCount, at);
        if (VYAtom trty = at[kAtTrty]) {
            uint8_t b[4];
            if (VYCopyAtomDataToPtr(c, trty, false, 4, b, nullptr)) return nullptr;
            const OSType type = LoadBE32(b);
            SInt32 index = 1;
            if (VYAtom trin = at[kAtTrin]) {
                if (VYCopyAtomDataToPtr(c, trin, false, 4, b, nullptr)) return nullptr;
                index = LoadBES32(b);
            }
            return GetMovieIndTrackType(movie, index, type);
        }
        if (VYAtom a = at[kAtTrna]) return findTrackByName(r, movie, c, a);
        if (VYAtom a = at[kAtTrid]) return findTrackByID(r, movie, c, a);
        if (VYAtom a = at[kAtTrin]) return findTrackByIndex(r, movie, c, a);
        // A target that names a movie-holding track and nothing further means that track itself.
        // With no such track either, the one the current event came from is used and outDefault
        // says so.
        if (movieTrack) return movieTrack;
    }
    if (outDefault) *outDefault = true;
    return r->currentEventTrack;
}

// Answers a sprite ID, with 0 standing for no sprite. A name is tried first, then an ID, then an
// index, which is stored in two bytes instead of four. An ID is returned as given, without asking
// the handler whether such a sprite exists. If the target has no sprite designator, the sprite of
// the current event is meant.
SInt32 resolveSpriteTarget(StdPlayerInstance* r, VYAtomContainer c, VYAtom atom, Track track, bool* outDefault) {
    if (outDefault) *outDefault = false;
    bool ok = true;
    const VYAtom target = atom ? TargetOf(c, atom, &ok) : 0;
    ComponentInstance mh = HandlerOf(track);
    if (target && mh) {
        if (VYAtom a = VYFindChildByIndex(c, target, kSpna, 1, nullptr)) {
            Str255 want;
            if (!DesignatorText(r, c, a, want)) return 0;
            SInt16 count = 0;
            if (SpriteMediaCountSprites(mh, &count)) return 0;
            // The i > 0 test ends the loop when the 16-bit counter wraps: with a count of 32767,
            // the step after the last sprite gives -32768, which would still be below the count.
            for (SInt16 i = 1; i > 0 && i <= count; ++i) {
                SInt32 id = 0;
                Str255 name{};
                if (SpriteMediaSpriteIndexToID(mh, i, &id) || SpriteMediaGetSpriteName(mh, id, name)) return 0;
                if (WiredNamesEqual(name, want)) return id;
            }
            return 0;
        }
        if (VYAtom a = VYFindChildByIndex(c, target, kSpid, 1, nullptr)) {
            SInt32 id = 0;
            return DesignatorNumber(r, c, a, 4, &id) ? id : 0;
        }
        if (VYAtom a = VYFindChildByIndex(c, target, kSpin, 1, nullptr)) {
            SInt32 index = 0, id = 0;
            if (!DesignatorNumber(r, c, a, 2, &index)) return 0;
            if (SpriteMediaSpriteIndexToID(mh, static_cast<SInt16>(index), &id)) return 0;
            return id;
        }
    }
    // A target was given but its track has no handler to ask, so the answer is no sprite and not
    // the event's own one, which would act on something the action did not name.
    if (target && !mh) return 0;
    if (outDefault) *outDefault = true;
    return static_cast<SInt32>(r->currentEventRefCon);
}

RefConType resolveFlashTarget(StdPlayerInstance* r, VYAtomContainer c, VYAtom atom, Track track) {
    // Objects are named by ID only ('obid'); a name ('obna') has no lookup and names none.
    bool ok = true;
    const VYAtom target = atom ? TargetOf(c, atom, &ok) : 0;
    const VYAtom obid = target ? VYFindChildByIndex(c, target, kObid, 1, nullptr) : 0;
    SInt32 id = 0;
    if (!obid || !DesignatorNumber(r, c, obid, 4, &id) || id == 0) return 0;
    ComponentInstance mh = HandlerOf(track);
    RefConType refCon = 0;
    if (!mh || FlashMediaIDToRefCon(mh, id, &refCon) != kErrNone) return 0;
    return refCon;
}

// Copies the action into a container of its own, adapts it and has the other controller run it, so
// the movie's own atoms stay unchanged. The copy lives just for the length of the MCDoAction call.
// The result reports failures to build the copy; what the action itself answered is not passed
// back.
VYStatus SendActionToController(StdPlayerInstance* r, VYAtomContainer c, VYAtom action, ComponentInstance target) {
    VYAtomContainer copy = nullptr;
    if (VYStatus err = VYCopyAtom(c, action, &copy)) return err;
    VYAtom actn = VYFindChildByIndex(copy, kParentAtomIsContainer, kWiredActionAtom, 1, nullptr);
    if (!actn) {
        VYDisposeAtomContainer(copy);
        return kErrNone;
    }
    if (VYAtom targ = VYFindChildByIndex(copy, actn, kWiredTargetAtom, 1, nullptr)) {
        // The receiver resolves the target again from its own movie, so the step that led there
        // has to go. If 'moid' 7 stayed in, the receiver would look up movie 7 once more and
        // forward the action again. One designator is removed, the first found in this order;
        // track and sprite designators stay for the receiver.
        for (OSType t : {kMoro, kMopa, kMona, kMoid}) {
            if (VYAtom d = VYFindChildByIndex(copy, targ, t, 1, nullptr)) {
                VYRemoveAtom(copy, d);
                break;
            }
        }
    }
    // Objects travel as checked tokens that the receiver turns back through the checks.
    const UInt32 words[4] = {VYGetMovieToken(r->movie), VYGetTrackToken(r->currentEventTrack),
                             static_cast<UInt32>(r->currentEventRefCon), TokenOfInstance(r->target)};
    const OSType types[4] = {kSmov, kStrk, kSref, kScon};
    for (int i = 0; i < 4; ++i) {
        uint8_t b[4];
        StoreBE32(b, words[i]);
        if (VYStatus err = VYInsertChild(copy, kParentAtomIsContainer, types[i], 1, 1, 4, b, nullptr)) {
            VYDisposeAtomContainer(copy);
            return err;
        }
    }
    // Looked up again because the container has been edited since the first search: a designator
    // may have been removed and four atoms inserted. The atom handed over is thus one found in its
    // final layout.
    actn = VYFindChildByIndex(copy, kParentAtomIsContainer, kWiredActionAtom, 1, nullptr);
    MCResolvedEventSpec spec{copy, actn, nullptr, 0};
    MCDoAction(target, kMCActionExecuteOneActionForVYEvent, &spec);
    VYDisposeAtomContainer(copy);
    return kErrNone;
}

// Opens a handler and appends it to the player's cache, which from then on owns the instance. An
// ID already in the cache gives null, not the existing entry, so callers search the cache first,
// as executeCustomAction does. Null also covers a missing component, a failed open and lack of
// memory.
ComponentInstance cacheActionHandler(StdPlayerInstance* r, const ComponentDescription* d, UInt32 handlerID) {
    if (!r->actionHandlerCache) {
        r->actionHandlerCache = NewHandle(0);
        if (!r->actionHandlerCache) return nullptr;
    }
    const size_t n = static_cast<size_t>(GetHandleSize(r->actionHandlerCache)) / sizeof(ActionHandlerCacheEntry);
    auto* entries = reinterpret_cast<ActionHandlerCacheEntry*>(*r->actionHandlerCache);
    for (size_t i = 0; i < n; ++i)
        if (entries[i].handlerID == handlerID) return nullptr;
    Component comp = FindNextComponent(nullptr, d);
    if (!comp) {
        VYReportMissingSoftware(d);
        return nullptr;
    }
    ComponentInstance ci = nullptr;
    if (OpenAComponent(comp, &ci) || !ci) return nullptr;
    const ActionHandlerCacheEntry e{*d, handlerID, ci};
    // If the cache can't grow, nothing would remember the new instance, so it is closed at once.
    // The handle is dereferenced afresh afterwards because resizing may have moved its block. With
    // two entries present, the new one goes in at 2 * sizeof e.
    if (VYSetHandleSize(r->actionHandlerCache, static_cast<Size>((n + 1) * sizeof e))) {
        CloseComponent(ci);
        return nullptr;
    }
    std::memcpy(*r->actionHandlerCache + n * sizeof e, &e, sizeof e);
    return ci;
}

void closeAllCachedActionHandlers(StdPlayerInstance* r) {
    if (!r->actionHandlerCache) return;
    const size_t n = static_cast<size_t>(GetHandleSize(r->actionHandlerCache)) / sizeof(ActionHandlerCacheEntry);
    for (size_t i = 0; i < n; ++i) {
        // Dereferenced on each round, since closing a component can run code that moves the block.
        // Clearing every entry that holds the same instance before the close keeps it from being
        // closed twice.
        auto* entries = reinterpret_cast<ActionHandlerCacheEntry*>(*r->actionHandlerCache);
        ComponentInstance ci = entries[i].instance;
        if (!ci) continue;
        for (size_t k = i; k < n; ++k)  // each instance once
            if (entries[k].instance == ci) entries[k].instance = nullptr;
        CloseComponent(ci);
    }
    // Leaves an empty handle, not a null one, so the cache can be filled again; the handle itself
    // is disposed of in WiredControllerClosing.
    SetHandleSize(r->actionHandlerCache, 0);
}

// Finds a component to run the action in one of three ways: by handler ID from the cache, as the
// target track's own media handler, or opened for this one call. It then passes the target and the
// event's origin along in a context. What the handler answers is not returned: kErrNone means that
// a handler was found and called.
VYStatus executeCustomAction(StdPlayerInstance* r, VYAtomContainer c, VYAtom action, VYAtom custom) {
    UInt32 handlerID = 0;
    if (VYAtom id = VYFindChildByIndex(c, custom, kId, 1, nullptr)) {
        // An ID atom with children is a parameter to be evaluated, one without is four plain
        // bytes. The value 0, also the result of a missing ID, means that the handler is not to be
        // cached.
        if (VYCountChildrenOfType(c, id, 0) > 0) {
            SInt32 v = 0;
            if (VYStatus err = fetchParameterAs(r, c, id, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &v, false))
                return err;
            handlerID = static_cast<UInt32>(v);
        } else {
            uint8_t b[4];
            if (VYStatus err = VYCopyAtomDataToPtr(c, id, false, 4, b, nullptr)) return err;
            handlerID = LoadBE32(b);
        }
    }
    ComponentDescription desc{};
    bool hasDesc = false;
    if (VYAtom d = VYFindChildByIndex(c, custom, kDesc, 1, nullptr)) {
        uint8_t b[20];
        if (VYStatus err = VYCopyAtomDataToPtr(c, d, false, 20, b, nullptr)) return err;
        // Five big-endian words fill the 20 bytes: type, subtype, manufacturer, flags and flags
        // mask. They are converted one by one, so the result does not depend on the byte order of
        // the machine.
        desc = ComponentDescription{LoadBE32(b), LoadBE32(b + 4), LoadBE32(b + 8), LoadBE32(b + 12), LoadBE32(b + 16)};
        hasDesc = true;
    }
    ComponentInstance handler = nullptr;
    if (handlerID) {
        if (r->actionHandlerCache) {
            const size_t n =
                static_cast<size_t>(GetHandleSize(r->actionHandlerCache)) / sizeof(ActionHandlerCacheEntry);
            auto* entries = reinterpret_cast<ActionHandlerCacheEntry*>(*r->actionHandlerCache);
            for (size_t i = 0; i < n && !handler; ++i)
                if (entries[i].handlerID == handlerID) handler = entries[i].instance;
        }
        if (!handler) {
            // Without a description there is nothing to open.
            handler = hasDesc ? cacheActionHandler(r, &desc, handlerID) : nullptr;
            if (!handler) return kErrCantOpenHandler;
        }
    }
    ComponentInstance controller = nullptr;
    MCDoActionsProcPtr proc = nullptr;
    RefConType refCon = 0;
    VYAtom reached = 0;
    Movie movie = resolveMovieTarget(r, r->movie, c, action, 0, &controller, nullptr, &proc, &refCon, &reached,
                                     nullptr);
    if (!movie) return kErrInvalidMovie;
    // The walk to the target yields a callback only where it passed through a parent or a movie
    // track. Otherwise the target's controller supplies its own, so that the handler gets a way to
    // send actions back.
    if (!proc && controller) {
        if (VYStatus err = MCGetDoActionsProc(controller, &proc, &refCon)) return err;
    }
    WiredActionContext ctx{movie, proc, refCon, nullptr, 0, r->currentEventTrack, r->currentEventRefCon};
    Track track = reached ? resolveTrackTarget(r, c, reached, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr)
                          : r->currentEventTrack;
    // A target without a usable track is no error here: the handler still runs, with targetTrack
    // null. When no target was given, the event's own track and refCon serve as the target.
    if (track) {
        ctx.targetTrack = track;
        if (reached) {
            RefConType rc = 0;
            if (ComponentInstance mh = HandlerOf(track)) MediaResolveTargetRefCon(mh, c, reached, &rc);
            ctx.targetRefCon = rc;
        } else {
            ctx.targetRefCon = r->currentEventRefCon;
        }
    }
    WiredStackFrame frame{nullptr, nullptr};
    if (VYStatus err = localVariableStack_Top(r, &frame)) return err;
    bool openedHere = false;
    // Reached without a handler only when the ID was 0. If the target track's media handler has
    // the described type, subtype and manufacturer, it takes the action itself; flags are not
    // compared. It belongs to the track, so openedHere stays false and it is not closed below.
    if (!handler && hasDesc) {
        ComponentInstance mh = HandlerOf(track);
        ComponentDescription md{};
        if (mh && GetComponentInfo(mh, &md, nullptr, nullptr, nullptr) == kErrNone &&
            md.componentType == desc.componentType && md.componentSubType == desc.componentSubType &&
            md.componentManufacturer == desc.componentManufacturer) {
            handler = mh;
        }
    }
    if (!handler) {
        if (!hasDesc) return kErrCantFindHandler;
        Component comp = FindNextComponent(nullptr, &desc);
        if (!comp) {
            VYReportMissingSoftware(&desc);
            return kErrCantFindHandler;
        }
        // Opened after the last early return that doesn't concern the handler, so no failure above
        // can leave it open. It is closed again straight after the call, unlike a cached handler,
        // which keeps its state between actions.
        if (OpenAComponent(comp, &handler) || !handler) return kErrCantOpenHandler;
        openedHere = true;
    }
    const VYAtom actn = action;
    CallComponentExecuteWiredAction(handler, c, actn, &ctx, frame.event);
    if (openedHere) CloseComponent(handler);
    return kErrNone;
}

// The entry point for a single action: it reads the code, resolves the target its family needs and
// calls the family's route. An action without a code atom does nothing and succeeds. Targets are
// resolved here, so a family route can count on the movie, track or sprite ID it needs being
// present.
VYStatus executeOneAction(StdPlayerInstance* r, VYAtomContainer c, VYAtom action) {
    if (!r || !c || !action) return kErrParam;
    Nesting nest(r);
    if (!nest.ok) return kErrParam;  // deeper than any sound movie goes: nothing runs
    const WiredOperandTraceScope operandTrace;  // this action's own expressions, for the trace
    const VYAtom whic = VYFindChildByIndex(c, action, kWiredWhichAtom, 1, nullptr);
    if (!whic) return kErrNone;
    uint8_t b[4];
    if (VYStatus err = VYCopyAtomDataToPtr(c, whic, false, 4, b, nullptr)) return err;
    SInt32 code = LoadBES32(b);
    // With wired actions switched off, code 0x40D alone still runs. The test comes before the
    // custom handlers, so they are switched off too.
    if (r->noWiredActions && code != 0x40D) return kErrNone;
    if (VYAtom cust = VYFindChildByIndex(c, action, kWiredCustomAtom, 1, nullptr))
        return executeCustomAction(r, c, action, cust);
    // 0xC05 falls in the sprite range, yet after the change to 0x1802 it is a system action. This
    // has to happen before the family is chosen, or the action would fail with kErrParam whenever
    // no sprite could be resolved.
    if (code == 0xC05) code = 0x1802;
    const WiredFamily family = WiredFamilyOfCode(code);
    // Starts out with this player's own controller and movie. System and multi-target actions go
    // out with these values as they are; the other families overwrite them with the resolved
    // target.
    WiredFamilyCall call{r, code, c, action, r->target, r->movie, nullptr, 0, nullptr, 0, nullptr};
    switch (family) {
    case WiredFamily::kNone:
        return Traced(family, call, kErrNone);
    case WiredFamily::kSystem:
    case WiredFamily::kMultiTarget:
        return CallFamily(family, call);
    case WiredFamily::kMovie: {
        bool send = false;
        call.movie = resolveMovieTarget(r, r->movie, c, action, 0, &call.controller, nullptr, &call.doAction,
                                        &call.doActionRefCon, nullptr, &send);
        if (!call.movie) return Traced(family, call, kErrInvalidMovie);
        // An external movie without a controller has nowhere to run the action, which then counts
        // as done. Forwarded actions skip the trace here.
        if (send) return call.controller ? SendActionToController(r, c, action, call.controller) : kErrNone;
        return CallFamily(family, call);
    }
    case WiredFamily::kVR: {
        if (!r->vrPresent) return kVRActionsDisabledByAbsence;
        call.track = resolveTrackTarget(r, c, action, &call.controller, &call.movie, &call.doAction,
                                        &call.doActionRefCon, nullptr, nullptr, nullptr);
        if (!call.track) return kErrTrackNotInMovie;
        // The panorama library is not part of this host: its instance is asked by the family.
        return CallFamily(family, call);
    }
    default: {
        bool send = false;
        VYAtom reached = 0;
        call.track = resolveTrackTarget(r, c, action, &call.controller, &call.movie, &call.doAction,
                                        &call.doActionRefCon, &reached, nullptr, &send);
        if (!call.track) return Traced(family, call, kErrTrackNotInMovie);
        if (family == WiredFamily::kSprite) {
            // The sprite is sought in the innermost target when there is one, since that is where
            // the nested designators lie. An ID of 0 means no sprite, and the action fails instead
            // of reaching the route.
            call.spriteID = resolveSpriteTarget(r, c, reached ? reached : action, call.track, nullptr);
            if (!call.spriteID) return Traced(family, call, kErrParam);
        }
        if (send) return call.controller ? SendActionToController(r, c, action, call.controller) : kErrNone;
        return CallFamily(family, call);
    }
    }
}

// Runs the actions in order, each through internalDoAction, which leads back by way of RouteWired
// to executeOneAction. A failing action does not stop the ones after it, and the status returned
// is that of the last one run. An empty list gives kErrNone, and a negative count is passed back
// as the error it is.
VYStatus performActionList(StdPlayerInstance* r, VYAtomContainer c, VYAtom parent) {
    const int16_t count = VYCountChildrenOfType(c, parent, kWiredActionAtom);
    if (count < 0) return count;
    VYStatus last = kErrNone;
    // An action may close the player, so its validity is checked before each further one; without
    // that the loop would go on with a controller that is gone.
    for (int16_t i = 1; i <= count && StdPlayerValid(r); ++i) {
        MCResolvedEventSpec spec{c, VYFindChildByIndex(c, parent, kWiredActionAtom, i, nullptr), nullptr, 0};
        last = static_cast<VYStatus>(internalDoAction(r, kMCActionExecuteOneActionForVYEvent, &spec));
    }
    return last;
}

namespace {

// These records lay out the untyped parameter of a controller action. The sender fills them in and
// RouteWired merely casts the pointer, so field order and types must stay in step with the
// senders.
struct ExpressionRecord73 {
    VYAtomContainer container;
    VYAtom atom;
    float* result;
};
struct ExpressionRecord89 {
    UInt32 reserved;
    VYAtomContainer container;
    VYAtom atom;
    SInt32 index;
    SInt32 type;
    void* result;
};
struct FetchRecord74 {
    VYAtomContainer container;
    VYAtom action;
    SInt32 index;
    SInt32 type;
    UInt32 flagMask;
    void* lower;
    void* upper;
    void* current;
    void* result;
    Boolean isUnsigned;
};

// Translates the untyped controller actions into calls of the engine. Running one action gives
// back its status; the other actions answer 1 whatever came of them, even for a null parameter, so
// their callers learn the outcome from the result fields alone.
UInt32 RouteWired(StdPlayerInstance* r, SInt16 action, void* param, bool* handled) {
    *handled = true;
    switch (action) {
    case kMCActionExecuteOneActionForVYEvent:
        if (auto* s = static_cast<const MCResolvedEventSpec*>(param))
            return static_cast<UInt32>(executeOneAction(r, s->container, s->atom));
        return static_cast<UInt32>(kErrParam);
    case kMCActionPerformActionList:
        if (auto* s = static_cast<const MCResolvedEventSpec*>(param)) performActionList(r, s->container, s->atom);
        return 1;
    case kMCActionEvaluateExpression:
        if (auto* e = static_cast<ExpressionRecord73*>(param))
            evaluateExpression(r, e->container, e->atom, e->result, kWiredTypeFloat, nullptr);
        return 1;
    case kMCActionFetchParameterAs:
        if (auto* f = static_cast<FetchRecord74*>(param))
            fetchParameterAs(r, f->container, f->action, f->index, f->type, f->flagMask, f->lower, f->upper,
                             f->current, f->result, f->isUnsigned);
        return 1;
    case kMCActionEvaluateExpressionWithType:
        if (auto* e = static_cast<ExpressionRecord89*>(param)) {
            float v = 0.0f;
            // The caller's result is written only after a successful evaluation, so a failed one
            // leaves the value that was there before.
            if (evaluateExpression(r, e->container, e->atom, &v, kWiredTypeFloat, nullptr) == kErrNone && e->result)
                *static_cast<float*>(e->result) = v;
        }
        return 1;
    default:
        *handled = false;
        return 0;
    }
}

}  // namespace

// Must run before any wired action is sent, since it ties the five action codes to RouteWired and
// then lets the operands, actions and lists set up their own parts. An action code added to
// RouteWired has to be listed here as well, or it won't be routed there.
void WiredInstallRoutes() {
    for (SInt16 a : {kMCActionExecuteOneActionForVYEvent, kMCActionPerformActionList, kMCActionEvaluateExpression,
                     kMCActionFetchParameterAs, kMCActionEvaluateExpressionWithType})
        SetStdActionRoute(a, RouteWired);
    WiredInstallOperands();
    WiredInstallActions();
    WiredListsInstall();
}

// Gives back what the player gathered while running wired actions. The order matters for the
// cache: its instances are closed while the handle that lists them still exists, and the handle
// goes afterwards. The fields are cleared as they are released, so later code finds them empty and
// not pointing at freed memory.
void WiredControllerClosing(StdPlayerInstance* r) {
    WiredListsClosing(r);
    WiredMediaTrackActionsClosing(r);
    if (r->listDecompressor) CloseComponent(r->listDecompressor);
    r->listDecompressor = nullptr;
    r->listDecompressorSubType = 0;
    closeAllCachedActionHandlers(r);
    DisposeHandle(r->actionHandlerCache);
    r->actionHandlerCache = nullptr;
    VYDisposeAtomContainer(r->variableStack);
    r->variableStack = nullptr;
}
