// The tools' caption calls: the log renderers' callbacks and the caption tracks played alone.
#include "bundle/captions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/unicode.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/generic_types.h"
#include "host/movies/movie_playback.h"
#include "media/captions/attributed_string.h"
#include "media/captions/callback_renderers.h"
#include "media/captions/caption_media.h"
#include "media/captions/subtitle_attributes.h"

namespace {


// Gives an empty string when the text offers no direct UTF-16 pointer or the conversion fails, so
// no partial text gets through.
std::string Utf8Of(BKStringRef text) {
    std::string out;
    const UniChar* chars = BKStringGetCharactersPtr(text);
    if (!chars || !VYUTF16ToUTF8(chars, static_cast<size_t>(BKStringGetLength(text)), &out)) out.clear();
    return out;
}

// A missing dictionary or key reads as 0, which is why messages without a location are logged at
// row 0, column 0.
SInt32 IntOf(BKDictionaryRef d, BKStringRef key) {
    SInt32 v = 0;
    if (BKTypeRef n = d ? BKDictionaryGetValue(d, key) : nullptr)
        BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v);
    return v;
}

double LogTime(const VistrelCaptionLog* log) {
    // The cast comes before the division to keep the fraction: time 900 at scale 600 gives 1.5.
    return static_cast<double>(GetMovieTime(log->movie, nullptr)) / GetMovieTimeScale(log->movie);
}

// The styles of a string's first run.
std::string RunAttributes(VYBKAttributedStringRef s) {
    // An empty string has no character 0 to ask about, so its length is checked first.
    BKDictionaryRef a = VYBKAttributedStringGetLength(s) > 0 ? VYBKAttributedStringGetAttributes(s, 0, nullptr) : nullptr;
    std::string out;
    if (!a) return out;
    const auto flag = [&](BKStringRef key, const char* name) {
        // Compares against the shared true object itself, so a number 1 does not count as set.
        // Names are joined by commas, as in "italic,forced".
        if (BKDictionaryGetValue(a, key) == kBKBooleanTrue) out += std::string(out.empty() ? "" : ",") + name;
    };
    flag(kVYClosedCaptionStringAttributeItalic, "italic");
    flag(kVYClosedCaptionStringAttributeUnderline, "underline");
    flag(kVYClosedCaptionStringAttributeFlash, "flash");
    flag(kVYSubtitleAttributeForcedKey, "forced");
    return out;
}

void LogCaption(UInt32 message, BKDictionaryRef info, void* refCon) {
    auto* log = static_cast<VistrelCaptionLog*>(refCon);
    auto at = info ? static_cast<BKDictionaryRef>(BKDictionaryGetValue(info, kVYClosedCaptionLocationKey)) : nullptr;
    std::string text, attributes;
    // Only a draw message has its text looked up; the others leave text and attributes empty but
    // still write their tabs, so each line has six fields.
    if (message == kClosedCaptionMessageDrawString) {
        auto s = static_cast<VYBKAttributedStringRef>(BKDictionaryGetValue(info, kVYClosedCaptionStringKey));
        if (s) {
            text = Utf8Of(VYBKAttributedStringGetString(s));
            attributes = RunAttributes(s);
        }
    }
    std::fprintf(log->out, "%.3f\t%u\t%d\t%d\t%s\t%s\n", LogTime(log), message,
                 IntOf(at, kVYClosedCaptionLocation_YKey), IntOf(at, kVYClosedCaptionLocation_XKey), text.c_str(),
                 attributes.c_str());
}

void LogSubtitle(VYBKAttributedStringRef s, void* refCon) {
    auto* log = static_cast<VistrelCaptionLog*>(refCon);
    // A null string is logged as "none", with the same six fields as a subtitle line.
    if (!s) {
        std::fprintf(log->out, "%.3f\tnone\t0\t0\t\t\n", LogTime(log));
        return;
    }
    std::string text = Utf8Of(VYBKAttributedStringGetString(s));
    // A line break inside a subtitle would split its log line, so "Hi\nyou" is written as
    // "Hi|you".
    for (char& c : text)
        if (c == '\n' || c == '\r') c = '|';
    std::fprintf(log->out, "%.3f\tsubtitle\t0\t0\t%s\t%s\n", LogTime(log), text.c_str(), RunAttributes(s).c_str());
}

// The handlers of the enabled caption and subtitle tracks.
std::vector<std::pair<OSType, ComponentInstance>> CaptionHandlers(Movie movie) {
    std::vector<std::pair<OSType, ComponentInstance>> out;
    // Track indexes start at 1, so the count itself is a valid index.
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media m = t ? GetTrackMedia(t) : nullptr;
        if (!m || !GetTrackEnabled(t)) continue;
        OSType type = 0;
        GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type != kCaptionMediaType && type != kSubtitleMediaType) continue;
        // The type is kept beside the handler because VistrelSetUpCaptions uses it both as the
        // property class and to choose the callback.
        if (ComponentInstance h = GetMediaHandler(m)) out.emplace_back(type, h);
    }
    return out;
}

}  // namespace

// Stops at the first property that fails; handlers set before it keep their new settings.
VYStatus VistrelSetUpCaptions(Movie movie, int display, VistrelCaptionLog* log) {
    for (const auto& [type, handler] : CaptionHandlers(movie)) {
        if (display >= 0) {
            const UInt8 on = display ? 1 : 0;
            if (VYStatus err = VYSetComponentProperty(handler, type, kCaptionDisplayProperty, 1, &on)) return err;
        }
        if (log && log->out) {
            // The two media types call back with different signatures, so the function must match
            // the handler's type.
            void* proc = type == kCaptionMediaType ? reinterpret_cast<void*>(&LogCaption)
                                                   : reinterpret_cast<void*>(&LogSubtitle);
            void* refCon = log;
            UInt8 bytes[kCaptionRenderCallbackSize];
            // The property value is the function pointer followed directly by the refCon, which
            // comes back to the callback as its log. With 8-byte pointers they take bytes 0 to 7
            // and 8 to 15.
            std::memcpy(bytes, &proc, sizeof(void*));
            std::memcpy(bytes + sizeof(void*), &refCon, sizeof(void*));
            if (VYStatus err =
                    VYSetComponentProperty(handler, type, kCaptionRenderCallbackProperty, sizeof bytes, bytes))
                return err;
        }
    }
    return kErrNone;
}

// The caption tracks played by themselves on the clock stepped by hand, a step a frame at 30000/1001:
// each step asks a handler whether its captions changed and has it draw them when they did.
int VistrelPlayCaptions(Movie movie, double start, double duration) {
    const auto handlers = CaptionHandlers(movie);
    if (handlers.empty()) return 1;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    if (scale <= 0) return 1;
    // The end is exclusive, so a duration of 0 plays no step at all.
    const double end = duration >= 0 ? start + duration : static_cast<double>(GetMovieDuration(movie)) / scale;
    for (SInt64 frame = 0;; ++frame) {
        // Computed from the frame number instead of adding up steps, so rounding errors do not
        // build up: frame 30 falls at start + 1.001 seconds.
        const double seconds = start + static_cast<double>(frame) * 1001.0 / 30000.0;
        if (seconds >= end) break;
        // The small addition keeps a product just under a whole unit from being cut to the one
        // below: at scale 30000, frame 1 must give 1001, not 1000.
        const auto movieTime = static_cast<TimeValue>(seconds * scale + 1e-6);
        // Set before the handlers run, because the log callbacks read their time from the movie.
        SetMovieTimeValue(movie, movieTime);
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
            Track t = GetMovieIndTrack(movie, i);
            Media m = t ? GetTrackMedia(t) : nullptr;
            ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
            // Only handlers collected at the start are driven; the tracks are walked again because
            // the time mapping below needs the track, not just its handler.
            if (!h || std::find_if(handlers.begin(), handlers.end(), [h](const auto& p) { return p.second == h; }) ==
                          handlers.end())
                continue;
            const TimeValue mediaTime = TrackTimeToMediaTime(movieTime, t);
            // A negative media time means there is nothing of this track to show at this step.
            if (mediaTime < 0) continue;
            SInt32 out = 0;
            MediaIdle(h, mediaTime, kMediaIdleReportOnly, &out, nullptr);
            // The first call only reports; the second draws, and only when the report says
            // something would change, so unchanged captions are not drawn again at each frame.
            if (out & kMediaIdleWouldDraw) MediaIdle(h, mediaTime, kMediaIdleMustDraw, &out, nullptr);
        }
    }
    return 0;
}

