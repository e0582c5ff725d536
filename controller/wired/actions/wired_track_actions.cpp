// Track actions: a track's sound, geometry, drawing mode and idle frequency, each change on the track
// bracketed by the movie's 'dbcs' setting and, for the geometry, the movie kept in place; and the
// cursor over the movie, from the controller's own cursors, the theme's, or the track media's 'crsr'
// property atoms.
#include <cstring>
#include <new>

#include "controller/input/input.h"
#include "controller/wired/actions/wired_actions.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"

namespace {

constexpr OSType kBracket = FourCC("dbcs");
constexpr OSType kCursorAtom = FourCC("crsr");
constexpr UInt32 kFlagsKeepBox = 0x8000;      // controller flag: the movie's box is left as it is
// The 16-bit value 0x8002 read as signed, -32766. Case 0x808 compares only the low half of a
// status with it, so 0x80008002 matches as well.
constexpr VYStatus kNotImplementedAsShort = static_cast<SInt16>(0x8002);
// IDs up to and including 1000, negative ones too, are looked up as controller or theme cursors.
// From 1001 on they name 'crsr' atoms of the track's media.
constexpr SInt32 kMostControllerCursorID = 1000;

// The stored colour cursor's layout.
constexpr UInt32 kCursorRecordSize = 96;
constexpr UInt32 kPixMapSize = 50;

// The bracket around a change made on the track itself.
struct Bracket {
    Movie movie;
    // The setting is 1 for exactly the lifetime of this object, so early returns also clear it. It
    // is a plain 0 or 1 and not a count: an inner bracket on the same movie would end the outer
    // one too.
    explicit Bracket(Movie m) : movie(m) { VYSetMoviePrivateInfo(movie, kBracket, 1); }
    ~Bracket() { VYSetMoviePrivateInfo(movie, kBracket, 0); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
};

// Bounds, current value and result are untyped, so each must point at the native layout that the
// type code implies: an SInt16 for kWiredTypeShort, a MatrixRecord for kWiredTypeMatrix.
VYStatus Fetch(const WiredFamilyCall& call, SInt32 index, SInt32 type, UInt32 flags, const void* lower,
               const void* upper, const void* current, void* result, bool isUnsigned = false) {
    return fetchParameterAs(call.r, call.container, call.action, index, type, flags, lower, upper, current, result,
                            isUnsigned);
}

// The caller takes the box before its change and passes it here afterwards. Only the top left
// corner is restored, while a new width or height stays. The controller is told of the change even
// when the box did not move.
void makeMovieStandStill(const WiredFamilyCall& call, Movie movie, const Rect& before) {
    if (!(call.r->controllerFlags & kFlagsKeepBox)) {
        Rect now{};
        GetMovieBox(movie, &now);
        if (now.top != before.top || now.left != before.left) {
            // With left 10 before and 4 now, the box moves by 6 and starts at 10 again.
            OffsetRect(&now, static_cast<SInt16>(before.left - now.left), static_cast<SInt16>(before.top - now.top));
            SetMovieBox(movie, &now);
        }
    }
    // The target's action procedure takes precedence, and the controller is called directly only
    // when there is none, so the change is announced once.
    if (call.doAction) {
        Boolean handled = false;
        call.doAction(call.doActionRefCon, kMCActionMovieChanged, nullptr, &handled);
    } else if (call.controller) {
        MCMovieChanged(call.controller, movie);
    }
    MoviesTask(movie, 0);
}

// The 1-bit form of the last wired cursor: this host shows cursors of one bit, and keeps the one it
// was given.
thread_local Cursor tWiredCursor;

// Theme cursors by the controller's cursor IDs (0: none).
ThemeCursor ThemeCursorFor(SInt32 id) {
    // An ID that is not listed gives 0, which the caller takes as no theme cursor and leaves the
    // cursor alone.
    switch (id) {
        case -19182: return 8;
        case -19183: return 9;
        case -19181: return 10;
        case -19176: return 4;
        default: return 0;
    }
}

// The record of controller action 75: the cursor's ID, then the cursor data handle it answers.
struct CursorQuery {
    SInt16 id;
    Handle data;
};

void ShowCursor(StdPlayerInstance* r, const VYColorCursor& c) {
    std::memcpy(tWiredCursor.data, c.oneBit, sizeof tWiredCursor.data);
    std::memcpy(tWiredCursor.mask, c.mask, sizeof tWiredCursor.mask);
    // The hot spot is stored big-endian, vertical first and horizontal in the next two bytes,
    // whatever the byte order of the machine.
    StoreBE16(&tWiredCursor.hotSpot, static_cast<UInt16>(c.hotSpot.v));
    StoreBE16(reinterpret_cast<UInt8*>(&tWiredCursor.hotSpot) + 2, static_cast<UInt16>(c.hotSpot.h));
    SetCursor(&tWiredCursor);
    r->wiredCursorSet[0] = r->wiredCursorSet[1] = 1;
}

// The data handle stays the caller's. It is locked because unflattenColorCursor allocates other
// handles while reading through the bare pointer. The parsed cursor can go right after ShowCursor,
// which has copied the bits it needs.
VYStatus ShowCursorData(StdPlayerInstance* r, Handle data) {
    HLock(data);
    VYColorCursor* cursor = nullptr;
    const VYStatus err = unflattenColorCursor(reinterpret_cast<const UInt8*>(*data), GetHandleSize(data), &cursor);
    HUnlock(data);
    if (err == kErrNone && cursor) ShowCursor(r, *cursor);
    disposeColorCursor(cursor);
    return err;
}

bool MouseInMovie(StdPlayerInstance* r) {
    if (!r->movie) return false;
    Point where{};
    if (r->viewTranslationProc) {
        GetViewMouse(r, 1, &where);
    } else {
        // GetMouse answers in the coordinates of the current port, so the movie's port is made
        // current for the call and the earlier one restored. The point is then comparable with the
        // movie box.
        GrafPtr saved = nullptr;
        GetPort(&saved);
        if (r->moviePort) SetPort(r->moviePort);
        GetMouse(&where);
        SetPort(saved);
    }
    Rect box{};
    GetMovieBox(r->movie, &box);
    return PtInRect(where, &box);
}

VYStatus SetWiredCursor(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    // These conditions come before the parameter is read, so an expression in it is not evaluated
    // when the cursor may not change. The action still counts as done.
    if (!r->active || r->noUserInput || r->menuTracking || !MouseInMovie(r)) return kErrNone;
    SInt32 id = 0;
    if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &id)) return err;
    if (id == 0) {
        InitCursor();
        return kErrNone;
    }
    if (id <= kMostControllerCursorID) {
        // The controller is asked first, and the theme table serves only when no data came back.
        // For -19182 without data, theme cursor 8 is set.
        CursorQuery q{static_cast<SInt16>(id), nullptr};
        internalDoAction(r, kMCActionGetCursorByID, &q);
        // The instance may be gone once the action returns, so it is checked before r is used
        // again.
        if (!StdPlayerValid(r)) return kErrNone;
        if (q.data) {
            const VYStatus err = ShowCursorData(r, q.data);
            DisposeHandle(q.data);
            return err;
        }
        if (const ThemeCursor theme = ThemeCursorFor(id)) {
            SetThemeCursor(theme);
            r->wiredCursorSet[0] = r->wiredCursorSet[1] = 1;
        }
        return kErrNone;
    }
    VYAtomContainer props = nullptr;
    Media media = GetTrackMedia(call.track);
    if (VYStatus err = media ? GetMediaPropertyAtom(media, &props) : kErrInvalidMedia) return err;
    if (!props) return kErrNone;
    VYStatus err = kErrNone;
    // The wired ID is the atom's ID, not its index. Without such an atom the cursor stays as it is
    // and no error results.
    if (VYAtom a = VYFindChildByID(props, kParentAtomIsContainer, kCursorAtom, id, nullptr)) {
        if (Handle data = NewHandle(0)) {
            err = VYCopyAtomDataToHandle(props, a, data);
            if (err == kErrNone) err = ShowCursorData(r, data);
            DisposeHandle(data);
        }
    }
    // The container is ours from GetMediaPropertyAtom on, so every path after the null check must
    // come through here.
    VYDisposeAtomContainer(props);
    return err;
}

}  // namespace

// Answers the query that SetWiredCursor sends. The action counts as handled even without a record
// or a matching resource; a null data handle is what tells the asker that nothing was found.
UInt32 RouteCursorByID(StdPlayerInstance* r, SInt16, void* param, bool* handled) {
    *handled = true;
    auto* q = static_cast<CursorQuery*>(param);
    if (!q) return 0;
    q->data = nullptr;
    Handle data = nullptr;
    if (GetComponentResource(r->selfInstance, kCursorAtom, q->id, &data) == kErrNone) q->data = data;
    return 0;
}

// Reads a big-endian record whose offsets count from the start of the data. The caller owns the
// result and frees it with disposeColorCursor; on failure *out is null whenever out was given.
VYStatus unflattenColorCursor(const UInt8* data, Size size, VYColorCursor** out) {
    if (out) *out = nullptr;
    if (!data || !out || size < static_cast<Size>(kCursorRecordSize)) return kErrParam;
    const auto total = static_cast<UInt64>(size);
    const UInt32 mapAt = LoadBE32(data + 2), pixelsAt = LoadBE32(data + 6);
    // The first test keeps the unsigned subtraction from wrapping. With the map at 96, 146 bytes
    // are just enough and 145 are refused.
    if (mapAt > total || total - mapAt < kPixMapSize) return kErrParam;
    const UInt8* pm = data + mapAt;
    const UInt32 tableAt = LoadBE32(pm + 42);
    auto* c = new (std::nothrow) VYColorCursor{};
    if (!c) return kErrMemFull;
    c->type = LoadBES16(data);
    std::memcpy(c->oneBit, data + 20, sizeof c->oneBit);
    std::memcpy(c->mask, data + 52, sizeof c->mask);
    c->hotSpot = Point{LoadBES16(data + 84), LoadBES16(data + 86)};
    c->seed = GetCTSeed();
    // The top two bits of the stored word are not part of the row length: 0x8008 gives 8.
    c->rowBytes = static_cast<SInt16>(LoadBE16(pm + 4) & 0x3FFF);
    c->bounds = Rect{LoadBES16(pm + 6), LoadBES16(pm + 8), LoadBES16(pm + 10), LoadBES16(pm + 12)};
    c->pixelType = LoadBES16(pm + 30);
    c->pixelSize = LoadBES16(pm + 32);
    VYStatus err = kErrNone;
    // Direct pixels (type 16) keep no colour table.
    if (c->pixelType != 16) {
        // Eight bytes must be there before the entry count at offset 6 can be read.
        if (tableAt > total || total - tableAt < 8) err = kErrParam;
        // The stored count is one less than the number of entries: an 8-byte header and 8 bytes
        // per entry make count * 8 + 16. A count of 1 means two entries and 24 bytes.
        const UInt64 bytes = err ? 0 : static_cast<UInt64>(LoadBE16(data + tableAt + 6)) * 8 + 16;
        if (!err && bytes > total - tableAt) err = kErrParam;
        if (!err) {
            c->colourTable = NewHandle(static_cast<Size>(bytes));
            if (!c->colourTable) err = MemErrorOr(kErrMemFull);
        }
        if (!err) {
            std::memcpy(*c->colourTable, data + tableAt, static_cast<size_t>(bytes));
            // The table's first four bytes are its seed. The copy gets a new one in place of the
            // stored value.
            StoreBE32(*c->colourTable, static_cast<UInt32>(GetCTSeed()));
        }
    }
    // The pixels run from their offset to the colour table's.
    if (!err && (pixelsAt > tableAt || tableAt > total)) err = kErrParam;
    if (!err) {
        c->pixels = NewHandle(static_cast<Size>(tableAt - pixelsAt));
        if (!c->pixels) err = MemErrorOr(kErrMemFull);
        else if (tableAt > pixelsAt) std::memcpy(*c->pixels, data + pixelsAt, tableAt - pixelsAt);
    }
    if (err) {
        // The cursor may be half built here; handles not yet made are still null from its
        // initialisation.
        disposeColorCursor(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

void disposeColorCursor(VYColorCursor* cursor) {
    if (!cursor) return;
    DisposeHandle(cursor->pixels);
    DisposeHandle(cursor->colourTable);
    delete cursor;
}

// Each case reads its parameters before it changes anything, so a failed fetch leaves the track as
// it was. The current value is passed along for relative and toggled parameters. Without a media
// handler, the cases that need one still read their parameters and then succeed without effect.
VYStatus performTrackAction(const WiredFamilyCall& call) {
    Track track = call.track;
    Movie movie = GetTrackMovie(track);
    Media media = GetTrackMedia(track);
    ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
    constexpr UInt32 kBounded = kWiredParamRelative | kWiredParamWrap;
    switch (call.code) {
        case 0x800: {
            // A relative 100 on a volume of 200 makes 300, which is clamped to 255 when wrapping
            // is not asked for.
            const SInt16 lower = 0, upper = 255, current = GetTrackVolume(track);
            SInt16 v = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, kBounded, &lower, &upper, &current, &v)) return err;
            const Bracket b(movie);
            SetTrackVolume(track, v);
            return kErrNone;
        }
        case 0x801: {
            const SInt16 lower = -128, upper = 128;
            SInt16 current = 0, v = 0;
            if (h) MediaGetSoundBalance(h, &current);
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, kBounded, &lower, &upper, &current, &v)) return err;
            const Bracket b(movie);
            if (h) MediaSetSoundBalance(h, v);
            return kErrNone;
        }
        case 0x802: {
            const Boolean current = GetTrackEnabled(track);
            Boolean v = false;
            if (VYStatus err = Fetch(call, 1, kWiredTypeBoolean, kWiredParamToggle, nullptr, nullptr, &current, &v))
                return err;
            // Switching a track on or off can change the movie's box, so its place is noted first.
            Rect box{};
            GetMovieBox(movie, &box);
            {
                // The inner block ends the bracket before makeMovieStandStill moves the box and
                // notifies the controller.
                const Bracket b(movie);
                SetTrackEnabled(track, v);
            }
            makeMovieStandStill(call, movie, box);
            return kErrNone;
        }
        case 0x803: {
            MatrixRecord lower{}, upper{}, current{}, v{};
            // The bounds span the whole 32-bit range in each element, so they restrict no matrix
            // value.
            for (auto& row : lower.matrix)
                for (Fixed& f : row)
                    f = static_cast<Fixed>(0x80000000);
            for (auto& row : upper.matrix)
                for (Fixed& f : row)
                    f = 0x7FFFFFFF;
            GetTrackMatrix(track, &current);
            if (VYStatus err = Fetch(call, 1, kWiredTypeMatrix, kBounded, &lower, &upper, &current, &v)) return err;
            Rect box{};
            GetMovieBox(movie, &box);
            {
                const Bracket b(movie);
                SetTrackMatrix(track, &v);
            }
            makeMovieStandStill(call, movie, box);
            return kErrNone;
        }
        case 0x804: {
            const SInt16 lower = -32768, upper = 32767, current = GetTrackLayer(track);
            SInt16 v = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, kBounded, &lower, &upper, &current, &v)) return err;
            const Bracket b(movie);
            SetTrackLayer(track, v);
            return kErrNone;
        }
        case 0x805: {
            Rect box{};
            GetMovieBox(movie, &box);
            RgnHandle clip = NewRgn();
            if (!clip) return kErrMemFull;
            // The region is made here, and its handle's address is passed for Fetch to fill. It is
            // disposed on success and failure alike, before the error is returned.
            const VYStatus err = Fetch(call, 1, kWiredTypeRegion, 0, nullptr, nullptr, nullptr, &clip);
            if (err == kErrNone) {
                const Bracket b(movie);
                SetTrackClipRgn(track, clip);
            }
            DisposeRgn(clip);
            if (err) return err;
            makeMovieStandStill(call, movie, box);
            return kErrNone;
        }
        case 0x806:
            return SetWiredCursor(call);
        case 0x807: {
            WiredGraphicsMode current{}, v{};
            RGBColor colour{};
            if (h) {
                if (VYStatus err = MediaGetGraphicsMode(h, &current.mode, &colour)) return err;
            }
            current.red = colour.red;
            current.green = colour.green;
            current.blue = colour.blue;
            const WiredGraphicsMode lower{0, 0, 0, 0}, upper{0, 0xFFFF, 0xFFFF, 0xFFFF};
            // The values are read as unsigned because colour parts run to 0xFFFF, which would be
            // -1 as a signed 16-bit number.
            if (VYStatus err = Fetch(call, 1, kWiredTypeGraphicsMode, kBounded, &lower, &upper, &current, &v, true))
                return err;
            const RGBColor set{v.red, v.green, v.blue};
            return h ? MediaSetGraphicsMode(h, v.mode, &set) : kErrNone;
        }
        case 0x808: {
            SInt32 ticks = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &ticks)) return err;
            UInt8 stored[4];
            StoreBE32(stored, static_cast<UInt32>(ticks));
            const VYStatus err = h ? MediaSetPublicInfo(h, FourCC("idfq"), stored, 4) : kErrNone;
            // A handler that does not implement this setting is no failure of the action. Other
            // errors are returned in full, not cut to 16 bits.
            return static_cast<SInt16>(err) == kNotImplementedAsShort ? kErrNone : err;
        }
        case 0x809: {
            SInt16 bass = 0, treble = 0, newBass = 0, newTreble = 0;
            if (h) {
                if (VYStatus err = MediaGetSoundBassAndTreble(h, &bass, &treble)) return err;
            }
            const SInt16 lower = -256, upper = 256;
            // Both values are fetched before either is set, so an error in treble leaves bass
            // unchanged as well.
            if (VYStatus err = Fetch(call, 1, kWiredTypeShort, kBounded, &lower, &upper, &bass, &newBass)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeShort, kBounded, &lower, &upper, &treble, &newTreble))
                return err;
            return h ? MediaSetSoundBassAndTreble(h, newBass, newTreble) : kErrNone;
        }
        default:
            return kErrParam;
    }
}
