// vistrel play FILE (--framemd5 | --png DIR): the movie's video played through its media handlers
// into an offscreen world of the movie box. The movie's time base runs on the hand-stepped clock,
// stepped by one frame of the first video track (at rate 1) at each movies task, so what is drawn does not
// depend on how fast the machine is; --realtime plays on the movie's own clock instead (the microsecond
// clock, or its sound device's when it has sound) and reports the frames drawn and stalled. With --visual-context the second video handler plays into a
// pixel-buffer visual context, with the adjustment unit and the deinterlacer in front of it when asked.
// With --window the movie draws into a window's port instead of the world, shown on the display (or
// composed headless), until it ends or the window is closed, filling the window at whatever size the
// display gives it; what is written is then the main screen. Played live (tools/cmd_play.cpp) the window
// shows the pictures on the clock the sound's device feeds.
#include "tools/play_video.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "host/visual/visual_context.h"
#include "tools/codec_frames.h"
#include "host/movies/media_samples.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/progress.h"
#include "tools/tool_output.h"

namespace {

// The enabled video tracks, in track order.
std::vector<Track> VideoTracks(Movie movie) {
    std::vector<Track> out;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == FourCC("vide") && GetTrackEnabled(t) && GetMediaHandler(m)) out.push_back(t);
    }
    return out;
}

// Whether an enabled track other than video draws (its handler has the 'eyes' characteristic).
bool HasOtherVisualTracks(Movie movie) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        Boolean eyes = false;
        if (type != FourCC("vide") && GetTrackEnabled(t) && GetMediaHandler(m) &&
            MediaHasCharacteristic(GetMediaHandler(m), FourCC("eyes"), &eyes) == kErrNone && eyes)
            return true;
    }
    return false;
}

// Whether an enabled movie-in-movie track draws its child movie into the movie.
bool HasChildMovieTracks(Movie movie) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        OSType type = 0;
        if (Media m = GetTrackMedia(t)) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == FourCC("moov") && GetTrackEnabled(t)) return true;
    }
    return false;
}

// The first enabled video track.
Track VideoTrack(Movie movie) {
    const std::vector<Track> tracks = VideoTracks(movie);
    return tracks.empty() ? nullptr : tracks.front();
}

// A movie whose box is empty because its only visual tracks are text or subtitles of 0 x 0 (ffmpeg's
// subtitle-only files) is given a box to play in: each such track takes the size its first
// description's default text box reaches, or the text handler's 300 x 100 when that gives none.
void SizeBoxlessTextTracks(Movie movie) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = GetTrackMedia(t);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if ((type != FourCC("text") && type != FourCC("sbtl")) || !GetTrackEnabled(t)) continue;
        Fixed w = 0, h = 0;
        GetTrackDimensions(t, &w, &h);
        if (w > 0 && h > 0) continue;
        Handle d = NewHandle(0);
        if (!d) continue;
        GetMediaSampleDescription(m, 1, d);
        const auto* bytes = reinterpret_cast<const UInt8*>(*d);
        const auto size = static_cast<size_t>(GetHandleSize(d));
        size_t at = 0;
        if (VYIsTimedTextDescriptionBytes(bytes, size))
            at = kTx3gDefaultBox;
        else if (size >= kTextDescFormat + 4 && LoadBE32(bytes + kTextDescFormat) == FourCC("text"))
            at = kTextDescDefaultBox;
        SInt16 bottom = 0, right = 0;
        if (at != 0 && size >= at + 8) {
            bottom = LoadBES16(bytes + at + 4);
            right = LoadBES16(bytes + at + 6);
        }
        DisposeHandle(d);
        if (bottom <= 0 || right <= 0) {
            bottom = 100;
            right = 300;
        }
        SetTrackDimensions(t, Long2Fix(right), Long2Fix(bottom));
    }
}

// The host clock follows the hand-stepped clock while a visual context plays (one second ahead, so
// that no host time is 0).
UInt64 HandHostTime() {
    return static_cast<UInt64>(VYHandClockMicros() + 1000000) * 1000;
}

struct FrameOut {
    const VideoPlayOptions& o;
    GWorldPtr world;
    int width, height;
    int count = 0;
    std::vector<UInt8> packed;
    std::string why;  // what the last write that failed says
    VYVisualContextRef context = nullptr;
    // With a window: the window the movie draws into, the main screen's pixels each frame is read
    // from, and whether the window was closed.
    WindowRef window = nullptr;
    GWorldPtr screen = nullptr;
    bool closed = false;

    // The context's images: the movie time of the last one written (-1: none yet).
    TimeValue lastImageTime = -1;
    // A composite of several tracks: the tracks, and the start of each one's sample in the last image
    // written (-1: none).
    std::vector<Track> composited{};
    std::vector<TimeValue> compositedStarts{};

    // The movie time a buffer carries (in the movie's time scale), or -1.
    static TimeValue BufferMovieTime(FWImageBufferRef image, VYTimeScale scale) {
        auto* dict =
            static_cast<BKDictionaryRef>(FWBufferGetAttachment(image, kFWBufferMovieTimeKey, nullptr));
        if (!dict) return -1;
        SInt64 value = 0;
        SInt32 from = 0;
        BKTypeRef v = BKDictionaryGetValue(dict, kFWBufferTimeValueKey);
        BKTypeRef sc = BKDictionaryGetValue(dict, kFWBufferTimeScaleKey);
        if (!v || !sc || !BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt64Type, &value) ||
            !BKNumberGetValue(static_cast<BKNumberRef>(sc), kBKNumberSInt32Type, &from) || from <= 0)
            return -1;
        return static_cast<TimeValue>(value * scale / from);
    }

    // The track's media, whose handler reports a frame its decompressor failed on.
    Media media = nullptr;

    // How long a frame that is sure to come is waited for. On the hand-stepped clock nothing moves while
    // the play waits, so the frame comes however long the host's threads take on a loaded machine: the
    // bound only ends a play whose handler has stopped. Played in real time a frame late is a frame
    // missed. A frame that may not come (a composite when its tracks end) is waited for half a second.
    std::chrono::milliseconds SureWait() const {
        return o.realtime ? std::chrono::milliseconds(500) : std::chrono::milliseconds(60000);
    }
    static constexpr std::chrono::milliseconds kMayWait{500};

    // On the hand-stepped clock a frame that fell due and did not come within SureWait() ends the play as
    // a failure rather than being left out: the reason, and the status.
    VYStatus Missed(double seconds) {
        const std::string before = count == 1
                                       ? "the 1 frame before it is written"
                                       : "the " + std::to_string(count) + " frames before it are written";
        char text[160];
        std::snprintf(text, sizeof text, "the frame due at %.3f s did not come within %lld s; %s: ", seconds,
                      static_cast<long long>(SureWait().count() / 1000), before.c_str());
        why = text + StatusText(kErrTimeout);
        return kErrTimeout;
    }

    // The decompressor failed on a frame: none is coming.
    bool DecodeFailed() const {
        VideoMediaDecodeFailure f{};
        return media &&
               VYGetComponentProperty(GetMediaHandler(media), kTrackPropertyClassVisual,
                                      kVideoMediaPropertyDecodeFailure, sizeof f, &f, nullptr) == kErrNone &&
               f.status != kErrNone;
    }

    // The image the context hands out now when it is a frame not written yet: 1 taken (its movie time
    // in *time), 0 none. When a frame is due (the callbacks that deliver it run on the host's
    // threads), the context is asked again until it comes, for at most `wait` (or until the
    // decompressor fails); *timedOut (when given) tells that the wait ran out.
    // A composite of several tracks is announced when any of them has a new frame: while a frame is
    // due, an image that still carries the last written frame's time is not the one awaited (played
    // backward, a frame's time is its end, which the caller works out).
    int Pull(bool due, std::chrono::milliseconds wait, VYTimeScale scale, TimeValue* time,
             bool backward = false, bool sameTimeIsNew = false, bool* timedOut = nullptr) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(VYGetCurrentHostTime());
        const auto deadline = std::chrono::steady_clock::now() + wait;
        if (timedOut) *timedOut = false;
        auto waiting = [&] {
            if (!due || DecodeFailed()) return false;
            if (std::chrono::steady_clock::now() < deadline) return true;
            if (timedOut) *timedOut = true;
            return false;
        };
        FWImageBufferRef image = nullptr;
        TimeValue at = -1;
        while (!image) {
            Boolean available = false;
            VYStatus st = VYVisualContextIsNewImageAvailable(context, &ts, &available);
            while (st == kErrNone && !available && waiting()) {
                VYMLYieldCPUTime(1);
                st = VYVisualContextIsNewImageAvailable(context, &ts, &available);
            }
            if (st != kErrNone || !available) return 0;
            st = VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
            if (st != kErrNone || !image) return 0;
            at = BufferMovieTime(image, scale);
            if (!backward && !sameTimeIsNew && at >= 0 && at == lastImageTime && waiting()) {
                FWBufferRelease(image);
                image = nullptr;
                VYMLYieldCPUTime(1);
            }
        }
        int taken = 0;
        if (FWBufferIsPixelBuffer(image) && FWPixelBufferGetPixelFormatType(image) == k32ARGBPixelFormat &&
            static_cast<int>(FWPixelBufferGetWidth(image)) == width &&
            static_cast<int>(FWPixelBufferGetHeight(image)) == height &&
            FWPixelBufferLockBaseAddress(image, kFWPixelBufferLock_ReadOnly) == kErrNone) {
            const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(image));
            const size_t rowBytes = FWPixelBufferGetBytesPerRow(image);
            packed.resize(static_cast<size_t>(width) * height * 4);
            for (int y = 0; y < height; ++y)
                std::memcpy(packed.data() + static_cast<size_t>(y) * width * 4, base + y * rowBytes,
                            static_cast<size_t>(width) * 4);
            FWPixelBufferUnlockBaseAddress(image, kFWPixelBufferLock_ReadOnly);
            taken = 1;
            *time = at;
        }
        FWBufferRelease(image);
        return taken;
    }

    // The frame of a task: from the world when the track drew, or the context's new image (written
    // with its own movie time).
    // The start of the sample shown at a track time, or -1.
    static TimeValue SampleStart(Track track, TimeValue t) {
        TimeValue64 start = -1;
        if (t < 0 || TrackTimeToMediaTime(t, track) == -1 ||
            GetTrackNextInterestingTime(track, kNextTimeMediaSample | kNextTimeEdgeOK, t, -0x10000, &start,
                                        nullptr) != kErrNone)
            return -1;
        return static_cast<TimeValue>(start);
    }

    // Waits (at most SureWait() each) until every track whose sample changed from `from` to `to` has
    // handed that frame to its own context in front of the compositor, where it waits until the composite
    // is drawn: the composite of a step then holds every track's frame of that time, whichever of the
    // host's threads decoded it.
    void AwaitTracks(const std::vector<TimeValue>& from, const std::vector<TimeValue>& to) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(VYGetCurrentHostTime());
        for (size_t i = 0; i < composited.size(); ++i) {
            if (to[i] < 0 || to[i] == from[i]) continue;
            void* input = nullptr;
            if (MediaGetVisualContext(GetMediaHandler(GetTrackMedia(composited[i])), &input) != kErrNone || !input)
                continue;
            const auto deadline = std::chrono::steady_clock::now() + SureWait();
            while (std::chrono::steady_clock::now() < deadline) {
                Boolean available = false;
                if (VYVisualContextIsNewImageAvailable(static_cast<VYVisualContextRef>(input), &ts, &available) !=
                        kErrNone ||
                    available)
                    break;
                VYMLYieldCPUTime(1);
            }
        }
    }

    // A composite's frame: new when any track's sample changed, written at the latest of their starts.
    VYStatus TakeComposite(TimeValue movieTime, VYTimeScale scale, bool backward) {
        std::vector<TimeValue> starts;
        for (Track t : composited)
            starts.push_back(SampleStart(t, movieTime));
        const bool due = starts != compositedStarts;
        // A track showing a sample it did not show before hands the compositor a frame; one that only
        // ends (past its last sample) may leave the composite as it was.
        bool sure = false;
        for (size_t i = 0; i < starts.size(); ++i)
            sure = sure || (starts[i] >= 0 && starts[i] != compositedStarts[i]);
        if (due) AwaitTracks(compositedStarts, starts);
        TimeValue at = -1;
        bool timedOut = false;
        if (!Pull(due, sure ? SureWait() : kMayWait, scale, &at, backward, true, &timedOut) || !due) {
            // A track's new frame that never reached the composite on the hand-stepped clock is lost.
            if (sure && timedOut && !o.realtime) return Missed(static_cast<double>(movieTime) / scale);
            return kErrNone;
        }
        compositedStarts = starts;
        TimeValue latest = -1;
        for (TimeValue s : starts)
            latest = std::max(latest, s);
        lastImageTime = latest;
        return Write(latest >= 0 ? latest : movieTime, scale);
    }

    // backward: the movie plays in reverse, where a frame's time is its end.
    VYStatus TakeIfNew(Movie movie, Track track, TimeValue movieTime, VYTimeScale scale, bool backward = false) {
        if (context && composited.size() > 1) return TakeComposite(movieTime, scale, backward);
        if (context) {
            // A frame is due when the sample shown now is not the one written last.
            const TimeValue start = SampleStart(track, movieTime);
            const bool due = start >= 0 && start != lastImageTime;
            TimeValue at = -1;
            bool timedOut = false;
            if (!Pull(due, SureWait(), scale, &at, backward, false, &timedOut)) {
                // Played in real time a frame late is counted; on the hand-stepped clock, which stands
                // until the frame comes, one that never comes is lost and the play fails.
                if (timedOut && !o.realtime) return Missed(static_cast<double>(start) / scale);
                return kErrNone;
            }
            if (backward && at > 0) at = SampleStart(track, at - 1);
            if (at == lastImageTime) return kErrNone;
            lastImageTime = at;
            if (at >= 0) movieTime = at;
        } else {
            if (VYGetMovieTracksDrawn(movie).empty()) return kErrNone;
            if (window) {
                PWFlushPortBuffer(GetWindowPort(window), nullptr);
                if (!o.framemd5 && o.pngDir.empty()) {
                    ++count;
                    return kErrNone;
                }
                Rect r{};
                GetPortBounds(screen, &r);
                if (VYStatus err = VYCopyScreenPixels(&r, GetGWorldPixMap(screen), &r)) {
                    why = "the screen's pixels: " + StatusText(static_cast<VYStatus>(err));
                    return static_cast<VYStatus>(err);
                }
            }
            CopyWorld();
        }
        return Write(movieTime, scale);
    }

    // The window's events: its update redrawn from the port, its go-away box (or the display's close)
    // ending the play.
    void HandleEvents() {
        if (!window) return;
        EventRecord e{};
        while (!closed && GetNextEvent(kEveryEvent, &e)) {
            if (e.what == kUpdateEvt && reinterpret_cast<WindowRef>(e.message) == window) {
                BeginUpdate(window);
                EndUpdate(window);
            } else if (e.what == kMouseDown) {
                WindowRef hit = nullptr;
                if (FindWindow(e.where, &hit) == kInGoAway && hit == window) closed = true;
            }
        }
    }

    // A window the window system sized: the movie fills its new content, drawn by the handlers at that size.
    void FollowWindowSize(Movie movie) {
        if (!window) return;
        Rect port{}, box{};
        GetPortBounds(GetWindowPort(window), &port);
        GetMovieBox(movie, &box);
        OffsetRect(&port, static_cast<int16_t>(-port.left), static_cast<int16_t>(-port.top));
        if (EqualRect(&port, &box)) return;
        SetMovieBox(movie, &port);  // the tracks draw anew at the next task
    }

    void CopyWorld() {
        PixMapHandle pm = GetGWorldPixMap(screen ? screen : world);
        const Ptr base = GetPixBaseAddr(pm);
        const int32_t rowBytes = (*pm)->rowBytes & 0x3FFF;
        packed.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + static_cast<size_t>(y) * width * 4,
                        base + static_cast<ptrdiff_t>(y) * rowBytes, static_cast<size_t>(width) * 4);
    }

    VYStatus Write(TimeValue movieTime, VYTimeScale scale) {
        if (o.framemd5) {
            MD5 md5;
            md5.Update(packed.data(), packed.size());
            std::printf("0, %10d, %10d, %8d, %8zu, %s\n", static_cast<int>(movieTime),
                        static_cast<int>(movieTime), 1, packed.size(), md5.FinalHex().c_str());
            // Each line as its frame is drawn, also into a pipe.
            std::fflush(stdout);
            (void)scale;
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04d.png", count + 1);
            if (VYStatus err =
                    VistrelWriteArgbPng(packed.data(), width, height, width * 4, o.pngDir + name, &why))
                return err;
        }
        ++count;
        return kErrNone;
    }
};

// The frames the handler draws, handed to the deinterlacer marked as interlaced (two fields, the top one
// first): the movie plays into a context of its own, which the front unit's input pulls from.
struct InterlacedRelay {
    VYVisualContextRef source = nullptr;  // the movie's context

    ~InterlacedRelay() { VYVisualContextRelease(source); }
    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp* timeStamp, void* refCon) {
        Boolean available = false;
        return VYVisualContextIsNewImageAvailable(static_cast<InterlacedRelay*>(refCon)->source, timeStamp,
                                                  &available) == kErrNone &&
               available;
    }
    static VYStatus Generate(VYVisualContextRef, BKAllocatorRef allocator, const VYVideoTimeStamp* timeStamp,
                             FWImageBufferRef* out, void* refCon) {
        *out = nullptr;
        FWImageBufferRef image = nullptr;
        const VYStatus st = VYVisualContextCopyImageForTime(static_cast<InterlacedRelay*>(refCon)->source,
                                                            allocator, timeStamp, &image);
        if (st != kErrNone) return st;
        if (image != nullptr && FWBufferGetAttachment(image, kFWImageBufferFieldCountKey, nullptr) == nullptr)
            VistrelMarkInterlaced(image);
        *out = image;
        return kErrNone;
    }
    // The movie's context, made with the attributes of the one the images end in; front pulls from it.
    VYStatus Make(BKDictionaryRef attributes, VYVisualContextRef front) {
        if (VYStatus err = static_cast<VYStatus>(
                VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, attributes, &source)))
            return err;
        VYVisualContextSetIsNewImageAvailableCallback(front, IsNew, this);
        VYVisualContextSetGenerateImageCallback(front, Generate, this);
        return kErrNone;
    }
};

int Fail(const char* path, const char* what, VYStatus err) {
    std::fprintf(stderr, "vistrel play: %s: %s: %d (%s)\n", path, what, static_cast<int>(err),
                 StatusName(err));
    return 1;
}

// Where the movie's content ends: where the last sample of its enabled tracks ends, found backward from
// each track's end by the next interesting time (a header may claim a duration far past its samples: a
// walk over it would take hours) and lasting its own duration from there, never past the track's end. A
// track whose handler cannot say how long its sample lasts ends just after that sample starts. A movie
// track's sample is a child that plays through the whole sample: it ends with the track. *lastStart
// (when given) is just after the latest of those last samples starts, where a backward play begins.
TimeValue64 ContentEnd(Movie movie, TimeValue64* lastStart = nullptr) {
    TimeValue64 end = 0, latest = 0;
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(t);
        if (!GetTrackEnabled(t) || !media) continue;
        TimeValue64 last = -1;
        const TimeValue64 trackEnd = std::min(GetTrackDuration64(t), GetMovieDuration64(movie));
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == FourCC("moov")) {
            end = std::max(end, trackEnd);
            latest = std::max(latest, trackEnd);
            continue;
        }
        if (GetTrackNextInterestingTime(t, kNextTimeMediaSample | kNextTimeEdgeOK, trackEnd, -0x10000, &last,
                                        nullptr) != kErrNone ||
            last < 0)
            continue;
        // How long the sample shown at `last` lasts, in the movie's time (rounded up): until the next
        // sample of the media starts, or, for its last, until the media's display ends.
        TimeValue64 lasts = 1;
        const TimeValue64 at = TrackTimeToMediaTimePriv(last, t, kTrackTimeWholeTrack);
        const VYTimeScale mediaScale = GetMediaTimeScale(media);
        TimeValue next = -1;
        TimeValue64 decodeDuration = 0, displayEnd = -1;
        if (at >= 0 && at < INT32_MAX && mediaScale > 0 && movieScale > 0 &&
            GetMediaNextInterestingTime(media, kNextTimeMediaSample, static_cast<TimeValue>(at), 0x10000, &next,
                                        nullptr) == kErrNone) {
            TimeValue64 until = next;
            if (next <= at && GetMediaBoundaryTimes(media, &decodeDuration, nullptr, &displayEnd, nullptr,
                                                    nullptr) == kErrNone)
                until = displayEnd;
            if (until > at) lasts = std::max<TimeValue64>(1, ((until - at) * movieScale + mediaScale - 1) / mediaScale);
        }
        end = std::max(end, std::min(last + lasts, trackEnd));
        latest = std::max(latest, std::min(last + 1, trackEnd));
    }
    if (lastStart) *lastStart = std::min(latest, end);
    return end;
}

// The window a movie plays into: a document window of the movie box with a go-away box, titled with the
// file's name, centred on the main screen below the menu bar (at its top-left when it is larger), and a
// world of the main screen's size that each frame's screen is read into.
struct PlayWindow {
    WindowRef window = nullptr;
    GWorldPtr screen = nullptr;

    ~PlayWindow() {
        DisposeWindow(window);
        if (screen) DisposeGWorld(screen);
    }

    VYStatus Make(const char* path, const Rect& box) {
        std::string name = path;
        if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
        Str255 title{};
        title[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
        std::memcpy(title + 1, name.data(), title[0]);
        window = NewCWindow(nullptr, &box, title, false, kNoGrowDocProc, kFirstWindowOfClass, true, 0);
        if (!window) return DialogError() != kErrNone ? DialogError() : kErrMemFull;
        Rect structure{}, content{}, usable{}, screenRect{};
        GetWindowBounds(window, kWindowStructureRgn, &structure);
        GetWindowBounds(window, kWindowContentRgn, &content);
        VYGetScreenAt(Point{0, 0}, &screenRect, &usable);
        const int32_t w = structure.right - structure.left, h = structure.bottom - structure.top;
        const int32_t left = usable.left + std::max<int32_t>(0, (usable.right - usable.left - w) / 2);
        const int32_t top = usable.top + std::max<int32_t>(0, (usable.bottom - usable.top - h) / 2);
        MoveWindow(window, static_cast<SInt16>(left + content.left - structure.left),
                   static_cast<SInt16>(top + content.top - structure.top), true);
        ShowWindow(window);
        OffsetRect(&screenRect, static_cast<int16_t>(-screenRect.left), static_cast<int16_t>(-screenRect.top));
        return NewGWorld(&screen, 32, &screenRect, nullptr, nullptr, 0);
    }
};

// Where the movie next shows anything when no track shows media at `now` (every track in an empty
// edit or past its end): the nearest edit boundary of any track the way the movie plays, or `stop`
// when none comes before it; -1 when some track shows media at `now`, whose drawing may change with
// every step (a tween, a sprite) without a sample starting.
TimeValue64 QuietUntil(Movie movie, TimeValue64 now, TimeValue64 stop, Fixed rate) {
    const bool reverse = rate < 0;
    TimeValue64 until = stop;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (TrackTimeToMediaTimePriv(now, t, kTrackTimeWholeTrack) != -1) return -1;
        TimeValue64 edge = -1;
        if (GetTrackNextInterestingTime(t, kNextTimeTrackEdit, now, rate, &edge, nullptr) != kErrNone) return -1;
        if (edge >= 0 && (reverse ? edge > until : edge < until)) until = edge;
    }
    return until;
}

}  // namespace

int VistrelPlayVideo(const VideoPlayOptions& o, Movie movie) {
    if (!o.pngDir.empty() && !ToolFolderIsThere("play", o.pngDir)) return 1;
    Track track = VideoTrack(movie);
    // Other visual tracks (text, timecode, sprites, movies in movies) draw into the world too: each task
    // is a must-draw one for them, so that every step shows them, over the video when there is one.
    const bool otherVisuals = HasOtherVisualTracks(movie);
    if (!track && (!otherVisuals || o.visualContext)) {
        std::fprintf(stderr, "vistrel play: %s: no video track%s\n", o.path,
                     otherVisuals ? " for --visual-context" : " and no other visual track");
        return 1;
    }
    // A format no decompressor reads is named, rather than found out by frames that never come.
    if (track) {
        Handle d = NewHandle(0);
        GetMediaSampleDescription(GetTrackMedia(track), 1, d);
        const OSType type = GetHandleSize(d) >= 8 ? LoadBE32(reinterpret_cast<const UInt8*>(*d) + 4) : 0;
        DisposeHandle(d);
        CompressorComponent co = nullptr;
        DecompressorComponent de = nullptr;
        if (type != 0 && (FindCodec(type, AnyCodec(), &co, &de) != kErrNone || de == nullptr)) {
            std::fprintf(
                stderr,
                "vistrel play: %s: track %d: no decompressor for '%s': none is built into this library\n",
                o.path, static_cast<int>(GetTrackID(track)), FourCCString(type).c_str());
            return 1;
        }
    }
    // A movie whose time scale is coarser than its video's frames (one tick a second beside 25 frames)
    // could not tell them apart: it plays in the video media's time scale, its edits rescaled with it.
    if (track) {
        Media video = GetTrackMedia(track);
        const VYTimeScale mediaScale = GetMediaTimeScale(video);
        const SInt64 samples = GetMediaSampleCount(video);
        const TimeValue64 length = GetMediaDuration64(video);
        // The frames' mean duration against one tick of the movie.
        if (samples > 0 && length > 0 && mediaScale > GetMovieTimeScale(movie) &&
            static_cast<double>(GetMovieTimeScale(movie)) * static_cast<double>(length) /
                    static_cast<double>(samples) <
                static_cast<double>(mediaScale))
            SetMovieTimeScale(movie, mediaScale);
    }
    // Where the video's samples stop being readable (its data cut short, a data reference not
    // followed, fragments not read): the frames before it are played, and the run fails there.
    const MovieShortfall shortfall = track ? FindMovieShortfall(movie, FourCC("vide")) : MovieShortfall{};
    const VYTimeScale scale = GetMovieTimeScale(movie);
    // The movie plays to the last sample of its enabled tracks, not to a header's claim.
    TimeValue64 lastStart = 0;
    TimeValue64 end = std::min(GetMovieDuration64(movie), ContentEnd(movie, &lastStart));
    if (shortfall.status != kErrNone) end = std::min<TimeValue64>(end, shortfall.movieTime);
    lastStart = std::min(lastStart, end);
    const bool reverse = o.rate < 0;
    const double length = static_cast<double>(end) / scale;
    // Backward, the play begins inside the last sample rather than on the instant the movie ends.
    double start = o.start >= 0 ? o.start : (reverse ? static_cast<double>(lastStart) / scale : 0.0);
    start = std::clamp(start, 0.0, length);
    double seconds = reverse ? start : length - start;
    if (o.duration >= 0) seconds = std::min(seconds, o.duration);
    const double lastTime = std::max(start, reverse ? start - seconds : start + seconds) * scale;
    // The play's clock and frames keep 32-bit movie times: a stretch past them is refused, not walked
    // without end (the time wrapped and never reached the stop).
    if (lastTime > INT32_MAX) {
        std::fprintf(stderr,
                     "vistrel play: %s: the play would run to %.3f s, past the 2147483647 units of the "
                     "movie's time scale (%d a second) its clock counts: %s (--start and --duration choose "
                     "a stretch within them)\n",
                     o.path, lastTime / scale, static_cast<int>(scale),
                     StatusText(kErrValueTooLargeFor32).c_str());
        return 1;
    }
    const auto startTime = static_cast<TimeValue>(std::llround(start * scale));
    const auto stopTime =
        static_cast<TimeValue>(std::llround((reverse ? start - seconds : start + seconds) * scale));
    Rect box{};
    GetMovieBox(movie, &box);
    if (box.right <= box.left || box.bottom <= box.top) {
        SizeBoxlessTextTracks(movie);
        GetMovieBox(movie, &box);
    }
    OffsetRect(&box, static_cast<int16_t>(-box.left), static_cast<int16_t>(-box.top));
    SetMovieBox(movie, &box);
    const int width = box.right, height = box.bottom;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr,
                     "vistrel play: %s: nothing to draw: the movie's box is empty (%d x %d), its visual "
                     "tracks having no size: %s\n",
                     o.path, width, height, StatusText(kErrParam).c_str());
        return 1;
    }
    GWorldPtr world = nullptr;
    if (VYStatus err = NewGWorld(&world, 32, &box, nullptr, nullptr, 0)) return Fail(o.path, "world", err);
    LockPixels(GetGWorldPixMap(world));
    FrameOut out{o, world, width, height, 0, {}, {}};
    PlayWindow shown;  // after the chain and the context have gone
    if (o.window) {
        if (VYStatus err = shown.Make(o.path, box)) {
            DisposeGWorld(world);
            return Fail(o.path, "window", err);
        }
        LockPixels(GetGWorldPixMap(shown.screen));
        Rect r{};
        GetPortBounds(shown.screen, &r);
        out.window = shown.window;
        out.screen = shown.screen;
        out.width = r.right - r.left;
        out.height = r.bottom - r.top;
    }
    if (o.visualContext) {
        out.composited = VideoTracks(movie);
        out.compositedStarts.assign(out.composited.size(), -1);
    }
    // What the movie plays into: the context, the front unit's input or the relay's own context.
    VYVisualContextRef movieContext = nullptr;
    InterlacedRelay relay;  // after the chain has gone
    VistrelVisualUnitChain chain;
    if (o.visualContext) {
        if (!o.realtime) VYSetHostTimeSource(HandHostTime);
        // 32-bit ARGB buffers, as ffmpeg's framemd5 of -pix_fmt argb sums them.
        const SInt32 argb = static_cast<SInt32>(k32ARGBPixelFormat);
        BKNumberRef format = BKNumberCreate(nullptr, kBKNumberSInt32Type, &argb);
        const BKTypeRef formatKeys[] = {kFWPixelBufferPixelFormatTypeKey};
        const BKTypeRef formatValues[] = {format};
        BKDictionaryRef pixelBuffers = BKDictionaryCreate(nullptr, formatKeys, formatValues, 1);
        const BKTypeRef keys[] = {kVYVisualContextPixelBufferAttributesKey};
        const BKTypeRef values[] = {pixelBuffers};
        BKDictionaryRef attributes = BKDictionaryCreate(nullptr, keys, values, 1);
        VYStatus err = static_cast<VYStatus>(VYPixelBufferContextCreate(nullptr, attributes, &out.context));
        if (err == kErrNone) err = chain.Build(out.context, o.units, &movieContext);
        if (err == kErrNone && o.units.deinterlace != 0) {
            err = relay.Make(attributes, movieContext);
            movieContext = relay.source;
        }
        BKRelease(attributes);
        BKRelease(pixelBuffers);
        BKRelease(format);
        if (err != kErrNone) {
            VYVisualContextRelease(out.context);
            VYSetHostTimeSource(nullptr);
            DisposeGWorld(world);
            return Fail(o.path, "visual context", err);
        }
    }
    if (o.framemd5)
        std::printf("#format: frame checksums\n#tb 0: 1/%d\n", static_cast<int>(GetMovieTimeScale(movie)));

    // One step of the clock: a frame of the video track at rate 1, or 1/fps of a second.
    Media media = track ? GetTrackMedia(track) : nullptr;
    out.media = media;
    // A frame the decompressor failed on ends the play, saying which; the frames before it stand.
    // So does a sample another visual track (sprites) could not be drawn at.
    auto failureOf = [](Track t, VideoMediaDecodeFailure* f) {
        Media m = t ? GetTrackMedia(t) : nullptr;
        return m && VYGetComponentProperty(GetMediaHandler(m), kTrackPropertyClassVisual,
                                           kVideoMediaPropertyDecodeFailure, sizeof *f, f, nullptr) == kErrNone &&
               f->status != kErrNone;
    };
    auto decodeFailed = [&] {
        VideoMediaDecodeFailure f{};
        Track failed = failureOf(track, &f) ? track : nullptr;
        for (SInt32 i = 1, n = GetMovieTrackCount(movie); !failed && otherVisuals && i <= n; ++i) {
            Track t = GetMovieIndTrack(movie, i);
            if (t != track && GetTrackEnabled(t) && failureOf(t, &f)) failed = t;
        }
        if (!failed) return false;
        const std::string before = out.count == 1
                                       ? "the 1 frame before it is written"
                                       : "the " + std::to_string(out.count) + " frames before it are written";
        std::fprintf(stderr, "vistrel play: %s: track %d: sample %d cannot be %s: %s%s\n", o.path,
                     static_cast<int>(GetTrackID(failed)), static_cast<int>(f.sampleNumber),
                     failed == track ? "decoded" : "drawn",
                     CodecStatusText(static_cast<VYStatus>(f.status)).c_str(),
                     out.count == 0 ? "" : ("; " + before).c_str());
        return true;
    };
    TimeValue sampleTime = 0, sampleDuration = 0;
    SInt32 sample = 0;
    if (media) MediaMediaTimeToSampleNum(GetMediaHandler(media), 0, &sample, &sampleTime, &sampleDuration);
    const VYTimeScale mediaScale = media ? GetMediaTimeScale(media) : 0;
    // Movies in movies show their children's frames, not the video track's (a presentation's only
    // video track is its background, one picture): they are stepped as a movie without video is.
    const double fps = o.fps > 0 ? o.fps : (media && !HasChildMovieTracks(movie) ? 0 : 30);
    const SInt64 stepMicros =
        fps > 0 ? std::max<SInt64>(1, std::llround(1e6 / fps))
                : std::max<SInt64>(1000, sampleDuration > 0 && mediaScale > 0
                                             ? SInt64{sampleDuration} * 1000000 / mediaScale
                                             : 1000000 / 30);
    int status = 0;
    TimeValue closedAt = -1;  // the movie time the window was closed at
    std::unique_ptr<ToolProgress> progress;
    if (o.args) progress = std::make_unique<ToolProgress>(*o.args);
    if (!o.realtime) {
        VYHandClockSetMicros(0);
        if (VYStatus err = VYSetMovieHandClock(movie)) return Fail(o.path, "clock", err);
        // The play stands at each frame that falls due until it is drawn: the decoders drop none to
        // catch the clock up.
        TimeBase clocked = GetMovieTimeBase(movie);
        SetTimeBaseFlags(clocked, GetTimeBaseFlags(clocked) | kVYTimeBaseAwaitsFrames);
    }
    SetMovieTimeValue(movie, startTime);
    if (out.context) {
        if (VYStatus err = SetMovieVisualContext(movie, movieContext))
            status = Fail(o.path, "visual context", err);
    } else {
        SetMovieGWorld(movie, out.window ? GetWindowPort(out.window) : world, nullptr);
    }
    // The picture at the start, drawn stopped (the whole output for a duration of 0).
    if (otherVisuals) VYMarkMovieTracksMustDraw(movie);
    MoviesTask(movie, 0);
    if (status == 0)
        if (VYStatus err = out.TakeIfNew(movie, track, GetMovieTime(movie, nullptr), scale)) {
            std::fprintf(stderr, "vistrel play: %s: %s\n", o.path,
                         out.why.empty() ? StatusText(err).c_str() : out.why.c_str());
            status = 1;
        }
    if (seconds > 0 && status == 0) {
        const Fixed rate = static_cast<Fixed>(std::lround(o.rate * 65536.0));
        if (VYStatus err = PrerollMovie(movie, startTime, rate)) {
            status = Fail(o.path, "preroll", err);
        } else {
            SetMovieRate(movie, rate);
            const UInt64 wallStart = Microseconds();
            const double wallSeconds = seconds / std::fabs(o.rate);
            // The tasks fall a quarter of a frame into each frame, never on the instant one begins
            // (where the movie's time scale may round the time to the frame before).
            bool first = true;
            for (;;) {
                if (otherVisuals) VYMarkMovieTracksMustDraw(movie);
                MoviesTask(movie, 0);
                const TimeValue now = GetMovieTime(movie, nullptr);
                if (VYStatus err = out.TakeIfNew(movie, track, now, scale, reverse)) {
                    std::fprintf(stderr, "vistrel play: %s: %s\n", o.path,
                                 out.why.empty() ? StatusText(err).c_str() : out.why.c_str());
                    status = 1;
                    break;
                }
                if (decodeFailed()) {
                    status = 1;
                    break;
                }
                if (o.task)
                    if (int failed = o.task()) {
                        status = failed;
                        break;
                    }
                if (progress) progress->Update(out.count, static_cast<double>(now) / scale);
                out.HandleEvents();
                if (out.closed) {
                    closedAt = now;
                    break;
                }
                out.FollowWindowSize(movie);
                if (reverse ? now <= stopTime : now >= stopTime) {
                    if (o.played) o.played();
                    break;
                }
                if (o.realtime) {
                    if (static_cast<double>(Microseconds() - wallStart) / 1e6 > wallSeconds + 1) break;
                    // Until the next frame is shown, at most 50 ms.
                    const SInt64 micros = VYGetMovieMicrosecondsToNextFrame(movie);
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(micros < 0 ? 50000 : std::min<SInt64>(micros, 50000)));
                } else {
                    SInt64 step = first ? stepMicros / 4 : stepMicros;
                    // A stretch where no track shows anything (a long empty edit) is crossed in one
                    // move of the clock by the whole steps that fall inside it: the walk would draw
                    // nothing at them, and the next task falls on the step it would have reached.
                    if (!first && !o.advance && rate != 0) {
                        const TimeValue64 until = QuietUntil(movie, now, stopTime, rate);
                        if (until >= 0) {
                            const double gapMicros = std::fabs(static_cast<double>(until - now)) * 1e6 /
                                                     (static_cast<double>(scale) * std::fabs(rate / 65536.0));
                            const double steps = std::floor(gapMicros / static_cast<double>(stepMicros)) - 1;
                            if (steps >= 1) step = static_cast<SInt64>(steps) * stepMicros;
                        }
                    }
                    first = false;
                    if (!o.advance) {
                        VYHandClockAdvance(step);
                    } else if (int failed = o.advance(step)) {
                        status = failed;
                        break;
                    }
                }
            }
            SetMovieRate(movie, 0);
            if (progress) progress->Done();
        }
    }
    if (closedAt >= 0)
        std::fprintf(stderr, "vistrel play: %s: the window was closed at %.3f s\n", o.path,
                     static_cast<double>(closedAt) / scale);
    if (status == 0 && decodeFailed()) status = 1;
    if (track && (o.realtime || (status == 0 && out.count == 0))) {
        // The frames due: every sample the played stretch shows.
        int due = 0;
        const TimeValue reached = closedAt >= 0 ? closedAt : stopTime;
        const TimeValue64 lo = std::min(startTime, reached), hi = std::max(startTime, reached);
        for (TimeValue64 t = lo; t < hi || (t == lo && seconds == 0);) {
            TimeValue64 next = -1;
            if (GetTrackNextInterestingTime(track, kNextTimeMediaSample | kNextTimeEdgeOK, t, 0x10000, &next,
                                            nullptr) != kErrNone ||
                next < 0 || next >= hi)
                break;
            ++due;
            t = next + 1;
        }
        if (o.realtime && o.reportFrames)
            std::fprintf(stderr, "vistrel play: %s: %d frames drawn, %d due, %d not drawn\n", o.path,
                         out.count, due, std::max(0, due - out.count));
        // A handler that draws nothing of a stretch with frames in it has failed, whatever it said.
        if (status == 0 && out.count == 0 && due > 0 && shortfall.status == kErrNone) {
            std::fprintf(stderr, "vistrel play: %s: no frame drawn of the %d due\n", o.path, due);
            status = 1;
        }
    }
    if (status == 0 && shortfall.status != kErrNone) {
        std::fprintf(stderr, "vistrel play: %s: %s%s\n", o.path, shortfall.text.c_str(),
                     out.count == 0
                         ? ""
                         : ("; the " + std::to_string(out.count) + " frames before it are written").c_str());
        status = 1;
    }
    SetMovieGWorld(movie, nullptr, nullptr);
    if (out.context) {
        VYVisualContextRelease(out.context);
        VYSetHostTimeSource(nullptr);
    }
    DisposeGWorld(world);
    return status;
}
