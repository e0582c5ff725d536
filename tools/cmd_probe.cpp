// vistrel probe FILE [--json]: the movie, its annotations, the types of its other user data,
// tracks, edits, sample descriptions and sample counts.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/bundle.h"
#include "bundle/movie_media_samples.h"
#include "bundle/mpeg4_facts.h"
#include "bundle/video_facts.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/metadata.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/unicode.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/interfaces/videomedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_probe.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/sound/sound_facts.h"
#include "host/text/text_encodings.h"
#include "tools/commands.h"
#include "host/movies/media_samples.h"
#include "tools/movie_report.h"
#include "tools/swf_movie.h"
#include "tools/property_atoms.h"

namespace {

// Collects what the host library can tell about a movie into one report per track, then prints the
// reports as indented text or as one JSON document. The run function opens the file, or wraps a
// bare SWF into a movie, and fills in the media type, the sample table and the sample counts
// before the read helpers run, because these decide from those fields whether they have anything
// to do. Both printers work from the same reports but still ask the open movie for annotations,
// fragments, durations and dimensions, so the movie is disposed after printing. A value that could
// not be read is marked by a flag, a status or an empty string, which the printers turn into a
// left-out item or a note.
double fixedValue(Fixed f) {
    return static_cast<double>(f) / 65536.0;
}

// Everything gathered about one track. The track and media are references into the open movie, so
// a report is of use until that movie is disposed. The defaults stand for "not read": a track
// without media keeps media type 0, which fails every comparison with 'vide', 'soun' and the like,
// and so passes through the read helpers untouched.
struct TrackReport {
    Track track;
    Media media;
    // A Flash track's first sample's SWF header, or why there is none.
    bool hasSwf = false;
    // Meaningful when hasSwf is set; otherwise swfWhy holds the text to print in its place.
    ToolSwfHeader swf;
    std::string swfWhy;
    PropertyAtomTree properties;  // the media's property atom container
    OSType mediaType = 0;
    std::string handler = "none";  // the handler component's name
    std::vector<TrackEditInfo> edits;
    ProbeSampleTableView table;  // the sample descriptions as stored
    // Per MPEG-4 sound description ('mp4a', 'alac', 'ac-3'): its index and the sample entry it maps
    // to; per 'mp4v' description: its index and its visual headers as the MPEG-4 parser reads them.
    std::vector<std::pair<size_t, VistrelMP4AudioEntryFacts>> mp4Entries;
    // Indexes here and in the three neighbouring lists count from 1, as the descriptions are
    // numbered in the output. A description lands either in the list of facts or in the list of
    // errors, not in both.
    std::vector<std::pair<size_t, VYStatus>> mp4EntryErrors;
    std::vector<std::pair<size_t, VistrelMP4VisualFacts>> mp4Visual;
    std::vector<std::pair<size_t, VYStatus>> mp4VisualErrors;
    // Per sample of a movie media track: its number and its child reference and settings, or the
    // status of a sample that does not read.
    std::vector<std::pair<SInt64, VistrelMovieMediaSampleFacts>> movieSamples;
    std::vector<std::pair<SInt64, VYStatus>> movieSampleErrors;
    MediaSampleCounts counts;    // as the media's sample-table handler answers
    bool hasCounts = false;      // false when the media's handler answers no sample-table calls
    VYStatus tableErr = kErrNone;      // the sample table could not be read
    // What a video track's handler answers: transfer mode and colour, 'vmhd' flags, and the
    // share of real time it can play (16.16; 0 when its decompressor is unknown).
    bool hasVideo = false;
    // These three are printed under hasVideo, which is set when the handler has answered both the
    // graphics mode call and the flags call.
    SInt32 graphicsMode = 0;
    RGBColor opColor{};
    UInt32 videoFlags = 0;
    bool hasAbility = false;
    UInt32 playbackAbility = 0;
    // A sound track's first description as its decoder sees it, and the media's bits a second.
    bool hasSound = false;
    SoundFacts sound;
    // Shared by two readers: readVideoStream fills it for a video track and readSoundFacts for a
    // sound track. One media type excludes the other, so neither overwrites the other's value.
    double bitRate = 0;
    // A video track's stream: its decompressor's name (from the codec record), an H.264 stream's
    // profile and pixel format (from its 'avcC'), frames a second, and the turn of the track's matrix.
    std::string codecName;
    std::string profile;
    std::string pixelFormat;
    double frameRate = 0;
    double rotation = 0;
    // Three letters and a closing zero.
    char language[4] = "und";
    UInt64 created = 0;  // the media header's date, seconds from 1904
};

// Bits a second of the media's samples, 0 when the handler cannot say.
double mediaBitRate(const TrackReport& r) {
    ComponentInstance mh = r.media ? GetMediaHandler(r.media) : nullptr;
    SInt64 bytes = 0;
    // Both callers have made sure of the media before this division. A media of no duration gives
    // 0 seconds here and is turned away by the seconds > 0 test below.
    const double seconds = static_cast<double>(GetMediaDuration64(r.media)) / GetMediaTimeScale(r.media);
    // hasCounts is tested before the count is used, since the count stays at its default
    // otherwise. The size call then sums all samples from number 1: 1,000,000 bytes over 8 seconds
    // are reported as 1,000,000 bits a second.
    if (mh && r.hasCounts && r.counts.samples > 0 && seconds > 0 &&
        MediaSTGetSizeOfSamples64(mh, 1, r.counts.samples, &bytes) == kErrNone)
        return static_cast<double>(bytes) * 8 / seconds;
    return 0;
}

// ffprobe's name of an H.264 stream's pixel format: "yuv420p", "yuv422p10le"; 8-bit samples of the
// full range are "yuvj420p", "yuvj422p" and "yuvj444p". A monochrome stream is named as 4:2:0, as
// ffmpeg's decoder hands it out with neutral chroma.
std::string avcPixelFormat(const VistrelAVCFacts& f) {
    // Indexed by the stream's chroma format: 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4. The mask
    // keeps any other value inside the four entries.
    static const char* const kChroma[] = {"yuv420p", "yuv420p", "yuv422p", "yuv444p"};
    std::string name = kChroma[f.chromaFormat & 3];
    // The depth suffix and the full-range "j" exclude each other: a 10-bit 4:2:2 stream becomes
    // "yuv422p10le" whatever its range, while an 8-bit full-range 4:2:0 stream gets the letter
    // after "yuv" and becomes "yuvj420p".
    if (f.lumaBitDepth > 8)
        name += std::to_string(f.lumaBitDepth) + "le";
    else if (f.fullRange)
        name.insert(3, "j");
    return name;
}

// The stream facts of a video track's first description.
void readVideoStream(TrackReport& r) {
    // The empty-list test protects descriptions[0] below. It also gives printText a rule to lean
    // on: a report with a codec name, a profile or a frame rate has at least one description.
    if (!r.media || r.mediaType != FourCC("vide") || r.table.descriptions.empty()) return;
    const OSType format = r.table.descriptions[0].format;
    // The codec's name is a Pascal string inside the record: a length byte, then the characters.
    // The + 1 steps over the length, and the cap of 31 keeps a wrong length from running past the
    // name field.
    CodecInfo info{};
    if (GetCodecInfo(&info, format, nullptr) == kErrNone)
        r.codecName.assign(reinterpret_cast<const char*>(info.bytes + kCodecInfoTypeName + 1),
                           std::min<size_t>(info.bytes[kCodecInfoTypeName], 31));
    // The description is fetched into an empty handle, and its size afterwards tells whether there
    // was one.
    Handle d = NewHandle(0);
    GetMediaSampleDescription(r.media, 1, d);
    Handle avcC = nullptr;
    if (GetHandleSize(d) > 0 &&
        GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(d), &avcC, FourCC("avcC"), 1) ==
            kErrNone) {
        VistrelAVCFacts facts;
        if (VistrelReadAVCConfiguration(reinterpret_cast<const uint8_t*>(*avcC),
                                        static_cast<size_t>(GetHandleSize(avcC)), &facts) == kErrNone) {
            // The profile is a pointer that can be null, so it is copied when set; the pixel
            // format is derived either way.
            if (facts.profile) r.profile = facts.profile;
            r.pixelFormat = avcPixelFormat(facts);
        }
        // The extension handle belongs to this function once it has been handed out, whether or
        // not its contents could be parsed.
        DisposeHandle(avcC);
    }
    DisposeHandle(d);
    const double seconds = static_cast<double>(GetMediaDuration64(r.media)) / GetMediaTimeScale(r.media);
    // An average over the whole media, not a nominal rate: 300 samples in 10 seconds give 30, and
    // a media with uneven sample durations gives the mean.
    if (r.hasCounts && seconds > 0) r.frameRate = r.counts.samples / seconds;
    r.bitRate = mediaBitRate(r);
    MatrixRecord m;
    GetTrackMatrix(r.track, &m);
    // The turn the matrix gives the picture, in degrees counter-clockwise as the screen shows it.
    r.rotation = -std::atan2(fixedValue(m.matrix[0][1]), fixedValue(m.matrix[0][0])) * 180 / 3.14159265358979323846;
    // A matrix without a turn gives atan2 of 0, whose negation is -0. That compares equal to 0, so
    // this assignment replaces it and the output reads 0 instead of -0.
    if (r.rotation == 0) r.rotation = 0;  // not -0
}

// A date of a movie or media header (seconds from midnight, 1 January 1904, UTC) in ISO 8601.
std::string headerDate(UInt64 seconds) {
    // The 66 years between the two epochs hold 17 leap days: (66 * 365 + 17) * 86400 = 2082844800.
    constexpr UInt64 k1904To1970 = 2082844800;
    // A header that holds 0, or a date before 1970, yields an empty string, and every caller then
    // leaves the date out. The test also keeps the unsigned subtraction below from wrapping.
    if (seconds < k1904To1970) return {};
    const time_t t = static_cast<time_t>(seconds - k1904To1970);
    struct tm tm {};
    char buf[32];
    // gmtime_r keeps the result in UTC, which the closing Z in the format states; a failure of
    // either call counts as no date.
    if (!gmtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm)) return {};
    return buf;
}

// Combines the track's first description with the bytes of its first sample. If the sample cannot
// be read, the size is set to 0 and the facts have to come from the description alone.
void readSoundFacts(TrackReport& r) {
    ComponentInstance mh = r.media ? GetMediaHandler(r.media) : nullptr;
    if (!mh || r.mediaType != FourCC("soun")) return;
    Handle d = NewHandle(0);
    GetMediaSampleDescription(r.media, 1, d);
    Handle first = NewHandle(0);
    SInt32 size = 0;
    if (GetMediaSample(r.media, first, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                       nullptr) != kErrNone)
        size = 0;
    // The handle is locked because its bytes are passed on as a plain pointer, which would go
    // stale if the block moved. The length passed is the smaller of the reported size and the
    // handle's size, so it cannot reach past the block.
    HLock(first);
    r.hasSound = VYSoundDescriptionFacts(d, reinterpret_cast<const UInt8*>(*first),
                                         static_cast<size_t>(std::min<Size>(size, GetHandleSize(first))),
                                         &r.sound) == kErrNone;
    DisposeHandle(first);
    DisposeHandle(d);
    if (r.hasSound) r.bitRate = mediaBitRate(r);
}

// The samples of a movie media track, each naming a child movie (at most the first 10000).
void readMovieSamples(TrackReport& r) {
    // A track whose sample table failed is skipped, as the sample numbers below are looked up
    // through that table.
    if (!r.media || r.tableErr || r.mediaType != FourCC("moov")) return;
    constexpr SInt64 kMaxListed = 10000;
    constexpr SInt32 kMaxSampleBytes = 1 << 20;
    Handle data = NewHandle(0);
    if (!data) return;
    for (SInt64 n = 1; n <= kMaxListed; ++n) {
        TimeValue64 time = 0;
        // The loop has no count to go by: the first number without a decode time ends it.
        // GetMediaSample takes a 32-bit time here, so a sample later than 0x7FFFFFFF ends the
        // listing too, rather than being fetched at a truncated time.
        if (SampleNumToMediaDecodeTime(r.media, n, &time, nullptr) != kErrNone || time > 0x7FFFFFFF) break;
        SInt32 size = 0;
        VYStatus err = GetMediaSample(r.media, data, kMaxSampleBytes, &size, static_cast<TimeValue>(time), nullptr,
                                      nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        // A sample fails either when it is fetched or when it is parsed, and both end in the same
        // err. The loop carries on after a failure, so the numbers in movieSamples can have gaps,
        // which movieSampleErrors fills.
        VistrelMovieMediaSampleFacts f;
        if (!err)
            err = VistrelReadMovieMediaSample(reinterpret_cast<const uint8_t*>(*data),
                                              static_cast<size_t>(GetHandleSize(data)), &f);
        if (err)
            r.movieSampleErrors.emplace_back(n, err);
        else
            r.movieSamples.emplace_back(n, f);
    }
    DisposeHandle(data);
}

// Bytes as JSON text: each byte a character of its own (0xA9 is U+00A9), for a sample's text and
// four-char codes alike.
std::string latin1(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Values from 0x80 to 0xFF need two UTF-8 bytes: for 0xA9 the first is 0xC0 | 2 = 0xC2 and
        // the second 0x80 | 0x29 = 0xA9. Without this step the JSON writer would replace such
        // bytes with U+FFFD.
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Four fit codes are reported by their own name; every other value, 0 included, is reported as
// "fill".
std::string fitName(OSType fit) {
    return fit == FourCC("hidd") || fit == FourCC("meet") || fit == FourCC("scro") || fit == FourCC("slic")
               ? FourCCString(fit)
               : "fill";
}

void printMovieSamples(const TrackReport& r) {
    // Readable samples are listed first and unreadable ones after them, so the sample numbers need
    // not rise through the whole listing.
    for (const auto& [n, f] : r.movieSamples) {
        std::printf("    movie sample %" PRId64 ": reference %d of %d", n, f.dataRefID, f.dataRefCount);
        // The quotes depend on the first character of the reference, so an empty one prints no
        // pair of bare quotes.
        if (f.hasDataRef)
            std::printf(" '%s'%s%s%s (%d bytes)", FourCCString(f.dataRefType).c_str(), f.dataRef[0] ? " \"" : "",
                        f.dataRef, f.dataRef[0] ? "\"" : "", f.dataRefSize);
        else
            std::printf(" missing");
        std::printf(", mime \"%s\"%s\n", f.mimeType, f.wrapper ? ", wrapper" : "");
        std::printf("      slave time %u, audio %u, graphics %u, duration %u; play %u, loop %u, frame stepping %u, "
                    "preroll %d s\n",
                    f.slaveTime, f.slaveAudio, f.slaveGraphics, f.adoptDuration, f.autoPlay, f.loop,
                    f.enableFrameStepping, f.prerollSeconds);
        // Clip times are printed as value/scale without dividing, because each carries its own
        // time scale and a quotient would lose precision.
        std::printf("      clip begin ");
        if (f.hasClipBegin)
            std::printf("%" PRId64 "/%d", f.clipBegin, f.clipBeginScale);
        else
            std::printf("none");
        std::printf(", clip duration ");
        if (f.hasClipDuration)
            std::printf("%" PRId64 "/%d", f.clipDuration, f.clipDurationScale);
        else
            std::printf("none");
        std::printf("; region ");
        if (f.hasPosition)
            std::printf("at %d,%d", f.regionTop, f.regionLeft);
        else
            std::printf("at the track's origin");
        if (f.hasSize) std::printf(" size %d x %d", f.regionWidth, f.regionHeight);
        std::printf(", fit %s; background %04x %04x %04x; alternate text \"%s\"\n", fitName(f.fit).c_str(),
                    f.background[0], f.background[1], f.background[2], f.altText);
    }
    for (const auto& [n, err] : r.movieSampleErrors)
        std::printf("    movie sample %" PRId64 " unreadable: %d (%s)\n", n, err, StatusName(err));
}

// The MPEG-4 structures of the track's descriptions.
void readMPEG4Facts(TrackReport& r) {
    if (!r.media || r.tableErr) return;
    // Walks all descriptions, not just the first, since one track can mix formats. Each result is
    // stored under i + 1, the number GetMediaSampleDescription takes as well.
    for (size_t i = 0; i < r.table.descriptions.size(); ++i) {
        const OSType format = r.table.descriptions[i].format;
        const bool sound = r.mediaType == FourCC("soun") &&
                           (format == FourCC("mp4a") || format == FourCC("alac") || format == FourCC("ac-3"));
        const bool visual = r.mediaType == FourCC("vide") && format == FourCC("mp4v");
        if (!sound && !visual) continue;
        Handle d = NewHandle(0);
        // The comma operator fetches the description first and then tests its size. One that comes
        // back empty goes into neither the facts nor the errors.
        if (GetMediaSampleDescription(r.media, static_cast<SInt32>(i + 1), d), GetHandleSize(d) > 0) {
            if (sound) {
                VistrelMP4AudioEntryFacts f;
                if (VYStatus err = VistrelMapSoundDescriptionToMP4Entry(d, &f))
                    r.mp4EntryErrors.emplace_back(i + 1, err);
                else
                    r.mp4Entries.emplace_back(i + 1, f);
            } else {
                VistrelMP4VisualFacts f;
                if (VYStatus err = VistrelReadMP4VisualHeaders(d, &f))
                    r.mp4VisualErrors.emplace_back(i + 1, err);
                else
                    r.mp4Visual.emplace_back(i + 1, f);
            }
        }
        // A fresh handle is made and released for each description, so bytes of one cannot remain
        // behind another.
        DisposeHandle(d);
    }
}

// Joins the codes with single spaces, as in "-1 -2", and writes "none" for an empty list so that
// the line does not end in a blank.
std::string reportList(const std::vector<VYStatus>& reports) {
    std::string out;
    for (VYStatus code : reports) {
        if (!out.empty()) out.push_back(' ');
        out.append(std::to_string(code));
    }
    return out.empty() ? "none" : out;
}

void readVideoFacts(TrackReport& r) {
    ComponentInstance mh = r.media ? GetMediaHandler(r.media) : nullptr;
    if (!mh || r.mediaType != FourCC("vide")) return;
    // The && stops at the first refusal, so the flags are not asked for when the graphics mode
    // call fails, and hasVideo vouches for both answers together.
    r.hasVideo = VideoMediaGetGraphicsMode(mh, &r.graphicsMode, &r.opColor) == kErrNone &&
                 VideoMediaGetFlags(mh, &r.videoFlags) == kErrNone;
    // Asked for separately: a handler that cannot rate its playback still has its mode and flags
    // printed, followed by "playback ability unknown".
    r.hasAbility = MediaGetPlayBackAbility(mh, &r.playbackAbility) == kErrNone;
}

// A four-char code as JSON text: each byte a character of its own (0xA9 is U+00A9, the
// copyright sign of the user-data text types).
std::string codeText(OSType code) {
    return latin1(FourCCString(code));
}

// For the text report, rounded to milliseconds: 1500 at scale 600 gives "2.500 s". A scale of 0 or
// less gives "0.000 s" instead of a division by zero.
std::string seconds(TimeValue64 value, VYTimeScale scale) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f s", scale > 0 ? static_cast<double>(value) / scale : 0.0);
    return buf;
}

// Fragments are not read: say so, or a fragmented movie looks like one with few samples.
struct FragmentReport {
    Boolean declared = false;  // the movie atom holds 'mvex'
    UInt32 count = 0;          // 'moof' atoms in the file
};
// The two facts are gathered separately because the callers treat either one, the declaration or a
// counted fragment, as enough to call the movie fragmented.
FragmentReport fragmentsOf(Movie movie) {
    FragmentReport f;
    VYGetMovieFragmentInfo(movie, &f.declared, &f.count);
    return f;
}

// A sound sample as it is: "16 bits", "24 bits", "32-bit float", "8-bit A-law".
std::string sampleText(const ProbeSampleDescription& d) {
    using Kind = ProbeSampleDescription::SampleKind;
    char buf[48];
    // The size is printed as stored in every case; the kind changes the words after it. The
    // default branch covers every kind that is not float, A-law or mu-law.
    switch (d.sampleKind) {
        case Kind::kFloat:
            std::snprintf(buf, sizeof buf, "%u-bit float", d.sampleSize);
            break;
        case Kind::kALaw:
            std::snprintf(buf, sizeof buf, "%u-bit A-law", d.sampleSize);
            break;
        case Kind::kMuLaw:
            std::snprintf(buf, sizeof buf, "%u-bit mu-law", d.sampleSize);
            break;
        default:
            std::snprintf(buf, sizeof buf, "%u bits", d.sampleSize);
            break;
    }
    return buf;
}

// One annotation of the movie: an entry of a user-data text item ('©nam' ...: its text in one
// language) or an item of its metadata container (its key in the common key format, its value as
// UTF-8, its locale).
struct Annotation {
    // The two flags metadata and listItem tell three sources apart: with neither set, the entry
    // comes from a user-data text item. Such an entry has either a language code of 0 or more or a
    // locale, which is how printText chooses its last words.
    bool metadata = false;
    std::string key;     // the user-data type or the metadata key
    std::string text;    // UTF-8, unless `raw`
    bool raw = false;    // user data in a language of no known encoding: the stored bytes
    std::string locale;  // empty when the item has none
    int language = -1;   // user data: the entry's language code below 0x400, else -1
    bool listItem = false;  // an item of the user data's 'meta' list: UTF-8 text
};

// Bytes of a user-data text as the terminal shows them: ASCII as it is, other bytes as \xNN.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Bytes from 0x80 up are escaped one by one, so a type such as 0xA9 'nam' is shown as
        // \xA9nam whatever the terminal's encoding.
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The text items of the user data's 'meta' atom, a list ('ilst') of atoms whose types are their
// keys ('\xA9nam', '\xA9ART'), each with a 'data' atom: a type indicator (a zero byte and 24 bits:
// 1 UTF-8 text, 2 UTF-16 big-endian text), a locale word, then the value. Items of other types
// (numbers, pictures) are not shown. The 'meta' atom's version and flags word may be there or not.
void listItemsOf(UserData ud, std::vector<Annotation>* out) {
    Handle h = NewHandle(0);
    // Eight bytes are the least that the test of the first two words below can work on.
    if (!h || GetUserData(ud, h, FourCC("meta"), 1) != kErrNone || GetHandleSize(h) < 8) {
        DisposeHandle(h);
        return;
    }
    HandleAtomSource source(h);
    uint8_t head[8];
    // Tells the two layouts apart by the first word. When the version and flags word is there, the
    // atom begins 00000000 and then a non-zero atom size, and the children start at 4. Without it
    // the first word is already the size of a child, hence not 0, and they start at 0.
    const bool fullBox = source.ReadAt(0, head, 8) == kErrNone && LoadBE32(head) == 0 && LoadBE32(head + 4) != 0;
    AtomCursor meta(source, fullBox ? 4 : 0, source.Size());
    AtomHeader list;
    if (meta.Find(FourCC("ilst"), &list) == kErrNone) {
        AtomCursor items = meta.Enter(list);
        AtomHeader item;
        // Two levels are entered: each child of the list is an item whose type is its key, and the
        // value sits in a 'data' atom inside it. An item that cannot be used is passed over and
        // the walk goes on.
        while (items.Next(&item)) {
            AtomCursor inside = items.Enter(item);
            AtomHeader data;
            // Below 8 bytes there is no room for the type and locale words. The upper limit of 1
            // MiB is checked before the buffer is allocated, so a huge stated size costs no
            // memory.
            if (inside.Find(FourCC("data"), &data) != kErrNone || data.PayloadSize() < 8 ||
                data.PayloadSize() > (1u << 20))
                continue;
            std::vector<uint8_t> bytes(static_cast<size_t>(data.PayloadSize()));
            if (source.ReadAt(data.PayloadOffset(), bytes.data(), bytes.size()) != kErrNone) continue;
            // The top byte is masked off, leaving the 24-bit type that is compared with the two
            // text types.
            const UInt32 type = LoadBE32(bytes.data()) & 0xFFFFFF;
            Annotation a;
            a.listItem = true;
            a.key = FourCCString(item.type);
            // The value begins after the two words, at byte 8; a payload of just 8 bytes gives an
            // empty text, which is still reported.
            if (type == kVYMetaDataTypeUTF8) {
                a.text.assign(bytes.begin() + 8, bytes.end());
            } else if (type != kVYMetaDataTypeUTF16BE || !VYUTF16BEToUTF8(bytes.data() + 8, bytes.size() - 8, &a.text)) {
                continue;
            }
            out->push_back(std::move(a));
        }
    }
    DisposeHandle(h);
}

// The entries of a user-data text item: [16-bit length][16-bit language][text]. A language code
// below 0x400 is a classic one, whose text is in that language's encoding; above, three letters of
// ISO 639-2/T packed five bits each, whose text is UTF-8 or UTF-16 with a byte-order mark. Entries
// past a damaged one are not read.
void textEntriesOf(OSType type, const uint8_t* item, size_t size, std::vector<Annotation>* out) {
    size_t pos = 0;
    // pos stays at or below size throughout, because an entry is accepted only when it fits. The
    // unsigned difference therefore cannot wrap, and fewer than four remaining bytes end the walk.
    while (size - pos >= 4) {
        const size_t length = LoadBE16(item + pos);
        const UInt16 language = LoadBE16(item + pos + 2);
        if (length > size - pos - 4) break;
        const uint8_t* text = item + pos + 4;
        // Moved on before the entry is decoded, so that the early continue for an unknown encoding
        // reaches the next entry instead of reading this one again.
        pos += 4 + length;
        Annotation a;
        a.key = FourCCString(type);
        TextEncoding from = kBKStringEncodingUTF8;
        ByteCount offset = 0, textLength = length;
        if (language < 0x400) {
            a.language = language;
            // With no encoding to convert from, the stored bytes are kept and marked raw, which
            // leaves it to each printer how to show them.
            if (VYGetTextEncodingFromLangCode(static_cast<LangCode>(language), &from) != kErrNone) {
                a.raw = true;
                a.text.assign(reinterpret_cast<const char*>(text), length);
                out->push_back(a);
                continue;
            }
        } else {
            // Unpacks the letters from the highest five bits down, with 1 standing for 'a': 0x15C7
            // holds 5, 14 and 7 and becomes "eng".
            for (int shift = 10; shift >= 0; shift -= 5)
                a.locale += static_cast<char>(((language >> shift) & 0x1F) + 0x60);
            // UTF-8 is the starting assumption; the call can change the form and also narrow the
            // text through offset and textLength, which the conversion below then uses.
            UInt32 form = kVYUnicodeUTF8Form;
            VYIdentifyTextBufferFormat(text, length, &form, &offset, &textLength);
            from = VYUnicodeEncodingOfForm(form);
        }
        Handle h = NewHandle(0);
        // A failed conversion falls back to the stored bytes, so a damaged text still appears in
        // the report. Its language or locale, set above, is kept.
        if (h && VYTextConvertBufferToHandle(text + offset, textLength, from, kBKStringEncodingUTF8, h) == kErrNone) {
            a.text.assign(*h, static_cast<size_t>(GetHandleSize(h)));
        } else {
            a.raw = true;
            a.text.assign(reinterpret_cast<const char*>(text), length);
        }
        DisposeHandle(h);
        out->push_back(a);
    }
}

// UTF-8 text as the terminal shows it: control characters as \xNN, the rest as it is.
std::string terminalText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and pass unchanged. Escaping a
        // line break as \x0A keeps each annotation on one line of output.
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Gathers from three places in a fixed order: user-data text items, the user data's 'meta' list,
// then the metadata container. The same title stored in two of them is listed twice, once per
// source.
std::vector<Annotation> annotationsOf(Movie movie) {
    std::vector<Annotation> out;
    UserData ud = GetMovieUserData(movie);
    // Passing 0 asks for the first type, each later call passes the type just seen, and a returned
    // 0 ends the loop.
    for (OSType type = GetNextUserDataType(ud, 0); type; type = GetNextUserDataType(ud, type)) {
        if ((type >> 24) != 0xA9) continue;  // text items have a type beginning with the copyright sign
        const SInt32 count = CountUserDataType(ud, type);
        // Items of a type are numbered from 1. One that cannot be fetched is skipped and the rest
        // are still read.
        for (SInt32 index = 1; index <= count; ++index) {
            Handle h = NewHandle(0);
            if (h && GetUserData(ud, h, type, index) == kErrNone)
                textEntriesOf(type, reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(GetHandleSize(h)), &out);
            DisposeHandle(h);
        }
    }
    listItemsOf(ud, &out);
    VYMetaDataRef md = nullptr;
    // A movie without a metadata container is no failure: what the user data gave is returned.
    if (VYCopyMovieMetaData(movie, &md) != kErrNone || !md) return out;
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    // The variable item is both the place to continue from and the place the next item is stored,
    // so it must start as the uninitialised marker and stay unchanged in the loop body.
    while (VYMetaDataGetNextItem(md, kVYMetaDataStorageFormatMdta, item, 0, nullptr, 0, &item) == kErrNone) {
        auto property = [&](OSType id) {
            // Properties are read in two calls, the first for the size and the second for the
            // bytes. A property that is absent or cannot be read comes back as an empty vector, so
            // the code below needs no status of its own.
            size_t size = 0;
            std::vector<uint8_t> bytes;
            if (VYMetaDataGetItemProperty(md, item, FourCC("mdit"), id, 0, nullptr, &size) != kErrNone)
                return bytes;
            bytes.resize(size);
            if (size &&
                VYMetaDataGetItemProperty(md, item, FourCC("mdit"), id, size, bytes.data(), &size) != kErrNone)
                bytes.clear();
            return bytes;
        };
        const std::vector<uint8_t> key = property(FourCC("key "));
        const std::vector<uint8_t> value = property(FourCC("valu"));
        const std::vector<uint8_t> type = property(FourCC("dtyp"));
        const std::vector<uint8_t> locale = property(FourCC("loc "));
        Annotation a;
        a.metadata = true;
        a.key.assign(key.begin(), key.end());
        UInt32 dataType = 0;
        // The type is copied as a native integer, and only if it is exactly four bytes long.
        // Otherwise dataType stays 0 and the value is taken as text just as it is stored.
        if (type.size() == 4) std::memcpy(&dataType, type.data(), 4);
        a.text.assign(value.begin(), value.end());
        // A value that is not well-formed UTF-16 is shown byte by byte.
        if (dataType == kVYMetaDataTypeUTF16BE && !VYUTF16BEToUTF8(value.data(), value.size(), &a.text))
            a.text = printable(a.text);
        a.locale.assign(locale.begin(), locale.end());
        // Locales can come with padding; trailing zero bytes and spaces are cut so that an
        // all-padding locale counts as none.
        while (!a.locale.empty() && (a.locale.back() == '\0' || a.locale.back() == ' '))
            a.locale.pop_back();
        out.push_back(a);
    }
    VYMetaDataRelease(md);
    return out;
}

// The movie's user data types other than the text items and the 'meta' list the annotations
// show, in their stored order, each with its count of items.
std::vector<std::pair<OSType, SInt32>> userDataTypesOf(Movie movie) {
    std::vector<std::pair<OSType, SInt32>> out;
    UserData ud = GetMovieUserData(movie);
    // Uses the same walk as annotationsOf with the opposite filter. 'meta' is left out here even
    // when its list yielded no annotation.
    for (OSType type = GetNextUserDataType(ud, 0); type; type = GetNextUserDataType(ud, type))
        if ((type >> 24) != 0xA9 && type != FourCC("meta")) out.emplace_back(type, CountUserDataType(ud, type));
    return out;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The space comes before every byte but the first, as in "00 ff". The four characters of
        // the buffer are just enough for a space, two digits and the closing zero.
        std::snprintf(two, sizeof two, i ? " %02x" : "%02x", bytes[i]);
        out += two;
    }
    return out;
}

void printAtoms(const std::vector<PropertyAtomNode>& atoms, int depth) {
    for (const PropertyAtomNode& a : atoms) {
        // The width argument with an empty string makes the indent: 4 columns at the top level and
        // 2 more for each level below. Types go through printable because an atom type can be any
        // four bytes.
        std::printf("%*s'%s' id %d, index %d, %u bytes", 4 + 2 * depth, "", printable(FourCCString(a.type)).c_str(),
                    a.id, a.index, a.size);
        if (a.leaf && !a.head.empty()) std::printf(": %s", hexBytes(a.head).c_str());
        std::printf("\n");
        // Children follow directly after their parent, one level deeper; a leaf without children
        // ends the recursion.
        printAtoms(a.children, depth + 1);
    }
}

// After everything else: each media's property atoms, as a tree.
void printPropertyAtoms(const std::vector<TrackReport>& tracks) {
    bool any = false;
    for (const TrackReport& r : tracks) {
        if (r.properties.top.empty()) continue;
        // The heading waits for the first track that has atoms, so a movie without any prints
        // nothing here.
        if (!any) std::printf("property atoms\n");
        any = true;
        std::printf("  track %d: %zu atom%s%s\n", GetTrackID(r.track), r.properties.shown,
                    r.properties.shown == 1 ? "" : "s", r.properties.cut ? " shown, the rest left out" : "");
        printAtoms(r.properties.top, 0);
    }
}

nlohmann::ordered_json atomsJson(const std::vector<PropertyAtomNode>& atoms) {
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PropertyAtomNode& a : atoms) {
        nlohmann::ordered_json j = {{"type", printable(FourCCString(a.type))}, {"id", a.id}, {"index", a.index},
                                    {"size", a.size}};
        // An atom carries either "data" or "children", so a reader can tell a leaf by its keys
        // even when its data is an empty string.
        if (a.leaf)
            j["data"] = hexBytes(a.head);
        else
            j["children"] = atomsJson(a.children);
        list.push_back(std::move(j));
    }
    return list;
}

// The fields of a text ('text', 'teXt') or 3GPP timed-text ('tx3g') description, from the layout
// the text media format gives; nothing for other formats or for bytes too short to hold them.
void printTextDescription(Media media, SInt32 index) {
    Handle d = NewHandle(0);
    GetMediaSampleDescription(media, index, d);
    const Size n = GetHandleSize(d);
    // The format sits at byte 4 and is read when at least 8 bytes are there. Format 0 matches none
    // of the branches below, so an empty or cut description prints nothing.
    const uint8_t* p = n ? reinterpret_cast<const uint8_t*>(*d) : nullptr;
    const OSType format = n >= 8 ? LoadBE32(p + 4) : 0;
    // Takes three big-endian 16-bit components.
    auto color = [](const uint8_t* c) {
        return std::to_string(LoadBE16(c)) + " " + std::to_string(LoadBE16(c + 2)) + " " + std::to_string(LoadBE16(c + 4));
    };
    // Prints four signed 16-bit numbers in stored order, without naming or reordering the sides.
    auto box = [](const uint8_t* b) {
        return std::to_string(LoadBES16(b)) + " " + std::to_string(LoadBES16(b + 2)) + " " +
               std::to_string(LoadBES16(b + 4)) + " " + std::to_string(LoadBES16(b + 6));
    };
    if ((format == kTextDescriptionFormat || format == kPlainTextDescriptionFormat) &&
        n >= static_cast<Size>(kTextDescFontName)) {
        const uint8_t* e = p + kTextDescDefaultStyle;
        std::printf("      text: display flags 0x%x, justification %d, background %s, box %s\n",
                    LoadBE32(p + kTextDescDisplayFlags), LoadBES32(p + kTextDescJustification),
                    color(p + kTextDescBackground).c_str(), box(p + kTextDescDefaultBox).c_str());
        std::string name;
        // The font name is optional, and its length byte has to fit what is left after it: with 5
        // bytes remaining, a length of 6 leaves the name empty.
        if (n > static_cast<Size>(kTextDescFontName) && p[kTextDescFontName] <= n - kTextDescFontName - 1)
            name.assign(reinterpret_cast<const char*>(p + kTextDescFontName + 1), p[kTextDescFontName]);
        std::printf("      default style: font %d, face 0x%x, size %d, colour %s, height %d, ascent %d; font \"%s\"\n",
                    LoadBES16(e + kScrpSTFont), e[kScrpSTFace], LoadBES16(e + kScrpSTSize),
                    color(e + kScrpSTColor).c_str(), LoadBES16(e + kScrpSTHeight), LoadBES16(e + kScrpSTAscent),
                    name.c_str());
    } else if (format == kTimedTextDescriptionFormat && n >= static_cast<Size>(kTx3gFixedSize)) {
        // The timed-text layout differs from the one above: its justifications are single signed
        // bytes, and its colours are four bytes instead of three words.
        const uint8_t* s = p + kTx3gDefaultStyle;
        std::printf("      3GPP: display flags 0x%x, justification %d horizontal, %d vertical, background %u %u %u %u, "
                    "box %s\n",
                    LoadBE32(p + kTx3gDisplayFlags), static_cast<int8_t>(p[kTx3gHorizontalJust]),
                    static_cast<int8_t>(p[kTx3gVerticalJust]), p[kTx3gBackground], p[kTx3gBackground + 1],
                    p[kTx3gBackground + 2], p[kTx3gBackground + 3], box(p + kTx3gDefaultBox).c_str());
        std::printf("      default style: characters %u-%u, font %u, face 0x%x, size %u, colour %u %u %u %u\n",
                    LoadBE16(s + kTx3gStyleStart), LoadBE16(s + kTx3gStyleEnd), LoadBE16(s + kTx3gStyleFont),
                    s[kTx3gStyleFace], s[kTx3gStyleSize], s[kTx3gStyleColor], s[kTx3gStyleColor + 1],
                    s[kTx3gStyleColor + 2], s[kTx3gStyleColor + 3]);
        // The table is read when the description is long enough to reach its first entry and the
        // atom type there is 'ftab'; otherwise the fixed fields above are all that is printed.
        if (n >= static_cast<Size>(kTx3gFontTableEntries) && LoadBE32(p + kTx3gFontTableType) == FourCC("ftab")) {
            // The table's own size counts from its size field. Taking the smaller of that end and
            // the handle's end keeps an overstated size from leading the loop past the data.
            const Size end = std::min<Size>(n, kTx3gFontTableSize + static_cast<Size>(LoadBE32(p + kTx3gFontTableSize)));
            Size at = kTx3gFontTableEntries;
            std::printf("      font table:");
            // An entry is a 16-bit ID, a length byte and the name, so "Serif" takes 3 + 5 = 8
            // bytes. Both the stated count and the remaining bytes bound the loop, and a name that
            // would cross the end stops it.
            for (unsigned i = 0, count = LoadBE16(p + kTx3gFontTableCount); i < count && end - at >= 3; ++i) {
                const unsigned id = LoadBE16(p + at), length = p[at + 2];
                if (length > end - at - 3) break;
                // The names are not zero-terminated, so the length is passed as the precision.
                std::printf(" %u \"%.*s\"", id, static_cast<int>(length), reinterpret_cast<const char*>(p + at + 3));
                at += 3 + length;
            }
            std::printf("\n");
        }
    }
    DisposeHandle(d);
}

void printText(const char* path, Movie movie, const std::vector<TrackReport>& tracks) {
    VYTimeScale scale = GetMovieTimeScale(movie);
    std::printf("movie %s\n", path);
    std::printf("  time scale %d, duration %" PRId64 " (%s), %zu track%s\n", scale, GetMovieDuration64(movie),
                seconds(GetMovieDuration64(movie), scale).c_str(), tracks.size(),
                tracks.size() == 1 ? "" : "s");
    const std::string created = headerDate(VYGetMovieCreationTime(movie));
    if (!created.empty()) std::printf("  created %s\n", created.c_str());
    const FragmentReport f = fragmentsOf(movie);
    // Either sign is enough: a movie can declare fragments and hold none, or hold some without the
    // declaration being found.
    if (f.declared || f.count)
        std::printf(
            "  fragmented: %u fragment%s ('moof') not read; the tracks hold only the movie atom's samples\n",
            f.count, f.count == 1 ? "" : "s");
    const std::vector<Annotation> notes = annotationsOf(movie);
    if (!notes.empty()) std::printf("  annotations %zu\n", notes.size());
    for (const Annotation& a : notes) {
        // The order of the tests matters, since list items and metadata both have language -1 and
        // would otherwise fall through to the locale form at the end.
        if (a.listItem)
            std::printf("    item '%s' \"%s\"\n", printable(a.key).c_str(), a.text.c_str());
        else if (a.metadata)
            std::printf("    metadata '%s' \"%s\"%s%s\n", a.key.c_str(), a.text.c_str(),
                        a.locale.empty() ? "" : ", locale ", a.locale.c_str());
        else if (a.language >= 0)
            std::printf("    text '%s' \"%s\", language %d\n", printable(a.key).c_str(),
                        (a.raw ? printable(a.text) : terminalText(a.text)).c_str(), a.language);
        else
            std::printf("    text '%s' \"%s\", locale %s\n", printable(a.key).c_str(),
                        (a.raw ? printable(a.text) : terminalText(a.text)).c_str(), a.locale.c_str());
    }
    const std::vector<std::pair<OSType, SInt32>> userTypes = userDataTypesOf(movie);
    if (!userTypes.empty()) {
        std::printf("  user data");
        // The comma goes before every type but the first.
        for (size_t i = 0; i < userTypes.size(); ++i)
            std::printf("%s '%s' (%d)", i ? "," : "", printable(FourCCString(userTypes[i].first)).c_str(),
                        static_cast<int>(userTypes[i].second));
        std::printf("\n");
    }
    for (const TrackReport& r : tracks) {
        std::printf("track %d: %s\n", GetTrackID(r.track),
                    r.media ? FourCCString(r.mediaType).c_str() : "no media");
        std::printf("  handler %s\n", r.handler.c_str());
        if (r.media) {
            VYTimeScale ms = GetMediaTimeScale(r.media);
            std::printf("  media time scale %d, duration %" PRId64 " (%s)\n", ms, GetMediaDuration64(r.media),
                        seconds(GetMediaDuration64(r.media), ms).c_str());
        }
        // Dimensions are 16.16 fixed-point numbers and the volume is 8.8, so a full volume of 256
        // prints as 1.000.
        Fixed w, h;
        GetTrackDimensions(r.track, &w, &h);
        std::printf("  track duration %" PRId64 ", %s, layer %d, volume %.3f, size %g x %g\n",
                    GetTrackDuration64(r.track), GetTrackEnabled(r.track) ? "enabled" : "disabled",
                    GetTrackLayer(r.track), GetTrackVolume(r.track) / 256.0, fixedValue(w), fixedValue(h));
        std::printf("  edits %zu\n", r.edits.size());
        for (size_t i = 0; i < r.edits.size(); ++i) {
            const TrackEditInfo& e = r.edits[i];
            // A media time of -1 marks an empty edit, a stretch of the track that shows nothing;
            // it has no media range or rate worth printing.
            if (e.mediaTime == -1)
                std::printf("    %zu: track %" PRId64 " +%" PRId64 " empty\n", i + 1, e.trackStart,
                            e.trackDuration);
            else
                std::printf("    %zu: track %" PRId64 " +%" PRId64 " -> media %" PRId64 " +%" PRId64
                            " at rate %g\n",
                            i + 1, e.trackStart, e.trackDuration, e.mediaTime, e.mediaDuration,
                            fixedValue(e.mediaRate));
        }
        // Comes before the sample table check below, so the SWF header, or the reason there is
        // none, appears even for a track whose table was not read.
        if (r.media && r.mediaType == FourCC("flsh")) {
            if (r.hasSwf)
                std::printf("  flash SWF version %d, %d frame%s at %g fps, stage %d..%d x %d..%d twips, length %u%s\n",
                            r.swf.version, r.swf.frames, r.swf.frames == 1 ? "" : "s", r.swf.rate, r.swf.xmin,
                            r.swf.xmax, r.swf.ymin, r.swf.ymax, r.swf.length, r.swf.zlibSample ? ", zlib sample" : "");
            else
                std::printf("  flash: %s\n", r.swfWhy.c_str());
        }
        if (!r.media) continue;
        // runProbe has already given up on every table error but kErrAtomNotFound, so that is the
        // status that reaches this line. The rest of the track's lines depend on the table and are
        // skipped.
        if (r.tableErr) {
            std::printf("  sample table unreadable: %d (%s)\n", r.tableErr, StatusName(r.tableErr));
            continue;
        }
        std::printf("  sample descriptions %zu\n", r.table.descriptions.size());
        for (size_t i = 0; i < r.table.descriptions.size(); ++i) {
            const ProbeSampleDescription& d = r.table.descriptions[i];
            std::printf("    %zu: '%s' size %u", i + 1, FourCCString(d.format).c_str(), d.size);
            if (r.mediaType == FourCC("vide")) std::printf(", %u x %u", d.width, d.height);
            if (r.mediaType == FourCC("soun"))
                std::printf(", %u channel%s, %s, %g Hz", d.channels, d.channels == 1 ? "" : "s",
                            sampleText(d).c_str(), d.sampleRate);
            std::printf("\n");
            // Called for every media type; the format found in the description decides whether
            // anything is printed.
            printTextDescription(r.media, static_cast<SInt32>(i + 1));
        }
        for (const auto& [index, f] : r.mp4Entries) {
            std::printf("    %zu: MPEG-4 entry '%s' size %u", index, FourCCString(f.format).c_str(), f.size);
            // When the description was taken over as it is, there are no mapped fields to show, so
            // the line ends here.
            if (f.copied)
                std::printf(" (the description itself)\n");
            else
                std::printf(", %u channels, %u bits, %g Hz, %s%s%s size %u\n", f.channels, f.sampleSize,
                            f.sampleRate / 65536.0, f.configAtom ? "'" : "",
                            f.configAtom ? FourCCString(f.configAtom).c_str() : "no configuration",
                            f.configAtom ? "'" : "", f.configSize);
        }
        for (const auto& [index, err] : r.mp4EntryErrors)
            std::printf("    %zu: MPEG-4 entry not made: %d (%s)\n", index, err, StatusName(err));
        for (const auto& [index, f] : r.mp4Visual) {
            std::printf("    %zu: MPEG-4 visual profile-level 0x%02x", index, f.profileLevel);
            if (f.hasSize) std::printf(", %u x %u", f.width, f.height);
            std::printf(", aspect %u", f.aspectRatioInfo);
            // In MPEG-4 the value 15 means that the pixel aspect is written out as a width and a
            // height; the other values are codes, and the pair has no meaning for them.
            if (f.aspectRatioInfo == 15) std::printf(" (%u:%u)", f.parWidth, f.parHeight);
            std::printf(", layer version %u, %s, reports %s\n", f.verid, f.status ? "refused" : "accepted",
                        reportList(f.reports).c_str());
        }
        for (const auto& [index, err] : r.mp4VisualErrors)
            std::printf("    %zu: MPEG-4 visual headers unreadable: %d (%s)\n", index, err, StatusName(err));
        if (r.hasSound) {
            const SoundFacts& f = r.sound;
            // The profile and the layout each bring their own brackets, made of empty strings when
            // the text is empty.
            std::printf("  sound %s%s%s%s, %u channel%s%s%s%s, %g Hz, %.0f kbit/s\n", f.codec.c_str(),
                        f.profile.empty() ? "" : " (", f.profile.c_str(), f.profile.empty() ? "" : ")", f.channels,
                        f.channels == 1 ? "" : "s", f.layout.empty() ? "" : " (", f.layout.c_str(),
                        f.layout.empty() ? "" : ")", f.sampleRate, r.bitRate / 1000);
        }
        // Each of these three fields is set solely by readVideoStream after it has found a first
        // description, so descriptions[0] exists when its format stands in for the codec's name.
        if (!r.codecName.empty() || !r.profile.empty() || r.frameRate > 0) {
            std::printf("  video %s", r.codecName.empty() ? FourCCString(r.table.descriptions[0].format).c_str()
                                                          : r.codecName.c_str());
            if (!r.profile.empty()) std::printf(", %s", r.profile.c_str());
            if (!r.pixelFormat.empty()) std::printf(", %s", r.pixelFormat.c_str());
            std::printf(", %.3f fps, %.0f kbit/s, rotation %g\n", r.frameRate, r.bitRate / 1000, r.rotation);
        }
        if (r.media) {
            std::printf("  language %s", r.language);
            const std::string date = headerDate(r.created);
            if (!date.empty()) std::printf(", created %s", date.c_str());
            std::printf("\n");
        }
        // The operation colour and flags are shown as stored; the ability is a 16.16 share of real
        // time, so 0x10000 prints as 1.000.
        if (r.hasVideo) {
            std::printf("  graphics mode 0x%x, op colour %u %u %u, video flags 0x%x", r.graphicsMode,
                        r.opColor.red, r.opColor.green, r.opColor.blue, r.videoFlags);
            if (r.hasAbility)
                std::printf(", playback ability %.3f", fixedValue(static_cast<Fixed>(r.playbackAbility)));
            else
                std::printf(", playback ability unknown");
            std::printf("\n");
        }
        const MediaSampleCounts& n = r.counts;
        if (r.hasCounts)
            std::printf("  samples %u, chunks %u, sync samples %u%s, display offsets %s\n", n.samples,
                        n.chunks, n.syncSamples, n.samples && n.syncSamples == n.samples ? " (all)" : "",
                        n.hasDisplayOffsets ? "yes" : "no");
        printMovieSamples(r);
    }
    printPropertyAtoms(tracks);
}

// The layout of the JSON document (docs/tool.md): raised when a key changes meaning or goes.
constexpr int kProbeJsonVersion = 1;

// A tick count's seconds in its time scale.
double secondsOf(TimeValue64 value, VYTimeScale scale) {
    // Follows the same rule as seconds() but returns the unrounded number, so JSON readers get 2.5
    // for 1500 at scale 600 and not a formatted string.
    return scale > 0 ? static_cast<double>(value) / scale : 0.0;
}

void printJson(const char* path, Movie movie, const std::vector<TrackReport>& tracks) {
    using nlohmann::ordered_json;
    // This JSON type keeps keys in the order they are assigned, so the order of the statements
    // below is the order of the document.
    ordered_json doc;
    doc["version"] = kProbeJsonVersion;
    doc["file"] = path;
    const FragmentReport f = fragmentsOf(movie);
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    doc["movie"] = {{"timeScale", movieScale},
                    {"duration", GetMovieDuration64(movie)},
                    {"durationSeconds", secondsOf(GetMovieDuration64(movie), movieScale)},
                    {"fragmented", f.declared || f.count},
                    {"fragmentsNotRead", f.count}};
    const std::string created = headerDate(VYGetMovieCreationTime(movie));
    if (!created.empty()) doc["movie"]["creationTime"] = created;
    ordered_json notes = ordered_json::array();
    for (const Annotation& a : annotationsOf(movie)) {
        std::string text = a.text;
        // The text report shows such bytes as \xNN, while here each one from 0x80 up becomes a
        // single '?'.
        if (a.raw) {  // bytes of no known encoding: their ASCII as it is
            text.clear();
            for (unsigned char c : a.text)
                text += c < 0x80 ? static_cast<char>(c) : '?';
        }
        // User-data keys are escaped because they can hold the byte 0xA9, which alone is not
        // UTF-8; metadata keys are passed on unchanged.
        ordered_json note = {{"kind", a.metadata ? "metadata" : a.listItem ? "item" : "text"},
                             {"key", a.metadata ? a.key : printable(a.key)},
                             {"text", text}};
        if (!a.locale.empty()) note["locale"] = a.locale;
        if (a.language >= 0) note["language"] = a.language;
        notes.push_back(std::move(note));
    }
    doc["annotations"] = std::move(notes);
    ordered_json list = ordered_json::array();
    for (const TrackReport& r : tracks) {
        Fixed w, h;
        GetTrackDimensions(r.track, &w, &h);
        // A track without media gets scale 0, for which secondsOf returns 0, so the edit entries
        // below need no separate case.
        const VYTimeScale mediaScale = r.media ? GetMediaTimeScale(r.media) : 0;
        ordered_json t;
        t["id"] = GetTrackID(r.track);
        // The key is present for every track, with null for one that has no media.
        t["mediaType"] = r.media ? ordered_json(codeText(r.mediaType)) : ordered_json(nullptr);
        t["handler"] = r.handler;
        if (r.media) {
            t["timeScale"] = mediaScale;
            t["duration"] = GetMediaDuration64(r.media);
            t["durationSeconds"] = secondsOf(GetMediaDuration64(r.media), mediaScale);
        }
        if (r.media) {
            t["language"] = r.language;
            const std::string date = headerDate(r.created);
            if (!date.empty()) t["creationTime"] = date;
        }
        t["trackDuration"] = GetTrackDuration64(r.track);
        // Track times count in the movie's time scale and media times in the media's. The edits
        // below mix both, and swapping the scales would give wrong seconds without any error.
        t["trackDurationSeconds"] = secondsOf(GetTrackDuration64(r.track), movieScale);
        t["enabled"] = GetTrackEnabled(r.track) != 0;
        t["layer"] = GetTrackLayer(r.track);
        t["volume"] = GetTrackVolume(r.track) / 256.0;
        t["width"] = fixedValue(w);
        t["height"] = fixedValue(h);
        ordered_json edits = ordered_json::array();
        for (const TrackEditInfo& e : r.edits) {
            ordered_json edit = {{"trackStart", e.trackStart},
                                 {"trackStartSeconds", secondsOf(e.trackStart, movieScale)},
                                 {"trackDuration", e.trackDuration},
                                 {"trackDurationSeconds", secondsOf(e.trackDuration, movieScale)},
                                 {"mediaTime", e.mediaTime}};
            // The raw -1 of an empty edit stays in "mediaTime" as its mark, and no seconds are
            // derived from it.
            if (e.mediaTime != -1) edit["mediaTimeSeconds"] = secondsOf(e.mediaTime, mediaScale);
            edit["mediaDuration"] = e.mediaDuration;
            edit["mediaDurationSeconds"] = secondsOf(e.mediaDuration, mediaScale);
            edit["mediaRate"] = fixedValue(e.mediaRate);
            edits.push_back(std::move(edit));
        }
        t["edits"] = std::move(edits);
        // The stage is written as xmin, xmax, ymin, ymax, the order of the text report. A Flash
        // track whose header could not be read has no "flash" key, and the reason is not repeated
        // here.
        if (r.hasSwf)
            t["flash"] = {{"version", r.swf.version}, {"length", r.swf.length},
                          {"stage", {r.swf.xmin, r.swf.xmax, r.swf.ymin, r.swf.ymax}}, {"frameRate", r.swf.rate},
                          {"frameCount", r.swf.frames}, {"zlibSample", r.swf.zlibSample}};
        // Everything in this block comes from the sample table; when that was not read, the track
        // gets "sampleTableError" instead.
        if (r.media && !r.tableErr) {
            ordered_json descriptions = ordered_json::array();
            for (size_t i = 0; i < r.table.descriptions.size(); ++i) {
                const ProbeSampleDescription& d = r.table.descriptions[i];
                ordered_json desc = {{"index", i + 1}, {"format", codeText(d.format)}, {"size", d.size}};
                if (r.mediaType == FourCC("vide")) {
                    desc["width"] = d.width;
                    desc["height"] = d.height;
                }
                if (r.mediaType == FourCC("soun")) {
                    desc["channels"] = d.channels;
                    desc["sampleSize"] = d.sampleSize;
                    desc["sampleFormat"] = ProbeSampleKindName(d.sampleKind);
                    desc["sampleRate"] = d.sampleRate;
                }
                descriptions.push_back(std::move(desc));
            }
            t["sampleDescriptions"] = std::move(descriptions);
            ordered_json mp4 = ordered_json::array();
            for (const auto& [index, f] : r.mp4Entries) {
                ordered_json e = {{"description", index}, {"format", codeText(f.format)}, {"size", f.size},
                                  {"copied", f.copied}};
                if (!f.copied) {
                    e["channels"] = f.channels;
                    e["sampleSize"] = f.sampleSize;
                    e["sampleRate"] = f.sampleRate / 65536.0;
                    e["configuration"] = f.configAtom ? ordered_json(codeText(f.configAtom)) : ordered_json(nullptr);
                    e["configurationSize"] = f.configSize;
                }
                mp4.push_back(std::move(e));
            }
            // Failures go into the same array as the entries and are recognised by their "error"
            // key. The array is written when it holds either kind, and left out otherwise.
            for (const auto& [index, err] : r.mp4EntryErrors) mp4.push_back({{"description", index}, {"error", err}});
            if (!mp4.empty()) t["mpeg4Entries"] = std::move(mp4);
            ordered_json visual = ordered_json::array();
            for (const auto& [index, f] : r.mp4Visual) {
                ordered_json v = {{"description", index}, {"profileLevel", f.profileLevel}};
                if (f.hasSize) {
                    v["width"] = f.width;
                    v["height"] = f.height;
                }
                v["aspectRatioInfo"] = f.aspectRatioInfo;
                if (f.aspectRatioInfo == 15) v["pixelAspect"] = {f.parWidth, f.parHeight};
                v["layerVersion"] = f.verid;
                v["status"] = f.status;
                v["reports"] = f.reports;
                visual.push_back(std::move(v));
            }
            for (const auto& [index, err] : r.mp4VisualErrors)
                visual.push_back({{"description", index}, {"error", err}});
            if (!visual.empty()) t["mpeg4Visual"] = std::move(visual);
            if (r.hasCounts) {
                t["sampleCount"] = r.counts.samples;
                t["chunkCount"] = r.counts.chunks;
                t["syncSampleCount"] = r.counts.syncSamples;
                // The comparison turns the field into a bool, so that JSON shows true or false and
                // not a number.
                t["hasDisplayOffsets"] = r.counts.hasDisplayOffsets != 0;
            }
        } else if (r.media) {
            t["sampleTableError"] = r.tableErr;
        }
        if (r.hasSound) {
            ordered_json sound = {{"codec", r.sound.codec}};
            if (!r.sound.profile.empty()) sound["profile"] = r.sound.profile;
            sound["channels"] = r.sound.channels;
            sound["layout"] = r.sound.layout;
            sound["sampleRate"] = r.sound.sampleRate;
            // The sound bit rate is rounded to the nearest whole bit, unlike the video one further
            // down, which is cut.
            sound["bitRate"] = std::llround(r.bitRate);
            t["sound"] = std::move(sound);
        }
        // Written for each video track with a readable table, even if the codec is unknown; the
        // rates are then whatever could be worked out, 0 included.
        if (r.mediaType == FourCC("vide") && r.media && !r.tableErr) {
            ordered_json v;
            if (!r.codecName.empty()) v["codec"] = r.codecName;
            if (!r.profile.empty()) v["profile"] = r.profile;
            if (!r.pixelFormat.empty()) v["pixelFormat"] = r.pixelFormat;
            v["frameRate"] = r.frameRate;
            // The small addition makes up for the division: a rate that came out as 127999.9999999
            // would be cut to 127999, but with it gives 128000.
            v["bitRate"] = static_cast<long long>(r.bitRate + 1e-6);  // whole bits, as ffprobe counts them
            v["rotation"] = r.rotation;
            t["video"] = std::move(v);
        }
        if (r.hasVideo) {
            t["graphicsMode"] = r.graphicsMode;
            t["opColor"] = {r.opColor.red, r.opColor.green, r.opColor.blue};
            t["videoFlags"] = r.videoFlags;
            if (r.hasAbility) t["playbackAbility"] = fixedValue(static_cast<Fixed>(r.playbackAbility));
        }
        // An unreadable sample is enough to bring up the list, so that failures are not lost when
        // no sample could be read.
        if (!r.movieSamples.empty() || !r.movieSampleErrors.empty()) {
            ordered_json samples = ordered_json::array();
            for (const auto& [n, f] : r.movieSamples) {
                ordered_json m;
                m["sample"] = n;
                m["dataRefID"] = f.dataRefID;
                m["dataRefCount"] = f.dataRefCount;
                if (f.hasDataRef) {
                    m["dataRefType"] = FourCCString(f.dataRefType);
                    m["dataRefSize"] = f.dataRefSize;
                    // The strings of a sample are bytes of no stated encoding; latin1 maps each to
                    // a character of its own, which keeps them valid in the document.
                    if (f.dataRef[0]) m["url"] = latin1(f.dataRef);
                }
                m["mime"] = latin1(f.mimeType);
                m["wrapper"] = f.wrapper;
                m["slaveTime"] = f.slaveTime;
                m["slaveAudio"] = f.slaveAudio;
                m["slaveGraphics"] = f.slaveGraphics;
                m["slaveDuration"] = f.adoptDuration;
                m["autoPlay"] = f.autoPlay;
                m["loop"] = f.loop;
                m["frameStepping"] = f.enableFrameStepping;
                m["prerollSeconds"] = f.prerollSeconds;
                // Optional pairs are left out when the sample does not set them, so absence means
                // "not set" rather than 0. A clip time is written as [value, scale].
                if (f.hasClipBegin) m["clipBegin"] = {f.clipBegin, f.clipBeginScale};
                if (f.hasClipDuration) m["clipDuration"] = {f.clipDuration, f.clipDurationScale};
                if (f.hasPosition) m["position"] = {f.regionTop, f.regionLeft};
                // Height comes first here, to match the [top, left] of "position"; the text report
                // prints width x height.
                if (f.hasSize) m["size"] = {f.regionHeight, f.regionWidth};
                m["fit"] = fitName(f.fit);
                m["background"] = {f.background[0], f.background[1], f.background[2]};
                m["altText"] = latin1(f.altText);
                samples.push_back(std::move(m));
            }
            // These entries hold a sample number and a "status" and nothing else, and follow after
            // all readable samples.
            for (const auto& [n, err] : r.movieSampleErrors)
                samples.push_back({{"sample", n}, {"status", err}});
            t["movieSamples"] = std::move(samples);
        }
        list.push_back(std::move(t));
    }
    doc["tracks"] = std::move(list);
    ordered_json properties = ordered_json::array();
    for (const TrackReport& r : tracks) {
        // Tracks without property atoms are left out, yet the "propertyAtoms" key itself is
        // written for every movie, if need be as an empty array.
        if (r.properties.top.empty()) continue;
        properties.push_back(
            {{"track", GetTrackID(r.track)}, {"cut", r.properties.cut}, {"atoms", atomsJson(r.properties.top)}});
    }
    doc["propertyAtoms"] = std::move(properties);
    // Text is written as UTF-8 as it stands; a byte that is not UTF-8 (a file name in another
    // encoding) becomes U+FFFD rather than breaking the document.
    const std::string out = doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
    std::printf("%s\n", out.c_str());
}

// The unnamed namespace keeps this name apart from the kSyntax of the other commands.
const ToolSyntax kSyntax{"probe",
                         {"FILE [--json]"},
                         "print a movie's tracks, edits and sample descriptions (a Flash track's SWF header from "
                         "its first sample; a bare SWF file as a movie of one Flash track)",
                         {{"json", nullptr, "print the same as one JSON object"}}};

int runProbe(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    const std::string& file = args.Operands()[0];
    const char* path = file.c_str();
    const bool json = args.Has("json");
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel probe: cannot start the host: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    // A bare SWF file is wrapped into a movie of one Flash track (kept until the report is out).
    ToolSwfMovie swf;
    Movie movie = nullptr;
    // From here on a wrapped SWF is treated like any opened movie. Its movie is disposed by the
    // same DisposeMovie call, and only its data handle needs the guard set up below.
    if (ToolIsSwfFile(file)) {
        std::string why;
        if (VYStatus err = ToolWrapSwf(file, &swf, &why)) {
            std::fprintf(stderr, "vistrel probe: %s: %s: %d (%s)\n", path, why.c_str(), static_cast<int>(err),
                         StatusName(err));
            return 1;
        }
        movie = swf.movie;
    } else {
        movie = ToolOpenMovie("probe", file);
    }
    if (!movie) return 1;
    // Runs when the function returns, which on both exits below is after DisposeMovie, so the
    // sample data outlives the movie that refers to it.
    struct SwfData {
        ToolSwfMovie* swf;
        ~SwfData() { DisposeHandle(swf->data); }
    } swfData{&swf};
    std::vector<TrackReport> tracks;
    // Tracks, edits and sample descriptions are all numbered from 1 by the host calls.
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        TrackReport r;
        r.track = GetMovieIndTrack(movie, i);
        r.media = GetTrackMedia(r.track);
        if (r.media) {
            // Set before any of the read helpers is called, as each of them compares it first.
            GetMediaHandlerDescription(r.media, &r.mediaType, nullptr, nullptr);
            // The instance the media opened, not merely one that would match.
            if (ComponentInstance mh = GetMediaHandler(r.media)) {
                Handle name = NewHandle(0);
                // The component's name is a Pascal string: the first byte is its length and the
                // text follows. The size test keeps that byte from being read out of an empty
                // handle, in which case "none" stays.
                if (GetComponentInfo(mh, nullptr, name, nullptr, nullptr) == kErrNone && GetHandleSize(name) > 0)
                    r.handler.assign(*name + 1, static_cast<size_t>(static_cast<unsigned char>(**name)));
                DisposeHandle(name);
            }
        }
        for (SInt32 e = 1, ne = GetTrackEditCount(r.track); e <= ne; ++e) {
            TrackEditInfo info;
            // An edit that cannot be read is dropped, so the edit numbers in the output count the
            // ones that were stored.
            if (GetTrackEditInfo(r.track, e, &info) == kErrNone) r.edits.push_back(info);
        }
        if (r.media) {
            Handle minf = nullptr;
            // The table is checked in two steps: the stored atom is parsed first, and only if that
            // works is the media's handler asked for its counts. The first error stays in tableErr
            // and stops what follows.
            r.tableErr = VYCopyMediaInfoAtom(r.media, &minf);
            if (!r.tableErr) {
                r.tableErr =
                    VYProbeMediaInfo(reinterpret_cast<const uint8_t*>(*minf),
                                     static_cast<size_t>(GetHandleSize(minf)), r.mediaType, &r.table);
            }
            DisposeHandle(minf);
            if (!r.tableErr) {
                MediaSampleTable handler;
                // A handler that cannot be opened this way is no error and just leaves hasCounts
                // false. One that opens but then fails to count makes the whole table count as
                // unreadable.
                if (handler.Open(r.media) == kErrNone) {
                    r.tableErr = GetMediaSampleCounts(handler.Handler(), &r.counts);
                    r.hasCounts = r.tableErr == kErrNone;
                }
            }
        }
        // These calls have to stay below the block above: the bit and frame rates need hasCounts,
        // the stream and MPEG-4 readers need the descriptions, and the movie samples need
        // tableErr.
        readVideoFacts(r);
        readVideoStream(r);
        readSoundFacts(r);
        readMPEG4Facts(r);
        readMovieSamples(r);
        if (r.media && r.mediaType == FourCC("flsh")) r.hasSwf = ToolFlashTrackHeader(r.media, &r.swf, &r.swfWhy);
        if (r.media) {
            // Writes into the four-character array of the report.
            VYMediaLanguageName(GetMediaLanguage(r.media), r.language);
            r.created = VYGetMediaCreationTime(r.media);
            VYAtomContainer atoms = nullptr;
            // The tree is built while the container exists, and the container is disposed right
            // after, whether or not it held anything.
            if (GetMediaPropertyAtom(r.media, &atoms) == kErrNone && atoms) r.properties = ReadPropertyAtomTree(atoms);
            VYDisposeAtomContainer(atoms);
        }
        tracks.push_back(r);
    }
    // A broken sample table makes the file unusable: report it like any other failure.
    for (const TrackReport& r : tracks) {
        // kErrAtomNotFound is let through, so a track that merely has no table is still reported,
        // with its error shown. The check comes before any printing, so a failed run leaves stdout
        // empty and a JSON reader gets no half document.
        if (r.media && r.tableErr && r.tableErr != kErrAtomNotFound) {
            std::fprintf(stderr, "vistrel probe: %s: track %d: %d (%s)\n", path, GetTrackID(r.track),
                         r.tableErr, StatusName(r.tableErr));
            DisposeMovie(movie);
            return 1;
        }
    }
    if (json)
        printJson(path, movie, tracks);
    else
        printText(path, movie, tracks);
    // Left until here because both printers still query the movie and its tracks while they write.
    DisposeMovie(movie);
    return 0;
}

// Stands after kSyntax and runProbe, both of which it refers to.
const ToolCommandRegistrar reg({&kSyntax, runProbe});
}  // namespace
