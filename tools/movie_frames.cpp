#include "tools/movie_frames.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "bundle/video_facts.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/components/components.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_samples.h"
#include "host/timebase/timebase.h"
#include "tools/movie_report.h"

namespace {

constexpr OSType kY420 = FourCC("y420");

// The object type of an MPEG-4 elementary stream descriptor ('esds' contents: version and flags, then
// the ES descriptor holding the decoder configuration), or -1 when it cannot be read.
int EsdsObjectType(const uint8_t* b, size_t n) {
    size_t at = 4;
    // A descriptor's tag and its length (one to four bytes of seven bits); false past the data.
    auto descriptor = [&](uint8_t tag) {
        if (at >= n || b[at] != tag) return false;
        ++at;
        for (int k = 0; k < 4; ++k) {
            if (at >= n) return false;
            if (!(b[at++] & 0x80)) return true;
        }
        return true;
    };
    if (!descriptor(0x03) || n - at < 3) return -1;
    const uint8_t flags = b[at + 2];
    at += 3;
    if (flags & 0x80) at += 2;  // the stream it depends on
    if (flags & 0x40) {         // a URL
        if (at >= n) return -1;
        at += 1 + size_t{b[at]};
    }
    if (flags & 0x20) at += 2;  // the OCR stream
    if (!descriptor(0x04) || at >= n) return -1;
    return b[at];
}

// An 'mp4v' description whose stream is JPEG 2000 (object type 0x6E: ffmpeg's MP4 files of jpeg2000),
// every sample a JP2 file as in an 'mjp2' track: named 'mjp2' so that its decompressor draws it.
void NameJpeg2000Stream(Handle desc) {
    auto* d = reinterpret_cast<ImageDescriptionHandle>(desc);
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(d, &f) != kErrNone || f.cType != FourCC("mp4v")) return;
    Handle esds = nullptr;
    if (GetImageDescriptionExtension(d, &esds, FourCC("esds"), 1) != kErrNone || esds == nullptr) return;
    const int type =
        EsdsObjectType(reinterpret_cast<const uint8_t*>(*esds), static_cast<size_t>(GetHandleSize(esds)));
    DisposeHandle(esds);
    if (type == 0x6E && GetHandleSize(desc) >= 8)
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 4, FourCC("mjp2"));
}

// Frames decoded ahead of their turn that the source holds at most: a stream whose display order
// strays further from its decode order is refused rather than held whole.
constexpr size_t kMostHeld = 64;

// A frame's completion: its status, and whether the decompressor drew it.
struct FrameCompletion {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false, notDrawn = false;
    VYStatus err = kErrNone;

    static void Proc(VYStatus err, int16_t flags, RefConType refCon) {
        if (!(flags & kVYDoneDestination)) return;
        auto* c = reinterpret_cast<FrameCompletion*>(refCon);
        std::lock_guard<std::mutex> hold(c->lock);
        c->done = true;
        c->err = err;
        c->notDrawn = (flags & kVYDoneNotDrawn) != 0;
        c->finished.notify_all();
    }
    bool Ended() {
        std::lock_guard<std::mutex> hold(lock);
        return done;
    }
    // The frame's status once it has ended (its completion comes before the frame call returns,
    // bounded here all the same).
    VYStatus Wait() {
        std::unique_lock<std::mutex> hold(lock);
        if (!finished.wait_for(hold, std::chrono::seconds(30), [&] { return done; })) return kErrTimeout;
        return err;
    }
};

// At most this many samples are handed ahead: the H.264 decompressor keeps sixteen pictures decoded
// ahead, and frame threads take eight pictures at once.
constexpr unsigned kMostAhead = 15;

// Whether the description's stream is H.264 coded as frames only ('avc1' with a sequence parameter set
// that says so), which the decompressor decodes ahead and draws by number.
bool FramesOnlyAvc(ImageDescriptionHandle desc, OSType codecType) {
    if (codecType != FourCC("avc1")) return false;
    Handle avcC = nullptr;
    if (GetImageDescriptionExtension(desc, &avcC, FourCC("avcC"), 1) != kErrNone || avcC == nullptr) return false;
    VistrelAVCFacts facts;
    const VYStatus err = VistrelReadAVCConfiguration(reinterpret_cast<const uint8_t*>(*avcC),
                                                     static_cast<size_t>(GetHandleSize(avcC)), &facts);
    DisposeHandle(avcC);
    return err == kErrNone && facts.hasCoding && facts.framesOnly;
}

// The bytes of one packed row (the luma row of 'y420').
size_t PackedRowBytes(OSType format, int width) {
    const size_t w = static_cast<size_t>(width);
    if (format == 1 || format == 2 || format == 4) return (w * format + 7) / 8;
    if (format == kY420 || format == 8 || format == 40) return w;
    if (format == FourCC("2vuy") || format == FourCC("yuvs") || format == FourCC("yuvu"))
        return (w + 1) / 2 * 4;
    return w * static_cast<size_t>(ToolBytesPerPixel(format));
}

}  // namespace

int ToolBytesPerPixel(OSType format) {
    if (format == 1 || format == 2 || format == 4 || format == 8 || format == 40) return 1;
    if (format == 16 || format == FourCC("b16g") || format == FourCC("2vuy") || format == FourCC("yuvs") ||
        format == FourCC("yuvu"))
        return 2;
    if (format == FourCC("b64a")) return 8;
    if (format == FourCC("b48r")) return 6;
    if (format == 24) return 3;
    if (format == kY420) return 0;
    return 4;  // 32, 'r408', 'v408', 'cmyk', 'b32a'
}

bool ToolFrameFormat(OSType format) {
    for (OSType f : {OSType{32}, OSType{24}, OSType{16}, OSType{8}, OSType{4}, OSType{2}, OSType{1}, OSType{40}, FourCC("2vuy"), FourCC("yuvs"),
                     FourCC("yuvu"), kY420, FourCC("r408"), FourCC("v408"), FourCC("cmyk"), FourCC("b64a"),
                     FourCC("b48r"), FourCC("b32a"), FourCC("b16g")})
        if (f == format) return true;
    return false;
}

size_t ToolPackedFrameBytes(OSType format, int width, int height) {
    const size_t h = static_cast<size_t>(height);
    if (format == kY420) {
        const size_t cw = (static_cast<size_t>(width) + 1) / 2, ch = (h + 1) / 2;
        return static_cast<size_t>(width) * h + 2 * cw * ch;
    }
    return PackedRowBytes(format, width) * h;
}

std::string ToolTrackText(SInt32 trackID) {
    return "track " + std::to_string(trackID);
}

// Blocks of one frame's size, handed out and taken back from any thread.
class ToolFrameBuffers {
  public:
    explicit ToolFrameBuffers(size_t bytes) : bytes_(bytes) {}
    uint8_t* Get() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!free_.empty()) {
            uint8_t* b = free_.back().release();
            free_.pop_back();
            return b;
        }
        return new uint8_t[bytes_];
    }
    void Put(const uint8_t* b) {
        std::lock_guard<std::mutex> hold(lock_);
        free_.emplace_back(const_cast<uint8_t*>(b));
    }

  private:
    std::mutex lock_;
    size_t bytes_;
    std::vector<std::unique_ptr<uint8_t[]>> free_;
};

MovieFrameSource::MovieFrameSource() : buffers_(nullptr) {}

MovieFrameSource::~MovieFrameSource() {
    if (sequence_ != 0) CDSequenceEnd(sequence_);
    if (aheadBase_ != nullptr) DisposeTimeBase(aheadBase_);
    if (world_ != nullptr) DisposeGWorld(world_);
    if (colours_ != nullptr) DisposeCTable(colours_);
    DisposeHandle(description_);
    DisposeHandle(sampleData_);
    delete buffers_;
}

SInt64 MovieFrameSource::FrameTime(size_t index) const {
    return samples_[display_[index - 1]].displayTime;
}

SInt64 MovieFrameSource::FrameDuration(size_t index) const {
    return samples_[display_[index - 1]].duration;
}

VYStatus MovieFrameSource::RunShortfall(size_t frames, std::string* why) const {
    if (tableStatus_ != kErrNone) {
        *why = tableStop_;
        return tableStatus_;
    }
    if (frames == 0) {
        *why = ToolTrackText(trackID_) + ": no frames";
        return kErrInvalidTrack;
    }
    return kErrNone;
}

void MovieFrameSource::Release(const ToolFrame& frame) {
    if (frame.pixels) buffers_->Put(frame.pixels);
}

VYStatus MovieFrameSource::Open(Movie movie, const Options& o, std::string* why) {
    options_ = o;
    movie_ = movie;
    if (!ToolFrameFormat(o.format) || o.scaleNum < 1 || o.scaleDen < 1 || o.scaleNum > 16 ||
        o.scaleDen > 16) {
        *why = "frames are not drawn in that format or at that scale";
        return kErrParam;
    }
    Track track =
        o.track > 0 ? GetMovieTrack(movie, o.track) : GetMovieIndTrackType(movie, 1, FourCC("vide"));
    Media media = track ? GetTrackMedia(track) : nullptr;
    OSType mediaType = 0;
    if (media) GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    if (!track || mediaType != FourCC("vide")) {
        *why = o.track > 0 ? (track ? ToolTrackText(o.track) + " is not a video track"
                                    : "no track " + std::to_string(o.track))
                           : "no video track";
        return kErrInvalidTrack;
    }
    media_ = media;
    trackID_ = GetTrackID(track);
    timeScale_ = GetMediaTimeScale(media);
    handler_ = GetMediaHandler(media);
    MediaSampleTable table;
    if (VYStatus err = table.Open(media)) {
        *why = ToolTrackText(trackID_) + ": its media handler keeps no sample table: " + StatusText(err);
        return err;
    }
    description_ = NewHandle(0);
    sampleData_ = NewHandle(0);
    if (!description_ || !sampleData_) return kErrMemFull;
    GetMediaSampleDescription(media, 1, description_);
    ImageDescriptionFields f{};
    VYStatus err = GetMoviesError();
    if (err == kErrNone) NameJpeg2000Stream(description_);
    if (err == kErrNone)
        err = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(description_), &f);
    if (err != kErrNone) {
        *why = ToolTrackText(trackID_) + ": its first sample description cannot be read: " + StatusText(err);
        return err;
    }
    // A codec no component decompresses is named before any frame is asked for.
    CompressorComponent co = nullptr;
    DecompressorComponent de = nullptr;
    if (FindCodec(f.cType, AnyCodec(), &co, &de) != kErrNone || de == nullptr) {
        *why = ToolTrackText(trackID_) + ": no decompressor for '" + FourCCString(f.cType) +
               "': none is built into this library";
        return kErrNoCodec;
    }
    // RPZA frames change blocks of the frame before though every one is written as a sync sample.
    buildsOnEarlier_ = f.cType == FourCC("rpza");
    if (VYStatus e = MakeWorld(f, why)) return e;

    // The samples, from the table; where it stops being readable, the frames end.
    const ComponentInstance walkHandler = table.Handler();
    MediaSampleWalkStop stop;
    err = ForEachMediaSample(
        walkHandler,
        [&](const MediaSampleInfo& s) -> VYStatus {
            if (samples_.size() >= (size_t{1} << 24)) return kErrMemFull;
            samples_.push_back({s.decodeTime, s.displayTime, s.duration, s.description, s.sync});
            return kErrNone;
        },
        &stop);
    if (err != kErrNone) {
        tableStatus_ = err;
        tableStop_ = ToolTrackText(trackID_) + ": " +
                     (err == kErrMemFull && !stop.reason
                          ? std::string("more samples than the tool lists: ") + StatusText(err)
                          : MediaSampleWalkStopText(stop, err));
    }
    display_.resize(samples_.size());
    for (UInt32 i = 0; i < display_.size(); ++i)
        display_[i] = i;
    std::stable_sort(display_.begin(), display_.end(),
                     [&](UInt32 a, UInt32 b) { return samples_[a].displayTime < samples_[b].displayTime; });
    place_.resize(samples_.size());
    for (UInt32 k = 0; k < display_.size(); ++k)
        place_[display_[k]] = k;
    return kErrNone;
}

VYStatus MovieFrameSource::MakeWorld(const ImageDescriptionFields& f, std::string* why) {
    // A description's sides are unsigned 16-bit counts.
    const int64_t w = int64_t{static_cast<uint16_t>(f.width)} * options_.scaleNum / options_.scaleDen;
    int64_t h = int64_t{static_cast<uint16_t>(f.height)} * options_.scaleNum / options_.scaleDen;
    if (options_.fieldRequest == kDSequenceSingleField) h /= 2;
    if (w < 1 || h < 1 || w > kGWorldMaxSide || h > kGWorldMaxSide || w * h > kGWorldMaxPixels) {
        *why = ToolTrackText(trackID_) + ": its frames would be " + std::to_string(w) + " x " +
               std::to_string(h) + " pixels: a world holds 1 to " + std::to_string(kGWorldMaxSide) +
               " a side and " + std::to_string(kGWorldMaxPixels) + " in all";
        return kErrParam;
    }
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    frameBytes_ = ToolPackedFrameBytes(options_.format, width_, height_);
    buffers_ = new ToolFrameBuffers(frameBytes_);
    const Rect bounds{0, 0, static_cast<int16_t>(height_), static_cast<int16_t>(width_)};
    const OSType format = options_.format;
    size_t rows = static_cast<size_t>(height_);
    if (format == kY420) {
        // The planar header of big-endian words (luma offset and row bytes, Cb's, Cr's; offsets from
        // the header), then the three planes packed, the luma plane on a 32-byte boundary.
        planarOffset_ = 32;
        const size_t luma = static_cast<size_t>(width_) * rows, cw = (static_cast<size_t>(width_) + 1) / 2,
                     chroma = cw * ((rows + 1) / 2);
        const size_t total = planarOffset_ + luma + 2 * chroma;
        worldRowBytes_ = static_cast<int32_t>((total + rows - 1) / rows);
        worldPixels_.assign(static_cast<size_t>(worldRowBytes_) * rows, 0);
        const uint32_t header[6] = {static_cast<uint32_t>(planarOffset_),
                                    static_cast<uint32_t>(width_),
                                    static_cast<uint32_t>(planarOffset_ + luma),
                                    static_cast<uint32_t>(cw),
                                    static_cast<uint32_t>(planarOffset_ + luma + chroma),
                                    static_cast<uint32_t>(cw)};
        for (int k = 0; k < 6; ++k)
            StoreBE32(worldPixels_.data() + 4 * k, header[k]);
    } else {
        // Rows of an even number of pixels, 16-byte aligned.
        const size_t row = PackedRowBytes(format, (width_ + 1) & ~1);
        worldRowBytes_ = static_cast<int32_t>((row + 15) & ~size_t{15});
        worldPixels_.assign(static_cast<size_t>(worldRowBytes_) * rows, 0);
    }
    // Indexed worlds have the host's standard colour table of their depth, or its standard grey table
    // (index 0 white), which the transfer codecs draw into directly.
    if (format == 1 || format == 2 || format == 4 || format == 8 || format == 40) {
        colours_ = GetCTable(static_cast<int16_t>(format));
        if (!colours_) return kErrMemFull;
    }
    VYStatus err = VYNewGWorldFromPtr(&world_, format == 40 ? 8 : format, &bounds, colours_, nullptr, 0,
                                   reinterpret_cast<Ptr>(worldPixels_.data()), worldRowBytes_);
    if (err != kErrNone) *why = "cannot make a world of the frames' format: " + StatusText(err);
    return err;
}

namespace {

// The gamma the frames of a description are drawn in, when it is not the display's: a decompressor that
// knows its source's gamma draws RGB at the display's; any other draws the samples as they are, in the
// gamma the description declares ('gama'). 0 when none is declared or the decompressor matches it.
Fixed DrawnGamma(ImageDescriptionHandle desc, OSType codecType) {
    Handle gama = nullptr;
    if (GetImageDescriptionExtension(desc, &gama, FourCC("gama"), 1) != kErrNone || gama == nullptr) return 0;
    const Fixed declared =
        GetHandleSize(gama) >= 4 ? static_cast<Fixed>(LoadBE32(reinterpret_cast<UInt8*>(*gama))) : 0;
    DisposeHandle(gama);
    if (declared <= 0) return 0;
    ComponentInstance codec = nullptr;
    Fixed known = 0;
    if (OpenADefaultComponent(FourCC("imdc"), codecType, &codec) == kErrNone && codec != nullptr) {
        if (ImageCodecGetSourceDataGammaLevel(codec, &known) != kErrNone) known = 0;
        CloseComponent(codec);
    }
    return known == 0 ? declared : 0;
}

}  // namespace

VYStatus MovieFrameSource::Begin(UInt32 description, std::string* why) {
    if (sequence_ != 0 && description == sequenceDescription_) return kErrNone;
    if (sequence_ != 0) CDSequenceEnd(sequence_);
    sequence_ = 0;
    GetMediaSampleDescription(media_, static_cast<SInt32>(description), description_);
    VYStatus err = GetMoviesError();
    if (err == kErrNone) NameJpeg2000Stream(description_);
    ImageDescriptionFields f{};
    if (err == kErrNone)
        err = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(description_), &f);
    if (err != kErrNone) {
        *why = "sample description " + std::to_string(description) + " cannot be read: " + StatusText(err);
        return err;
    }
    // A codec no component decompresses is named, rather than failing frame by frame.
    CompressorComponent co = nullptr;
    DecompressorComponent de = nullptr;
    if (FindCodec(f.cType, AnyCodec(), &co, &de) != kErrNone || de == nullptr) {
        *why = "no decompressor for '" + FourCCString(f.cType) + "': none is built into this library";
        return kErrNoCodec;
    }
    MatrixRecord m;
    SetIdentityMatrix(&m);
    const bool field = options_.fieldRequest == kDSequenceSingleField;
    const bool scaled = options_.scaleNum != options_.scaleDen || field;
    if (scaled) {
        const Fixed k = static_cast<Fixed>((int64_t{options_.scaleNum} << 16) / options_.scaleDen);
        ScaleMatrix(&m, k, field ? k / 2 : k, 0, 0);
    }
    // Colour indices are drawn with dithering (the codecs' dithered copy).
    const int16_t mode = options_.format == 8 ? kDitherCopyMode : kSrcCopyMode;
    VYClearRefusal();
    err = DecompressSequenceBegin(&sequence_, reinterpret_cast<ImageDescriptionHandle>(description_), world_,
                                  nullptr, nullptr, scaled ? &m : nullptr, mode, nullptr, 0,
                                  options_.accuracy, AnyCodec());
    if (err == kErrNone && options_.fieldRequest != 0)
        err = SetDSequenceFlags(sequence_, options_.fieldRequest, kDSequenceSingleField | kDSequenceDeinterlace);
    if (err != kErrNone) {
        sequence_ = 0;
        // A decompressor that refuses what it does not decode says what (the H.264 profile, ...).
        const std::string words = VYTakeRefusal(err);
        *why = "the '" + FourCCString(f.cType) + "' decompressor cannot draw these frames" +
               (options_.format != 32 ? " in that format" : "") + ": " + CodecStatusText(err) +
               (words.empty() ? "" : ": " + words);
        return err;
    }
    sequenceDescription_ = description;
    ahead_ = options_.decodeAhead > 0 && options_.fieldRequest == 0 &&
             FramesOnlyAvc(reinterpret_cast<ImageDescriptionHandle>(description_), f.cType);
    if (ahead_ && aheadBase_ == nullptr) ahead_ = (aheadBase_ = NewTimeBase()) != nullptr;
    framesGamma_ = DrawnGamma(reinterpret_cast<ImageDescriptionHandle>(description_), f.cType);
    return kErrNone;
}

void MovieFrameSource::CopyOut(uint8_t* to) const {
    if (options_.format == kY420) {
        std::memcpy(to, worldPixels_.data() + planarOffset_, frameBytes_);
        return;
    }
    const size_t row = PackedRowBytes(options_.format, width_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(to + static_cast<size_t>(y) * row,
                    worldPixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(worldRowBytes_), row);
}

VYStatus MovieFrameSource::Run(size_t first, size_t last, const Take& take, std::string* why) {
    counted_ = 0;
    if (first < 1 || first > last || samples_.empty()) return kErrNone;
    bool fields = false;
    VYStatus err = RunFrom(first, last, take, why, &fields);
    // A stretch decoded from a sync sample inside the movie numbers its frames by their samples; when a
    // sample turns out to be one field of a pair, the numbers are wrong, and the frames are counted
    // again from the first sample.
    if (fields) {
        fieldsSeen_ = true;
        err = RunFrom(first, last, take, why, &fields);
    }
    return err;
}

VYStatus MovieFrameSource::RunFrom(size_t first, size_t last, const Take& take, std::string* why, bool* fields) {
    *fields = false;
    const size_t lastSample = std::min(last, samples_.size());
    // The samples the frames are when each is a frame, the earliest and the last of them in decode
    // order (a frame's number in display order is never above its sample's).
    UInt32 earliest = UINT32_MAX, latest = 0, earliestPlace = UINT32_MAX;
    for (size_t k = std::min(first, lastSample); k <= lastSample; ++k) {
        const UInt32 s = display_[k - 1];
        earliest = std::min(earliest, s);
        latest = std::max(latest, s);
        earliestPlace = std::min(earliestPlace, static_cast<UInt32>(k - 1));
    }
    // Decoding starts at the sync sample before them, or at the one before that when a frame
    // asked for is shown before that sync sample (it may refer to the frames before it).
    UInt32 start = 0;
    if (!buildsOnEarlier_ && !fieldsSeen_ && first <= samples_.size()) {
        auto syncAtOrBefore = [&](UInt32 s) {
            while (s > 0 && !samples_[s].sync)
                --s;
            return s;
        };
        start = syncAtOrBefore(earliest);
        if (start > 0 && earliestPlace < place_[start]) start = syncAtOrBefore(start - 1);
    }
    // From the first sample the frames are counted as they are handed on, a pair of fields one frame,
    // up to the last one asked for; from a later sync sample they are numbered by their samples.
    const bool counting = start == 0;
    if (counting) latest = static_cast<UInt32>(samples_.size() - 1);
    // The decoded samples in display order: each is handed on (or, outside the frames asked for,
    // passed over) once every one shown before it is decoded.
    std::vector<UInt32> order;
    for (UInt32 k = 0; k < display_.size(); ++k)
        if (display_[k] >= start && display_[k] <= latest) order.push_back(display_[k]);
    std::map<UInt32, uint8_t*> held;  // decoded ahead of their turn, by sample
    std::set<UInt32> undrawn;         // samples the decompressor drew nothing for
    bool carried = false;             // the time of undrawn samples shown before the next frame
    SInt64 carriedTime = 0, carriedDuration = 0;
    std::vector<bool> decoded(latest - start + 1, false);
    size_t next = 0;  // in order
    bool finished = false;  // the last frame asked for is handed on
    VYStatus err = kErrNone;
    // A 'y420' frame shown as soon as it is drawn goes from the world (Options::takerKeepsNone), which
    // is not a buffer of the pool.
    uint8_t* const world = worldPixels_.data() + planarOffset_;
    auto put = [&](uint8_t* b) {
        if (b && b != world) buffers_->Put(b);
    };
    auto clearHeld = [&] {
        for (auto& [s, b] : held)
            put(b);
        held.clear();
    };
    // Samples handed to the decompressor ahead of their draw: their bytes, the number they went under,
    // and, when the hand-over failed, its status and the words said at the sample's turn.
    struct Ahead {
        std::vector<uint8_t> bytes;
        int32_t number = 0;
        VYStatus err = kErrNone;
        std::string text;
    };
    std::map<UInt32, Ahead> ahead;
    UInt32 aheadNext = start;    // the next sample to hand ahead
    bool aheadStopped = false;   // a hand-over failed or was not taken: nothing more goes ahead
    const unsigned window = std::min(options_.decodeAhead, kMostAhead);
    // Reads sample s into sampleData_; *size its bytes.
    auto read = [&](UInt32 s, SInt64* size, std::string* text) -> VYStatus {
        TimeValue64 t = samples_[s].decodeTime, got = 0, perSample = 0, offset = 0;
        SInt32 description = 0, count = 0;
        *size = 0;
        VYStatus e = static_cast<VYStatus>(MediaGetSampleBAsHandle(handler_, &t, &got, nullptr, &description,
                                                                   sampleData_, 0, size, 1, &count, nullptr,
                                                                   &perSample, &offset));
        if (e == kErrNone && (*size <= 0 || *size > 0x7FFFFFFF || got != samples_[s].decodeTime))
            e = kErrCodecBadData;
        if (e != kErrNone) *text = "sample " + std::to_string(s + 1) + ": cannot be read: " + StatusText(e);
        return e;
    };
    auto undecodable = [&](UInt32 s, VYStatus e, const std::string& words) {
        // Among fields the sample's frame is not known until the frames before it are counted.
        return "sample " + std::to_string(s + 1) +
               (fieldsSeen_ ? std::string() : " (frame " + std::to_string(place_[s] + 1) + " in display order)") +
               " cannot be decoded: " + CodecStatusText(e) + (words.empty() ? "" : ": " + words);
    };
    // Hands sample x over ahead: decoded, not drawn, kept by the decompressor under its number. False
    // when the decompressor held it for its time instead of decoding it (taken back: drawn in turn).
    auto handAhead = [&](UInt32 x, Ahead* a) {
        FrameCompletion done;
        ICMCompletionProcRecord completion{FrameCompletion::Proc, reinterpret_cast<RefConType>(&done)};
        ICMFrameTimeRecord t{};
        t.recordSize = kVYFrameTimeRecordBytes;
        t.value = samples_[x].decodeTime;
        t.scale = timeScale_;
        t.base = aheadBase_;
        t.duration = static_cast<int32_t>(samples_[x].duration);
        t.rate = 0x10000;
        t.frameNumber = a->number;
        t.flags = kVYFrameTimeServesLater;
        VYClearRefusal();
        VYStatus e = DecompressSequenceFrameWhen(sequence_, reinterpret_cast<Ptr>(a->bytes.data()),
                                                 static_cast<int32_t>(a->bytes.size()),
                                                 kCodecFlagNoScreenUpdate | kCodecFlagDifferenceFrame, nullptr,
                                                 &completion, &t);
        if (e == kErrNone && !done.Ended()) {
            CDSequenceFlush(sequence_);
            done.Wait();
            return false;
        }
        if (e == kErrNone) e = done.Wait();
        if (e != kErrNone) {
            a->err = e;
            a->text = undecodable(x, e, VYTakeRefusal(e));
        }
        return true;
    };
    for (UInt32 s = start; s <= latest && err == kErrNone && !finished; ++s) {
        const Sample& sample = samples_[s];
        const UInt32 number = s + 1;
        if ((err = Begin(sample.description, why)) != kErrNone) {
            *why = "sample " + std::to_string(number) + ": " + *why;
            break;
        }
        // The samples after this one, up to the window, go ahead of their draws, sync samples too (a
        // key frame handed over as a difference frame goes on from the frames before it); the sample
        // the decode starts from, or one of another description, waits for its turn (it starts what
        // comes after it).
        aheadNext = std::max(aheadNext, s);
        while (ahead_ && window > 0 && !aheadStopped && aheadNext <= latest && aheadNext < s + window) {
            const UInt32 x = aheadNext;
            if ((x == start && samples_[x].sync) || samples_[x].description != sample.description) break;
            Ahead a;
            SInt64 size = 0;
            a.err = read(x, &size, &a.text);
            if (a.err == kErrNone) {
                HLock(sampleData_);
                const auto* bytes = reinterpret_cast<const uint8_t*>(*sampleData_);
                a.bytes.assign(bytes, bytes + size);
                HUnlock(sampleData_);
                a.number = ++lastNumber_;
                if (!handAhead(x, &a)) {
                    aheadStopped = true;
                    break;
                }
            }
            aheadStopped = a.err != kErrNone;
            ahead.emplace(x, std::move(a));
            ++aheadNext;
        }
        auto went = ahead.find(s);
        if (went != ahead.end() && went->second.err != kErrNone) {
            err = went->second.err;
            *why = went->second.text;
            break;
        }
        SInt64 size = 0;
        const uint8_t* bytes = nullptr;
        if (went != ahead.end()) {
            bytes = went->second.bytes.data();
            size = static_cast<SInt64>(went->second.bytes.size());
        } else {
            if ((err = read(s, &size, why)) != kErrNone) break;
            HLock(sampleData_);
            bytes = reinterpret_cast<const uint8_t*>(*sampleData_);
        }
        // Through a completion, which says when the decompressor drew nothing for the sample (the first
        // field of a pair whose second field the next sample brings).
        FrameCompletion done;
        ICMCompletionProcRecord completion{FrameCompletion::Proc, reinterpret_cast<RefConType>(&done)};
        VYClearRefusal();
        if (ahead_) {
            // By number: a sample handed ahead is drawn from what it decoded to (as the difference
            // frame it went ahead as, a sync sample too).
            ICMFrameTimeRecord t{};
            t.recordSize = kVYFrameTimeRecordBytes;
            t.value = sample.decodeTime;
            t.scale = timeScale_;
            t.frameNumber = went != ahead.end() ? went->second.number : ++lastNumber_;
            err = DecompressSequenceFrameWhen(sequence_, reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes)),
                                              static_cast<int32_t>(size),
                                              sample.sync && went == ahead.end() ? 0 : kCodecFlagDifferenceFrame,
                                              nullptr, &completion, &t);
        } else {
            err = DecompressSequenceFrameS(sequence_, reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes)),
                                           static_cast<int32_t>(size), 0, nullptr, &completion);
        }
        if (err == kErrNone) err = done.Wait();
        if (went != ahead.end())
            ahead.erase(went);
        else
            HUnlock(sampleData_);
        if (err != kErrNone) {
            *why = undecodable(s, err, VYTakeRefusal(err));
            break;
        }
        if (done.notDrawn && !counting) {
            // A field: the frames are not one a sample.
            *fields = true;
            break;
        }
        decoded[s - start] = true;
        const size_t k = place_[s] + 1;
        uint8_t* pixels = nullptr;
        if (!done.notDrawn && k >= first && (counting || k <= last)) {
            const bool shownNow = next < order.size() && order[next] == s;
            if (options_.takerKeepsNone && options_.format == kY420 && shownNow) {
                pixels = world;
            } else {
                pixels = buffers_->Get();
                CopyOut(pixels);
            }
        }
        held.emplace(s, pixels);
        if (done.notDrawn) undrawn.insert(s);
        while (err == kErrNone && !finished && next < order.size() && decoded[order[next] - start]) {
            const UInt32 shown = order[next++];
            auto it = held.find(shown);
            uint8_t* b = it->second;
            held.erase(it);
            const Sample& x = samples_[shown];
            if (undrawn.erase(shown) > 0) {
                // No frame of its own: its time goes to the frame drawn after it (a pair of fields).
                if (!carried) carriedTime = x.displayTime, carriedDuration = 0;
                carriedDuration += x.duration;
                carried = true;
                continue;
            }
            SInt64 time = x.displayTime, duration = x.duration;
            if (carried) time = carriedTime, duration += carriedDuration;
            carried = false;
            const size_t index = counting ? ++counted_ : place_[shown] + 1;
            if (counting && index >= last) finished = true;
            if (!b || index < first || index > last) {
                put(b);
                continue;
            }
            const ToolFrame frame{b, frameBytes_, time, duration, shown + 1, static_cast<UInt32>(index),
                                  place_[shown] + 1};
            bool keep = false;
            err = take(frame, &keep);
            if (!keep) put(b);
            if (err != kErrNone) why->clear();  // the taker says what failed
        }
        if (err == kErrNone && held.size() > kMostHeld) {
            *why = "sample " + std::to_string(number) + ": more than " + std::to_string(kMostHeld) +
                   " frames are decoded before the one shown next: the display order strays too far from the "
                   "decode order";
            err = kErrCodecBadData;
        }
    }
    clearHeld();
    return err;
}
