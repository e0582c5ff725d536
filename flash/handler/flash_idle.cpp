// The Flash media handler's idle: the allow-list step, the sample found and fed to a fresh player
// (plain or inflated), the media time mapped to a frame and the main timeline stepped there, the
// track's duration after a new top-level movie, the wired actions handed to the controller, and
// the drawing. Beside it the drawing settings, the alpha decision and the blocked track's
// background.
#include <atomic>
#include <cstring>
#include <mutex>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/display/character_parser.h"
#include "flash/display/display_list.h"
#include "flash/handler/flash_handler.h"
#include "flash/player/flash_allow_list.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"

namespace flash_handler {
namespace {

inline constexpr OSType kZlibCompression = FourCC("zlib");
inline constexpr OSType kDataDecompressorType = FourCC("ddec");
inline constexpr OSType kClickAtom = FourCC("clik");
inline constexpr OSType kPrivateEditing = FourCC("dbcs");
// Byte offsets into the sample description. FindSample and Feed compare the handle's size with
// them before reading, since a description may be shorter.
inline constexpr Size kCompressionOffset = 20;
inline constexpr Size kDataRefIndexOffset = 14;
inline constexpr uint32_t kZlibPrefix = 4;
inline constexpr uint32_t kFeedPiece = 2048;
inline constexpr uint32_t kInflatePiece = 4096;
inline constexpr int32_t kAlphaMode = 0x100;
inline constexpr uint16_t kBlockedGrey = 0x1000;
inline constexpr SInt32 kMustDraw = 0x08, kAtEnd = 0x10, kPreflight = 0x20;
inline constexpr SInt32 kDrew = 0x01, kWouldDraw = 0x04;
inline constexpr int32_t kScaleMode = 0x52;

// The flag is a plain byte in the shared record; atomic_ref gives it acquire and release order
// without changing the field's type.
uint8_t Resync(G* g) { return std::atomic_ref<uint8_t>(g->resync).load(std::memory_order_acquire); }
void SetResync(G* g, uint8_t v) { std::atomic_ref<uint8_t>(g->resync).store(v, std::memory_order_release); }

// The halves are joined as unsigned values, so a negative hi is not sign-extended into the result:
// hi -1 with lo 0xFFFFFFFF gives -1.
int64_t WideValue(const wide& w) { return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32) | w.lo); }

// The movie time record in the movie's scale.
int64_t MovieTimeNow(G* g, const TimeRecord* movieTime) {
    if (!movieTime) return 0;
    // ConvertTimeScale rewrites its record in place, so it gets a copy and the caller's record
    // stays as it was.
    TimeRecord t = *movieTime;
    ConvertTimeScale(&t, GetMovieTimeScale(g->movie));
    return WideValue(t.value);
}

// The controller's callback performs the wired actions of a container (message 72).
void PerformThroughController(void* data, int message, VYAtomContainer container, VYAtom atom) {
    // MakePlayer installs this as the player's performProc with the globals as data, and Idle
    // calls it directly for the collected actions. The event record lives on the stack, so it is
    // valid only during the call.
    auto* g = static_cast<G*>(data);
    if (!g || !g->doMCActionCallback) return;
    MCResolvedEventSpec resolved{container, atom, nullptr, 0};
    Boolean handled = false;
    g->doMCActionCallback(reinterpret_cast<RefConType>(g->doMCActionRefCon), static_cast<SInt16>(message), &resolved,
                          &handled);
}

void TellController(G* g, SInt16 message, void* params) {
    if (!g->doMCActionCallback) return;
    Boolean handled = false;
    g->doMCActionCallback(reinterpret_cast<RefConType>(g->doMCActionRefCon), message, params, &handled);
}

// Clearing the field makes a second call harmless. It also matters to Feed, which takes a non-null
// decompressor as the sign that the sample has to be inflated.
void CloseDecompressor(G* g) {
    if (g->decompressor) CloseComponent(g->decompressor);
    g->decompressor = nullptr;
}

// The allow-list, one step per idle; true while the idle goes no further.
bool AllowListStep(G* g) {
    // The check spreads over several idles: the first looks up size and offset and sets up the
    // hasher, later ones hash a part each, and the last compares the digest. Only that last step
    // returns false, so the same idle goes on and acts on the mode just decided.
    if (!g->checkPending) return false;
    const auto conclude = [g](SInt32 mode) {
        g->securityMode = mode;
        g->checkPending = 0;
    };
    if (!g->hasher) {
        uint32_t size = 0, offset = 0;
        const int32_t ref = GetMediaSizeAndOffset(g->media, &size, &offset);
        // A media whose size and offset cannot be told takes the same path as one missing from the
        // list: index -1, hence blocked.
        const int32_t index =
            ref < 0 ? -1 : VerifySizeAndOffsetAgainstWhitelist(size, offset, g->allowList, g->allowListCount);
        if (index < 0) {
            conclude(kFlashSecurityBlocked);
            return true;
        }
        // The matching entry is remembered because the digest, ready some idles later, is checked
        // against this index.
        g->allowListIndex = index;
        g->hasher = HasherSetup(g->media, size, offset, ref);
        if (!g->hasher) conclude(kFlashSecurityBlocked);
        return true;
    }
    if (!HasherExtractPartial(g->hasher)) return true;
    char digest[41];
    HasherCleanup(g->hasher, digest);
    g->hasher = nullptr;
    conclude(VerifyHashAgainstWhitelist(g->allowListIndex, digest, g->allowList, g->allowListCount)
                 ? kFlashSecurityPlays
                 : kFlashSecurityBlocked);
    return false;
}

// Step 3: the whole-track hit flag from the media's 'clik' atom of one byte.
void ReadClickAtom(G* g) {
    if (g->clikRead) return;
    // Set before the read, so a media without the property or the atom is not asked again at each
    // idle.
    g->clikRead = 1;
    VYAtomContainer props = nullptr;
    if (GetMediaPropertyAtom(g->media, &props) != kErrNone || !props) return;
    const VYAtom a = VYFindChildByIndex(props, kParentAtomIsContainer, kClickAtom, 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    // An atom of another size leaves wholeTrackHit unchanged. The pointer leads into the
    // container, so the byte is copied before the container is disposed.
    if (a && VYGetAtomDataPtr(props, a, &size, &data) == kErrNone && size == 1 && data)
        g->wholeTrackHit = static_cast<uint8_t>(*data);
    VYDisposeAtomContainer(props);
}

// Step 5: the sample covering the media time; *fresh when it is another than the loaded one.
VYStatus FindSample(G* g, TimeValue mediaTime, bool* fresh) {
    *fresh = false;
    // The cheap way out for repeated idles at one time. Idle stores -1 as the last time when there
    // is no media, which makes the next real time search again.
    if (mediaTime == g->lastMediaTime) return kErrNone;
    SInt32 number = 0;
    TimeValue duration = 0;
    MediaTimeToSampleNum(g->media, mediaTime, &number, nullptr, &duration);
    // Another time within the loaded sample: the player is kept and only the time is noted.
    if (number == g->sampleNumber) {
        g->lastMediaTime = mediaTime;
        return kErrNone;
    }
    g->sampleDuration = duration;
    // The rate of -0x10000 (-1.0 in 16.16) searches backwards for the sample's start. If that
    // fails, the media time itself serves as the start, so frames are counted from there.
    TimeValue start = mediaTime;
    if (GetMediaNextInterestingTime(g->media, kFlashSampleSearchFlags, mediaTime, -0x10000, &start, nullptr) !=
            kErrNone ||
        start < 0)
        start = mediaTime;
    g->sampleStart = start;
    // No sample counts as loaded until all checks below have passed; the number and the media time
    // are stored at the very end.
    g->sampleNumber = 0;
    g->bytesFed = 0;
    SInt32 offset = 0, size = 0;
    if (VYStatus err = GetMediaSampleReference(g->media, &offset, &size, mediaTime, nullptr, nullptr,
                                               g->sampleDescription, nullptr, 1, nullptr, nullptr))
        return err;
    // Both values are stored as unsigned further down, where a negative one would turn into a huge
    // offset or size.
    if (offset < 0 || size < 0) return kErrParam;
    // The four bytes at offset 20 need a description of at least 24 bytes; a shorter one counts as
    // uncompressed.
    const Size described = GetHandleSize(g->sampleDescription);
    const OSType compression =
        described > kCompressionOffset + 3 ? LoadBE32(*g->sampleDescription + kCompressionOffset) : 0;
    if (compression != 0 && compression != kZlibCompression) return kErrParam;
    g->dataComplete = 0;
    CloseDecompressor(g);
    if (compression == kZlibCompression) {
        // The 4-byte prefix, then the zlib stream; a sample shorter than the prefix is refused.
        if (static_cast<uint32_t>(size) < kZlibPrefix) return kErrParam;
        // Inflate keeps its running input and output totals in this array, and they must start at
        // 0 for a new stream.
        std::memset(g->decompressionState, 0, sizeof g->decompressionState);
        if (VYStatus err = OpenADefaultComponent(kDataDecompressorType, kZlibCompression, &g->decompressor)) {
            g->decompressor = nullptr;
            return err;
        }
        // From here offset and size describe the bare stream: a sample stored at 1000 with 500
        // bytes becomes 1004 with 496. UpdateDuration adds the prefix back.
        offset += kZlibPrefix;
        size -= kZlibPrefix;
    }
    g->compression = compression;
    g->sampleOffset = static_cast<uint32_t>(offset);
    g->sampleSize = static_cast<uint32_t>(size);
    g->sampleNumber = number;
    g->lastMediaTime = mediaTime;
    *fresh = true;
    return kErrNone;
}

// Step 6: a fresh player for the new sample.
VYStatus MakePlayer(G* g, TimeValue mediaTime) {
    // The old player goes first, because its display list and level 0 pointer are held in the same
    // fields that are filled below.
    DeletePlayer(g);
    // The shapes' and texts' edge builders, for every player of the process.
    static std::once_flag builders;
    std::call_once(builders, flash::InstallCharacterBuilders);
    flash::VYPlayer* p = flash::VYPlayer::Create();
    if (!p) return kErrMemFull;
    g->displayList = flash::EngineNew<flash::DisplayList>(p);
    // The player is not yet in the globals, so DeletePlayer could not reach it; it is deleted here
    // directly.
    if (!g->displayList) {
        delete p;
        return kErrMemFull;
    }
    // Stored only once the display list exists too, so the rest of the handler never meets a
    // player from here without its list.
    g->player = p;
    p->handler = g;
    p->performProc = PerformThroughController;
    p->performData = g;
    p->quality = 2;
    p->track = g->track;
    p->movie = g->movie;
    p->sequenceFlag = g->hint400000;
    p->ClearScript();
    p->ClearLayer(0);
    p->OpenLayer(0);
    // Level 0 is fetched after ClearLayer and OpenLayer, which set up layer 0 anew.
    g->level0 = p->Level0();
    p->scaleMode = kScaleMode;
    if (g->level0) {
        flash::FreeStr(g->level0->url);
        g->level0->url = flash::GetFlashMovieURL(g->movie);
    }
    ApplySoundVolume(g);
    // Starting in the middle of a sample, the timeline has to jump. The flag makes Step hand a
    // forward target straight to VYGotoFrame, which seeks, instead of running the tags of the
    // frames between.
    if (mediaTime != g->sampleStart) SetResync(g, 1);
    return kErrNone;
}

// Pushes bytes to level 0 as a piece of its data.
void Push(G* g, const unsigned char* bytes, uint32_t n) {
    flash::ScriptPlayer* level0 = g->player->Level0();
    if (!level0 || n == 0) return;
    level0->PushDataBuf(bytes, static_cast<long>(n));
    level0->PushDataComplete();
}

// Inflates one piece of the zlib stream and pushes what comes out; false when the stream ended.
bool Inflate(G* g, unsigned char* in, uint32_t n, unsigned char* out) {
    // The codec advances the input pointer and count itself, so the loop carries on with what it
    // left unread.
    void* nextIn = in;
    UInt32 availIn = n;
    // References into the globals: the totals continue over all pieces of one stream, even when
    // they arrive in different idles.
    UInt32& totalIn = g->decompressionState[2];
    UInt32& totalOut = g->decompressionState[5];
    while (availIn > 0) {
        void* nextOut = out;
        UInt32 availOut = kInflatePiece;
        Boolean finished = false;
        const UInt32 inBefore = availIn;
        const VYStatus err = DataCodecDecompressPartial(g->decompressor, &nextIn, &availIn, &totalIn, &nextOut,
                                                        &availOut, &totalOut, &finished);
        // What was made is the buffer size less the room left: with 1000 bytes left of 4096, 3096
        // were made. Capping the room at the buffer size keeps the subtraction from wrapping.
        const uint32_t made = kInflatePiece - (availOut <= kInflatePiece ? availOut : kInflatePiece);
        Push(g, out, made);
        // An error ends the stream just as its regular end does, after the output made so far has
        // been pushed; Feed then counts the sample as wholly read.
        if (finished || err != kErrNone) return false;
        // A call that takes nothing and makes nothing would never end the loop.
        if (availIn == inBefore && made == 0) return false;
    }
    return true;
}

// Step 9: what has arrived of the sample, fed to level 0.
VYStatus Feed(G* g) {
    // Runs at each idle that has a player until the sample is complete, so a movie still arriving
    // is fed in portions and bytesFed marks where to go on.
    if (g->dataComplete) return kErrNone;
    SInt16 index = 1;
    if (GetHandleSize(g->sampleDescription) >= kDataRefIndexOffset + 2)
        index = static_cast<SInt16>(LoadBE16(*g->sampleDescription + kDataRefIndexOffset));
    ComponentInstance dh = nullptr;
    if (MediaGetDataHandler(g->delegate, index, &dh) != kErrNone || !dh) return kErrCantFindHandler;
    // The end is counted from the sample's start and limited to what the file holds so far. With
    // the sample at 1000, a size of 5000 and 3000 bytes available, end is 2000. If the available
    // size cannot be told, the whole sample is taken as present.
    uint64_t end = g->sampleSize;
    SInt32 available = 0;
    if (DataHGetAvailableFileSize(dh, &available) == kErrNone && available >= 0) {
        const uint64_t past = static_cast<uint64_t>(available) > g->sampleOffset ? available - g->sampleOffset : 0;
        if (past < end) end = past;
    }
    // Nothing new has arrived: leave before any buffer is allocated.
    if (end <= g->bytesFed) return kErrNone;
    VYStatus made = kErrNone;
    Handle buffer = VYTempNewHandle(kFeedPiece, &made);
    // Temporary memory is tried first, then the ordinary heap.
    if (!buffer) buffer = NewHandle(kFeedPiece);
    if (!buffer) return kErrMemFull;
    // Locked because the raw pointer inside the handle is used across calls that may move memory.
    HLock(buffer);
    Handle inflated = nullptr;
    if (g->decompressor) {
        inflated = NewHandle(kInflatePiece);
        if (!inflated) {
            DisposeHandle(buffer);
            return kErrMemFull;
        }
        HLock(inflated);
    }
    flash::ScriptPlayer* level0 = g->player->Level0();
    // Remembered to notice the pass in which the header arrives; the frame count is taken over
    // from level 0 in that pass.
    const bool hadHeader = level0 && level0->gotHeader;
    VYStatus result = kErrNone;
    while (g->bytesFed < end) {
        const uint64_t at = uint64_t{g->sampleOffset} + g->bytesFed;
        const uint32_t piece = static_cast<uint32_t>(end - g->bytesFed < kFeedPiece ? end - g->bytesFed : kFeedPiece);
        // The data handler takes signed 32-bit positions, so reading stops before one that would
        // not fit.
        if (at + piece > INT32_MAX) break;
        // Without a schedule record and a completion routine the read is synchronous, so the bytes
        // can be used as soon as the call returns.
        const VYStatus err = DataHScheduleData(dh, *buffer, static_cast<SInt32>(at), static_cast<SInt32>(piece), 0,
                                               nullptr, nullptr);
        if (err != kErrNone) {
            // Reaching the end of the file is no failure here. The piece is not counted, and a
            // later idle asks for it again.
            if (err != kErrEOF) result = err;
            break;
        }
        g->bytesFed += piece;
        auto* bytes = reinterpret_cast<unsigned char*>(*buffer);
        if (g->decompressor) {
            if (!Inflate(g, bytes, piece, reinterpret_cast<unsigned char*>(*inflated))) {
                // The stream ended: nothing after it is movie data.
                g->bytesFed = g->sampleSize;
            }
        } else {
            Push(g, bytes, piece);
        }
        if (g->bytesFed >= g->sampleSize) break;
    }
    if (g->bytesFed >= g->sampleSize) {
        // Later calls now return at once, and the decompressor has no further use.
        g->dataComplete = 1;
        CloseDecompressor(g);
    }
    DisposeHandle(inflated);
    DisposeHandle(buffer);
    level0 = g->player->Level0();
    if (!hadHeader && level0 && level0->gotHeader) g->frameCount = level0->frameCount;
    return result;
}

// Step 11: the track's duration after a new top-level movie.
void UpdateDuration(G* g) {
    flash::VYPlayer* p = g->player;
    flash::ScriptPlayer* level0 = p->Level0();
    // The frame count is refreshed even when the rate below stops the rest, since FrameOf and Step
    // depend on it.
    g->frameCount = level0 ? level0->frameCount : 0;
    const int32_t rate = level0 ? level0->frameRate : 0;  // 16.16
    // A rate of 0 gives no duration: nothing is edited and the controller is not told.
    if (rate <= 0) return;
    // Media units per frame. With a media scale of 600 and a rate of 12.0 (0xC0000) this is 50, so
    // 100 frames last 5000 units.
    const float perFrame = static_cast<float>(GetMediaTimeScale(g->media)) / (static_cast<float>(rate) / 65536.0f);
    const float wanted = static_cast<float>(g->frameCount) * perFrame;
    // The negated comparison also turns away a value that is not a number; the upper bound keeps
    // the cast within a TimeValue.
    if (!(wanted >= 0.0f) || wanted > 2147483647.0f) return;
    const TimeValue duration = static_cast<TimeValue>(wanted);
    // The movie carries this mark while the track is edited. It is taken off again below whether
    // or not the edit succeeded, provided it could be set here.
    const bool marked = VYSetMoviePrivateInfo(g->movie, kPrivateEditing, 1) == kErrNone;
    // A duration that already fits needs no edit but still counts as one, so the controller is
    // told about the new movie.
    bool edited = duration == g->sampleDuration;
    if (!edited && duration > 0) {
        // The sample's stored bytes (a zlib sample's with its prefix).
        const uint32_t prefix = g->compression == kZlibCompression ? kZlibPrefix : 0;
        TimeValue from = g->sampleStart;
        VYStatus err = kErrNone;
        // A shorter duration uses the first part of the existing media sample. A longer one does
        // not fit in it, so a second sample is added that refers to the same stored bytes with the
        // new duration.
        if (duration > g->sampleDuration) {
            TimeValue added = -1;
            err = AddMediaSampleReference(g->media, static_cast<SInt32>(g->sampleOffset - prefix),
                                          g->sampleSize + prefix, duration, g->sampleDescription, 1, 0, &added);
            if (err == kErrNone) from = added;
        }
        if (err == kErrNone) {
            const TimeValue at = GetTrackOffset(g->track);
            err = DeleteTrackSegment(g->track, g->sampleStart + at, g->sampleDuration);
            if (err == kErrNone) err = InsertMediaIntoTrack(g->track, at, from, duration, 0x10000);
        }
        if (err == kErrNone) {
            // An added sample has a number of its own. Storing it lets FindSample recognise it at
            // the next idle, instead of taking it for another sample and making a new player.
            SInt32 number = 0;
            MediaTimeToSampleNum(g->media, from, &number, nullptr, nullptr);
            g->sampleDuration = duration;
            g->sampleNumber = number;
            // The frames now map from the new sample's start.
            g->sampleStart = from;
            // The player holds copies that Idle set from the old values, so they have to follow.
            p->sampleDuration = duration;
            p->sampleStart = from;
            edited = true;
        }
    }
    if (marked) VYSetMoviePrivateInfo(g->movie, kPrivateEditing, 0);
    if (edited) {
        TellController(g, kMCActionMovieChanged, nullptr);
        TellController(g, kMCActionMovieEdited, nullptr);
    }
}

int32_t FrameOf(G* g, double time) {
    if (g->sampleDuration <= 0) return 0;
    const double f = (time - g->sampleStart) * g->frameCount / g->sampleDuration;
    return f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f);
}

// Step 13: the main timeline brought near the frame to show; the frame to show afterwards.
int32_t Step(G* g, int32_t frame) {
    flash::VYPlayer* p = g->player;
    flash::ScriptPlayer* root = p->Level0();
    if (!root) return frame;
    // Cleared first, so that a set flag further down means the tags or actions run in this step
    // moved the timeline.
    p->timelineMoved = 0;
    const int32_t c = root->currentFrame;
    // While a resync is pending, a target at or after the current frame ends it without running
    // tags. An earlier target leaves the flag set and goes through the steps below.
    if (Resync(g)) {
        if (frame >= c) {
            SetResync(g, 0);
            return frame;
        }
    } else if (c <= frame && frame <= c + 1) {
        return frame;
    }
    // Tags are run only while the track plays. Going from 4 to 10 they run up to 9, so VYGotoFrame
    // finds 10 as the next frame and needs no seek. Going back from 18 to 2 of 20 frames, they run
    // to 19, the last frame, and VYGotoFrame then seeks back.
    if (g->rate != 0) {
        const int32_t last = frame > c ? frame - 1 : g->frameCount - 1;
        while (root->currentFrame < last && !p->timelineMoved)
            if (root->DoTag() != 0) break;
    }
    if (p->timelineMoved) VYGotoFrame(g, root->currentFrame + 1);
    p->DoActions(0);
    // When the timeline was moved, the time requested of the player replaces the idle's time. With
    // start 1000, duration 5000 and 100 frames, a requested time of 2000 shows frame 20.
    if (p->timelineMoved && g->sampleDuration > 0) {
        const double f =
            static_cast<double>(p->requestedTime - g->sampleStart) / g->sampleDuration * g->frameCount;
        frame = f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f);
    }
    return frame;
}

// The player's action container emptied.
void EmptyActions(flash::VYPlayer* p) {
    // The search restarts at 0 each round and finds the first remaining child. A failed removal
    // must end the loop, or the same child would come up forever.
    VYAtom a = 0;
    while (p->actions && VYNextChildAnyType(p->actions, kParentAtomIsContainer, 0, &a) == kErrNone && a)
        if (VYRemoveAtom(p->actions, a) != kErrNone) break;
}

void InvalidateAll(G* g) {
    if (g->displayList) g->displayList->InvalidateRect(&g->displayList->devViewRect);
}

}  // namespace

// ---- The player's life ----

void DeletePlayer(G* g) {
    // The buffers and the script go while the display list still exists, and the list goes before
    // the player it was made for. The level 0 pointer is cleared with them, as it belongs to the
    // player's layers.
    if (!g->player) return;
    g->player->FreeBuffer();
    g->player->ClearScript();
    delete g->displayList;
    g->displayList = nullptr;
    delete g->player;
    g->player = nullptr;
    g->level0 = nullptr;
}

// ---- Geometry ----

Rect TrackDisplayRect(const G* g) {
    FixedRect r{0, 0, g->width, g->height};
    TransformFixedRect(&g->trackMatrix, &r, nullptr);
    // Adding half before the shift rounds: 10.5 (0xA8000) gives 11 and -0.5 gives 0. The 64-bit
    // sum cannot overflow near the top of the Fixed range.
    const auto round = [](Fixed v) { return static_cast<int16_t>((int64_t{v} + 0x8000) >> 16); };
    return Rect{round(r.top), round(r.left), round(r.bottom), round(r.right)};
}

void SetDisplayRect(G* g) {
    // Without a player there is nothing to do: the setters have stored their values already, and
    // Idle applies them to the next player.
    if (!g->player) return;
    const Rect r = TrackDisplayRect(g);
    g->player->trackMatrix = g->trackMatrix;
    g->player->SetPortAndDisplayRect(reinterpret_cast<GrafPtr>(g->port), &r);
}

void updateIsAlpha(G* g) {
    g->alpha = 0;
    g->clipped = 0;
    if (g->graphicsMode == kAlphaMode) {
        // Identity and pure translation qualify, and scaling does so with factors that are not
        // negative, so a mirrored track composes without alpha.
        const int16_t type = GetMatrixType(&g->trackMatrix);
        bool simple = type == kIdentityMatrixType || type == kTranslateMatrixType;
        if (type == kScaleMatrixType || type == kScaleTranslateMatrixType)
            simple = g->trackMatrix.matrix[0][0] >= 0 && g->trackMatrix.matrix[1][1] >= 0;
        // Both start as refusals, so without a port alpha stays off.
        bool shallow = true, picture = true;
        if (g->port) {
            PixMapHandle pm = GetPortPixMap(g->port);
            shallow = !pm || GetPixDepth(pm) < 8;
            // The recording question is asked with the handler's port current, and the caller's
            // port is put back straight after.
            CGrafPtr savedPort = nullptr;
            GDHandle savedDevice = nullptr;
            GetGWorld(&savedPort, &savedDevice);
            SetGWorld(g->port, g->device);
            picture = VYPictureRecording();
            SetGWorld(savedPort, savedDevice);
            if (g->clip) {
                Rect bounds{};
                GetRegionBounds(g->clip, &bounds);
                const Rect track = TrackDisplayRect(g);
                // A clip that is no plain rectangle (this host's regions keep a 12-byte header
                // even for a rectangle: asked of the region, not told by its size).
                g->clipped = !IsRegionRectangular(g->clip) || !EqualRect(&bounds, &track);
            }
        }
        g->alpha = simple && !shallow && !picture;
    }
    if (g->player) {
        g->player->DoAlpha(g->alpha != 0);
        g->player->SetClipped(g->clipped != 0);
    }
}

void flashPaintDefaultBackground(G* g) {
    if (!g->port) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(g->port, g->device);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    // The port's own clip is saved only if the track has one to put in its place.
    RgnHandle savedClip = g->clip ? NewRgn() : nullptr;
    if (savedClip) {
        GetPortClipRegion(g->port, savedClip);
        SetPortClipRegion(g->port, g->clip);
    }
    const RGBColor grey{kBlockedGrey, kBlockedGrey, kBlockedGrey}, black{0, 0, 0};
    // EraseRect fills with the background colour, which is why the grey is set there.
    RGBBackColor(&grey);
    RGBForeColor(&black);
    const Rect r = TrackDisplayRect(g);
    // Without a copy of the clip the track's clip cannot be put back: nothing is painted.
    if (!g->clip || savedClip) EraseRect(&r);
    if (savedClip) {
        SetPortClipRegion(g->port, savedClip);
        DisposeRgn(savedClip);
    }
    // Colours belong to the port, so they are restored while it is still the current one.
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetGWorld(savedPort, savedDevice);
}

// ---- Frames ----

void VYGotoFrame(G* g, int32_t frame) {
    if (frame < 0) frame = 0;
    flash::VYPlayer* p = g->player;
    flash::ScriptPlayer* root = p ? p->Level0() : nullptr;
    if (!root || frame == root->currentFrame) return;
    const int32_t c = root->currentFrame;
    // From frame 4, frame 5 is drawn directly, while 10 first needs Seek(9). Any step back seeks
    // as well; for frame 0 this is Seek(-1).
    if (c < frame - 1 || frame < c) {
        root->Seek(frame - 1);
        if (g->rate != 0 || g->hint40000) root->playing = 1;
    }
    root->DrawFrame(frame, 0);
    // When called from inside a running action, the pending actions are left alone, so action
    // processing is not entered a second time.
    if (p->actionDepth == 0) {
        p->DoActions(0);
        p->CheckUpdate();
    }
}

// ---- The idle ----

VYStatus Idle(G* g, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime) {
    SInt32 ignored = 0;
    if (!flagsOut) flagsOut = &ignored;
    const auto fail = [flagsOut](VYStatus err) {
        *flagsOut = 0;
        return err;
    };
    // While the check is still running nothing is drawn, not even the blocked background.
    if (AllowListStep(g)) return kErrNone;
    if (g->securityMode != kFlashSecurityPlays) {
        // In alpha mode a blocked track paints nothing, so what lies beneath it stays visible.
        if ((flagsIn & kMustDraw) && g->graphicsMode != kAlphaMode) {
            flashPaintDefaultBackground(g);
            *flagsOut = kDrew;
        }
        return kErrNone;
    }
    ReadClickAtom(g);
    if ((flagsIn & kAtEnd) && movieTime) {
        // The end time lies just past the last sample, so one unit less is used: a movie time of
        // 3000 is looked up as 2999. The clamp keeps the 64-bit value within a TimeValue.
        const int64_t t = MovieTimeNow(g, movieTime) - 1;
        mediaTime = TrackTimeToMediaTime(static_cast<TimeValue>(t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? INT32_MAX : t),
                                         g->track);
    }
    // The track has no media at this time. The sample is forgotten, so the next real time finds it
    // anew and gets a fresh player.
    if (mediaTime == -1) {
        g->lastMediaTime = -1;
        g->sampleNumber = 0;
        return kErrNone;
    }
    bool fresh = false;
    if (VYStatus err = FindSample(g, mediaTime, &fresh)) {
        g->sampleNumber = 0;
        return fail(err);
    }
    if (fresh) {
        if (VYStatus err = MakePlayer(g, mediaTime)) return fail(err);
    }
    flash::VYPlayer* p = g->player;
    if (!p) return kErrNone;
    // Actions left from the previous idle must not be performed again. Those gathered from here on
    // reach the controller together near the end.
    EmptyActions(p);
    p->collecting = 1;
    if (VYStatus err = Feed(g)) {
        p->collecting = 0;
        return fail(err);
    }
    if (fresh) {
        // The setters skip the player's part when there is none, so a new player receives port,
        // rectangle, alpha, clip and mode here. The rectangle is set again after the alpha
        // decision, as in SetMatrix and SetClip.
        SetDisplayRect(g);
        if (g->port) {
            updateIsAlpha(g);
            SetDisplayRect(g);
            p->clip = g->clip;
            p->SetGraphicsMode(g->graphicsMode, &g->opColor);
        }
        InvalidateAll(g);
        p->sampleDuration = g->sampleDuration;
        p->sampleStart = g->sampleStart;
    }
    // Done before the frame is worked out, because it can change the duration, start and frame
    // count that FrameOf uses.
    if (g->topLevelReloaded) {
        UpdateDuration(g);
        g->topLevelReloaded = 0;
    }
    const int64_t now = MovieTimeNow(g, movieTime);
    p->movieTime = static_cast<int32_t>(static_cast<uint32_t>(now));
    int32_t frame = FrameOf(g, static_cast<double>(mediaTime));
    frame = Step(g, frame);
    // At rate 0 the root timeline is stopped, unless hint40000 is set, in which case it is kept
    // running. Media time 0 is left out of both.
    if (flash::ScriptPlayer* root = p->Level0(); root && g->rate == 0 && mediaTime != 0) {
        if (!g->hint40000) {
            if (root->playing) {
                p->Suspend();
                root->StopPlay();
            }
        } else if (!root->playing) {
            root->Play(0);
            p->Run();
        }
    }
    VYGotoFrame(g, frame);
    p->DoPlay(1);
    p->BlinkCursor();
    // Collecting ends before the hand-over, so the container is complete when the controller
    // receives it.
    p->collecting = 0;
    PerformThroughController(g, kMCActionPerformActionList, p->actions, kParentAtomIsContainer);
    // A preflight reports without drawing, and leaves invalidateAll set for the next idle that
    // does draw.
    if (flagsIn & kPreflight) {
        if (p->NeedToDraw()) *flagsOut |= kWouldDraw;
    } else {
        if ((flagsIn & kMustDraw) || g->invalidateAll) {
            InvalidateAll(g);
            g->invalidateAll = 0;
        }
        p->UpdateScreen();
        if (p->drew) *flagsOut |= kDrew;
    }
    return kErrNone;
}

// ---- Drawing settings ----

VYStatus SetDrawingPort(G* g, CGrafPtr port, GDHandle device) {
    g->port = port;
    g->device = device;
    SetDisplayRect(g);
    return kErrNone;
}

VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    SetDisplayRect(g);
    return kErrNone;
}

VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    // An unchanged matrix returns early, which spares making the buffers again.
    if (EqualMatrix(matrix, &g->trackMatrix)) return kErrNone;
    g->trackMatrix = *matrix;
    if (g->player) {
        updateIsAlpha(g);
        SetDisplayRect(g);
    }
    return kErrNone;
}

VYStatus SetClip(G* g, RgnHandle clip) {
    // The handler owns the region, so the previous one is freed here, except when the same handle
    // is passed again.
    if (clip != g->clip) DisposeRgn(g->clip);
    g->clip = clip;
    if (g->player && g->port) {
        updateIsAlpha(g);
        SetDisplayRect(g);
        g->player->clip = g->clip;
        g->player->SetGraphicsMode(g->graphicsMode, &g->opColor);
    }
    return kErrNone;
}

VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    g->graphicsMode = mode;
    // Without a colour the previous one is kept for the player, while the base receives the null
    // as passed.
    if (color) g->opColor = *color;
    MediaSetGraphicsMode(g->base, mode, color);
    // Called even without a player, since the alpha and clipped results are stored in the globals
    // as well.
    updateIsAlpha(g);
    if (g->player) {
        SetDisplayRect(g);
        g->player->SetGraphicsMode(g->graphicsMode, &g->opColor);
    }
    return kErrNone;
}

VYStatus InvalidateRegion(G* g, RgnHandle region) {
    if (g->player) {
        // The host has one screen device: its colour table's seed.
        int32_t seed = 0;
        if (GDHandle device = GetMainDevice(); device && *device) {
            PixMapHandle pm = (*device)->gdPMap;
            if (pm && *pm && (*pm)->pmTable && *(*pm)->pmTable) seed = (*(*pm)->pmTable)->ctSeed;
        }
        // A changed seed means another colour table, so the player is given its port again;
        // otherwise only the region's bounds are marked.
        if (seed != g->colorSeed) {
            SetDisplayRect(g);
            g->colorSeed = seed;
        } else if (region && g->displayList) {
            Rect b{};
            GetRegionBounds(region, &b);
            // Port pixels to the display's device units.
            const Rect shown = g->player->displayRect;
            // With the track shown from 100, a region starting at 110 and a factor of 4, the left
            // edge becomes 40. A factor that is not positive counts as 1.
            const int32_t f = g->displayList->raster.factor > 0 ? g->displayList->raster.factor : 1;
            flash::SRECT r{(b.left - shown.left) * f, (b.right - shown.left) * f, (b.top - shown.top) * f,
                           (b.bottom - shown.top) * f};
            g->displayList->InvalidateRect(&r);
        }
    }
    // Set whether or not a player exists, so the next drawing idle redraws the whole view.
    g->invalidateAll = 1;
    return kErrNone;
}

}  // namespace flash_handler
