// vistrel export IN OUT [--format SUBTYPE] [--track ID] [--start T --duration D] [--settings FILE]
//                [--fast-start] [--compress-movie] [--video-path copy|transcode|classic|session]
//                [--sound-path classic|converter] [--save-state FILE]: the movie IN exported to OUT
// by a movie exporter ('spit' of the subtype; by default the one whose extension OUT has, else the
// standard movie exporter 'MooV')
// through the movie export session, whose safe save replaces an OUT that is there only once the
// export has succeeded; --save-state writes the session's serialized state.
// vistrel export --state FILE [OUT] [--save-state FILE]: the export a saved state describes (to
// OUT instead of its target when given).
// vistrel export --settings-only [--format SUBTYPE] [--settings FILE] [--dictionary FILE]
//                --save-settings FILE [--save-dictionary FILE]: the exporter given a saved settings
// container and then a saved settings dictionary (XML property list), its settings written back as a
// container and, when asked, as a dictionary.
// vistrel export IN OUT.mid --midi [--track ID]: a music track (of a movie, or of a MIDI file imported
// first) through the Standard MIDI file exporter; vistrel export IN OUT.aif --music [--track ID]
// [--rate HZ] [--channels 1|2] [--bits 8|16] [--settings FILE]: rendered by the music-to-sound exporter.
// Both forms take --set KEY=VALUE (repeated) for the MPEG-4 exporter's settings dictionary keys,
// after --settings and --dictionary.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/interfaces/graphicsexport_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "host/movies/media_samples.h"
#include "tools/movie_report.h"
#include "tools/progress.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "export",
    {"IN OUT [--format SUBTYPE] [--track ID] [--start T --duration D] [--settings FILE] [--fast-start] "
     "[--compress-movie] [--video-path copy|transcode|classic|session] [--sound-path classic|converter] "
     "[--set KEY=VALUE]... [--save-state FILE]",
     "--state FILE [OUT] [--save-state FILE]",
     "--settings-only [--format SUBTYPE] [--settings FILE] [--dictionary FILE] [--set KEY=VALUE]... "
     "--save-settings FILE [--save-dictionary FILE]",
     "IN OUT.mid --midi [--track ID]",
     "IN OUT.aif --music [--track ID] [--rate HZ] [--channels 1|2] [--bits 8|16] [--settings FILE]"},
    "export a movie through a movie exporter, or write an exporter's settings back",
    {{"settings-only", nullptr, "only the settings: open, apply, save (no movie is exported)"},
     {"track", "ID", "export this track alone (its track ID)"},
     {"midi", nullptr, "the music track as a Standard MIDI file (the MIDI exporter 'Midi' 'musi')"},
     {"music", nullptr, "the music track rendered by the software synthesizer into an AIFF file"},
     {"rate", "HZ", "with --music: the sample rate (44100 by default)"},
     {"channels", "N", "with --music: 1 or 2 channels (2 by default)"},
     {"bits", "N", "with --music: 8 or 16 bits a sample (16 by default)"},
     {"start", "T", "the export starts T seconds into the movie (0 by default)"},
     {"duration", "D", "the export lasts D seconds (to the movie's end by default)"},
     {"fast-start", nullptr, "the movie atom before the media data"},
     {"compress-movie", nullptr, "fast start with a compressed movie atom"},
     {"video-path", "PATH",
      "copy (the source's frames as they are), transcode (frames of another codec converted when "
      "they can be), classic (decoded and compressed frame by frame) or session (a compression session)"},
     {"sound-path", "PATH", "classic (the sound converter) or converter (the audio converter and mixer)"},
     {"format", "SUBTYPE",
      "the exporter's subtype, four characters (by default the exporter whose extension OUT has, else MooV, "
      "the "
      "standard movie exporter)"},
     {"settings", "FILE", "a settings atom container, applied first"},
     {"dictionary", "FILE", "a settings dictionary as an XML property list, applied after the container"},
     {"set", "KEY=VALUE",
      "one key of the MPEG-4 exporter's settings dictionary, applied after --settings and --dictionary: "
      "FileFormatMode (mp42, isma, M4V, M4VH, M4VP, M4VW, M4A), VideoMode, AudioMode, TextMode, "
      "ThumbnailMode, CaptionMode, SubtitleMode (a mode's code; empty for none), StreamingMode, or a key "
      "of VideoSettings, AudioSettings, TextSettings, ThumbnailSettings, CaptionSettings or "
      "SubtitleSettings (TrackWidth=320, AudioChannels=1, ThumbnailSettings.TrackWidth=160: "
      "a key of several sections is VideoSettings's unless its section is named). Numbers, booleans "
      "(true or false) and four-character codes as the key takes them; a new mode starts from that "
      "mode's own settings",
      true},
     {"save-settings", "FILE", "write the exporter's settings atom container (never over an input)"},
     {"save-dictionary", "FILE", "write the exporter's settings dictionary as an XML property list"},
     {"state", "FILE",
      "an export session's serialized state (XML property list): its movie, exporter and target"},
     {"save-state", "FILE",
      "write the export session's serialized state after the export (never over an input)"},
     kToolProgressOption,
     kToolQuietOption},
    "Every failure names the file, the cause and the status, and exits 1, leaving no output; an unknown "
    "--set key or a value it does not take is one, before anything is written, and so is an OUT whose "
    "extension no exporter writes (without --format). A command line refused before the export starts "
    "(an unknown option, an OUT that is the input) exits 2. The video path copy takes "
    "the source's codec as the export's; the others keep the codec of the settings (the exporter's "
    "default without --settings)."};

struct MovieGuard {
    Movie m;
    ~MovieGuard() {
        if (m) DisposeMovie(m);
    }
};

int failure(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel export: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

bool ReadFile(const std::string& path, ToolFileBytes* bytes) {
    std::string why;
    if (bytes->Open(path, &why)) return true;
    std::fprintf(stderr, "vistrel export: %s: %s\n", path.c_str(), why.c_str());
    return false;
}

BKStringRef Key(const char* name) {
    return BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
}

// Sets the values in the dictionary under `section` (a new dictionary of the section's copy).
void SetInSection(BKMutableDictionaryRef top, const char* section, const std::vector<std::pair<const char*, BKTypeRef>>& values) {
    BKStringRef sectionKey = Key(section);
    BKDictionaryRef old = static_cast<BKDictionaryRef>(BKDictionaryGetValue(top, sectionKey));
    BKMutableDictionaryRef copy = old ? BKDictionaryCreateMutableCopy(nullptr, 0, old) : BKDictionaryCreateMutable(nullptr, 0);
    for (const auto& [name, value] : values) {
        BKStringRef k = Key(name);
        BKDictionarySetValue(copy, k, value);
        BKRelease(k);
    }
    BKDictionarySetValue(top, sectionKey, copy);
    BKRelease(copy);
    BKRelease(sectionKey);
}

BKStringRef FourCharString(OSType code) {
    return Key(FourCCString(code).c_str());
}

// ---- --set KEY=VALUE: the MPEG-4 exporter's settings dictionary keys --------------------------

constexpr OSType kMPEG4ExporterSubType = FourCC("mpg4");

// How a key's value is written: as the exporter's dictionary types it (OSType as a four-character
// string, integers, Fixed and float values as numbers, booleans).
enum class SetKind {
    kFileFormatMode,  // OSType, one of the file format modes (applied through 'ftyp')
    kMediaMode,       // OSType, one of the medium's modes; empty for none
    kCode,            // OSType, any four characters
    kInteger,         // 0 .. 2^31 - 1
    kFixed,           // 0 .. below 32768 (a 16.16 value)
    kSampleRate,      // 0 .. below 65536 (an unsigned 16.16 value)
    kSeconds,         // 0 or more
    kBoolean,
    kNotRead,  // written by the exporter, never read back
};

struct SetKey {
    const char* section;  // the nested dictionary; nullptr at the top
    const char* name;
    SetKind kind;
    const char* modes;     // kMediaMode, kFileFormatMode: the codes taken, '|' apart
    const char* replaces;  // kMediaMode: the nested dictionary a new mode starts without
};

constexpr char kVideo[] = "VideoSettings", kAudio[] = "AudioSettings", kText[] = "TextSettings",
               kThumbnail[] = "ThumbnailSettings", kCaption[] = "CaptionSettings",
               kSubtitle[] = "SubtitleSettings", kStreaming[] = "StreamingSettings";

const SetKey kSetKeys[] = {
    {nullptr, "FileFormatMode", SetKind::kFileFormatMode, "mp42|isma|M4V |M4VH|M4VP|M4VW|M4A ", nullptr},
    {nullptr, "VideoMode", SetKind::kMediaMode, "pro0|pro1|h264|past", kVideo},
    {nullptr, "AudioMode", SetKind::kMediaMode, "celp|aac |aacv|past|pasa", kAudio},
    {nullptr, "TextMode", SetKind::kMediaMode, "tx3g|zvqc|past|pasm", kText},
    {nullptr, "ThumbnailMode", SetKind::kMediaMode, "jpeg|png |past", kThumbnail},
    {nullptr, "CaptionMode", SetKind::kMediaMode, "c608|past", kCaption},
    {nullptr, "SubtitleMode", SetKind::kMediaMode, "tx3g|past|pasa", kSubtitle},
    {nullptr, "StreamingMode", SetKind::kMediaMode, "mp4 ", kStreaming},
    {nullptr, "SoundMode", SetKind::kNotRead, nullptr, nullptr},
    {kVideo, "VideoCodecType", SetKind::kCode, nullptr, nullptr},
    {kVideo, "VideoColorDepth", SetKind::kInteger, nullptr, nullptr},
    {kVideo, "VideoFrameRate", SetKind::kFixed, nullptr, nullptr},
    {kVideo, "VideoKeyFrameInterval", SetKind::kInteger, nullptr, nullptr},
    {kVideo, "VideoMaximumFrameRate", SetKind::kFixed, nullptr, nullptr},
    {kVideo, "VideoDataRate", SetKind::kInteger, nullptr, nullptr},
    {kVideo, "VideoMultiPassEncoding", SetKind::kBoolean, nullptr, nullptr},
    {kVideo, "VideoFrameReordering", SetKind::kBoolean, nullptr, nullptr},
    {kVideo, "VideoDataRateLimitSize", SetKind::kInteger, nullptr, nullptr},
    {kVideo, "VideoDataRateLimitDuration", SetKind::kSeconds, nullptr, nullptr},
    {kVideo, "TrackWidth", SetKind::kFixed, nullptr, nullptr},
    {kVideo, "TrackHeight", SetKind::kFixed, nullptr, nullptr},
    {kVideo, "VideoScalingMode", SetKind::kCode, nullptr, nullptr},
    {kVideo, "VideoCodecProfile", SetKind::kNotRead, nullptr, nullptr},
    {kVideo, "VideoCodecProfileLevel", SetKind::kNotRead, nullptr, nullptr},
    {kVideo, "ISMAProfileLevel", SetKind::kNotRead, nullptr, nullptr},
    {kVideo, "MP4VUseResyncMarkers", SetKind::kBoolean, nullptr, nullptr},
    {kVideo, "AVCProfiles", SetKind::kInteger, nullptr, nullptr},
    {kVideo, "AVCLevelCode", SetKind::kInteger, nullptr, nullptr},
    {kVideo, "VideoDataRateInterpolation", SetKind::kBoolean, nullptr, nullptr},
    {kThumbnail, "VideoCodecType", SetKind::kCode, nullptr, nullptr},
    {kThumbnail, "VideoColorDepth", SetKind::kInteger, nullptr, nullptr},
    {kThumbnail, "VideoFrameRate", SetKind::kFixed, nullptr, nullptr},
    {kThumbnail, "VideoKeyFrameInterval", SetKind::kInteger, nullptr, nullptr},
    {kThumbnail, "VideoDataRate", SetKind::kInteger, nullptr, nullptr},
    {kThumbnail, "TrackWidth", SetKind::kFixed, nullptr, nullptr},
    {kThumbnail, "TrackHeight", SetKind::kFixed, nullptr, nullptr},
    {kThumbnail, "ThumbnailActivation", SetKind::kBoolean, nullptr, nullptr},
    {kAudio, "AudioCodecType", SetKind::kNotRead, nullptr, nullptr},
    {kAudio, "AudioChannels", SetKind::kInteger, nullptr, nullptr},
    {kAudio, "AudioDataRate", SetKind::kInteger, nullptr, nullptr},
    {kAudio, "AudioSampleRate", SetKind::kSampleRate, nullptr, nullptr},
    {kAudio, "AudioQuality", SetKind::kInteger, nullptr, nullptr},
    {kAudio, "AudioFrameRate", SetKind::kInteger, nullptr, nullptr},
    {kAudio, "AudioSilenceDetection", SetKind::kBoolean, nullptr, nullptr},
    {kText, "BaseEncoding", SetKind::kInteger, nullptr, nullptr},
    {kText, "TextEncoding", SetKind::kInteger, nullptr, nullptr},
    {kCaption, "TrackWidth", SetKind::kFixed, nullptr, nullptr},
    {kCaption, "TrackHeight", SetKind::kFixed, nullptr, nullptr},
    {kCaption, "CaptionScalingMode", SetKind::kCode, nullptr, nullptr},
    {kSubtitle, "TrackWidth", SetKind::kFixed, nullptr, nullptr},
    {kSubtitle, "TrackHeight", SetKind::kFixed, nullptr, nullptr},
    {kSubtitle, "SubtitleScalingMode", SetKind::kCode, nullptr, nullptr},
    {kStreaming, "StreamingType", SetKind::kNotRead, nullptr, nullptr},
    {kStreaming, "StreamingSize", SetKind::kNotRead, nullptr, nullptr},
    {kStreaming, "StreamingDuration", SetKind::kNotRead, nullptr, nullptr},
    {kStreaming, "ConformanceLevel", SetKind::kNotRead, nullptr, nullptr},
};

// One --set, checked: the key and its value as the dictionary holds it (none: the key removed).
struct SetValue {
    const SetKey* key;
    std::string text;  // KEY=VALUE as given
    OSType code = 0;
    BKTypeRef value = nullptr;  // owned
};

struct SetValues {
    std::vector<SetValue> items;
    SetValues() = default;
    SetValues(const SetValues&) = delete;
    SetValues& operator=(const SetValues&) = delete;
    ~SetValues() {
        for (SetValue& v : items)
            if (v.value) BKRelease(v.value);
    }
};

OSType CodeOf(const std::string& four) {
    OSType code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = (code << 8) | static_cast<UInt8>(i < four.size() ? four[i] : ' ');
    return code;
}

// Up to four characters, blank-padded; false for none or more than four.
bool FourChars(const std::string& text, OSType* out) {
    if (text.empty() || text.size() > 4) return false;
    *out = CodeOf(text);
    return true;
}

bool Number(const std::string& text, double lo, double below, double* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && errno == 0 && std::isfinite(*out) && *out >= lo &&
           *out < below;
}

// "KEY=VALUE" checked against the keys: *out filled, or the reason it is refused and its status.
bool ParseSet(const std::string& text, SetValue* out, std::string* why, VYStatus* status) {
    *status = kErrParam;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        *why = "not KEY=VALUE";
        return false;
    }
    std::string name = text.substr(0, eq), section;
    const std::string value = text.substr(eq + 1);
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
        section = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    std::vector<const SetKey*> matches;
    for (const SetKey& k : kSetKeys)
        if (name == k.name && (section.empty() || (k.section && section == k.section))) matches.push_back(&k);
    if (matches.empty()) {
        *status = kErrPropertyNotSupported;
        *why = "no such key of the MPEG-4 exporter's settings dictionary";
        return false;
    }
    // A key of several sections, given alone, is the first's (VideoSettings's before the thumbnails',
    // captions' and subtitles').
    const SetKey* found = matches.front();
    out->key = found;
    out->text = text;
    double number = 0;
    switch (found->kind) {
        case SetKind::kNotRead:
            *status = kErrPropertyReadOnly;
            *why = name == std::string("SoundMode") ? "read only where AudioMode is absent: set AudioMode"
                                                    : "a key the exporter writes but does not read";
            return false;
        case SetKind::kFileFormatMode:
        case SetKind::kMediaMode: {
            if (value.empty() && found->kind == SetKind::kMediaMode) return true;  // none
            OSType code = 0;
            bool known = FourChars(value, &code);
            if (known) {
                known = false;
                const std::string modes = found->modes;
                for (size_t at = 0; at < modes.size(); at += 5)
                    known = known || CodeOf(modes.substr(at, 4)) == code;
            }
            if (!known) {
                std::string list;
                const std::string modes = found->modes;
                for (size_t at = 0; at < modes.size(); at += 5) {
                    std::string one = modes.substr(at, 4);
                    while (one.back() == ' ')
                        one.pop_back();
                    list += (list.empty() ? "" : ", ") + one;
                }
                *why = "not a mode it takes (" + list + ")";
                return false;
            }
            out->code = code;
            out->value = FourCharString(code);
            return true;
        }
        case SetKind::kCode: {
            OSType code = 0;
            if (!FourChars(value, &code)) {
                *why = "not a code of one to four characters";
                return false;
            }
            out->value = FourCharString(code);
            return true;
        }
        case SetKind::kInteger: {
            if (!Number(value, 0, 2147483648.0, &number) || number != std::floor(number)) {
                *why = "not a whole number from 0 to 2147483647";
                return false;
            }
            const SInt32 n = static_cast<SInt32>(number);
            out->value = BKNumberCreate(nullptr, kBKNumberSInt32Type, &n);
            return true;
        }
        case SetKind::kFixed:
        case SetKind::kSampleRate:
        case SetKind::kSeconds: {
            const double below = found->kind == SetKind::kFixed        ? 32768.0
                                 : found->kind == SetKind::kSampleRate ? 65536.0
                                                                       : 2147483648.0;
            if (!Number(value, 0, below, &number)) {
                *why = "not a number from 0 to below " + std::to_string(static_cast<long long>(below));
                return false;
            }
            out->value = BKNumberCreate(nullptr, kBKNumberFloat64Type, &number);
            return true;
        }
        case SetKind::kBoolean:
            if (value == "true" || value == "1" || value == "yes") {
                out->value = BKRetain(kBKBooleanTrue);
            } else if (value == "false" || value == "0" || value == "no") {
                out->value = BKRetain(kBKBooleanFalse);
            } else {
                *why = "not true or false";
                return false;
            }
            return true;
    }
    return false;
}

// The exporter's dictionary changed by `edit` and given back to it.
template <class Edit>
VYStatus EditDictionary(ComponentInstance exporter, Edit edit) {
    BKMutableDictionaryRef settings = nullptr;
    if (VYStatus err = MovieExportGetSettingsAsDictionary(exporter, &settings)) return err;
    edit(settings);
    const VYStatus err = MovieExportSetSettingsFromDictionary(exporter, settings);
    BKRelease(settings);
    return err;
}

// The --set values on the exporter: the file format mode first (its defaults, as 'ftyp' applies
// them), then the media modes (each new mode from its own row, without the old mode's nested
// settings), then the other keys over the settings those give.
int ApplySets(ComponentInstance exporter, const SetValues& sets) {
    for (const SetValue& v : sets.items) {
        if (v.key->kind != SetKind::kFileFormatMode) continue;
        if (VYStatus err = VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("ftyp"),
                                                  sizeof v.code, &v.code))
            return failure("--set " + v.text + ": the exporter's file format mode", err);
    }
    auto any = [&](SetKind kind) {
        return std::any_of(sets.items.begin(), sets.items.end(),
                           [&](const SetValue& v) { return v.key->kind == kind; });
    };
    if (any(SetKind::kMediaMode)) {
        const VYStatus err = EditDictionary(exporter, [&](BKMutableDictionaryRef d) {
            for (const SetValue& v : sets.items) {
                if (v.key->kind != SetKind::kMediaMode) continue;
                BKStringRef k = Key(v.key->name);
                if (v.value)
                    BKDictionarySetValue(d, k, v.value);
                else
                    BKDictionaryRemoveValue(d, k);
                BKRelease(k);
                for (const char* nested :
                     {v.key->replaces, v.key->replaces == kAudio ? "SoundSettings" : nullptr}) {
                    if (!nested) continue;
                    BKStringRef n = Key(nested);
                    BKDictionaryRemoveValue(d, n);
                    BKRelease(n);
                }
            }
        });
        if (err) return failure("--set: the exporter's media modes", err);
    }
    bool others = false;
    for (const SetValue& v : sets.items)
        others = others || v.key->section != nullptr;
    if (others) {
        const VYStatus err = EditDictionary(exporter, [&](BKMutableDictionaryRef d) {
            for (const SetValue& v : sets.items)
                if (v.key->section) SetInSection(d, v.key->section, {{v.key->name, v.value}});
        });
        if (err) return failure("--set: the exporter's settings", err);
    }
    return 0;
}

bool Seconds(const std::string& text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(*out) && *out >= 0 && *out < 2147483647.0;
}

// The codec of the first enabled video track (or of the track exported): 0 without one.
OSType SourceCodec(Movie movie, Track only) {
    Track t = only;
    if (!t) t = GetMovieIndTrackType(movie, 1, FourCC("vide"), kMovieTrackMediaType | kMovieTrackEnabledOnly);
    Media media = t ? GetTrackMedia(t) : nullptr;
    if (!media) return 0;
    Handle d = NewHandle(0);
    if (!d) return 0;
    GetMediaSampleDescription(media, 1, d);
    const OSType codec = GetHandleSize(d) >= 8 ? LoadBE32(reinterpret_cast<const UInt8*>(*d) + 4) : 0;
    DisposeHandle(d);
    return codec;
}

// A child of the parent with the data, replacing the one of its type and ID 1 that is there.
VYStatus PutChild(VYAtomContainer c, VYAtom parent, OSType type, const void* data, SInt32 size) {
    const VYAtom old = VYFindChildByID(c, parent, type, 1, nullptr);
    if (old) return VYSetAtomData(c, old, size, data);
    return VYInsertChild(c, parent, type, 1, 0, size, data, nullptr);
}

// An exporter without a settings dictionary takes the options through its settings container when
// that is a movie file's (a 'save' atom at its root: the classic-sound movie exporter): fast start
// and its compressed movie header in 'save', samples allowed to be copied in 'vide'/'trnc', the
// copied codec in the standard video compression component's settings. *applied says whether it
// was one; the format exporters' containers are their own options and stay as they are.
VYStatus ApplyOptionsToContainer(ComponentInstance exporter, bool fastStart, bool compress, bool transcode,
                                 OSType copyCodec, bool* applied) {
    *applied = false;
    OwnedAtomContainer c;
    if (VYStatus err = MovieExportGetSettingsAsAtomContainer(exporter, c.out())) return err;
    const VYAtom save = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("save"), 1, nullptr);
    if (!save) return kErrNone;
    *applied = true;
    const UInt8 fast = fastStart ? 1 : 0;
    UInt8 saveType[2];
    StoreBE16(saveType, compress ? 2 : 1);
    VYStatus err = PutChild(c.get(), save, FourCC("fast"), &fast, 1);
    const UInt8 on = 1;
    if (!err && compress) err = PutChild(c.get(), save, FourCC("cmpm"), &on, 1);
    if (const VYAtom cmpm = VYFindChildByID(c.get(), save, FourCC("cmpm"), 1, nullptr); !err && !compress && cmpm)
        err = VYRemoveAtom(c.get(), cmpm);
    if (!err) err = PutChild(c.get(), save, FourCC("ssty"), saveType, 2);
    const VYAtom video = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const UInt8 allowTranscode = transcode ? 1 : 0;
    if (!err && video) err = PutChild(c.get(), video, FourCC("trnc"), &allowTranscode, 1);
    if (!err && copyCodec && video) {
        // The compression component writes its settings with the codec set; its 'vide' atoms
        // replace the container's, the exporter's own among them staying.
        OwnedComponentInstance sc;
        err = OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, sc.out());
        if (!err) err = SCSetSettingsFromAtomContainer(sc.get(), c.get());
        SCSpatialSettings spatial{copyCodec, nullptr, 0, 0x300};
        if (!err) err = SCSetInfo(sc.get(), kSCSpatialSettingsType, &spatial);
        OwnedAtomContainer written;
        if (!err) err = SCGetSettingsAsAtomContainer(sc.get(), written.out());
        const VYAtom from =
            err ? 0 : VYFindChildByID(written.get(), kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        VYAtom child = 0;
        while (!err && from && VYNextChildAnyType(written.get(), from, child, &child) == kErrNone && child) {
            VYAtomType type = 0;
            VYAtomID id = 0;
            if ((err = VYGetAtomTypeAndID(written.get(), child, &type, &id))) break;
            if (const VYAtom target = VYFindChildByID(c.get(), video, type, id, nullptr)) {
                err = VYReplaceAtom(c.get(), target, written.get(), child);
            } else {
                OwnedAtomContainer one;
                err = VYCopyAtom(written.get(), child, one.out());
                if (!err) err = VYInsertChildren(c.get(), video, one.get());
            }
        }
    }
    if (!err) err = MovieExportSetSettingsFromAtomContainer(exporter, c.get());
    return err;
}

using Session = OwnedComponentInstance;

template <class T>
VYStatus SetSessionProperty(ComponentInstance session, OSType id, const T& value) {
    return VYSetComponentProperty(session, kMovieExportSessionPropertyClass, id, sizeof value, &value);
}

OSType TrackMediaType(Track track) {
    OSType type = 0;
    if (Media m = GetTrackMedia(track)) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
    return type;
}

// The subtype of an open exporter.
OSType ExporterSubtype(ComponentInstance exporter) {
    ComponentDescription d{};
    if (GetComponentInfo(GetComponentOfInstance(exporter), &d, nullptr, nullptr, nullptr) != kErrNone) return 0;
    return d.componentSubType;
}

// The kind of reference each exporter writes its file through: a sound resource file and an image
// sequence (numbered files named after the one given) are named by alias; every other exporter
// writes through a file URL. (A 'snd ' resource is made in memory: see exportSoundResource.)
OSType TargetKind(OSType subtype) {
    return subtype == FourCC("sfil") || subtype == FourCC("imsq") ? FourCC("alis") : FourCC("url ");
}

// The host's temporary files made during an export, kept for removal should the tool be interrupted.
std::mutex gExportTemporariesLock;
std::vector<std::string> gExportTemporaries;

void KeepExportTemporary(const char* path) {
    std::lock_guard<std::mutex> hold(gExportTemporariesLock);
    gExportTemporaries.emplace_back(path);
    ToolRemoveOnSignals(path);
}

// The session's export, during which an interrupt removes what it has written: OUT when it was not
// there before, and the host's temporary files (a working file for a safe save, an exporter's own).
// The exporter's progress (a fraction of the movie) on the tool's progress line.
struct ExportProgress {
    ToolProgress* line;
    double seconds;  // the movie's duration
};

VYStatus ShowExportProgress(Movie, int16_t message, int16_t, Fixed done, RefConType refCon) {
    auto* p = reinterpret_cast<ExportProgress*>(refCon);
    if (message == kProgressUpdatePercent) p->line->Update(-1, std::clamp(Fix2X(done), 0.0, 1.0) * p->seconds);
    return p->line->Cancelled() ? kErrUserCanceled : kErrNone;
}

VYStatus PerformRemovingOnSignals(ToolArgs& args, ComponentInstance session, const std::string& out) {
    struct stat st {};
    const bool made = !out.empty() && stat(out.c_str(), &st) != 0 && errno == ENOENT;
    if (made) ToolRemoveOnSignals(out);
    Movie movie = nullptr;
    VYGetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyMovie, sizeof movie,
                           &movie, nullptr);
    ToolProgress line(args);
    ExportProgress progress{&line, movie && GetMovieTimeScale(movie) > 0
                                       ? static_cast<double>(GetMovieDuration(movie)) / GetMovieTimeScale(movie)
                                       : 0};
    VYFSSetTemporaryFileProc(KeepExportTemporary);
    const VYStatus err =
        VYMovieExportSessionPerform(session, 0, ShowExportProgress, reinterpret_cast<RefConType>(&progress));
    VYFSSetTemporaryFileProc(nullptr);
    line.Done();
    {
        std::lock_guard<std::mutex> hold(gExportTemporariesLock);
        for (const std::string& path : gExportTemporaries) ToolForgetFile(path);
        gExportTemporaries.clear();
    }
    if (made) ToolForgetFile(out);
    return err;
}

// The media of the tracks an export reads: the one given's, else the media the exporter takes (a
// sound file exporter reads no video), else all (0).
OSType ExportedMedia(ComponentInstance exporter, Track track) {
    if (track) return TrackMediaType(track);
    OSType media = 0;
    if (exporter && MovieExportGetSourceMediaType(exporter, &media) == kErrNone) return media;
    // The sound file exporters (maker 'soun') say it by their maker.
    ComponentDescription d{};
    return exporter && GetComponentInfo(GetComponentOfInstance(exporter), &d, nullptr, nullptr, nullptr) == kErrNone &&
                   d.componentManufacturer == FourCC("soun")
               ? FourCC("soun")
               : 0;
}

// The exporters refuse a source whose samples they cannot all read (a file cut short) before they
// write anything, with the status the sample walk stops at: the walk names the sample, as the
// failure's words. True when it did.
bool ShortfallFailure(const std::string& in, Movie movie, ComponentInstance exporter, Track only, VYStatus err) {
    const MovieShortfall shortfall = FindMovieShortfall(movie, ExportedMedia(exporter, only), only);
    if (shortfall.status != err || shortfall.movieTime >= GetMovieDuration64(movie)) return false;
    // The text ends in the status.
    std::fprintf(stderr, "vistrel export: %s: the source cannot be read to its end: %s\n", in.c_str(),
                 shortfall.text.c_str());
    return true;
}

// The session's export to OUT (its own target when OUT is empty), then its state when asked.
int performSession(ToolArgs& args, ComponentInstance session, const std::string& out) {
    if (!out.empty()) {
        ComponentInstance exporter = nullptr;
        VYGetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyExporter,
                               sizeof exporter, &exporter, nullptr);
        const OSType kind = TargetKind(exporter != nullptr ? ExporterSubtype(exporter) : 0);
        Handle ref = nullptr;
        if (kind == FourCC("alis")) {
            AliasHandle alias = nullptr;
            std::error_code ec;
            const std::string full = std::filesystem::absolute(out, ec).string();
            // An alias of a file still to be made comes with -43, which is no failure.
            VYStatus err = full.size() > 0x7FFF ? kErrParam
                                                : NewAliasMinimalFromFullPath(static_cast<SInt16>(full.size()),
                                                                              full.c_str(), nullptr, nullptr, &alias);
            if (alias == nullptr) return failure(out + ": not a file path", err ? err : kErrParam);
            ref = reinterpret_cast<Handle>(alias);
        } else if (VYStatus err = VYNewFileURLDataRef(out.c_str(), &ref)) {
            return failure(out + ": not a file path", err);
        }
        const VYStatus err =
            SetSessionProperty(session, kMovieExportSessionPropertyTarget, VYMovieExportSessionTarget{kind, ref});
        DisposeHandle(ref);
        if (err) return failure(out + ": the export session's target", err);
    }
    const std::string target = out.empty() ? std::string("the state's target") : out;
    if (VYStatus err = PerformRemovingOnSignals(args, session, out)) {
        // An exporter refusing a movie without the media it writes says only -2009 (or -50, some frame
        // exporters given no picture): the movie's kinds of track say what is missing.
        Movie movie = nullptr;
        VYGetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyMovie,
                               sizeof movie, &movie, nullptr);
        if (movie) {
            ComponentInstance exporter = nullptr;
            Track only = nullptr;
            VYGetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyExporter,
                                   sizeof exporter, &exporter, nullptr);
            VYGetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyOnlyTrack,
                                   sizeof only, &only, nullptr);
            const std::string in = args.Operands().size() == 2 ? args.Operands()[0] : std::string("the movie");
            if (ShortfallFailure(in, movie, exporter, only, err)) return 1;
        }
        if (movie && (err == kErrInvalidTrack || err == kErrParam)) {
            std::string kinds;
            for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
                Track t = GetMovieIndTrack(movie, i);
                const OSType type = t && GetTrackEnabled(t) ? TrackMediaType(t) : 0;
                const char* kind = type == FourCC("vide")   ? "video"
                                   : type == FourCC("soun") ? "sound"
                                   : type == FourCC("text") || type == FourCC("sbtl") ? "text"
                                                                                        : nullptr;
                if (kind && kinds.find(kind) == std::string::npos) kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
            }
            // -50 says nothing of a missing track unless the movie has no picture at all (a frame
            // exporter given sound alone); -2009 is the status for a track that is not there.
            for (const char* kind : {"video", "sound", "text"})
                if (kinds.find(kind) == std::string::npos && (err == kErrInvalidTrack || std::string(kind) == "video")) {
                    return failure(target + ": the export (the movie has " +
                                       (kinds.empty() ? std::string("no enabled track") : kinds + " tracks only") +
                                       ", no " + kind + " track; the exporter may need one)",
                                   err);
                }
        }
        return failure(target + ": the export", err);
    }
    if (!args.Has("save-state")) return 0;
    BKDataRef state = nullptr;
    if (VYStatus err = VYMovieExportSessionCopySerializedState(session, 0, &state))
        return failure("the export session's state", err);
    const int status = ToolWriteOutputFile("export", args.Value("save-state"), BKDataGetBytePtr(state),
                                           static_cast<size_t>(BKDataGetLength(state)));
    BKRelease(state);
    return status;
}

// vistrel export --state FILE [OUT]: the session from its saved state. The movie it makes is the
// caller's to dispose, after the session.
// The exporter for OUT's extension, compared without case: the first movie exporter whose
// file-name extension it is, either as it opens or in one of the file format modes it takes
// through its 'ftyp' property (the MPEG-4 exporter writes .m4v as it opens, .mp4 and .m4a in its
// generic and music modes); the standard movie exporter for a name without an extension. 0 for an
// extension no exporter writes, with *known the extensions there are. *mode is the mode to put the
// exporter in, 0 for none.
OSType SubtypeForExtension(const std::string& out, OSType* mode, std::vector<std::string>* known) {
    *mode = 0;
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == out.size() ||
        out.size() - dot - 1 > 4)
        return kMovieExportMovieSubType;
    std::string wanted = out.substr(dot + 1);
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto extensionIs = [&](ComponentInstance exporter) {
        OSType ext = 0;
        if (MovieExportGetFileNameExtension(exporter, &ext) != kErrNone || ext == 0) return false;
        std::string name = FourCCString(ext);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!name.empty() && std::find(known->begin(), known->end(), name) == known->end()) known->push_back(name);
        return name == wanted;
    };
    static constexpr OSType kFileFormatModes[] = {FourCC("mp42"), FourCC("M4A "), FourCC("M4V ")};
    ComponentDescription looking{kMovieExportType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        OwnedComponentInstance candidate;
        if (OpenAComponent(c, candidate.out()) != kErrNone) continue;
        if (extensionIs(candidate.get())) return d.componentSubType;
        UInt32 flags = 0;
        if (VYGetComponentPropertyInfo(candidate.get(), kMovieExportPropertyClass, FourCC("ftyp"), nullptr, nullptr,
                                       &flags) != kErrNone)
            continue;
        for (OSType m : kFileFormatModes) {
            if (VYSetComponentProperty(candidate.get(), kMovieExportPropertyClass, FourCC("ftyp"), sizeof m, &m) !=
                kErrNone)
                continue;
            if (extensionIs(candidate.get())) {
                *mode = m;
                return d.componentSubType;
            }
        }
    }
    return 0;
}

int exportState(ToolArgs& args) {
    const std::string path = args.Value("state");
    ToolFileBytes bytes;
    if (!ReadFile(path, &bytes)) return 1;
    Movie movie = nullptr;
    int status = 0;
    {
        Session session;
        if (VYStatus err = OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, session.out()))
            return failure("cannot open the movie export session", err);
        BKDataRef data = BKDataCreate(nullptr, bytes.data(), static_cast<BKIndex>(bytes.size()));
        VYStatus err = data ? VYMovieExportSessionInitializeFromSerializedState(session.get(), 0, data) : kErrMemFull;
        BKRelease(data);
        if (!err)
            VYGetComponentProperty(session.get(), kMovieExportSessionPropertyClass, kMovieExportSessionPropertyMovie,
                                   sizeof movie, &movie, nullptr);
        if (err) return failure(path + ": not an export session state", err);
        if (!movie) return failure(path + ": not an export session state of an exporter here", kErrParam);
        status = performSession(args, session.get(), args.Operands().empty() ? std::string() : args.Operands()[0]);
    }
    DisposeMovie(movie);
    return status;
}

int exportMovie(ToolArgs& args, ComponentInstance exporter) {
    const std::string in = args.Operands()[0], out = args.Operands()[1];
    Movie movie = ToolOpenMovie("export", in, kNewMovieActive);
    if (!movie) return 1;
    MovieGuard guard{movie};

    Track track = nullptr;
    if (args.Has("track")) {
        const int id = std::atoi(args.Value("track").c_str());
        track = id > 0 ? GetMovieTrack(movie, id) : nullptr;
        if (!track) return failure(in + ": no track " + args.Value("track"), kErrInvalidTrack);
    }
    const VYTimeScale scale = GetMovieTimeScale(movie);
    TimeValue start = 0, duration = GetMovieDuration(movie);
    double seconds = 0;
    if (args.Has("start")) {
        if (!Seconds(args.Value("start"), &seconds)) return ToolUsageError(kSyntax, "--start takes seconds, 0 or more");
        start = static_cast<TimeValue>(std::llround(seconds * scale));
        duration = std::max<TimeValue>(0, duration - start);
    }
    if (args.Has("duration")) {
        if (!Seconds(args.Value("duration"), &seconds)) return ToolUsageError(kSyntax, "--duration takes seconds, 0 or more");
        duration = static_cast<TimeValue>(std::llround(seconds * scale));
    }

    // The options, through the exporter's settings dictionary.
    const std::string path = args.Value("video-path", "session");
    if (path != "copy" && path != "transcode" && path != "classic" && path != "session")
        return ToolUsageError(kSyntax, "--video-path is copy, transcode, classic or session");
    const std::string sound = args.Value("sound-path", "converter");
    if (sound != "classic" && sound != "converter") return ToolUsageError(kSyntax, "--sound-path is classic or converter");
    // An exporter without a settings dictionary takes them through its settings container.
    const bool fastStart = args.Has("fast-start") || args.Has("compress-movie");
    BKMutableDictionaryRef settings = nullptr;
    VYStatus err = MovieExportGetSettingsAsDictionary(exporter, &settings);
    if (err && err != kErrBadComponentSelector) return failure("the exporter's settings", err);
    bool optionsApplied = !err;
    if (err) {
        err = ApplyOptionsToContainer(exporter, fastStart, args.Has("compress-movie"),
                                      path == "copy" || path == "transcode",
                                      path == "copy" ? SourceCodec(movie, track) : 0, &optionsApplied);
        if (err) return failure("the export settings", err);
    } else {
        const double internetFormat = (args.Has("compress-movie") ? 2 : 1) / 65536.0;
        BKNumberRef format = BKNumberCreate(nullptr, kBKNumberFloat64Type, &internetFormat);
        SetInSection(settings, "SaveOptions",
                     {{"SaveForInternet", fastStart ? kBKBooleanTrue : kBKBooleanFalse}, {"InternetFormat", format}});
        BKRelease(format);
        std::vector<std::pair<const char*, BKTypeRef>> video{
            {"AllowTranscode", path == "copy" || path == "transcode" ? kBKBooleanTrue : kBKBooleanFalse}};
        BKStringRef codec = nullptr;
        const SInt32 zero = 0;
        BKNumberRef anyDepth = BKNumberCreate(nullptr, kBKNumberSInt32Type, &zero);
        if (path == "copy") {
            const OSType c = SourceCodec(movie, track);
            if (c) {
                codec = FourCharString(c);
                video.push_back({"VideoCodecType", codec});
                video.push_back({"VideoColorDepth", anyDepth});  // the source's depth, whatever it is
            }
        }
        SetInSection(settings, "VideoSettings", video);
        if (codec) BKRelease(codec);
        BKRelease(anyDepth);
        err = MovieExportSetSettingsFromDictionary(exporter, settings);
        BKRelease(settings);
        if (err) return failure("the export settings", err);
    }
    if (optionsApplied) {
        // The classic paths compress frame by frame; the session path through a compression session.
        const Boolean sequences = path != "session";
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &sequences);
        const Boolean classicSound = sound == "classic";
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("smec"), 1, &classicSound);
    }
    if (ToolSameFile(in, out)) {
        std::fprintf(stderr, "vistrel export: %s: the output is the input\n", out.c_str());
        return 2;
    }
    // The session exports the whole movie: a range is cut into a movie of its own first.
    Movie source = movie;
    MovieGuard cut{nullptr};
    if (start != 0 || duration != GetMovieDuration(movie)) {
        SetMovieSelection(movie, start, duration);
        cut.m = CopyMovieSelection(movie);
        if (!cut.m) return failure(in + ": the range to export", GetMoviesError());
        source = cut.m;
        if (track) track = GetMovieTrack(source, GetTrackID(track));
    }
    if (ExporterSubtype(exporter) == FourCC("imsq")) {
        // Each frame is written by a graphics exporter of the chosen format ('ftyp' of its settings).
        OSType format = 0;
        OwnedAtomContainer settings;
        if (MovieExportGetSettingsAsAtomContainer(exporter, settings.out()) == kErrNone) {
            UInt8 v[4] = {};
            if (VYAtom ftyp = VYFindChildByID(settings.get(), kParentAtomIsContainer, FourCC("ftyp"), 1, nullptr);
                ftyp && VYCopyAtomDataToPtr(settings.get(), ftyp, false, 4, v, nullptr) == kErrNone)
                format = LoadBE32(v);
        }
        const ComponentDescription looking{kGraphicsExporterComponentType, format, 0, 0, 0};
        if (format && !FindNextComponent(nullptr, &looking))
            return failure(out + ": the image sequence exporter writes each frame through a graphics exporter of '" +
                               FourCCString(format) + "', and none is registered",
                           kErrNoComponent);
    }
    if (ExporterSubtype(exporter) == FourCC("snd ")) {
        // A 'snd ' resource is made in memory; OUT holds its bytes.
        if (args.Has("save-state")) return ToolUsageError(kSyntax, "a 'snd ' export has no session state to save");
        Handle resource = NewHandle(0);
        if (!resource) return failure("the sound resource", kErrMemFull);
        err = MovieExportToHandle(exporter, resource, source, track, 0, GetMovieDuration(source));
        if (!err && GetHandleSize(resource) <= 0) err = kErrParam;
        int status = err && ShortfallFailure(in, source, exporter, track, err) ? 1
                     : err                                                    ? failure(out + ": the export", err)
                                                                              : 0;
        if (!status)
            status = ToolWriteOutputFile("export", out, *resource, static_cast<size_t>(GetHandleSize(resource)));
        DisposeHandle(resource);
        return status;
    }
    Session session;
    if ((err = OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, session.out())))
        return failure("cannot open the movie export session", err);
    if ((err = SetSessionProperty(session.get(), kMovieExportSessionPropertyMovie, source)) ||
        (err = SetSessionProperty(session.get(), kMovieExportSessionPropertyExporter, exporter)) ||
        (err = SetSessionProperty(session.get(), kMovieExportSessionPropertyOnlyTrack, track)))
        return failure("the export session", err);
    return performSession(args, session.get(), out);
}

// --midi and --music: the music track through the MIDI exporter or the music-to-sound exporter, into
// memory, then written to OUT.
int exportMusic(ToolArgs& args) {
    const bool midi = args.Has("midi");
    if (midi && args.Has("music")) return ToolUsageError(kSyntax, "give --midi or --music, not both");
    for (const char* other : {"state", "settings-only", "format", "start", "duration", "dictionary", "fast-start",
                              "compress-movie", "video-path", "sound-path", "save-settings", "save-dictionary",
                              "save-state", "set"})
        if (args.Has(other)) return ToolUsageError(kSyntax, std::string(midi ? "--midi" : "--music") + " takes no --" + other);
    if (midi)
        for (const char* other : {"rate", "channels", "bits", "settings"})
            if (args.Has(other)) return ToolUsageError(kSyntax, std::string("--") + other + " goes with --music");
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "give IN and OUT");
    const std::string in = args.Operands()[0], out = args.Operands()[1];
    long rate = 44100, channels = 2, bits = 16;
    auto number = [&](const char* name, long* v, bool (*ok)(long)) {
        if (!args.Has(name)) return true;
        char* end = nullptr;
        const std::string text = args.Value(name);
        *v = std::strtol(text.c_str(), &end, 10);
        return !text.empty() && *end == 0 && ok(*v);
    };
    if (!number("rate", &rate, [](long v) { return v >= 6000 && v <= 65535; }))
        return ToolUsageError(kSyntax, "--rate takes a whole number of Hz from 6000 to 65535");
    if (!number("channels", &channels, [](long v) { return v == 1 || v == 2; }))
        return ToolUsageError(kSyntax, "--channels is 1 or 2");
    if (!number("bits", &bits, [](long v) { return v == 8 || v == 16; }))
        return ToolUsageError(kSyntax, "--bits is 8 or 16");
    if (ToolSameFile(in, out)) {
        std::fprintf(stderr, "vistrel export: %s: the output is the input\n", out.c_str());
        return 2;
    }
    std::vector<std::string> inputs{in};
    if (args.Has("settings")) inputs.push_back(args.Value("settings"));
    ToolSetInputs(inputs);
    if (VYStatus err = VistrelInitialize()) return failure("cannot start the host", err);
    const ComponentDescription looking{kMovieExportType, midi ? FourCC("Midi") : FourCC("AIFF"), FourCC("musi"), 0, 0};
    Component found = FindNextComponent(nullptr, &looking);
    OwnedComponentInstance exporter;
    VYStatus err = found ? OpenAComponent(found, exporter.out()) : kErrNoComponent;
    if (err) return failure(midi ? "cannot open the MIDI exporter" : "cannot open the music-to-sound exporter", err);
    if (!midi) {
        if (args.Has("settings")) {
            const std::string path = args.Value("settings");
            ToolFileBytes bytes;
            if (!ReadFile(path, &bytes)) return 1;
            OwnedAtomContainer settings;
            if ((err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), settings.out())))
                return failure(path + ": not a settings atom container", err);
            if ((err = MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get())))
                return failure(path + ": the settings it holds", err);
        }
        if (args.Has("rate") || args.Has("channels") || args.Has("bits") || !args.Has("settings")) {
            // The sound description the exporter reads its format from (36 bytes).
            Handle d = NewHandleClear(36);
            if (!d) return failure("the sound format", kErrMemFull);
            auto* b = reinterpret_cast<UInt8*>(*d);
            StoreBE32(b, 36);
            StoreBE16(b + 24, static_cast<UInt16>(channels));
            StoreBE16(b + 26, static_cast<UInt16>(bits));
            StoreBE32(b + 32, static_cast<UInt32>(rate) << 16);
            err = MovieExportSetSampleDescription(exporter.get(), d, FourCC("soun"));
            DisposeHandle(d);
            if (err) return failure("the sound format", err);
        }
    }
    Movie movie = ToolOpenMovie("export", in, kNewMovieActive);
    if (!movie) return 1;
    MovieGuard guard{movie};
    Track track = nullptr;
    if (args.Has("track")) {
        const int id = std::atoi(args.Value("track").c_str());
        track = id > 0 ? GetMovieTrack(movie, id) : nullptr;
        if (!track) return failure(in + ": no track " + args.Value("track"), kErrInvalidTrack);
    }
    Handle data = NewHandle(0);
    if (!data) return failure("the output", kErrMemFull);
    err = MovieExportToHandle(exporter.get(), data, movie, track, 0, GetMovieDuration(movie));
    int status = 0;
    if (err == kErrInvalidTrack)
        status = failure(in + (track ? ": track " + args.Value("track") + " is not a music track"
                                     : ": no enabled music track to export"),
                         err);
    else if (err)
        status = failure(out + ": the export", err);
    else
        status = ToolWriteOutputFile("export", out, *data, static_cast<size_t>(GetHandleSize(data)));
    DisposeHandle(data);
    return status;
}

int runExport(ToolArgs& args) {
    if (args.Has("midi") || args.Has("music")) return exportMusic(args);
    if (args.Has("state")) {
        for (const char* other :
             {"settings-only", "format", "track", "start", "duration", "settings", "dictionary", "fast-start",
              "compress-movie", "video-path", "sound-path", "save-settings", "save-dictionary", "set"})
            if (args.Has(other)) return ToolUsageError(kSyntax, std::string("--state takes no --") + other);
        if (args.Operands().size() > 1) return ToolUsageError(kSyntax, "--state takes at most OUT");
        if (!args.Operands().empty() && ToolSameFile(args.Value("state"), args.Operands()[0])) {
            std::fprintf(stderr, "vistrel export: %s: the output is the input\n", args.Operands()[0].c_str());
            return 2;
        }
        ToolSetInputs({args.Value("state")});
        if (VYStatus err = VistrelInitialize()) return failure("cannot start the host", err);
        return exportState(args);
    }
    const bool settingsOnly = args.Has("settings-only");
    if (settingsOnly && !args.Operands().empty()) return ToolUsageError(kSyntax, "--settings-only takes no operands");
    if (!settingsOnly && args.Operands().size() != 2) return ToolUsageError(kSyntax, "give IN and OUT, or --settings-only");
    if (settingsOnly && !args.Has("save-settings")) return ToolUsageError(kSyntax, "--save-settings FILE is required");
    OSType subtype = kMovieExportMovieSubType;
    bool byExtension = !settingsOnly && !args.Has("format");
    if (args.Has("format")) {
        const std::string f = args.Value("format");
        if (f.empty() || f.size() > 4) return ToolUsageError(kSyntax, "--format takes one to four characters");
        std::string padded = f;
        padded.resize(4, ' ');
        subtype = (OSType{static_cast<UInt8>(padded[0])} << 24) | (OSType{static_cast<UInt8>(padded[1])} << 16) |
                  (OSType{static_cast<UInt8>(padded[2])} << 8) | OSType{static_cast<UInt8>(padded[3])};
    }
    std::vector<std::string> inputs;
    if (!settingsOnly) inputs.push_back(args.Operands()[0]);
    for (const char* name : {"settings", "dictionary"})
        if (args.Has(name)) inputs.push_back(args.Value(name));
    ToolSetInputs(inputs);
    if (VYStatus err = VistrelInitialize()) return failure("cannot start the host", err);
    OSType fileFormatMode = 0;
    if (byExtension) {
        std::vector<std::string> known;
        subtype = SubtypeForExtension(args.Operands()[1], &fileFormatMode, &known);
        if (subtype == 0) {
            std::sort(known.begin(), known.end());
            std::string list;
            for (const std::string& e : known) list += (list.empty() ? "." : ", .") + e;
            std::fprintf(stderr, "vistrel export: %s: no exporter writes this extension (they write %s; or name one "
                         "with --format)\n", args.Operands()[1].c_str(), list.c_str());
            return 1;
        }
    }

    OwnedComponentInstance exporter;
    if (VYStatus err = OpenADefaultComponent(kMovieExportType, subtype, exporter.out()))
        return failure("cannot open the movie exporter '" + FourCCString(subtype) + "'", err);
    if (fileFormatMode) {
        if (VYStatus err = VYSetComponentProperty(exporter.get(), kMovieExportPropertyClass, FourCC("ftyp"),
                                                  sizeof fileFormatMode, &fileFormatMode))
            return failure("the exporter's file format mode '" + FourCCString(fileFormatMode) + "'", err);
    }
    // Every --set is checked before anything is applied or written.
    SetValues sets;
    for (const std::string& text : args.Values("set")) {
        if (subtype != kMPEG4ExporterSubType)
            return failure("--set " + text + ": the keys are the MPEG-4 exporter's ('mpg4'), not '" +
                               FourCCString(subtype) + "''s",
                           kErrParam);
        SetValue v;
        std::string why;
        VYStatus status = kErrNone;
        if (!ParseSet(text, &v, &why, &status)) {
            if (v.value) BKRelease(v.value);
            return failure("--set " + text + ": " + why, status);
        }
        sets.items.push_back(v);
    }

    if (args.Has("settings")) {
        const std::string path = args.Value("settings");
        ToolFileBytes bytes;
        if (!ReadFile(path, &bytes)) return 1;
        OwnedAtomContainer settings;
        if (VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), settings.out()))
            return failure(path + ": not a settings atom container", err);
        if (VYStatus err = MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get()))
            return failure(path + ": the settings it holds", err);
    }
    if (args.Has("dictionary")) {
        const std::string path = args.Value("dictionary");
        ToolFileBytes bytes;
        if (!ReadFile(path, &bytes)) return 1;
        BKTypeRef list = nullptr;
        if (VYStatus err = BKPropertyListCreateFromXMLData(bytes.data(), bytes.size(), &list))
            return failure(path + ": not an XML property list", err);
        VYStatus err = BKGetTypeID(list) == BKDictionaryGetTypeID() ? kErrNone : kErrParam;
        if (!err) err = MovieExportSetSettingsFromDictionary(exporter.get(), static_cast<BKDictionaryRef>(list));
        BKRelease(list);
        if (err) return failure(path + ": not a settings dictionary of this exporter", err);
    }
    if (!sets.items.empty())
        if (int status = ApplySets(exporter.get(), sets)) return status;

    if (!settingsOnly) return exportMovie(args, exporter.get());

    {
        OwnedAtomContainer settings;
        if (VYStatus err = MovieExportGetSettingsAsAtomContainer(exporter.get(), settings.out()))
            return failure("the settings container", err);
        if (int status = ToolWriteOutputFile("export", args.Value("save-settings"), *settings.get(),
                                             static_cast<size_t>(GetHandleSize(settings.get()))))
            return status;
    }
    if (args.Has("save-dictionary")) {
        BKMutableDictionaryRef dictionary = nullptr;
        if (VYStatus err = MovieExportGetSettingsAsDictionary(exporter.get(), &dictionary))
            return failure("the settings dictionary", err);
        BKDataRef xml = nullptr;
        const VYStatus err = BKPropertyListCreateXMLData(dictionary, &xml);
        BKRelease(dictionary);
        if (err) return failure("the settings dictionary as XML", err);
        const int status = ToolWriteOutputFile("export", args.Value("save-dictionary"), BKDataGetBytePtr(xml),
                                               static_cast<size_t>(BKDataGetLength(xml)));
        BKRelease(xml);
        if (status) return status;
    }
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runExport});

}  // namespace
