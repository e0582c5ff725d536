// vistrel audio-settings [--source FILE] [--load FILE] [--set ID=VALUE ...] [--list KIND]
//                        [--save FILE] [--text]: a standard audio compression component given a movie's
// first sound description as its source (or a saved settings container), the sets applied in order,
// then its setup printed, one property a line, with the lists asked for; --save writes the settings
// atom container, --text prints the settings as text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/audio_description_helpers.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

// The help for set promises the order that runAudioSettings keeps: isbd and icly go in before a
// loaded container, the other properties after it. Change the two together. The entries for set
// and list end in true, and those are the two options read with Values, as lists.
const ToolSyntax kSyntax{
    "audio-settings",
    {"[--source FILE] [--load FILE] [--set ID=VALUE ...] [--list formats|rates|layouts|depths] [--save FILE] "
     "[--text]"},
    "choose sound compression settings with the standard audio compression component and print, save or "
    "reload them",
    {{"source", "FILE", "a movie whose first sound track's description is the source ('isdh')"},
     {"load", "FILE", "settings saved with --save (an atom container), applied before the sets"},
     {"set", "ID=VALUE",
      "set a property, in the order given: osbd or isbd=FORMAT/RATE/CHANNELS[/BITS[/FLAGS]] (FORMAT four "
      "characters, such as lpcm, aac, ima4), clay or icly=TAG (a layout tag), crf#=FORMAT,... , crb#=BITS,... , "
      "crr#=LOW-HIGH,... , crl#=TAG,... , crlp=MASK,FLAGS, qlty, pref, chlp=NUMBER, !vbr=0|1; the source's "
      "(isbd, icly) before --load, the others after it",
      true},
     {"list", "KIND", "also print the formats (with their names), rates, layouts or linear-PCM depths offered", true},
     {"save", "FILE", "write the settings as an atom container (never over an input)"},
     {"text", nullptr, "print the settings as text"}},
    "Numbers may be decimal or 0x hexadecimal. Every failure names the property and the status, and exits 1."};

// Returns the exit code, so a caller can print and leave in one statement, as in "return
// failure(...)". It expects a nonzero status, which is how callers test for an error.
int failure(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel audio-settings: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

// Packs up to four characters with the first in the highest byte. Shorter text is padded with
// spaces, so "aac" becomes 'aac ' (0x61616320), and anything past the fourth character is dropped,
// so callers that care about length check it first.
OSType Code(const std::string& s) {
    std::string padded = s.substr(0, 4);
    padded.resize(4, ' ');
    // The casts to uint8_t keep a character of 0x80 or above from being sign-extended into the
    // bytes above it.
    return (OSType{static_cast<uint8_t>(padded[0])} << 24) | (OSType{static_cast<uint8_t>(padded[1])} << 16) |
           (OSType{static_cast<uint8_t>(padded[2])} << 8) | OSType{static_cast<uint8_t>(padded[3])};
}

// Takes the whole text or nothing: "12k" fails because parsing stops at the k, and "inf" and "nan"
// fail the finite test. Range and sign are left to the caller. The output may be written even when
// the result is false.
bool Number(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? static_cast<double>(std::strtoull(s.c_str(), &end, 16))
                                                                         : std::strtod(s.c_str(), &end);
    return *end == '\0' && std::isfinite(*out);
}

// Empty pieces are kept, so there is at least one piece even for empty text, and "a,b," gives
// three, the last empty. Callers depend on this to refuse stray separators, since an empty piece
// fails their own checks.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = s.find(by, at);
        parts.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

// A description from FORMAT/RATE/CHANNELS[/BITS[/FLAGS]], linear PCM completed from its depth.
bool Description(const std::string& text, AudioStreamBasicDescription* d) {
    const std::vector<std::string> f = Split(text, '/');
    double rate = 0, channels = 0, bits = 0, flags = 0;
    // The field count is tested first, which makes the indexing after it valid. A depth of 0
    // passes and stands for "not given". The description is written only after every check has
    // passed, so a refused text leaves it untouched.
    if (f.size() < 3 || f.size() > 5 || f[0].empty() || !Number(f[1], &rate) || !Number(f[2], &channels) ||
        (f.size() > 3 && !Number(f[3], &bits)) || (f.size() > 4 && !Number(f[4], &flags)) || channels < 1 ||
        channels > 64 || bits < 0 || bits > 64 || rate < 0)
        return false;
    *d = {};
    d->mSampleRate = rate;
    d->mFormatID = Code(f[0]);
    d->mChannelsPerFrame = static_cast<UInt32>(channels);
    d->mBitsPerChannel = static_cast<UInt32>(bits);
    d->mFormatFlags = static_cast<UInt32>(flags);
    // Only linear PCM gets its packet and frame sizes worked out here. For other formats those
    // fields stay zero, and just the rate, format, channels, depth and flags from the text are
    // filled in.
    if (d->mFormatID == kSonorelFormatLinearPCM) {
        if (d->mBitsPerChannel == 0) d->mBitsPerChannel = 16;
        // The default flags apply only when the FLAGS field is missing. Given flags are kept as
        // they are, apart from the packed bit, which is added in both cases.
        if (f.size() < 5) d->mFormatFlags = kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsSignedInteger;
        d->mFormatFlags |= kSonorelFormatFlagIsPacked;
        d->mFramesPerPacket = 1;
        // Depth is rounded up to whole bytes, so 20 bits take 3. With lpcm/44100/2 the depth
        // defaults to 16, a sample is 2 bytes, and a frame, which is also a packet, is 4.
        // Non-interleaved data counts one channel per frame, giving 2.
        const UInt32 bytes = (d->mBitsPerChannel + 7) / 8;
        d->mBytesPerFrame = d->mBytesPerPacket =
            (d->mFormatFlags & kSonorelFormatFlagIsNonInterleaved) ? bytes : bytes * d->mChannelsPerFrame;
    }
    return true;
}

// Every set in the tool goes through here except the source description, which SetSource passes as
// a handle.
VYStatus Set(ComponentInstance ci, OSType id, const std::vector<uint8_t>& value) {
    return VYSetComponentProperty(ci, kStdAudioPropertyClass, id, value.size(), value.empty() ? nullptr : value.data());
}

// Copies the values' raw memory in the host's own byte order and layout, so T must be plain data
// with no pointers that need following.
template <class T>
std::vector<uint8_t> BytesOf(const T* values, size_t n) {
    std::vector<uint8_t> b(n * sizeof(T));
    if (n) std::memcpy(b.data(), values, b.size());
    return b;
}

// One --set: the property's value from its text; false when the text does not fit the property.
bool ParseSet(const std::string& id, const std::string& text, std::vector<uint8_t>* value) {
    // Code pads a short id with spaces, and every case below has four full characters, so a
    // shorter id falls to the default and is refused.
    const OSType code = Code(id);
    double n = 0;
    switch (code) {
        case FourCC("osbd"):
        case FourCC("isbd"): {
            AudioStreamBasicDescription d;
            if (!Description(text, &d)) return false;
            *value = BytesOf(&d, 1);
            return true;
        }
        case FourCC("clay"):
        case FourCC("icly"): {
            if (!Number(text, &n) || n < 0 || n > 0xFFFFFFFFu) return false;
            // The block has the size of a layout with one channel description, but only the tag in
            // its first four bytes is set. All the rest stays zero.
            std::vector<uint8_t> layout(SonorelChannelLayoutSize(1), 0);
            const AudioChannelLayoutTag tag = static_cast<UInt32>(n);
            std::memcpy(layout.data(), &tag, 4);
            *value = layout;
            return true;
        }
        case FourCC("crf#"):
        case FourCC("crb#"):
        case FourCC("crl#"): {
            std::vector<UInt32> words;
            // One bad piece refuses the whole list. An empty value gives a single empty piece,
            // which also fails, so a list sent to the component has at least one entry.
            for (const std::string& part : Split(text, ',')) {
                if (code == FourCC("crf#")) {
                    if (part.empty() || part.size() > 4) return false;
                    words.push_back(Code(part));
                } else {
                    if (!Number(part, &n) || n < 0 || n > 0xFFFFFFFFu) return false;
                    words.push_back(static_cast<UInt32>(n));
                }
            }
            *value = BytesOf(words.data(), words.size());
            return true;
        }
        case FourCC("crr#"): {
            std::vector<SonorelValueRange> ranges;
            for (const std::string& part : Split(text, ',')) {
                // The hyphen is the separator, so 8000-48000 becomes the pair 8000 and 48000, and
                // a lone rate must be written twice, as 44100-44100. A negative end or an exponent
                // such as 1e-3 yields too many pieces and is refused.
                const std::vector<std::string> ends = Split(part, '-');
                double lo = 0, hi = 0;
                if (ends.size() != 2 || !Number(ends[0], &lo) || !Number(ends[1], &hi)) return false;
                ranges.push_back({lo, hi});
            }
            *value = BytesOf(ranges.data(), ranges.size());
            return true;
        }
        case FourCC("crlp"): {
            const std::vector<std::string> w = Split(text, ',');
            double mask = 0, flags = 0;
            if (w.size() != 2 || !Number(w[0], &mask) || !Number(w[1], &flags)) return false;
            // The mask goes first and the flags second, the same order in which PrintSetup prints
            // them.
            const UInt32 words[2] = {static_cast<UInt32>(mask), static_cast<UInt32>(flags)};
            *value = BytesOf(words, 2);
            return true;
        }
        case FourCC("qlty"):
        case FourCC("pref"):
        case FourCC("chlp"): {
            if (!Number(text, &n) || n < 0 || n > 0xFFFFFFFFu) return false;
            const UInt32 v = static_cast<UInt32>(n);
            *value = BytesOf(&v, 1);
            return true;
        }
        case FourCC("!vbr"): {
            // Only the exact texts 0 and 1 are accepted, not other spellings of a number, and the
            // value is a single byte rather than a 32-bit word.
            if (text != "0" && text != "1") return false;
            *value = {static_cast<uint8_t>(text == "1")};
            return true;
        }
        default:
            return false;
    }
}

// Asks for the size and flags first, then reads into a buffer of that size. A failed call, a flags
// word without the 0x8 bit and a zero size all give an empty vector, so callers cannot tell them
// apart and simply print nothing.
std::vector<uint8_t> Get(ComponentInstance ci, OSType id) {
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYGetComponentPropertyInfo(ci, kStdAudioPropertyClass, id, nullptr, &size, &flags) != kErrNone ||
        !(flags & 0x8) || size == 0)
        return {};
    std::vector<uint8_t> b(size);
    ByteCount used = 0;
    if (VYGetComponentProperty(ci, kStdAudioPropertyClass, id, size, b.data(), &used) != kErrNone) return {};
    return b;
}

template <class T>
std::vector<T> List(ComponentInstance ci, OSType id) {
    const std::vector<uint8_t> b = Get(ci, id);
    // Only whole elements are kept: 10 bytes read as UInt32 give two values, and the last 2 bytes
    // are dropped. A property that Get cannot read becomes an empty list.
    std::vector<T> v(b.size() / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
    return v;
}

std::string Utf8(BKStringRef s) {
    if (!s) return {};
    // Sized for the longest UTF-8 form the string could take, with one more byte for the
    // terminating zero. A null string or a failed conversion gives empty text.
    std::vector<char> buffer(static_cast<size_t>(BKStringGetMaximumSizeForEncoding(BKStringGetLength(s),
                                                                                   kBKStringEncodingUTF8)) +
                             1);
    if (!BKStringGetCString(s, buffer.data(), static_cast<BKIndex>(buffer.size()), kBKStringEncodingUTF8)) return {};
    return buffer.data();
}

// A property that is unreadable or shorter than its type is left out without an error, so a
// missing line does not change the exit code. Values are copied out with memcpy because the byte
// buffer is not an object of the target type.
void PrintSetup(ComponentInstance ci) {
    for (OSType id : {FourCC("isbd"), FourCC("osbd")}) {
        const std::vector<uint8_t> b = Get(ci, id);
        if (b.size() < sizeof(AudioStreamBasicDescription)) continue;
        AudioStreamBasicDescription d;
        std::memcpy(&d, b.data(), sizeof d);
        std::printf("%s %s\n", FourCCString(id).c_str(), StreamBasicDescriptionText(d).c_str());
    }
    for (OSType id : {FourCC("icly"), FourCC("clay")}) {
        const std::vector<uint8_t> b = Get(ci, id);
        if (b.size() < 4) continue;
        AudioChannelLayoutTag tag;
        std::memcpy(&tag, b.data(), 4);
        std::printf("%s 0x%08x (%zu bytes)\n", FourCCString(id).c_str(), static_cast<unsigned>(tag), b.size());
    }
    for (OSType id : {FourCC("ikki"), FourCC("kuki")}) {
        const std::vector<uint8_t> b = Get(ci, id);
        if (!b.empty()) std::printf("%s %zu bytes\n", FourCCString(id).c_str(), b.size());
    }
    for (OSType id : {FourCC("qlty"), FourCC("brat"), FourCC("xops")}) {
        const std::vector<uint8_t> b = Get(ci, id);
        if (b.size() < 4) continue;
        UInt32 v;
        std::memcpy(&v, b.data(), 4);
        std::printf("%s %u\n", FourCCString(id).c_str(), static_cast<unsigned>(v));
    }
    // These are read as one-byte values, so only the first byte is printed, unlike the 32-bit
    // group above.
    for (OSType id : {FourCC("reco"), FourCC("!vbr"), FourCC("fexf")}) {
        const std::vector<uint8_t> b = Get(ci, id);
        if (!b.empty()) std::printf("%s %u\n", FourCCString(id).c_str(), static_cast<unsigned>(b[0]));
    }
    const std::vector<UInt32> lock = List<UInt32>(ci, FourCC("crlp"));
    if (lock.size() == 2) std::printf("crlp 0x%x 0x%x\n", static_cast<unsigned>(lock[0]), static_cast<unsigned>(lock[1]));
}

void PrintList(ComponentInstance ci, const std::string& kind) {
    if (kind == "formats") {
        const std::vector<UInt32> formats = List<UInt32>(ci, FourCC("acf#"));
        BKArrayRef names = nullptr;
        ByteCount used = 0;
        // The value is a reference to one array holding the names, written straight into the
        // variable. It is paired with the format list by index, and if it stays null the formats
        // are still printed, with empty names.
        VYGetComponentProperty(ci, kStdAudioPropertyClass, FourCC("cnm#"), sizeof names, &names, &used);
        for (size_t i = 0; i < formats.size(); ++i) {
            const BKTypeRef name = names ? BKArrayGetValueAtIndex(names, static_cast<BKIndex>(i)) : nullptr;
            std::printf("format '%s' %s\n", FourCCString(formats[i]).c_str(),
                        Utf8(static_cast<BKStringRef>(name)).c_str());
        }
        // Released only after the loop, because the name strings are taken from the array without
        // being retained.
        if (names) BKRelease(names);
    } else if (kind == "rates") {
        // Available values are printed before applicable ones. Seventeen significant digits are
        // enough to give back the same double when the text is read again, while a whole rate such
        // as 44100 still prints plainly.
        for (OSType id : {FourCC("avr#"), FourCC("apr#")})
            for (const SonorelValueRange& r : List<SonorelValueRange>(ci, id))
                std::printf("%s %.17g %.17g\n", id == FourCC("avr#") ? "rates-available" : "rates-applicable",
                            r.mMinimum, r.mMaximum);
    } else if (kind == "layouts") {
        for (OSType id : {FourCC("avl#"), FourCC("apl#")})
            for (UInt32 tag : List<UInt32>(ci, id))
                std::printf("%s 0x%08x\n", id == FourCC("avl#") ? "layouts-available" : "layouts-applicable",
                            static_cast<unsigned>(tag));
    } else {
        // This branch can stand for depths without a test because runAudioSettings has already
        // refused any kind but the four it knows.
        for (OSType id : {FourCC("avb#"), FourCC("apb#")})
            for (UInt32 bits : List<UInt32>(ci, id))
                std::printf("%s %u\n", id == FourCC("avb#") ? "depths-available" : "depths-applicable",
                            static_cast<unsigned>(bits));
    }
}

// The movie's first sound description as the source.
int SetSource(ComponentInstance ci, const std::string& path) {
    Movie movie = ToolOpenMovie("audio-settings", path);
    if (!movie) return 1;
    Media media = nullptr;
    // Track indexes start at 1. The loop ends at the first track whose media type is 'soun', and a
    // track without media leaves the type at 0, so it never matches.
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && !media; ++i) {
        Media m = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == FourCC("soun")) media = m;
    }
    if (!media) {
        DisposeMovie(movie);
        std::fprintf(stderr, "vistrel audio-settings: %s: no sound track\n", path.c_str());
        return 1;
    }
    OwnedHandle description(NewHandle(0));
    GetMediaSampleDescription(media, 1, description.get());
    Handle h = description.get();
    // The property's value is the handle itself, not the bytes it holds, hence the address and
    // size of the handle variable.
    const VYStatus err = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("isdh"), sizeof h, &h);
    // The status is kept in a variable so that the movie is disposed of whether or not the set
    // worked.
    DisposeMovie(movie);
    return err ? failure(path + ": set 'isdh' from its first sound description", err) : 0;
}

// Splits the sets into two passes in runAudioSettings. A property added to ParseSet that describes
// the source must be named here too, or it will be applied after the loaded settings.
bool SourceSide(OSType id) {
    return id == FourCC("isbd") || id == FourCC("icly");
}

// Closes the component on every return from runAudioSettings, including the early failures. Keep
// it a single local object: a copy would close the same instance a second time.
struct Instance {
    ComponentInstance ci = nullptr;
    ~Instance() { CloseComponent(ci); }
};

int runAudioSettings(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands, only options");
    std::vector<std::pair<OSType, std::vector<uint8_t>>> sets;
    // All sets are parsed before the host starts, so a mistake in any of them is reported as a
    // usage error with nothing applied.
    for (const std::string& s : args.Values("set")) {
        const size_t eq = s.find('=');
        std::vector<uint8_t> value;
        // The split is at the first equals sign, and the id before it must be 1 to 4 characters
        // long. That check matters because Code would cut a longer id down and could match the
        // wrong property.
        if (eq == std::string::npos || eq == 0 || eq > 4 || !ParseSet(s.substr(0, eq), s.substr(eq + 1), &value))
            return ToolUsageError(kSyntax, "--set " + s + ": not ID=VALUE of a property it takes");
        sets.emplace_back(Code(s.substr(0, eq)), std::move(value));
    }
    std::vector<std::string> lists;
    for (const std::string& k : args.Values("list")) {
        if (k != "formats" && k != "rates" && k != "layouts" && k != "depths")
            return ToolUsageError(kSyntax, "--list is formats, rates, layouts or depths, not " + k);
        lists.push_back(k);
    }
    std::vector<std::string> inputs;
    for (const char* name : {"source", "load"})
        if (args.Has(name)) inputs.push_back(args.Value(name));
    // The input paths are handed over before anything is opened or written, ahead of the --save
    // step, whose help promises never to write over an input.
    ToolSetInputs(inputs);
    if (VYStatus err = VistrelInitialize()) return failure("cannot start the host", err);
    Instance instance;
    instance.ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    if (!instance.ci) return failure("cannot open the standard audio compression component", kErrMissingComponent);
    ComponentInstance ci = instance.ci;
    if (args.Has("source"))
        if (int status = SetSource(ci, args.Value("source"))) return status;
    // The source comes first: the settings are applied to it, the other sets to what they made.
    for (const auto& [id, value] : sets)
        if (SourceSide(id))
            if (VYStatus err = Set(ci, id, value)) return failure("set '" + FourCCString(id) + "'", err);
    // Loading sits between the two passes of sets, so a set such as osbd is applied on top of what
    // the container brought in.
    if (args.Has("load")) {
        const std::string path = args.Value("load");
        ToolFileBytes bytes;
        std::string why;
        if (!bytes.Open(path, &why)) {
            std::fprintf(stderr, "vistrel audio-settings: %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
        VYAtomContainer settings = nullptr;
        if (VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &settings))
            return failure(path + ": not a settings atom container", err);
        const VYStatus err = SCSetSettingsFromAtomContainer(ci, settings);
        // Disposed of before the status is tested, so the failure path does not leak the
        // container.
        VYDisposeAtomContainer(settings);
        if (err) return failure(path + ": the settings it holds", err);
    }
    for (const auto& [id, value] : sets)
        if (!SourceSide(id))
            if (VYStatus err = Set(ci, id, value)) return failure("set '" + FourCCString(id) + "'", err);
    PrintSetup(ci);
    for (const std::string& k : lists)
        PrintList(ci, k);
    if (args.Has("text")) {
        Handle text = nullptr;
        if (VYStatus err = SCGetSettingsAsText(ci, &text)) return failure("the settings as text", err);
        if (text) {
            // The length comes from the handle's size, so the text does not need a terminating
            // zero.
            std::printf("text %.*s\n", static_cast<int>(GetHandleSize(text)), *text);
            DisposeHandle(text);
        }
    }
    if (args.Has("save")) {
        VYAtomContainer settings = nullptr;
        if (VYStatus err = SCGetSettingsAsAtomContainer(ci, &settings)) return failure("the settings container", err);
        // The container is itself a handle, so its bytes are written as they stand. The result is
        // held until the container has been disposed of. Saving comes last, so the setup has
        // already been printed if the write fails.
        const int status = ToolWriteOutputFile("audio-settings", args.Value("save"), *settings,
                                               static_cast<size_t>(GetHandleSize(settings)));
        VYDisposeAtomContainer(settings);
        if (status) return status;
    }
    return 0;
}

// Constructing this object at program start is what registers the command; nothing else here
// refers to runAudioSettings. It takes the address of the syntax table, which must therefore last
// as long as the program does.
const ToolCommandRegistrar reg({&kSyntax, runAudioSettings});

}  // namespace
