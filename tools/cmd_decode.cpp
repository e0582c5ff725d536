// vistrel decode: the frames of a movie's video track, or the images of a still image file, drawn
// through the image compression manager (the decompressor of each frame's codec type) into a pixel
// format, in display order: listed as ffmpeg's framemd5 lines, written as PNG files, written one after
// another as raw frames (rows packed, as ffmpeg's rawvideo reads them), or one of them written alone.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/video_facts.h"
#include "host/atoms/access_keys.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tools/codec_frames.h"
#include "tools/commands.h"
#include "tools/decode_flashpix.h"
#include "tools/decode_photocd.h"
#include "tools/file_kind.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/progress.h"
#include "tools/still_files.h"
#include "tools/tool_output.h"

namespace {

// Turns one file argument into drawn pixels and sends them to a single output. runDecode fills an
// Options, hands Photo CD and FlashPix names to their own decoders before anything else is opened,
// then identifies the file, starts the host, sets threads and keys, and picks the still, movie,
// image queue or visual context path. decodeMovie and decodeStill either copy one frame out for
// --out or push frames through an EveryFrame, whose Start, Take and Finish must run in that order.
// Pixel buffers are shared with its hashing and PNG workers, so each one goes back through a
// release callback.
const ToolSyntax kSyntax{
    "decode",
    {"FILE [--track ID] [--depth FORMAT] [--scale N/D] [--accuracy N] [--fields single|deinterlace] "
     "[--threads N] (--framemd5 | --png DIR | --raw OUT)",
     "FILE [--track ID] [--frame N] [--index N] [--depth FORMAT] [--accuracy N] [--fields single|deinterlace] "
     "[--key NAME=VALUE] --out OUT",
     "FILE.pcd --size WxH [--scale S] [--depth 32|16|8|40] --out OUT",
     "FILE.fpx [--index N] [--scale F] [--depth 32|40] --out OUT", "FILE --image-queue --png DIR",
     "FILE --visual-context pixelbuffer|opengl (--framemd5 | --png DIR) [--adjust ...] [--deinterlace ...]"},
    "draw the frames of a movie's video track, or the images of a still image file (JPEG, BMP, GIF, PNG, "
    "TIFF, JPEG 2000, Targa, SGI, Photoshop, picture, paint, FLI/FLC, Photo CD), in display order: as "
    "framemd5 lines, PNG files or raw frames, or one of them alone",
    {
        {"framemd5", nullptr,
         "list every frame as ffmpeg's framemd5 lines (of its -pix_fmt argb frames "
         "for the default format) on standard output"},
        {"png", "DIR",
         "write every frame as DIR/frame_NNNN.png (numbered in display order, from 1; "
         "formats 32, 8 and 40 only)"},
        {"raw", "OUT",
         "write every frame to OUT, one after another, rows packed ('y420': its three planes in "
         "turn), as ffmpeg's rawvideo reads them; - is standard output"},
        {"out", "OUT",
         "write one frame's pixels to OUT, rows packed (- is standard output); the line "
         "printed is its width and height"},
        {"frame", "N",
         "the frame --out writes: N in display order, from 1 (default 1); of an animated GIF "
         "or FLI file, the frame as the animation shows it"},
        {"index", "N", "the image of a TIFF or FlashPix file that --out writes, from 1 (default 1)"},
        {"track", "ID", "the video track, by its track ID (default: the first video track)"},
        {"depth", "FORMAT",
         "the pixel format frames are drawn in: 32 (ARGB, the default), 24 (RGB: only a movie's uncompressed RGB frames, "
         "which their decompressor draws in 24 bits; other codecs refuse it, so draw 32 and drop the alpha), 16, 8, 4, 2 or 1 (indexed, the "
         "standard colour table of the depth), "
         "40 (8-bit grey, index 0 white), 2vuy, yuvs, yuvu, y420, r408, v408, cmyk, b64a, b48r, b32a or b16g "
         "(a PNG file's description then names the 16-bit format, so the decompressor draws it itself)"},
        {"scale", "N/D",
         "draw a movie's frames scaled by N/D (each 1-16); of a Photo CD image, S is "
         "0.25, 0.5, 1, 2 or 4; of a FlashPix image, F above 0 and at most 4 (the decompressor reads the "
         "resolution the scaled size needs)"},
        {"accuracy", "N",
         "the decompression accuracy of a movie's frames, 0-1023 (default 1023, the codecs' highest: "
         "frames converted at full quality; playback keeps the movie's own); DV: 1023 full size, 768 with "
         "--fields single one field, 512 or less quarter size"},
        {"fields", "MODE",
         "ask the decompressor for one field of two-field frames (single: drawn at half the height) or "
         "for deinterlaced frames (deinterlace)"},
        {"threads", "N",
         "the threads the H.264 decompressor decodes each picture on and the YUV transfer codecs draw a "
         "large frame into RGB on, 1-64, and of them at most 4 that hash the frames for --framemd5 "
         "(default: one a processor; 1 decodes, draws and hashes on one thread)"},
        {"key", "NAME=VALUE", "register an access key for the run (jp2DiscardLevel=2, ...)", true},
        {"size", "WxH", "the Photo CD resolution: 192x128, 384x256, 768x512, 1536x1024 or 3072x2048"},
        {"image-queue", nullptr,
         "push the frames through an image queue into a visual context and write "
         "each pull's image (with --png)"},
        {"visual-context", "KIND", "draw through a pixelbuffer or opengl visual context"},
        kVisualAdjustOption,
        kVisualDeinterlaceOption,
        kToolProgressOption,
        kToolQuietOption,
    },
    "A movie's frames are decoded in decode order and written in display order, holding only the frames "
    "decoded ahead of their turn. Outputs are written to a temporary file and renamed when the run "
    "succeeds: a failed run leaves none, and an existing file as it was. An output that is the input is "
    "refused. The exit status is 0 when every frame was drawn and written, 1 when anything failed, 2 for "
    "wrong arguments."};

// The values here are the defaults of a run without options. EveryFrame keeps a reference to this
// struct, so it has to outlive the sink.
struct Options {
    std::string path;
    unsigned threads = 0;  // --threads: 0 one a processor
    SInt32 track = 0;
    // Both count from 1. For a still, decodeStill reads index for a TIFF and frame for other
    // kinds.
    long long frame = 1, index = 1;
    // Holds either a plain depth such as 32 or 8, or a four-character code packed into the same
    // integer, so comparisons with small numbers pick out the depths.
    OSType format = 32;
    int scaleNum = 1, scaleDen = 1;
    // Frames converted for people and programs: the codecs' highest accuracy unless asked otherwise.
    CodecQ accuracy = kCodecMaxQuality;
    // Zero asks the decompressor for nothing special about fields.
    int32_t fieldRequest = 0;
    bool framemd5 = false;
    std::string pngDir, rawPath, out;
};

// Leaves 1/1 in place when the option is absent. "3" has no slash, so the whole text is the
// numerator and the denominator stays 1; "1/2" gives both; "1/" fails because its second part is
// empty.
bool parseScale(ToolArgs& a, Options* o) {
    if (!a.Has("scale")) return true;
    const std::string r = a.Value("scale");
    const size_t slash = r.find('/');
    auto number = [](const std::string& s, int* v) {
        // The two-digit limit and the digit test come before stoi, which would throw on text that
        // is not a number or does not fit.
        if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        *v = std::stoi(s);
        return *v >= 1 && *v <= 16;
    };
    if (!number(r.substr(0, slash), &o->scaleNum) ||
        (slash != std::string::npos && !number(r.substr(slash + 1), &o->scaleDen)))
        return a.Fail("scale is N/D with N and D 1-16, not '" + r + "'");
    return true;
}

bool parseDepth(ToolArgs& a, Options* o) {
    std::string d;
    if (!a.Choice("depth",
                  {"32", "24", "16", "8", "4", "2", "1", "40", "2vuy", "yuvs", "yuvu", "y420", "r408", "v408", "cmyk", "b64a",
                   "b48r", "b32a", "b16g"},
                  "32", &d))
        return false;
    // Text made wholly of digits is a depth: "16" becomes 16. The other choices are four
    // characters long and are packed high byte first, so "2vuy" becomes 0x32767579; its leading
    // digit does not matter because letters follow.
    o->format = d.find_first_not_of("0123456789") == std::string::npos
                    ? static_cast<OSType>(std::stoi(d))
                    : LoadBE32(reinterpret_cast<const UInt8*>(d.data()));
    return true;
}

bool parseAccuracyAndFields(ToolArgs& a, Options* o) {
    if (a.Has("accuracy")) {
        const std::string v = a.Value("accuracy");
        // At most four digits reach stoi, so the largest value it converts is 9999, which the
        // range test then refuses.
        if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(v) > 1023)
            return a.Fail("accuracy is a number 0-1023, not '" + v + "'");
        o->accuracy = static_cast<CodecQ>(std::stoi(v));
    }
    std::string fields;
    if (!a.Choice("fields", {"single", "deinterlace"}, "", &fields)) return false;
    // An absent option yields the empty default from Choice and so falls through to 0.
    o->fieldRequest = fields == "single" ? kDSequenceSingleField : fields == "deinterlace" ? kDSequenceDeinterlace : 0;
    return true;
}

// Returns 1, the status of a failed run, so a caller can print and leave in one statement.
int fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "vistrel decode: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

// The framemd5 header and lines; times in frames when every frame lasts as long (as ffmpeg counts a
// constant frame rate), else in the time scale.
class Framemd5 {
  public:
    // Has to run before the first Prefix, which divides by the unit stored here. With a unit of
    // 100 in a time scale of 2500 the common divisor is 100 and the time base prints as 1/25; with
    // 1001 in 30000 it stays 1001/30000. Units and scales of zero or less are taken as 1, which
    // keeps the divisions valid.
    void Header(SInt64 unit, SInt64 scale, int width, int height) {
        unit_ = unit > 0 ? unit : 1;
        const SInt64 g = std::gcd(unit_, scale > 0 ? scale : 1);
        std::printf("#format: frame checksums\n#hash: MD5\n#tb 0: %" PRId64 "/%" PRId64
                    "\n#media_type 0: video\n#dimensions 0: %dx%d\n",
                    unit_ / g, (scale > 0 ? scale : 1) / g, width, height);
        std::printf("#stream#, dts,        pts, duration,     size, hash\n");
    }
    // A frame's line up to its hash.
    std::string Prefix(SInt64 time, SInt64 duration, size_t size) const {
        // A unit from commonUnit divides these times exactly: with a unit of 100, a frame at 300
        // lasting 100 prints as time 3, duration 1. The same time fills both the dts and the pts
        // column, since frames arrive in display order.
        const SInt64 t = time / unit_, d = duration / unit_;
        char text[96];
        std::snprintf(text, sizeof text, "0, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8zu, ", t, t, d, size);
        return text;
    }

  private:
    SInt64 unit_ = 1;
};

// Gives the shared frame duration if each frame lasts that long and starts on a multiple of it,
// else 1, which leaves times in the time scale. Times 0, 100, 200 with duration 100 give 100; a
// last frame of 50 makes it 1.
SInt64 commonUnit(const std::vector<std::pair<SInt64, SInt64>>& timings) {
    SInt64 unit = timings.empty() ? 1 : timings[0].second;
    // The unit <= 0 test stands before the remainder so that a zero duration cannot divide by
    // zero.
    for (const auto& [time, duration] : timings)
        if (duration != unit || unit <= 0 || time % unit != 0) return 1;
    return unit;
}

// Indexed frames become colours through the table their world was drawn with.
// Pixels of `bits` (1, 2, 4 or 8) in rows `width` pixels wide, each row packed from its high bits.
const UInt8* indexedToArgb(CTabHandle table, int bits, int width, const UInt8* pixels, size_t count,
                           std::vector<UInt8>* argb) {
    // The result lives in the caller's scratch vector and the returned pointer refers to it, so it
    // is good until that vector is resized or destroyed.
    argb->resize(count * 4);
    const ColorTable& ct = **table;
    // Rows are rounded up to whole bytes, with no further padding: 10 pixels of 1 bit take 2
    // bytes, 10 of 4 bits take 5.
    const size_t w = static_cast<size_t>(width), rowBytes = (w * static_cast<size_t>(bits) + 7) / 8;
    for (size_t p = 0; p < count; ++p) {
        // Example with 1 bit and a width of 10: pixel 12 is column 2 of row 1, so bit is 2, the
        // byte is pixels[2], and the shift of 8 - 1 - 2 = 5 brings its bit to the bottom before
        // the mask.
        const size_t bit = (p % w) * static_cast<size_t>(bits);
        const UInt8 byte = pixels[p / w * rowBytes + bit / 8];
        const int index = (byte >> (8 - bits - static_cast<int>(bit % 8))) & ((1 << bits) - 1);
        // ctSize is the highest valid index, not the number of entries, hence <=. An index past it
        // becomes opaque black instead of reading beyond the table. Components are 16 bits wide
        // and their high byte is kept.
        const RGBColor c = index <= ct.ctSize ? ct.ctTable[index].rgb : RGBColor{0, 0, 0};
        (*argb)[4 * p] = 0xFF;
        (*argb)[4 * p + 1] = static_cast<UInt8>(c.red >> 8);
        (*argb)[4 * p + 2] = static_cast<UInt8>(c.green >> 8);
        (*argb)[4 * p + 3] = static_cast<UInt8>(c.blue >> 8);
    }
    return argb->data();
}

// Numbers are padded to four digits and grow beyond that: 7 gives frame_0007.png, 12345 gives
// frame_12345.png. The buffer just fits a 20-digit number: 7 + 20 + 4 characters and the
// terminator make 32.
std::string frameName(const std::string& dir, size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04zu.png", index);
    return dir + name;
}

// Where every frame goes: framemd5 lines, PNG files or one raw output.
class EveryFrame {
  public:
    // Nothing is opened here; outputs are made in Start, once the frame size is known.
    EveryFrame(const Options& o, ToolArgs& args) : o_(o), progress_(args) {}
    ~EveryFrame() {
        // The order matters: both workers hold callbacks that use release_, and the pool's
        // converter reads table_. Members declared later are destroyed first, so without these
        // resets release_ would be gone before the workers were, and the table must outlive the
        // pool.
        sums_.reset();
        pool_.reset();
        if (table_) DisposeCTable(table_);
    }

    // Before the first frame: refuses what cannot be written (the answer is the exit status, -1 to go on).
    // A single picture's rows are compressed over every processor (frames keep one thread each).
    int Start(int width, int height, OSType format, bool single = false) {
        width_ = width;
        height_ = height;
        // The folder and the format are checked before the pool exists, so a refused run starts no
        // PNG writing.
        if (!o_.pngDir.empty()) {
            if (!ToolFolderIsThere("decode", o_.pngDir)) return 1;
            if (format != 32 && format != 8 && format != 40 && format != 4 && format != 2 && format != 1) {
                std::fprintf(stderr,
                             "vistrel decode: PNG files are written from formats 32, 8, 4, 2, 1 and 40 only\n");
                return 2;
            }
            // Format 32 keeps table_ null, which the converter below takes as a sign to pass the
            // pixels on unchanged. The other formats let through here are indexed and need their
            // colour table.
            if (format != 32 && !(table_ = GetCTable(static_cast<int16_t>(format))))
                return fail(o_.path, "no colour table");
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            // The converter captures a copy of the handle, not this object's field; the destructor
            // still owns the table and disposes it.
            CTabHandle table = table_;
            // Format 40 is grey with 8 bits a pixel; for the other indexed formats the number is
            // the bit count itself.
            const int bits = format == 40 ? 8 : static_cast<int>(format);
            pool_ = std::make_unique<PngWriterPool>(
                width, height,
                [table, bits, width, pixels](const UInt8* p, std::vector<UInt8>* scratch) {
                    return table ? indexedToArgb(table, bits, width, p, pixels, scratch) : p;
                },
                [this](const UInt8* p) { Release(p); }, 0,
                single ? std::clamp(std::thread::hardware_concurrency(), 1u, 16u) : 1u);
        }
        if (o_.framemd5) {
            // Hashing a large frame takes longer than decoding it: a few threads hash, the lines are
            // written in order; one thread asked for hashes each frame as it comes.
            const unsigned asked = o_.threads > 0 ? o_.threads : std::thread::hardware_concurrency();
            // Zero workers is how one thread is asked for. Otherwise --threads 2 gives 2,
            // --threads 8 gives 4, and a processor count reported as 0 gives 1.
            const unsigned threads = o_.threads == 1 ? 0u : std::clamp(asked, 1u, 4u);
            sums_ = std::make_unique<ToolChecksumLines>(stdout, threads, [this](const UInt8* p) { Release(p); });
        }
        if (!o_.rawPath.empty()) {
            std::string why;
            // The input path is passed along so that writing over it is refused; that case counts
            // as wrong arguments and exits with 2, other refusals with 1.
            const ToolOutput::Refusal r = raw_.Open(o_.rawPath, {o_.path}, &why);
            if (r != ToolOutput::Refusal::kNone) {
                std::fprintf(stderr, "vistrel decode: %s: %s\n", o_.rawPath.c_str(), why.c_str());
                return r == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
            }
        }
        // Negative, so it cannot be mistaken for an exit status; callers stop on a result of 0 or
        // more.
        return -1;
    }
    // Frames of movies come from the source, which takes them back; a still's are copied.
    void SetRelease(std::function<void(const UInt8*)> release) { release_ = std::move(release); }
    // Does nothing until SetRelease has been called, so the callback must be set before a frame is
    // taken.
    void Release(const UInt8* p) {
        if (release_) release_(p);
    }
    Framemd5& Lines() { return md5_; }

    // One frame; *kept when the PNG pool has it (it goes back through the release).
    VYStatus Take(const UInt8* pixels, size_t size, size_t index, SInt64 time, SInt64 duration, double seconds,
               bool* kept) {
        *kept = false;
        ++frames_;
        // runDecode lets one output through, so one of the three branches here does the work. Kept
        // is set before the frame is handed over: from then on the caller must not free or reuse
        // the pixels, even if the hand-over fails.
        if (sums_) {
            *kept = true;
            sums_->Add(pixels, size, md5_.Prefix(time, duration, size));
        }
        // The bytes are written out before Take returns, so kept stays false and the buffer
        // remains the caller's. A short write leaves its reason in why_ for Finish to report.
        if (raw_.Stream() && std::fwrite(pixels, 1, size, raw_.Stream()) != size) {
            why_ = o_.rawPath + ": cannot be written: " + std::strerror(errno);
            return kErrIO;
        }
        if (pool_) {
            *kept = true;
            // A refused write turns into an error status here, which ends the drawing; the reason
            // is fetched from the pool by PoolFailure.
            if (!pool_->Write(pixels, frameName(o_.pngDir, index))) return PoolFailure();
        }
        progress_.Update(static_cast<long long>(frames_), seconds);
        return kErrNone;
    }

    // After the last frame (or a failure): the outputs finished or dropped; the exit status, having
    // said what failed. `failure` and `why` are the drawing's.
    int Finish(VYStatus failure, const std::string& why) {
        // The workers are finished before the outcome is judged, so lines still waiting are dealt
        // with before an error is printed and pool errors that show up late still count.
        if (sums_) sums_->Finish();
        progress_.Done();
        // The first reason found is the one reported: the drawing's own, then the pool's, then one
        // stored by Take.
        std::string message = why;
        if (pool_) {
            std::string poolWhy;
            if (pool_->Finish(&poolWhy) != kErrNone && message.empty()) message = poolWhy;
        }
        if (message.empty() && !why_.empty()) message = why_;
        // The raw output is committed just when nothing has failed so far; a failing commit
        // becomes the message and takes the error path below.
        if (failure == kErrNone && message.empty() && raw_.Stream()) {
            std::string reason;
            if (!raw_.Commit(&reason)) message = o_.rawPath + ": cannot be written: " + reason;
        }
        if (message.empty() && failure == kErrNone) {
            // The summary would mix with frame data or checksum lines on standard output, so it is
            // left out for --framemd5 and for --raw -.
            if (!o_.framemd5 && !raw_.IsStandardOutput())
                std::printf("%zu frames of %dx%d\n", frames_, width_, height_);
            return 0;
        }
        // A raw file is one whole and is dropped on failure. PNG files, checksum lines and raw
        // standard output go out frame by frame and cannot be taken back as one, so there the
        // message gives a count.
        if (!raw_.Committed() && !o_.rawPath.empty() && !raw_.IsStandardOutput()) {
            raw_.Discard();
            message += "; " + o_.rawPath + " is not written";
        } else if (frames_ > 0) {
            message += "; the " + std::to_string(frames_) + " frame" + (frames_ == 1 ? "" : "s") +
                       " before it " + (frames_ == 1 ? "is" : "are") + " written";
        }
        return fail(o_.path, message);
    }

  private:
    // Finishing the pool is how its error text is obtained. The text is saved because Take can
    // return just a status; Finish falls back on it when neither the drawing nor its own call to
    // the pool supplies a reason.
    VYStatus PoolFailure() {
        std::string why;
        pool_->Finish(&why);
        why_ = why;
        return kErrIO;
    }

    const Options& o_;
    ToolProgress progress_;
    Framemd5 md5_;
    ToolOutput raw_;
    std::unique_ptr<PngWriterPool> pool_;
    std::unique_ptr<ToolChecksumLines> sums_;
    // Owned by this object; null unless PNG files are written from an indexed format.
    CTabHandle table_ = nullptr;
    std::function<void(const UInt8*)> release_;
    // The reason of a failure inside Take, read later by Finish.
    std::string why_;
    size_t frames_ = 0;
    int width_ = 0, height_ = 0;
};

// The movie's fragments are not read: their frames are missing, which is said.
std::string fragmentsText(Movie movie) {
    UInt32 fragments = 0;
    VYGetMovieFragmentInfo(movie, nullptr, &fragments);
    // Empty text means no shortfall to the caller.
    if (fragments == 0) return {};
    return std::to_string(fragments) + " movie fragment" + (fragments == 1 ? "" : "s") +
           " ('moof') not read: their frames are missing";
}

// Opens the movie and a frame source on it, then follows one of two ways: --out runs the source
// over a single frame and copies it, the other outputs run it from the first frame to the last
// into an EveryFrame. The movie is disposed on each way out once it has been opened.
int decodeMovie(const Options& o, ToolArgs& args, const ToolFileKind& kind) {
    Movie movie = ToolOpenMovie("decode", o.path);
    if (!movie) return 1;
    MovieFrameSource source;
    MovieFrameSource::Options so;
    so.track = o.track;
    so.format = o.format;
    so.scaleNum = o.scaleNum;
    so.scaleDen = o.scaleDen;
    so.accuracy = o.accuracy;
    so.fieldRequest = o.fieldRequest;
    // Frame-threaded H.264 decoding needs pictures to decode beside the one drawn: eight decoding and
    // the next waiting (one thread decodes each picture as it is drawn).
    so.decodeAhead = o.threads == 1 ? 0 : 9;
    // Raw frames are written as they are taken: none is kept.
    so.takerKeepsNone = !o.rawPath.empty();
    std::string why;
    int status = 0;
    if (source.Open(movie, so, &why) != kErrNone) {
        DisposeMovie(movie);
        // The output is named in the message for --out and --raw to a file. For PNG files and
        // checksum lines the string is empty, and standard output is left unnamed.
        const std::string& output = !o.out.empty() ? o.out : o.rawPath;
        return fail(o.path, why + (kind.cls == ToolFileClass::kImportable ? " (" + kind.name + ")" : "") +
                                (output.empty() || output == "-" ? "" : "; " + output + " is not written"));
    }
    // What ends the frames early: where the sample table stops, or fragments not read.
    std::string shortfall = source.TableStatus() ? source.TableStopText() : fragmentsText(movie);
    // Divides media times into seconds for the progress display: time 1200 at scale 600 is 2.0. A
    // missing scale becomes 1 so the division stays valid.
    const double scale = source.MediaScale() > 0 ? source.MediaScale() : 1;
    if (!o.out.empty()) {
        // One frame, in display order.
        if (static_cast<size_t>(o.frame) > source.FrameCount()) {
            status = fail(o.path, "no frame " + std::to_string(o.frame) + " (the track has " +
                                      std::to_string(source.FrameCount()) + ")" +
                                      (shortfall.empty() ? "" : ": " + shortfall));
        } else {
            std::vector<UInt8> pixels;
            // First and last are the same number, so the callback should see one frame. It copies
            // the pixels and leaves the keep flag alone, because the buffer belongs to the source.
            const VYStatus err = source.Run(
                static_cast<size_t>(o.frame), static_cast<size_t>(o.frame),
                [&](const ToolFrame& f, bool*) {
                    pixels.assign(f.pixels, f.pixels + f.size);
                    return kErrNone;
                },
                &why);
            // A run can succeed without delivering the frame, and empty pixels are the sign of
            // that. The message then gives the number of frames really counted, not the earlier
            // FrameCount.
            if (err == kErrNone && pixels.empty()) {
                // Fields: fewer frames than samples.
                status = fail(o.path, "no frame " + std::to_string(o.frame) + " (the track has " +
                                          std::to_string(source.FramesCounted()) + ")" +
                                          (shortfall.empty() ? "" : ": " + shortfall) + "; " + o.out +
                                          " is not written");
            } else if (err != kErrNone) {
                status = fail(o.path, ToolTrackText(source.TrackID()) + ": " +
                                          (why.empty() ? StatusText(err) : why) + "; " + o.out +
                                          " is not written");
            } else {
                status = ToolWriteOutputFile("decode", o.out, pixels.data(), pixels.size());
                // With --out - the pixels own standard output, so the size line is not printed.
                if (status == 0 && o.out != "-") std::printf("%d %d\n", source.Width(), source.Height());
            }
        }
        DisposeMovie(movie);
        return status;
    }
    EveryFrame sink(o, args);
    if ((status = sink.Start(source.Width(), source.Height(), o.format)) >= 0) {
        DisposeMovie(movie);
        return status;
    }
    // The release hands the source a ToolFrame holding just the pixel pointer. It refers to
    // source, which is declared before sink and therefore destroyed after it.
    sink.SetRelease([&](const UInt8* p) { source.Release(ToolFrame{p}); });
    // The header needs the timing of each frame first, since a single odd duration changes the
    // unit for the whole list. It also has to be printed before Run produces the first line.
    if (o.framemd5) {
        std::vector<std::pair<SInt64, SInt64>> timings;
        for (size_t k = 1; k <= source.FrameCount(); ++k)
            timings.emplace_back(source.FrameTime(k), source.FrameDuration(k));
        sink.Lines().Header(commonUnit(timings), source.MediaScale(), source.Width(), source.Height());
    }
    VYStatus err = source.Run(
        1, source.FrameCount(),
        [&](const ToolFrame& f, bool* keep) {
            return sink.Take(f.pixels, f.size, f.index, f.time, f.duration, f.time / scale, keep);
        },
        &why);
    if (err != kErrNone && !why.empty()) why = ToolTrackText(source.TrackID()) + ": " + why;
    // Even if the available frames were drawn, a cut-short table or unread fragments make the run
    // fail: the status becomes an error, so Finish does not commit a raw file and the exit status
    // is 1.
    if (err == kErrNone && !shortfall.empty()) {
        err = source.TableStatus() ? source.TableStatus() : kErrBadPublicMovieAtom;
        why = shortfall;
    }
    // A track without frames would otherwise pass as a successful run of 0 frames.
    if (err == kErrNone && source.FrameCount() == 0) {
        err = kErrInvalidTrack;
        why = ToolTrackText(source.TrackID()) + ": no frames";
    }
    status = sink.Finish(err, why);
    DisposeMovie(movie);
    return status;
}

// Draws one image for --out, or else goes through the file twice: once for its facts and once to
// draw image after image into an EveryFrame.
int decodeStill(const Options& o, ToolArgs& args, const ToolFileKind& kind) {
    const bool everyFrame = o.framemd5 || !o.pngDir.empty() || !o.rawPath.empty();
    // Equal parts are accepted, so --scale 2/2 passes as no scaling at all.
    if (o.scaleNum != o.scaleDen) {
        std::fprintf(stderr, "vistrel decode: %s: a still image is drawn at its own size (no --scale)\n",
                     o.path.c_str());
        return 2;
    }
    if (o.format == 24) {
        std::fprintf(stderr, "vistrel decode: %s: a still image is not drawn at depth 24 (movies only)\n",
                     o.path.c_str());
        return 2;
    }
    std::string why;
    if (!everyFrame) {
        // Images of a TIFF are chosen with --index and frames of other stills with --frame; the
        // same number is given as both ends of the range.
        const int n = static_cast<int>(kind.still == ToolStill::kTIFF ? o.index : o.frame);
        ToolBlock pixels;
        size_t size = 0;
        int width = 0, height = 0;
        const VYStatus err = ToolDrawStill(
            o.path, kind.still, o.format, n, n,
            [&](const StillImage& image) {
                // The pixels are kept beyond the callback, where they are written after the
                // drawing has ended without error.
                pixels = ToolKeepStillPixels(image);
                size = image.size;
                width = image.width;
                height = image.height;
                return kErrNone;
            },
            &why);
        if (err != kErrNone) return fail(o.path, why + "; " + o.out + " is not written");
        const int status = ToolWriteOutputFile("decode", o.out, pixels.data(), size);
        if (status == 0 && o.out != "-") std::printf("%d %d\n", width, height);
        return status;
    }
    // Every image, each a frame.
    StillFacts facts;
    // This first pass has no image callback and collects the count and timings. The second pass
    // needs the count as its end, and the checksum header needs the timings before the first line.
    if (ToolDrawStill(o.path, kind.still, o.format, 0, 0, {}, &why, &facts) != kErrNone)
        return fail(o.path, why);
    EveryFrame sink(o, args);
    // Matches the new[] of the copies made below; the two must change together.
    sink.SetRelease([](const UInt8* p) { delete[] p; });
    // Stays -1 unless Start refuses. The sink is started from inside the callback because the
    // image size is first known there.
    int status = -1;
    bool started = false;
    const VYStatus err = ToolDrawStill(
        o.path, kind.still, o.format, 1, facts.count,
        [&](const StillImage& image) -> VYStatus {
            if (!started) {
                started = true;
                // A refusal is stored in status and the cancel code merely stops the drawing;
                // after the run the stored status is returned as it is, without calling Finish. A
                // file with one image lets its PNG be compressed on several threads.
                if ((status = sink.Start(image.width, image.height, o.format, facts.count == 1)) >= 0)
                    return kErrUserCanceled;
                if (o.framemd5)
                    sink.Lines().Header(commonUnit(facts.timings), facts.timeScale, image.width,
                                        image.height);
            }
            // The still's world is drawn again for the next image: the sink gets a copy.
            auto* copy = new UInt8[image.size];
            std::memcpy(copy, image.pixels, image.size);
            bool kept = false;
            const VYStatus e =
                sink.Take(copy, image.size, static_cast<size_t>(image.index), image.time, image.duration,
                          static_cast<double>(image.time) / image.timeScale, &kept);
            // Exactly one side frees the copy: this line when the sink did not keep it, as with
            // raw output, or the release callback when it did. This holds after a failing Take
            // too.
            if (!kept) delete[] copy;
            return e;
        },
        &why);
    if (status >= 0) return status;
    // A drawing that succeeds without delivering an image never starts the sink, so there is
    // nothing to finish.
    if (!started && err == kErrNone) return fail(o.path, "no image");
    return sink.Finish(err, why);
}

VYStatus registerKeys(const std::vector<std::string>& keys, std::string* why) {
    for (const std::string& kv : keys) {
        const size_t eq = kv.find('=');
        // The text is split at the first equals sign, so a=b=c sets a to b=c. runDecode has
        // already refused entries without one; the first key that fails ends the loop, and keys
        // before it stay registered.
        if (VYStatus err = VistrelRegisterAccessKey(kv.substr(0, eq), kv.substr(eq + 1))) {
            *why = "cannot set the key " + kv.substr(0, eq) + ": " + StatusText(err);
            return err;
        }
    }
    return kErrNone;
}

int runDecode(ToolArgs& args) {
    Options o;
    long long track = 0;
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    o.path = args.Operands()[0];
    // Bad values are not handled one by one: the parsers leave their complaint in args, and
    // args.Error() is tested before the file is opened.
    args.Integer("track", 1, 0x7FFFFFFF, 0, &track);
    args.Integer("frame", 1, 0x7FFFFFFF, 1, &o.frame);
    args.Integer("index", 1, 0x7FFFFFFF, 1, &o.index);
    o.track = static_cast<SInt32>(track);
    long long threads = 0;
    args.Integer("threads", 1, 64, 0, &threads);
    for (const std::string& kv : args.Values("key")) {
        const size_t eq = kv.find('=');
        // Refuses a missing or empty name, a name over 255 characters, which would not fit the
        // one-byte length used when it is registered, and an empty value.
        if (eq == std::string::npos || eq == 0 || eq > 255 || eq + 1 == kv.size())
            args.Fail("key is NAME=VALUE, not '" + kv + "'");
    }
    // Decided by --size or by the name's ending alone, in lower or upper case, and not by content.
    // The length test keeps substr in range and asks for at least one character before the ending.
    const bool photoCD =
        args.Has("size") || (o.path.size() > 4 && (o.path.substr(o.path.size() - 4) == ".pcd" ||
                                                   o.path.substr(o.path.size() - 4) == ".PCD"));
    if (photoCD) {
        // This path leaves before the common error test further down, so complaints about the
        // options read so far have to be reported here.
        if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
        return VistrelDecodePhotoCD(args);
    }
    if (o.path.size() > 4 && (o.path.substr(o.path.size() - 4) == ".fpx" || o.path.substr(o.path.size() - 4) == ".FPX")) {
        if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
        return VistrelDecodeFlashPix(args);
    }
    // The results are ignored on purpose of flow: a failure is recorded in args and caught by the
    // single test after the last option is read.
    parseDepth(args, &o);
    parseScale(args, &o);
    parseAccuracyAndFields(args, &o);
    o.framemd5 = args.Has("framemd5");
    o.pngDir = args.Value("png");
    o.rawPath = args.Value("raw");
    o.out = args.Value("out");
    // Counts the outputs asked for. The checks on the queue and visual context use the count
    // first, so their more specific messages win over the general ones about none or several
    // outputs.
    const int sinks =
        int{o.framemd5} + int{!o.pngDir.empty()} + int{!o.rawPath.empty()} + int{!o.out.empty()};
    const bool queue = args.Has("image-queue");
    std::string context;
    args.Choice("visual-context", {"pixelbuffer", "opengl"}, "", &context);
    VistrelVisualUnits units;
    VistrelReadUnitOptions(args, &units);
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    if (queue && (o.pngDir.empty() || sinks != 1))
        return ToolUsageError(kSyntax, "--image-queue writes --png DIR");
    if (!context.empty() && (sinks != 1 || !(o.framemd5 || !o.pngDir.empty())))
        return ToolUsageError(kSyntax, "--visual-context gives --framemd5 or --png DIR");
    // The adjustments are applied by a visual context, so giving them without one is a usage error
    // instead of being silently dropped.
    if (context.empty() && (units.adjust || units.deinterlace != 0))
        return ToolUsageError(kSyntax, "--adjust and --deinterlace stand in front of a --visual-context");
    if (sinks == 0)
        return ToolUsageError(kSyntax, "no output: give --framemd5, --png DIR, --raw OUT or --out OUT");
    if (sinks > 1) return ToolUsageError(kSyntax, "one output at a time (--framemd5, --png, --raw or --out)");
    if (args.Has("frame") && o.out.empty())
        return ToolUsageError(kSyntax, "--frame picks the frame --out writes");
    ToolSetInputs({o.path});

    const ToolFileKind kind = ToolIdentifyFile(o.path);
    if (const std::string why = ToolUnreadableInputText(kind); !why.empty()) return fail(o.path, why);
    // Comes before the thread settings, the keys and the drawing calls, and after the file has
    // been identified, so an unreadable input is reported without starting the host.
    if (VYStatus err = VistrelInitialize()) return fail(o.path, "cannot start the host: " + StatusText(err));
    o.threads = static_cast<unsigned>(threads);
    // Zero means the option was not given, and the host's own thread settings are left as they
    // are.
    if (threads > 0) {
        VistrelSetH264DecodeThreads(o.threads);
        VistrelSetTransferBandThreads(o.threads);
    }
    std::string why;
    // Keys go in before any of the drawing paths below, so each of them runs with the keys in
    // force.
    if (registerKeys(args.Values("key"), &why)) return fail(o.path, why);
    if (queue) return VistrelDecodeThroughImageQueue(o.path, o.pngDir);
    if (!context.empty())
        return VistrelDecodeThroughVisualContext(o.path, context, o.framemd5, o.pngDir, units);
    if (kind.cls == ToolFileClass::kStill) return decodeStill(o, args, kind);
    return decodeMovie(o, args, kind);
}

// Its construction at program start hands the syntax and runDecode to the command list. It must
// stay below kSyntax, because objects in one source file are initialised from top to bottom.
const ToolCommandRegistrar reg({&kSyntax, runDecode});

}  // namespace

// Builds a length-prefixed name and a handle with the value's bytes, without a terminator, and
// registers them as a system key. The limits are tested again here because callers other than
// runDecode can reach this function.
VYStatus VistrelRegisterAccessKey(const std::string& name, const std::string& value) {
    if (name.empty() || name.size() > 255 || value.empty()) return kErrParam;
    // One length byte and up to 255 characters fill the 256 bytes exactly; "abc" is stored as 3,
    // a, b, c.
    unsigned char type[256];
    type[0] = static_cast<unsigned char>(name.size());
    std::memcpy(type + 1, name.data(), name.size());
    Handle key = NewHandle(static_cast<Size>(value.size()));
    if (key == nullptr) return kErrMemFull;
    std::memcpy(*key, value.data(), value.size());
    const VYStatus err = VYRegisterAccessKey(type, kAccessKeySystemFlag, key);
    // Disposed whether or not the registration succeeded; this function made the handle and gives
    // it up here.
    DisposeHandle(key);
    return err;
}

// Draws the first image of a still file as 32-bit ARGB. A file that is not a still returns
// kErrParam without touching the outputs or why; the pixels and size are set together in the
// callback, so they change just when an image was drawn.
VYStatus VistrelDrawStillFile(const std::string& path, ToolBlock* argb, int* width, int* height, std::string* why) {
    const ToolFileKind kind = ToolIdentifyFile(path);
    if (kind.cls != ToolFileClass::kStill) return kErrParam;
    return ToolDrawStill(
        path, kind.still, 32, 1, 1,
        [&](const StillImage& image) {
            *argb = ToolKeepStillPixels(image);
            *width = image.width;
            *height = image.height;
            return kErrNone;
        },
        why);
}
