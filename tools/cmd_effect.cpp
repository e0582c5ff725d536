// vistrel effect: renders a video effect through a decompression sequence whose data sources 'srcA',
// 'srcB', 'srcC' are the sources given (still files drawn as vistrel decode draws them, or a movie's video
// frames, one per output frame, the last repeated), with the parameter atoms given, at progress fractions
// of the effect's virtual duration: as PNG files, framemd5 lines or a 'raw ' movie.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/interfaces/generic_types.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"
#include "tools/codec_frames.h"
#include "tools/commands.h"
#include "tools/file_kind.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"
#include "tools/video_movie.h"

namespace {

// The option names here are the strings runEffect looks up, so the two must change together. An
// option whose value name is nullptr is a flag, tested with Has alone, and the trailing true marks
// the options that may be repeated, which are read through Values: source, param and hit.
const ToolSyntax kSyntax{
    "effect",
    {"SUBTYPE [--source FILE]... [--param TYPE[:ID]=KIND:VALUE[..END]]... [--size WxH] [--depth 16|32] "
     "[--parameters FILE] [--accuracy Q] [--seed N] [--transfer-mode MODE] [--background FILE] [--hit F:X,Y]... [--ripple-record L,T,R,B[:MASK.rle]] [--data FILE] "
     "(--at P[,P...] | --frames N) [--duration D] (--png DIR | --framemd5 | --movie OUT.mov | "
     "--track-movie OUT.mov)"},
    "render the video effect of a subtype ('chnl', 'dslv', 'ckey', 'matt', 'trvm', 'vpsh', 'slid', 'vzom', 'vimp', 'xplo', 'hslb', 'rgbb', 'solr', 'tint', 'brco', 'vlns', 'vcpf', 'vagn', 'vacp', 'vfno', 'embs', 'edge', 'genk', 'shrp', 'blur', 'vrpl', 'vcld', 'vfir', 'vgls') from its sources at points of its duration",
    {
        {"source", "FILE",
         "a source, in order ('srcA', 'srcB', 'srcC'): a still image file, or a movie whose video frames "
         "are taken one per output frame (the last repeated)",
         true},
        {"param", "TYPE[:ID]=KIND:VALUE[..END]",
         "a parameter atom of the effect description (ID 1 unless given; inside container atoms when given as "
         "a path, TYPE[:ID]/TYPE[:ID]=...): KIND long, fixed, double, rgb "
         "(R,G,B of 0-65535, or RRRRGGGGBBBB in hex), str (a counted string, a colour profile's name), ostype (four characters), hex (bytes) or file (a file's bytes: a matte picture); START..END writes a value that "
         "changes over the effect (long, fixed, double and rgb)",
         true},
        {"size", "WxH", "the size drawn (default: the first source's, else 320x240)"},
        {"depth", "16|32", "the destination's pixels: 32 (ARGB, the default) or 16 (5-5-5)"},
        {"accuracy", "Q", "the sequence's accuracy, 0-1023 (default 1023)"},
        {"seed", "N", "the host's random seed for the run, 1-2147483646 (the film noise and the cloud draw from it)"},
        {"transfer-mode", "MODE",
         "the sequence's transfer mode, 0-0xFFFF (default 0, copy): 0x100 draws the self-drawing effects (the "
         "cloud, the fire) with straight alpha over what the destination holds"},
        {"background", "FILE",
         "a still picture drawn into the destination before every frame, for the effects that draw in place "
         "over what the destination holds (the ripple)"},
        {"hit", "F:X,Y", "a hit test at point X,Y with flag 8 before output frame F (from 1): the ripple starts a wave there",
         true},
        {"ripple-record", "L,T,R,B[:MASK.rle]",
         "send a raw ripple record (its rectangle, then the compressed mask file's bytes when given) as the sample "
         "instead of the effect description"},
        {"parameters", "FILE",
         "a parameter set (a flattened atom container, as vistrel dialog effect --save-parameters writes it) the "
         "description starts from; --param atoms replace its atoms of the same type and ID"},
        {"xml", "FILE", "effect XML (as --print-xml writes it) read as the parameter set the description starts from"},
        {"print-xml", nullptr,
         "print the effect description's parameters as effect XML instead of drawing (--comments: with a comment "
         "before each parameter; --text: as a plain listing of names and numbers)"},
        {"comments", nullptr, "with --print-xml: comment lines explaining the effect and each parameter"},
        {"text", nullptr, "with --print-xml: the plain listing"},
        {"data", "FILE",
         "send the file's bytes as every frame's compressed data instead of the effect description (a glass "
         "sprite for 'vgls', as the classic decompressors take their samples)"},
        {"at", "P[,P...]", "the progress fractions drawn, each 0-1"},
        {"frames", "N", "N frames evenly spaced from progress 0 to 1"},
        {"duration", "D", "the effect's virtual duration in scale 600 (default 600)"},
        {"png", "DIR", "write every frame as DIR/frame_NNNN.png (from 1)"},
        {"framemd5", nullptr, "list every frame as ffmpeg's framemd5 lines of its -pix_fmt argb frames"},
        {"movie", "OUT.mov", "write the frames as a movie of 'raw ' frames (30 a second), which ffmpeg reads"},
        {"track-movie", "OUT.mov",
         "write a movie of the source tracks ('raw ' frames, 30 a second, --frames N of them) and an effect "
         "track of one effect sample over them, its sources the tracks' frames ('ssrc' references and its "
         "input map), which vistrel play draws through the video handler"},
    },
    "Every frame is drawn through one decompression sequence of the effect, at once, against a stopped "
    "time base set to the frame's point of the duration. Outputs are written to a temporary file "
    "and renamed when the run succeeds; an output that is an input is refused. The exit status is 0 when "
    "every frame was drawn and written, 1 when anything failed, 2 for wrong arguments."};

// Returns 1 so that a caller can write "return fail(...)" for a run that went wrong. Wrong
// arguments go through ToolUsageError instead, which keeps the two exit statuses apart.
int fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "vistrel effect: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

std::string StatusWords(VYStatus err) {
    return StatusText(err);
}

// One --param after parsing. start holds the value's bytes exactly as they go into the atom,
// numbers big-endian. end is filled only when tweenType is not 0, and then holds the value at the
// end of the effect in the same layout.
struct Param {
    std::vector<std::pair<OSType, int32_t>> parents;  // the container atoms above it, from the root
    OSType type = 0;
    int32_t id = 1;
    OSType tweenType = 0;  // 0: a constant
    std::vector<uint8_t> start, end;
};

bool ParseFourCC(const std::string& s, OSType* out) {
    if (s.size() != 4) return false;
    *out = LoadBE32(reinterpret_cast<const uint8_t*>(s.data()));
    return true;
}

// The whole text must be a number: strtod has to stop at the terminating zero, so "12x" is
// refused. The finite test drops "inf", "nan" and values that overflow a double. Callers that need
// an integer add their own floor and range tests.
bool ParseNumber(const std::string& s, double* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return end != nullptr && *end == 0 && std::isfinite(*v);
}

// Appends the lowest 'bytes' bytes of v, most significant first, whatever the host's byte order:
// the value 0x0102 with two bytes gives 01 02.
void AppendBE(std::vector<uint8_t>* out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One value of a kind; false when it does not read.
bool ParseValue(const std::string& kind, const std::string& text, std::vector<uint8_t>* out) {
    // The bytes are appended as they are parsed, so an rgb value that fails at its second channel
    // leaves the first in out. Callers drop the whole parameter when this returns false.
    double v = 0;
    if (kind == "long") {
        // The range is tested while the value is still a double, because converting an
        // out-of-range double to int32_t is undefined.
        if (!ParseNumber(text, &v) || v != std::floor(v) || v < INT32_MIN || v > INT32_MAX) return false;
        // Going through int32_t keeps the two's complement pattern of a negative number: -1 is
        // written as FF FF FF FF.
        AppendBE(out, static_cast<uint32_t>(static_cast<int32_t>(v)), 4);
    } else if (kind == "fixed") {
        if (!ParseNumber(text, &v) || v < -32768.0 || v >= 32768.0) return false;
        // 16.16 fixed point: the value times 65536, rounded to the nearest unit. 1.5 becomes
        // 98304, written 00 01 80 00.
        AppendBE(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))), 4);
    } else if (kind == "double") {
        if (!ParseNumber(text, &v)) return false;
        uint64_t bits = 0;
        // Copies the bit pattern of the double rather than its value, so that AppendBE can put the
        // sign and exponent byte first: 1.0 gives 3F F0 and six zero bytes.
        std::memcpy(&bits, &v, 8);
        AppendBE(out, bits, 8);
    } else if (kind == "rgb" && text.find(',') == std::string::npos) {  // RRRRGGGGBBBB, four hex digits each
        if (text.size() != 12 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        // Two digits make one byte, and the digits are already in big-endian order. FFFF80000000
        // gives FF FF 80 00 00 00, the same six bytes as 65535,32768,0 in the other notation.
        for (size_t i = 0; i < 12; i += 2) out->push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    } else if (kind == "rgb") {
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            // The third channel takes everything up to the end of the text. With "1,2,3,4" it is
            // handed "3,4", which ParseNumber refuses, so surplus channels need no test of their
            // own.
            const size_t comma = i < 2 ? text.find(',', at) : text.size();
            if (comma == std::string::npos) return false;
            if (!ParseNumber(text.substr(at, comma - at), &v) || v != std::floor(v) || v < 0 || v > 65535)
                return false;
            AppendBE(out, static_cast<uint16_t>(v), 2);
            at = comma + 1;
        }
    } else if (kind == "str") {  // a counted string: a length byte, then the text
        // 255 is the most that one length byte can count. An empty text is valid and gives the
        // single byte 0.
        if (text.size() > 255) return false;
        out->push_back(static_cast<uint8_t>(text.size()));
        out->insert(out->end(), text.begin(), text.end());
    } else if (kind == "ostype") {
        OSType code = 0;
        if (!ParseFourCC(text, &code)) return false;
        AppendBE(out, code, 4);
    } else if (kind == "hex") {
        if (text.empty() || text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        for (size_t i = 0; i < text.size(); i += 2) out->push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    } else {
        return false;
    }
    return true;
}

// Splits TYPE[:ID]/...=KIND:VALUE at the first '=' and at the first ':' after it, then reads the
// path, the kind and the value in turn. On a bad parameter it records the message through
// args.Fail and returns false. runEffect then stops reading parameters and reports the message
// once the other options are parsed.
bool ParseParam(ToolArgs& args, const std::string& p, Param* out) {
    const size_t eq = p.find('=');
    // The search starts behind the '=' because a ':' before it belongs to an atom's ID. In
    // "abcd:2=long:5" the colon wanted is the one after "long".
    const size_t colon = p.find(':', eq == std::string::npos ? 0 : eq + 1);
    if (eq == std::string::npos || colon == std::string::npos)
        return args.Fail("param is TYPE[:ID]=KIND:VALUE, not '" + p + "'");
    // A path of atoms, TYPE[:ID]/.../TYPE[:ID]: the containers, then the value's atom.
    std::string path = p.substr(0, eq);
    for (;;) {
        // The slash is looked for from the fifth character on, so a four-character type may itself
        // contain '/'. For "abcd:2/efgh" it is found at 6: the first round stores the parent abcd
        // with ID 2, the second has only "efgh" left, finds no slash and makes it the value's atom
        // with ID 1.
        const size_t slash = path.size() > 4 ? path.find('/', 4) : std::string::npos;
        std::string head = path.substr(0, slash);
        int32_t idValue = 1;
        // Starts at 4 for the same reason as the slash: a ':' among the four characters of the
        // type is part of the type.
        const size_t idAt = head.find(':', 4);
        if (idAt != std::string::npos) {
            double id = 0;
            if (!ParseNumber(head.substr(idAt + 1), &id) || id != std::floor(id) || id < 1 || id > INT32_MAX)
                return args.Fail("a parameter's ID is a number from 1, not '" + head.substr(idAt + 1) + "'");
            idValue = static_cast<int32_t>(id);
            head = head.substr(0, idAt);
        }
        OSType type = 0;
        if (!ParseFourCC(head, &type)) return args.Fail("a parameter's type is four characters, not '" + head + "'");
        if (slash == std::string::npos) {
            out->type = type;
            out->id = idValue;
            break;
        }
        // Parents are appended from the outermost inwards. MakeDescription descends through them
        // in this order.
        out->parents.emplace_back(type, idValue);
        path = path.substr(slash + 1);
    }
    const std::string kind = p.substr(eq + 1, colon - eq - 1);
    std::string value = p.substr(colon + 1);
    // A file's bytes are taken before the search for "..", so a path such as ../matte.pct is not
    // mistaken for a START..END value.
    if (kind == "file") {  // the file's bytes, as they are (a matte picture)
        std::ifstream in(value, std::ios::binary);
        if (!in) return args.Fail("cannot read the parameter file '" + value + "'");
        constexpr std::streamoff kMostBytes = 64 << 20;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // A failed tellg gives a negative size, which ends here too. Exactly 64 MB is still
        // accepted.
        if (size < 0 || size > kMostBytes) return args.Fail("the parameter file '" + value + "' is over 64 MB");
        // Measuring the size left the stream at the end of the file, so it has to go back to the
        // start before the read.
        in.seekg(0);
        out->start.resize(static_cast<size_t>(size));
        // An empty file skips the read and leaves start empty, which makes an atom without data.
        if (size > 0 && !in.read(reinterpret_cast<char*>(out->start.data()), size))
            return args.Fail("cannot read the parameter file '" + value + "'");
        return true;
    }
    const size_t dots = value.find("..");
    if (dots != std::string::npos) {
        // The four kinds that can change over the effect, each with the number MakeDescription
        // stores in the 'twnt' atom. 0 is not among them, which is what lets tweenType 0 stand for
        // a constant.
        static const std::pair<const char*, OSType> kTween[] = {{"long", 2}, {"fixed", 3}, {"rgb", 8}, {"double", 11}};
        for (const auto& [name, type] : kTween)
            if (kind == name) out->tweenType = type;
        if (out->tweenType == 0) return args.Fail("only long, fixed, double and rgb values change over the effect");
        // The first ".." splits the value, and everything behind it is the end. "1...2" is
        // therefore read as 1 to .2, not as 1. to 2.
        if (!ParseValue(kind, value.substr(0, dots), &out->start) || !ParseValue(kind, value.substr(dots + 2), &out->end))
            return args.Fail("'" + value + "' is not START..END of " + kind + " values");
        return true;
    }
    if (!ParseValue(kind, value, &out->start))
        return args.Fail("'" + value + "' is not a " + kind + " value (kinds: long, fixed, double, rgb, str, ostype, hex, file)");
    return true;
}

// A source: one still image, or a movie's frames.
struct Source {
    std::string path;
    int width = 0, height = 0;
    // Holds at least one frame once LoadSource has succeeded. The drawing loop and WriteTrackMovie
    // depend on that when they take size() - 1 as the index of the last frame to repeat.
    std::vector<std::vector<uint8_t>> frames;  // packed ARGB rows
    // A movie's samples as it stores them, and their description: what --track-movie writes.
    std::vector<std::vector<uint8_t>> stored;
    // Filled together with the stored samples or left empty together with them. WriteTrackMovie
    // looks only at whether there are stored samples and then uses this description for all of
    // them.
    std::vector<uint8_t> storedDescription;
    // The first sample's duration in the media's scale (0 for a still).
    TimeValue frameDuration = 0;
    // Both frame timing values are set from the first stored sample only. TwoFields requires them
    // to be positive, so the conversion to scale 600 in runEffect never divides by 0.
    VYTimeScale frameScale = 0;
};

// The 'fiel' extension of a movie source's description when it tells of two fields (empty otherwise).
std::vector<uint8_t> TwoFields(const Source& s) {
    std::vector<uint8_t> out;
    // A still has no stored description and so never counts as interlaced.
    if (s.storedDescription.empty() || s.frameDuration <= 0 || s.frameScale <= 0) return out;
    Handle desc = nullptr;
    if (PtrToHand(s.storedDescription.data(), &desc, static_cast<Size>(s.storedDescription.size())) != kErrNone)
        return out;
    Handle extension = nullptr;
    if (GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), &extension, FourCC("fiel"), 1) ==
            kErrNone &&
        extension != nullptr && GetHandleSize(extension) >= 2 && reinterpret_cast<uint8_t*>(*extension)[0] == 2)
        out.assign(reinterpret_cast<uint8_t*>(*extension), reinterpret_cast<uint8_t*>(*extension) + 2);
    DisposeHandle(extension);
    DisposeHandle(desc);
    return out;
}

// An interlaced source reaches the effect through a data queue of one entry, which carries the frame's
// duration and a description with the movie's 'fiel' extension (so a field-aware effect draws each
// field at its own time).
struct FieldQueue {
    // The queue header links to the entry inside this same object, so a FieldQueue must not move
    // after Enqueue. runEffect keeps each one behind a unique_ptr, whose moves leave the object
    // itself where it is.
    QHdr queue{};
    CDSequenceDataSourceQueueEntry entry{};
    ImageDescriptionHandle desc = nullptr;
    TimeValue duration = 0;  // in the sequence's scale, 600
    // The description belongs to this object. The sequence is given pointers to the queue, so the
    // object has to live until the sequence has ended.
    ~FieldQueue() { DisposeHandle(desc); }
};

// The first frames of a movie's first video track as stored, with the first sample's description.
void ReadStoredSamples(Movie movie, size_t wanted, Source* s) {
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    if (media == nullptr) return;
    Handle data = NewHandle(0), desc = NewHandle(0);
    TimeValue t = 0;
    // Stops at the number of frames wanted or at the first read that fails, which is also how a
    // movie with fewer samples ends the loop.
    while (data != nullptr && desc != nullptr && s->stored.size() < wanted) {
        SInt32 size = 0, index = 0, count = 0;
        TimeValue at = 0, duration = 0;
        SInt16 flags = 0;
        // The description is requested only while no sample is stored, so it is the first sample's
        // and stands for all that follow.
        if (GetMediaSample(media, data, 0, &size, t, &at, &duration, s->stored.empty() ? desc : nullptr, &index, 1,
                           &count, &flags) != kErrNone ||
            size <= 0 || duration <= 0 || GetHandleSize(data) < size)
            break;
        s->stored.emplace_back(reinterpret_cast<uint8_t*>(*data), reinterpret_cast<uint8_t*>(*data) + size);
        if (s->stored.size() == 1) {
            s->storedDescription.assign(reinterpret_cast<uint8_t*>(*desc), reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
            s->frameDuration = duration;
            s->frameScale = GetMediaTimeScale(media);
        }
        // The next read starts where this sample ends: a sample at 0 lasting 100 leads to time
        // 100. A duration of 0 would leave t in place and read the same sample again, which is why
        // the test above stops on it.
        t = at + duration;
    }
    DisposeHandle(data);
    DisposeHandle(desc);
    // Samples without a description could not be written to a track, so both are dropped together.
    if (s->storedDescription.empty()) s->stored.clear();
}

// Reads one source into packed 32-bit ARGB frames. A still gives one frame, a movie as many as the
// run has output frames, or fewer when it is shorter. On failure why holds the text for the user,
// and the caller adds the path.
VYStatus LoadSource(Source* s, size_t framesWanted, std::string* why) {
    const ToolFileKind kind = ToolIdentifyFile(s->path);
    if (const std::string unreadable = ToolUnreadableInputText(kind); !unreadable.empty()) {
        *why = unreadable;
        return kErrParam;
    }
    if (kind.cls == ToolFileClass::kStill) {
        ToolBlock argb;
        if (VYStatus err = VistrelDrawStillFile(s->path, &argb, &s->width, &s->height, why)) return err;
        const size_t bytes = static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * 4;
        // Copies the pixels out, because the block they were drawn into is released at the end of
        // this branch. The stored samples stay empty for a still.
        s->frames.emplace_back(argb.data(), argb.data() + bytes);
        return kErrNone;
    }
    Movie movie = ToolOpenMovie("effect", s->path);
    if (movie == nullptr) {
        *why = "cannot be opened as a movie";
        return kErrParam;
    }
    MovieFrameSource frames;
    MovieFrameSource::Options o;
    o.format = 32;
    o.accuracy = kCodecMaxQuality;
    VYStatus err = frames.Open(movie, o, why);
    if (err == kErrNone) {
        s->width = frames.Width();
        s->height = frames.Height();
        // No more frames are decoded than will be drawn: a run of 5 frames takes 5 from a movie of
        // 300. Later output frames of a shorter movie repeat its last frame.
        const size_t last = std::min(framesWanted, frames.FrameCount());
        // The range is 1-based and includes its end. The lower limit of 1 keeps a count of 0 from
        // turning it into 1 to 0; if no frame arrives, the test below reports it.
        err = frames.Run(1, std::max<size_t>(last, 1),
                         [&](const ToolFrame& f, bool*) {
                             // The pixels are copied inside the callback, so nothing here relies
                             // on f.pixels once the callback has returned.
                             s->frames.emplace_back(f.pixels, f.pixels + f.size);
                             return kErrNone;
                         },
                         why);
        // A run can succeed without delivering a frame. Turning that into an error here is what
        // guarantees that a loaded source has a frame.
        if (err == kErrNone && s->frames.empty()) {
            err = kErrInvalidTrack;
            *why = "has no video frame";
        }
        if (err == kErrNone) ReadStoredSamples(movie, framesWanted, s);
    }
    DisposeMovie(movie);
    return err;
}

// Replaces (or inserts) a top-level atom's data.
VYStatus PutTopAtom(VYAtomContainer c, OSType type, VYAtomID id, const uint8_t* data, int32_t size) {
    // The old atom goes first, so a saved set that already holds this type and ID ends up with one
    // atom carrying the new data. Parent 0 is the root of the container.
    if (VYAtom old = VYFindChildByID(c, 0, type, id, nullptr)) VYRemoveAtom(c, old);
    return VYInsertChild(c, 0, type, id, 0, size, data, nullptr);
}

// The base effect's parameter dialog action codes for effect XML: the set written as XML, as XML with
// comments, as the plain listing, and XML read into a set.
constexpr SInt32 kActionWriteXML = 37, kActionWriteCommentedXML = 38, kActionWriteText = 39, kActionReadXML = 40;
// The XML actions are sent to this component whatever subtype is being drawn.
constexpr OSType kBaseEffect = FourCC("geff");

// The effect description: 'what', the sources, the parameters (over a saved parameter set when given).
VYStatus MakeDescription(OSType subtype, size_t sources, const std::vector<Param>& params, VYAtomContainer* out,
                         const std::vector<uint8_t>* saved = nullptr) {
    // The container belongs to this function until it succeeds: any error disposes it and leaves
    // *out untouched. After success the caller has to dispose it.
    VYAtomContainer c = nullptr;
    if (VYStatus err = saved ? VYNewAtomContainerFromBytes(saved->data(), saved->size(), &c) : VYNewAtomContainer(&c))
        return err;
    uint8_t b[4];
    StoreBE32(b, subtype);
    // The subtype and the sources replace whatever a saved set holds for them, so a set saved for
    // other sources can be reused. The parameters come after them, so a --param naming one of
    // these atoms has the last word.
    VYStatus err = PutTopAtom(c, kVYEffectWhatAtom, 1, b, 4);
    for (size_t i = 0; err == kErrNone && i < sources; ++i) {
        // Source i gets the atom ID i + 1 and the name srcA, srcB or srcC. runEffect creates the
        // sequence's data sources, and WriteTrackMovie its input map, from the same table, and the
        // names must agree for the effect to find its pictures.
        StoreBE32(b, kVYEffectRawSourceName[i]);
        err = PutTopAtom(c, kVYEffectSourceAtom, static_cast<VYAtomID>(i + 1), b, 4);
    }
    for (const Param& p : params) {
        if (err != kErrNone) break;
        // The containers of a path, made once and shared by the parameters inside them.
        VYAtom parent = 0;
        for (const auto& [type, id] : p.parents) {
            VYAtom found = VYFindChildByID(c, parent, type, id, nullptr);
            // A container that is missing is created empty. The next parameter with the same path
            // finds it here and adds to it instead of making a second one.
            if (found == 0) err = VYInsertChild(c, parent, type, id, 0, 0, nullptr, &found);
            if (err != kErrNone) break;
            parent = found;
        }
        if (err != kErrNone) break;
        // Replaces an atom from the saved set or from an earlier --param, so of two parameters
        // with the same path, type and ID the later one counts.
        if (VYAtom old = VYFindChildByID(c, parent, p.type, p.id, nullptr)) err = VYRemoveAtom(c, old);
        if (err != kErrNone) break;
        if (p.tweenType == 0) {
            err = VYInsertChild(c, parent, p.type, p.id, 0, static_cast<int32_t>(p.start.size()), p.start.data(),
                                nullptr);
            continue;
        }
        VYAtom a = 0;
        // A changing value is an atom without data of its own that holds two children: 'twnt' with
        // the kind of value and 'data' with the start followed directly by the end. A long going
        // from 10 to 20 gives the data 00 00 00 0A 00 00 00 14.
        err = VYInsertChild(c, parent, p.type, p.id, 0, 0, nullptr, &a);
        StoreBE32(b, p.tweenType);
        if (err == kErrNone) err = VYInsertChild(c, a, FourCC("twnt"), 0, 0, 4, b, nullptr);
        std::vector<uint8_t> both = p.start;
        both.insert(both.end(), p.end.begin(), p.end.end());
        if (err == kErrNone)
            err = VYInsertChild(c, a, FourCC("data"), 1, 0, static_cast<int32_t>(both.size()), both.data(), nullptr);
    }
    if (err != kErrNone) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

// Carries the result of one frame from the completion callback to the loop that waits for it. done
// and status are read and written under lock. A fresh one is made for each frame, so a completion
// cannot be counted for the next frame.
struct Drawn {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    VYStatus status = kErrNone;
};

void FrameDone(VYStatus err, int16_t flags, RefConType refCon) {
    // Calls without the destination bit are ignored. Only the one that reports the destination
    // finished ends the wait and sets the status.
    if (!(flags & kVYDoneDestination)) return;
    auto* d = reinterpret_cast<Drawn*>(refCon);
    std::lock_guard<std::mutex> hold(d->lock);
    d->done = true;
    d->status = err;
    // Notified with the lock still held. The waiter keeps this object on its stack and must take
    // the lock to leave its wait, so it cannot destroy the condition variable while this call is
    // using it.
    d->cv.notify_all();
}

// 5-5-5 big-endian pixels as ARGB (each channel widened as ffmpeg widens it, alpha opaque).
void WidenTo32(const uint8_t* from, size_t pixels, uint8_t* to) {
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t v = static_cast<uint16_t>(from[2 * i] << 8 | from[2 * i + 1]);
        // The top bit of the pixel is not used. The five bits below it are red, the next five
        // green and the last five blue.
        const uint8_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        to[4 * i] = 0xFF;
        // Repeating the top three bits at the bottom spreads 0-31 over the full 0-255: 31 gives
        // 248 + 7 = 255 and 16 gives 128 + 4 = 132. A shift alone would stop at 248. The pixel
        // 0x7C00 becomes FF FF 00 00.
        to[4 * i + 1] = static_cast<uint8_t>(r << 3 | r >> 2);
        to[4 * i + 2] = static_cast<uint8_t>(g << 3 | g >> 2);
        to[4 * i + 3] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
}

// A movie of the source tracks and an effect track: each source's frames (the last repeated) as a
// track of 'raw ' frames, and one effect sample over all of them whose inputs the source tracks feed.
VYStatus WriteTrackMovie(const std::string& path, const std::vector<Source>& sources, size_t frames, int width,
                         int height, OSType subtype, VYAtomContainer description) {
    constexpr VYTimeScale kScale = 600;
    // 20 units of a scale of 600 are one thirtieth of a second.
    constexpr TimeValue kFrame = 20;
    Handle ref = nullptr;
    if (VYStatus err = VYNewFileURLDataRef(path.c_str(), &ref)) return err;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    VYStatus err = CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageNoResourceFork, &storage, &movie);
    if (err == kErrNone) SetMovieTimeScale(movie, kScale);
    ImageDescriptionFields rf{};
    rf.cType = FourCC("raw ");
    rf.width = static_cast<int16_t>(width);
    rf.height = static_cast<int16_t>(height);
    rf.depth = 32;
    // 72 dots per inch as a 16.16 fixed number.
    rf.hRes = rf.vRes = 72 << 16;
    rf.frameCount = 1;
    rf.dataSize = width * height * 4;
    rf.clutID = -1;
    ImageDescriptionHandle raw = nullptr, effectDesc = nullptr;
    if (err == kErrNone) err = NewImageDescription(rf, &raw);
    if (err == kErrNone) err = ICMMakeImageDescriptionForEffect(subtype, &effectDesc);
    // The effect's description is given the drawn size here, as runEffect does for the one its
    // sequence uses.
    if (err == kErrNone) {
        StoreBE16(reinterpret_cast<uint8_t*>(*effectDesc) + kIDWidth, static_cast<uint16_t>(width));
        StoreBE16(reinterpret_cast<uint8_t*>(*effectDesc) + kIDHeight, static_cast<uint16_t>(height));
    }
    const Fixed w = static_cast<Fixed>(width) << 16, h = static_cast<Fixed>(height) << 16;
    // Makes one video track: a media in the movie's own file, the samples in order with the same
    // duration each, and the whole media placed at the start of the track. The source tracks and
    // the effect track both go through it. The track is handed out only when the media edits could
    // begin.
    auto addTrack = [&](const std::vector<const void*>& samples, const std::vector<size_t>& sizes, TimeValue each,
                        Handle desc, Track* out) -> VYStatus {
        Track track = NewMovieTrack(movie, w, h, 0);
        if (track == nullptr) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
        Media media = NewTrackMedia(track, FourCC("vide"), kScale, ref, FourCC("url "));
        if (media == nullptr) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
        if (VYStatus e = BeginMediaEdits(media)) return e;
        VYStatus e = kErrNone;
        for (size_t i = 0; e == kErrNone && i < samples.size(); ++i) {
            Handle sample = nullptr;
            e = PtrToHand(samples[i], &sample, static_cast<Size>(sizes[i]));
            if (e == kErrNone)
                e = AddMediaSample(media, sample, 0, static_cast<UInt32>(sizes[i]), each, desc, 1, 0, nullptr);
            DisposeHandle(sample);
        }
        // The edits that were begun are ended even when a sample failed, and the earlier error is
        // the one returned.
        const VYStatus ended = EndMediaEdits(media);
        if (e == kErrNone) e = ended;
        // Inserts the complete media at track time 0 with a rate of 1.0 in 16.16 fixed point.
        // Without this step the samples would be in the file but the track would be empty.
        if (e == kErrNone) e = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000);
        *out = track;
        return e;
    };
    // A movie's source track keeps its samples as the movie stores them (the effect asks the video
    // handler for the format it draws); a still's is its 'raw ' ARGB frame.
    std::vector<Track> sourceTracks;
    for (size_t i = 0; err == kErrNone && i < sources.size(); ++i) {
        const bool stored = !sources[i].stored.empty();
        const std::vector<std::vector<uint8_t>>& from = stored ? sources[i].stored : sources[i].frames;
        std::vector<const void*> samples;
        std::vector<size_t> sizes;
        // Each source track gets exactly 'frames' samples. A source with 3 frames in a run of 5
        // supplies 0, 1, 2, 2, 2, so all source tracks are as long as the effect track.
        for (size_t k = 0; k < frames; ++k) {
            const std::vector<uint8_t>& f = from[std::min(k, from.size() - 1)];
            samples.push_back(f.data());
            sizes.push_back(f.size());
        }
        // raw is shared by the stills and released once at the end. A movie source gets a handle
        // of its own made from its stored description, which is why the disposal below is skipped
        // for raw.
        Handle desc = raw;
        if (stored && PtrToHand(sources[i].storedDescription.data(), &desc,
                                static_cast<Size>(sources[i].storedDescription.size())) != kErrNone)
            desc = nullptr;
        Track t = nullptr;
        err = desc != nullptr ? addTrack(samples, sizes, kFrame, desc, &t) : kErrMemFull;
        if (desc != raw) DisposeHandle(desc);
        sourceTracks.push_back(t);
    }
    Track effect = nullptr;
    if (err == kErrNone)
        err = addTrack({*description}, {static_cast<size_t>(GetHandleSize(description))},
                       static_cast<TimeValue>(frames) * kFrame, effectDesc, &effect);
    // The effect's inputs: input k is an image of the source named srcA, srcB, ... that track k feeds.
    VYAtomContainer map = nullptr;
    if (err == kErrNone) err = VYNewAtomContainer(&map);
    for (size_t i = 0; err == kErrNone && i < sourceTracks.size(); ++i) {
        SInt32 index = 0;
        // The index that comes back for the track reference becomes the ID of the input atom
        // below. That number is what ties an entry of the map to the track feeding it.
        err = AddTrackReference(effect, sourceTracks[i], FourCC("ssrc"), &index);
        VYAtom input = 0;
        uint8_t be[4];
        if (err == kErrNone) err = VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput, index, 0, 0, nullptr, &input);
        StoreBE32(be, FourCC("vide"));
        if (err == kErrNone) err = VYInsertChild(map, input, kTrackModifierType, 1, 0, 4, be, nullptr);
        StoreBE32(be, kVYEffectRawSourceName[i]);
        // Names the input srcA, srcB or srcC, the same names the source atoms of the effect
        // description carry.
        if (err == kErrNone) err = VYInsertChild(map, input, FourCC("dtst"), 1, 0, 4, be, nullptr);
    }
    if (err == kErrNone) err = SetMediaInputMap(GetTrackMedia(effect), map);
    // The movie is added to the storage last, when its tracks, references and input map are
    // complete.
    if (err == kErrNone) err = AddMovieToStorage(movie, storage);
    VYDisposeAtomContainer(map);
    DisposeHandle(raw);
    DisposeHandle(effectDesc);
    DisposeMovie(movie);
    if (storage != nullptr) {
        // Closing can fail as well, and that counts as a failure of the whole write. An earlier
        // error is kept in preference to it.
        const VYStatus closed = CloseMovieStorage(storage);
        if (err == kErrNone) err = closed;
    }
    DisposeHandle(ref);
    return err;
}

// The run has three endings that share the parsing and loading: printing the parameters as text,
// writing a movie with an effect track, or drawing each point through a sequence. Most option
// errors are collected in args and reported together at one place, before any output is opened.
int runEffect(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "give one effect subtype");
    OSType subtype = 0;
    if (!ParseFourCC(args.Operands()[0], &subtype))
        return ToolUsageError(kSyntax, "an effect subtype is four characters, not '" + args.Operands()[0] + "'");
    std::vector<Source> sources;
    for (const std::string& path : args.Values("source")) {
        Source s;
        s.path = path;
        sources.push_back(std::move(s));
    }
    if (sources.size() > 3) return ToolUsageError(kSyntax, "at most three sources (srcA, srcB, srcC)");
    std::vector<Param> params;
    for (const std::string& p : args.Values("param")) {
        Param one;
        // The message is already recorded in args, and the error test after the last option ends
        // the run.
        if (!ParseParam(args, p, &one)) break;
        params.push_back(one);
    }
    // A width of 0 means that no --size was given. The size is then chosen after the sources are
    // loaded.
    int width = 0, height = 0;
    if (args.Has("size")) {
        const std::string s = args.Value("size");
        const size_t x = s.find('x');
        double w = 0, h = 0;
        if (x == std::string::npos || !ParseNumber(s.substr(0, x), &w) || !ParseNumber(s.substr(x + 1), &h) ||
            w != std::floor(w) || h != std::floor(h) || w < 1 || h < 1 || w > 8192 || h > 8192)
            args.Fail("size is WxH, each 1-8192, not '" + s + "'");
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    std::string depthText;
    args.Choice("depth", {"32", "16"}, "32", &depthText);
    const int depth = depthText == "16" ? 16 : 32;
    long long accuracy = kCodecMaxQuality, frames = 0, duration = 600;
    args.Integer("accuracy", 0, 1023, kCodecMaxQuality, &accuracy);
    // The default of 0 lies outside the accepted range, so frames > 0 tells later on whether
    // --frames was given.
    args.Integer("frames", 1, 100000, 0, &frames);
    args.Integer("duration", 1, 0x7FFFFFFF, 600, &duration);
    // The host's random seed for the run (the film noise draws from it), so a run repeats.
    long long seed = 0;
    if (args.Has("seed") && args.Integer("seed", 1, 0x7FFFFFFE, 1, &seed)) LMSetRandSeed(static_cast<int32_t>(seed));
    long long transferMode = 0;
    if (args.Has("transfer-mode")) {
        const std::string v = args.Value("transfer-mode");
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts decimal as well as 0x notation, so 256 and 0x100 are the same mode. errno
        // is cleared beforehand because strtoll reports an overflow only through it.
        transferMode = std::strtoll(v.c_str(), &end, 0);
        if (v.empty() || end == nullptr || *end != 0 || errno != 0 || transferMode < 0 || transferMode > 0xFFFF)
            args.Fail("transfer-mode is 0-0xFFFF, not '" + v + "'");
    }
    // The destination's picture, hit tests and a raw ripple record.
    Source background;
    background.path = args.Value("background");
    struct Hit {
        long long frame;
        int16_t x, y;
    };
    std::vector<Hit> hits;
    for (const std::string& h : args.Values("hit")) {
        long long f = 0, x = 0, y = 0;
        char extra = 0;
        // The trailing %c catches leftover text: "3:10,20" converts three items, "3:10,20z"
        // converts four and is refused.
        if (std::sscanf(h.c_str(), "%lld:%lld,%lld%c", &f, &x, &y, &extra) != 3 || f < 1 || x < -32768 ||
            x > 32767 || y < -32768 || y > 32767) {
            args.Fail("hit is F:X,Y (F from 1, X and Y 16-bit), not '" + h + "'");
            break;
        }
        hits.push_back({f, static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    std::vector<uint8_t> rippleRecord;
    std::string rippleMaskPath;
    if (args.Has("ripple-record")) {
        const std::string v = args.Value("ripple-record");
        const size_t colon = v.find(':');
        long long r[4] = {};
        char extra = 0;
        const std::string rect = v.substr(0, colon);
        if (std::sscanf(rect.c_str(), "%lld,%lld,%lld,%lld%c", &r[0], &r[1], &r[2], &r[3], &extra) != 4 ||
            std::any_of(r, r + 4, [](long long n) { return n < -32768 || n > 32767; })) {
            args.Fail("ripple-record is L,T,R,B[:MASK.rle] of 16-bit values, not '" + v + "'");
        } else {
            // The record's rectangle is top, left, bottom, right.
            rippleRecord.resize(8);
            // The option gives left, top, right, bottom, the record wants top, left, bottom,
            // right. 10,20,110,220 is stored as 20, 10, 220, 110, that is 00 14 00 0A 00 DC 00 6E.
            StoreBE16(rippleRecord.data(), static_cast<uint16_t>(r[1]));
            StoreBE16(rippleRecord.data() + 2, static_cast<uint16_t>(r[0]));
            StoreBE16(rippleRecord.data() + 4, static_cast<uint16_t>(r[3]));
            StoreBE16(rippleRecord.data() + 6, static_cast<uint16_t>(r[2]));
            if (colon != std::string::npos) rippleMaskPath = v.substr(colon + 1);
        }
    }
    std::vector<double> points;
    if (args.Has("at")) {
        std::string list = args.Value("at");
        size_t at = 0;
        // The test is <= so that the piece after a trailing comma is still looked at. It is empty,
        // and ParseNumber refuses it. For "0,0.5,1" the pieces start at 0, 2 and 6, and the next
        // start, 8, lies past the length of 7 and ends the loop.
        while (at <= list.size()) {
            const size_t comma = std::min(list.find(',', at), list.size());
            double p = 0;
            if (!ParseNumber(list.substr(at, comma - at), &p) || p < 0 || p > 1) {
                args.Fail("at is a list of fractions 0-1, not '" + list + "'");
                break;
            }
            points.push_back(p);
            at = comma + 1;
        }
    }
    const bool framemd5 = args.Has("framemd5");
    const std::string pngDir = args.Value("png"), moviePath = args.Value("movie"),
                      trackMoviePath = args.Value("track-movie");
    // Everything recorded through args so far ends the run here. The code above carries on after a
    // bad option, so its values must not be used before this line.
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    const bool printXML = args.Has("print-xml");
    const std::string xmlPath = args.Value("xml");
    if ((args.Has("comments") || args.Has("text")) && !printXML)
        return ToolUsageError(kSyntax, "--comments and --text go with --print-xml");
    if (args.Has("comments") && args.Has("text")) return ToolUsageError(kSyntax, "give --comments or --text");
    if (!xmlPath.empty() && args.Has("parameters")) return ToolUsageError(kSyntax, "give --parameters or --xml");
    if (printXML && (args.Has("at") || frames > 0 || framemd5 || !pngDir.empty() || !moviePath.empty() ||
                     !trackMoviePath.empty()))
        return ToolUsageError(kSyntax, "--print-xml draws nothing: it takes no --at, --frames or output");
    // The two conditions are equal when both options are given or neither is, and both cases are
    // wrong.
    if (!printXML && args.Has("at") == (frames > 0)) return ToolUsageError(kSyntax, "give --at P[,P...] or --frames N");
    if (!printXML && int{framemd5} + int{!pngDir.empty()} + int{!moviePath.empty()} + int{!trackMoviePath.empty()} != 1)
        return ToolUsageError(kSyntax, "one output: --png DIR, --framemd5, --movie OUT.mov or --track-movie OUT.mov");
    if (!trackMoviePath.empty() && (frames <= 0 || args.Has("at")))
        return ToolUsageError(kSyntax, "--track-movie writes --frames N frames");
    // Dividing by frames - 1 makes the last frame land exactly on 1: five frames give 0, 0.25,
    // 0.5, 0.75 and 1. A single frame is drawn at 0, as the division would be by 0.
    if (frames > 0)
        for (long long i = 0; i < frames; ++i) points.push_back(frames == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(frames - 1));
    std::vector<std::string> inputs;
    for (const Source& s : sources) inputs.push_back(s.path);
    if (!background.path.empty()) inputs.push_back(background.path);
    if (!rippleMaskPath.empty()) inputs.push_back(rippleMaskPath);
    const std::string dataPath = args.Value("data");
    if (!dataPath.empty()) inputs.push_back(dataPath);
    const std::string parametersPath = args.Value("parameters");
    if (!parametersPath.empty()) inputs.push_back(parametersPath);
    if (!xmlPath.empty()) inputs.push_back(xmlPath);
    // The outputs below are checked against this list. An option that reads a further file has to
    // add its path before this point to be covered by the refusal.
    ToolSetInputs(inputs);
    ToolOutput movieOut;
    if (!moviePath.empty()) {
        std::string why;
        const ToolOutput::Refusal r = movieOut.Open(moviePath, inputs, &why);
        if (r == ToolOutput::Refusal::kIsAnInput) return ToolUsageError(kSyntax, moviePath + ": " + why);
        if (r != ToolOutput::Refusal::kNone) return fail(moviePath, why);
        // Opening the output this early shows a refusal before any frame is drawn. The stream is
        // closed because the movie is later written by path, through WritePath.
        movieOut.CloseStream();
    }
    ToolOutput trackMovieOut;
    if (!trackMoviePath.empty()) {
        std::string why;
        const ToolOutput::Refusal r = trackMovieOut.Open(trackMoviePath, inputs, &why);
        if (r == ToolOutput::Refusal::kIsAnInput) return ToolUsageError(kSyntax, trackMoviePath + ": " + why);
        if (r != ToolOutput::Refusal::kNone) return fail(trackMoviePath, why);
        trackMovieOut.CloseStream();
    }
    if (!pngDir.empty() && !ToolFolderIsThere("effect", pngDir)) return 1;
    if (VYStatus err = VistrelInitialize()) return fail("the host", "cannot start: " + StatusWords(err));
    // The sources are loaded only now because the number of points limits how many movie frames
    // are decoded.
    for (Source& s : sources) {
        std::string why;
        if (LoadSource(&s, points.size(), &why) != kErrNone) return fail(s.path, why);
    }
    if (!background.path.empty()) {
        std::string why;
        if (LoadSource(&background, 1, &why) != kErrNone) return fail(background.path, why);
    }
    if (!rippleMaskPath.empty()) {
        FILE* f = std::fopen(rippleMaskPath.c_str(), "rb");
        if (f == nullptr) return fail(rippleMaskPath, "cannot be read");
        uint8_t buffer[65536];
        size_t n = 0;
        // The mask's bytes follow directly after the eight bytes of the rectangle, so the record
        // is sent as one block.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && rippleRecord.size() + n <= (size_t{1} << 30))
            rippleRecord.insert(rippleRecord.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::vector<uint8_t> rawData;
    if (!dataPath.empty()) {
        std::ifstream in(dataPath, std::ios::binary);
        if (!in) return fail(dataPath, "cannot be read");
        rawData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (rawData.empty() || rawData.size() > (size_t{1} << 30)) return fail(dataPath, "holds no data (or more than 1 GB)");
    }
    if (width == 0) {
        // Without --size the first source decides, then the background, and 320x240 is used only
        // when there is neither.
        width = !sources.empty() ? sources[0].width : !background.path.empty() ? background.width : 320;
        height = !sources.empty() ? sources[0].height : !background.path.empty() ? background.height : 240;
    }
    if (!background.path.empty() && (background.width != width || background.height != height))
        return fail(background.path, std::to_string(background.width) + "x" + std::to_string(background.height) +
                                         " is not the size drawn, " + std::to_string(width) + "x" +
                                         std::to_string(height));
    // Sources are never scaled here. One 'raw ' description with the drawn size serves them all,
    // so a frame of another size would be read with the wrong row length.
    for (const Source& s : sources)
        if (s.width != width || s.height != height)
            return fail(s.path, std::to_string(s.width) + "x" + std::to_string(s.height) + " is not the size drawn, " +
                                    std::to_string(width) + "x" + std::to_string(height));

    // The sequence, its sources and its time base.
    VYAtomContainer description = nullptr;
    std::vector<uint8_t> saved;
    if (!parametersPath.empty()) {
        ToolFileBytes bytes;
        std::string why;
        if (!bytes.Open(parametersPath, &why)) return fail(parametersPath, why);
        saved.assign(bytes.data(), bytes.data() + bytes.size());
    }
    // Opened for both directions of the XML and closed again before anything is drawn.
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffect);
    if (!xmlPath.empty()) {
        // Action 40 of the base effect's parameter dialog makes the set from the XML.
        ToolFileBytes bytes;
        std::string why;
        if (!bytes.Open(xmlPath, &why)) return fail(xmlPath, why);
        Handle text = NewHandle(static_cast<Size>(bytes.size()));
        if (!text) return fail(xmlPath, "cannot be read: " + StatusWords(kErrMemFull));
        if (bytes.size()) std::memcpy(*text, bytes.data(), bytes.size());
        // The slot works both ways: it goes in holding the XML text and comes back holding the
        // parameter set that was made. The text handle remains ours and is disposed separately.
        Handle slot = text;
        const VYStatus err = ImageCodecStandardParameterDialogDoAction(base, nullptr, kActionReadXML, &slot);
        DisposeHandle(text);
        if (err != kErrNone) return fail(xmlPath, "not effect XML: " + StatusWords(err));
        // The set is copied into bytes so that XML and a parameter file take the same way through
        // MakeDescription.
        saved.assign(*slot, *slot + GetHandleSize(slot));
        VYDisposeAtomContainer(slot);
    }
    const bool fromSet = !parametersPath.empty() || !xmlPath.empty();
    if (VYStatus err = MakeDescription(subtype, sources.size(), params, &description, fromSet ? &saved : nullptr))
        return fail(parametersPath.empty() ? (xmlPath.empty() ? "the effect description" : xmlPath) : parametersPath,
                    fromSet ? "not a parameter set: " + StatusWords(err) : StatusWords(err));
    if (printXML) {
        // Here the slot goes in with the description and comes back with the text to print. The
        // description is disposed by its own variable, the text through the slot.
        Handle slot = description;
        const SInt32 action = args.Has("comments") ? kActionWriteCommentedXML
                              : args.Has("text")   ? kActionWriteText
                                                   : kActionWriteXML;
        const VYStatus err = ImageCodecStandardParameterDialogDoAction(base, nullptr, action, &slot);
        CloseComponent(base);
        VYDisposeAtomContainer(description);
        if (err != kErrNone) return fail("the effect description", "cannot be written as XML: " + StatusWords(err));
        std::fwrite(*slot, 1, static_cast<size_t>(GetHandleSize(slot)), stdout);
        DisposeHandle(slot);
        return 0;
    }
    CloseComponent(base);
    if (!trackMoviePath.empty()) {
        // This output draws nothing: it needs only the loaded sources and the description, so it
        // returns before a sequence or a destination is made.
        const VYStatus err = WriteTrackMovie(trackMovieOut.WritePath(), sources, points.size(), width, height, subtype,
                                             description);
        VYDisposeAtomContainer(description);
        if (err != kErrNone) return fail(trackMoviePath, "cannot be written: " + StatusWords(err));
        std::string why;
        if (!trackMovieOut.Commit(&why)) return fail(trackMoviePath, "cannot be written: " + why);
        std::printf("%zu frames of %dx%d\n", points.size(), width, height);
        return 0;
    }
    ImageDescriptionHandle desc = nullptr;
    ICMMakeImageDescriptionForEffect(subtype, &desc);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(width));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(height));
    // The fields of a Rect are top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    TimeBase tb = NewTimeBase();
    ImageSequence seq = 0;
    ImageDescriptionHandle raw = nullptr;
    std::vector<CDSequenceDataSourcePtr> dataSources;
    std::vector<std::unique_ptr<FieldQueue>> fieldQueues(sources.size());
    // The sequence is ended first because it was given the destination, the time base, the queues
    // and the description that are released after it. Each error return below this point, and the
    // normal end of the drawing, calls this once.
    auto cleanUp = [&] {
        if (seq != 0) CDSequenceEnd(seq);
        fieldQueues.clear();
        DisposeGWorld(world);
        DisposeTimeBase(tb);
        DisposeHandle(desc);
        DisposeHandle(raw);
        VYDisposeAtomContainer(description);
    };
    const std::string effectName = "effect '" + args.Operands()[0] + "'";
    if (VYStatus err = VYNewGWorld(&world, depth == 16 ? 16 : 32, &bounds, nullptr, nullptr, 0)) {
        cleanUp();
        return fail(effectName, "no destination: " + StatusWords(err));
    }
    const int32_t descriptionSize = static_cast<int32_t>(GetHandleSize(description));
    // The transfer mode passes through uint16_t so that values above 0x7FFF keep their bit pattern
    // in the signed parameter.
    if (VYStatus err = DecompressSequenceBeginS(&seq, desc, *description, descriptionSize, world, nullptr, nullptr,
                                                nullptr, static_cast<int16_t>(static_cast<uint16_t>(transferMode)),
                                                nullptr, 0, static_cast<CodecQ>(accuracy), nullptr)) {
        // Nothing was begun, so seq is cleared to keep cleanUp from ending a sequence.
        seq = 0;
        cleanUp();
        return fail(effectName, err == kErrNoCodec ? "no effect of this subtype" : "cannot be begun: " + StatusWords(err));
    }
    CDSequenceSetTimeBase(seq, tb);
    // With a rate of 0 the time base stays where the loop sets it, however long a frame takes to
    // draw. This is what makes a run independent of the speed of the machine.
    SetTimeBaseRate(tb, 0);
    ImageDescriptionFields rf{};
    rf.cType = FourCC("raw ");
    rf.width = static_cast<int16_t>(width);
    rf.height = static_cast<int16_t>(height);
    rf.depth = 32;
    rf.hRes = rf.vRes = 72 << 16;
    rf.frameCount = 1;
    rf.clutID = -1;
    NewImageDescription(rf, &raw);
    for (size_t i = 0; i < sources.size(); ++i) {
        CDSequenceDataSourcePtr s = nullptr;
        if (VYStatus err = CDSequenceNewDataSource(seq, &s, kVYEffectRawSourceName[i], static_cast<int32_t>(i + 1), raw,
                                                   ICMStandardConvertDataFormat, nullptr)) {
            cleanUp();
            return fail(sources[i].path, "cannot be a source: " + StatusWords(err));
        }
        dataSources.push_back(s);
        const std::vector<uint8_t> fields = TwoFields(sources[i]);
        // The entry in fieldQueues stays null, and the drawing loop takes that as the sign to hand
        // over the plain frame data.
        if (fields.empty()) continue;
        auto q = std::make_unique<FieldQueue>();
        Handle extension = nullptr;
        Handle copy = reinterpret_cast<Handle>(raw);
        const VYStatus copied = HandToHand(&copy);
        // copy starts out as raw itself. When copying fails the queue's description is left null,
        // because its destructor would otherwise dispose a handle that cleanUp disposes too.
        q->desc = copied == kErrNone ? reinterpret_cast<ImageDescriptionHandle>(copy) : nullptr;
        if (copied != kErrNone ||
            PtrToHand(fields.data(), &extension, 2) != kErrNone ||
            AddImageDescriptionExtension(q->desc, extension, FourCC("fiel")) != kErrNone) {
            DisposeHandle(extension);
            cleanUp();
            return fail(sources[i].path, "its fields cannot be described");
        }
        DisposeHandle(extension);
        // Converts the source's frame duration to scale 600, in 64 bits so that the product cannot
        // overflow. 1001 in a scale of 30000 gives 20; 1 in a scale of 90000 would give 0 and is
        // raised to 1.
        q->duration = static_cast<TimeValue>(
            std::max<int64_t>(1, int64_t{sources[i].frameDuration} * 600 / sources[i].frameScale));
        // Queued once and left in the queue. The loop only rewrites the fields of the entry for
        // each frame.
        Enqueue(reinterpret_cast<QElemPtr>(&q->entry), &q->queue);
        fieldQueues[i] = std::move(q);
    }

    // Every frame.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<VideoTrackFrame> movieFrames;
    std::vector<uint8_t> argb(pixels * 4);
    if (framemd5)
        std::printf("#format: frame checksums\n#hash: MD5\n#tb 0: 1/30\n#media_type 0: video\n#dimensions 0: %dx%d\n"
                    "#stream#, dts,        pts, duration,     size, hash\n",
                    width, height);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int bytesPerPixel = depth / 8;
    for (size_t k = 0; k < points.size(); ++k) {
        for (size_t i = 0; i < sources.size(); ++i) {
            // A reference, not a copy: the sequence gets a pointer to these bytes, so the frames
            // of the sources must not change or move while the loop runs.
            std::vector<uint8_t>& f = sources[i].frames[std::min(k, sources[i].frames.size() - 1)];
            if (FieldQueue* q = fieldQueues[i].get()) {
                // The frame stands at the output frame's time for one source frame's duration.
                q->entry.descSeed = 1;
                q->entry.dataDesc = q->desc;
                q->entry.data = f.data();
                q->entry.dataSize = static_cast<int32_t>(f.size());
                // The same formula as the time base value set below, and the two must stay the
                // same for the source frame to stand at the moment being drawn.
                q->entry.frameTime = static_cast<TimeValue>(std::llround(points[k] * static_cast<double>(duration)));
                q->entry.frameDuration = q->duration;
                q->entry.timeScale = 600;
                CDSequenceSetSourceDataQueue(dataSources[i], &q->queue);
                continue;
            }
            CDSequenceSetSourceData(dataSources[i], f.data(), static_cast<int32_t>(f.size()));
        }
        const TimeValue at = static_cast<TimeValue>(std::llround(points[k] * static_cast<double>(duration)));
        // The record below describes a segment that starts at 0 and lasts the full duration, so
        // the progress is given by where the time base stands in it: 0.25 of a duration of 600
        // sets it to 150.
        SetTimeBaseValue(tb, at, 600);
        ICMFrameTimeRecord t{};
        t.value = 0;
        t.scale = 600;
        t.base = tb;
        t.duration = static_cast<int32_t>(duration);
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = static_cast<int32_t>(k + 1);
        // Drawn at once against the stopped time base, which stands at the frame's point of the segment.
        t.flags = kVYFrameTimeUnscheduled;
        if (!background.frames.empty()) {
            // The destination holds the picture before the effect draws over it.
            const std::vector<uint8_t>& b = background.frames[0];
            // The destination is shared by all frames and still holds the previous result, so the
            // picture is put back each time. Rows are copied one by one because rowBytes may be
            // larger than the width needs.
            for (int y = 0; y < height; ++y) {
                uint8_t* row = reinterpret_cast<uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
                const uint8_t* in = b.data() + static_cast<size_t>(y) * width * 4;
                if (depth == 32) {
                    std::memcpy(row, in, static_cast<size_t>(width) * 4);
                    continue;
                }
                // Keeps the top five bits of each colour and drops the alpha byte: FF FF 80 00
                // becomes 0x7E00.
                for (int x = 0; x < width; ++x)
                    StoreBE16(row + 2 * x, static_cast<uint16_t>(((in[4 * x + 1] >> 3) << 10) |
                                                                 ((in[4 * x + 2] >> 3) << 5) | (in[4 * x + 3] >> 3)));
            }
        }
        // The sample sent is the effect description unless something replaces it: a ripple record
        // goes before the description, and the --data bytes before both. The hit tests and the
        // drawing use the same sample.
        Ptr sample = *description;
        int32_t sampleSize = descriptionSize;
        if (!rippleRecord.empty()) {
            sample = reinterpret_cast<Ptr>(rippleRecord.data());
            sampleSize = static_cast<int32_t>(rippleRecord.size());
        }
        if (!rawData.empty()) {
            sample = reinterpret_cast<Ptr>(rawData.data());
            sampleSize = static_cast<int32_t>(rawData.size());
        }
        for (const Hit& h : hits) {
            // Hits count frames from 1, k from 0. A hit for a frame beyond the last one matches
            // nothing and has no effect.
            if (h.frame != static_cast<long long>(k + 1)) continue;
            int32_t hit = 0;
            // A Point is vertical before horizontal, hence y first. The result in hit is not used;
            // the call is made for what it starts in the effect.
            HitTestDSequenceData(seq, sample, sampleSize, Point{h.y, h.x}, &hit, 8);
        }
        Drawn drawn;
        ICMCompletionProcRecord rec{FrameDone, reinterpret_cast<RefConType>(&drawn)};
        VYStatus err = DecompressSequenceFrameWhen(seq, sample, sampleSize, 0, nullptr, &rec, &t);
        if (err == kErrNone) {
            // The wait tests done before it sleeps, so a completion that came before this line,
            // even during the call above, is not missed. After 30 seconds without one the frame
            // counts as failed.
            std::unique_lock<std::mutex> hold(drawn.lock);
            if (!drawn.cv.wait_for(hold, std::chrono::seconds(30), [&] { return drawn.done; }))
                err = kErrCodecCantWhen;
            else
                err = drawn.status;
        }
        if (err != kErrNone) {
            cleanUp();
            return fail(effectName, "frame " + std::to_string(k + 1) + " is not drawn: " + StatusWords(err));
        }
        std::vector<uint8_t> packed(pixels * static_cast<size_t>(bytesPerPixel));
        // Removes the padding at the end of the rows, so the checksum, the PNG and the movie see
        // width times bytes per pixel and nothing else.
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + static_cast<size_t>(y) * width * bytesPerPixel,
                        (*pm)->baseAddr + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes,
                        static_cast<size_t>(width) * bytesPerPixel);
        const uint8_t* asArgb = packed.data();
        if (depth == 16) {
            WidenTo32(packed.data(), pixels, argb.data());
            asArgb = argb.data();
        }
        // The position and the duration of 1 are in thirtieths of a second, as the header's time
        // base states. The size is always four bytes a pixel, since a 16-bit frame has been
        // widened before it is summed.
        if (framemd5)
            std::printf("0, %10zu, %10zu, %8d, %8zu, %s\n", k, k, 1, pixels * 4, MD5::Hex(asArgb, pixels * 4).c_str());
        if (!pngDir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04zu.png", k + 1);
            std::string why;
            if (VistrelWriteArgbPng(asArgb, width, height, width * 4, pngDir + name, &why) != kErrNone) {
                cleanUp();
                return fail(pngDir + name, why);
            }
        }
        // Must stay the last use of the frame: at depth 32 asArgb points into packed, which is
        // emptied by the move. The movie gets the pixels in the destination's own depth, each
        // frame lasting 20 units of 600.
        if (!moviePath.empty()) movieFrames.push_back({std::move(packed), 20, true});
    }
    // The collected frames own their pixels, so the sequence and the destination can go before the
    // movie is written.
    cleanUp();
    if (!moviePath.empty()) {
        // Starts from the description used for the sources and changes what differs here: the
        // destination's depth and the true size of a frame, which is 153600 bytes for 320x240 at
        // 16 bits.
        ImageDescriptionFields mf = rf;
        mf.depth = static_cast<int16_t>(depth);
        mf.dataSize = static_cast<int32_t>(pixels * static_cast<size_t>(bytesPerPixel));
        ImageDescriptionHandle md = nullptr;
        NewImageDescription(mf, &md);
        const std::vector<uint8_t> stored(reinterpret_cast<uint8_t*>(*md), reinterpret_cast<uint8_t*>(*md) + GetHandleSize(md));
        DisposeHandle(md);
        if (VYStatus err = WriteVideoTrackMovie(movieOut.WritePath(), stored, 600, movieFrames, width, height))
            return fail(moviePath, "cannot be written: " + StatusWords(err));
        std::string why;
        if (!movieOut.Commit(&why)) return fail(moviePath, "cannot be written: " + why);
    }
    // Left out with --framemd5 so that standard output holds nothing but the checksum listing.
    if (!framemd5) std::printf("%zu frames of %dx%d\n", points.size(), width, height);
    return 0;
}

// Built during static initialisation, which is how the command is made known without a call from
// here. kSyntax stands earlier in the same source and is therefore initialised before its address
// is passed on.
const ToolCommandRegistrar reg({&kSyntax, runEffect});

}  // namespace
