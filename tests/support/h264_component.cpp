/*
 * Decodes movies, or H.264 tracks built from a raw stream, into tightly packed frames in display
 * order. There are two routes: a decompression sequence that draws into an offscreen world, and a
 * decompression session that hands out pixel buffers. Both feed samples in decode order, collect
 * pairs of display time and bytes, and finish in SortByDisplay. Codec callbacks write into structs
 * on the caller's stack under a mutex, so those structs have to outlive the work that reports to
 * them. A failure ends the loop but not the function: handles, worlds and sessions are still
 * released, and the frames gathered so far are still delivered.
 */
#include "tests/support/h264_component.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>

#include "bundle/bundle.h"
#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/component/inband_tag.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/timebase.h"

namespace vistrel::test {

namespace {

constexpr OSType kY420 = FourCC("y420");

struct Sample {
    std::vector<uint8_t> bytes;
    // Decode time plus display offset, in the media's time units: a sample decoded at 100 with
    // offset 200 is shown at 300.
    int64_t displayTime;
};

// Walks the first video track's media by decode time and copies out one sample per step. Samples
// read before a failure stay in the vector, so a caller that wants all or nothing has to collect
// into a temporary, as ReadMovieSamples does.
VYStatus ReadTrack(const std::string& path, std::vector<Sample>* samples, std::vector<uint8_t>* description) {
    if (VYStatus err = VistrelInitialize()) return err;
    Movie movie = nullptr;
    if (VYStatus err = VYNewMovieFromPath(&movie, path.c_str(), 0)) return err;
    VYStatus err = kErrNone;
    Handle desc = NewHandle(0), data = NewHandle(0);
    // The body is a lambda so that each early return inside it still reaches the disposal of both
    // handles and the movie below. The status travels out through the captured err.
    [&] {
        Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
        if (track == nullptr) {
            err = kErrInvalidTrack;
            return;
        }
        Media media = GetTrackMedia(track);
        // This call's outcome is fetched through GetMoviesError on the next line, before the
        // handle's bytes are used.
        GetMediaSampleDescription(media, 1, desc);
        if ((err = GetMoviesError()) != kErrNone) return;
        description->assign(reinterpret_cast<uint8_t*>(*desc),
                            reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        ComponentInstance handler = GetMediaHandler(media);
        const TimeValue64 end = GetMediaDuration64(media);
        // The loop header has no step; t moves on only at the bottom of the body, from the time
        // and duration the sample reported.
        for (TimeValue64 t = 0; t < end;) {
            SInt32 index = 0, count = 0;
            SInt64 size = 0;
            TimeValue64 at = 0, duration = 0, offset = 0;
            if ((err = static_cast<VYStatus>(MediaGetSampleBAsHandle(handler, &t, &at, nullptr, &index, data, 0,
                                                                  &size, 1, &count, nullptr, &duration,
                                                                  &offset))) != kErrNone)
                return;
            // A duration of zero could leave t standing still and the loop without end, and a size
            // larger than the handle would make the copy below read past its data. Either one ends
            // the read as bad data.
            if (duration <= 0 || size <= 0 || size > GetHandleSize(data)) {
                err = kErrCodecBadData;
                return;
            }
            samples->push_back({std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*data),
                                                     reinterpret_cast<uint8_t*>(*data) + size),
                                at + offset});
            // The next search begins where this sample's decode span ends: a sample at 200 lasting
            // 100 gives 300.
            t = at + duration;
        }
    }();
    DisposeHandle(data);
    DisposeHandle(desc);
    DisposeMovie(movie);
    return err;
}

// A 'y420' frame buffer: header, then packed planes.
struct PlanarFrame {
    PlanarFrame(int w, int h) : width(w), height(h) {
        // Chroma dimensions round up, so an odd edge still has its chroma sample: a width of 5
        // gives 3.
        const size_t cw = (size_t(w) + 1) / 2, ch = (size_t(h) + 1) / 2;
        const size_t luma = size_t(w) * size_t(h), chroma = cw * ch;
        const size_t total = 32 + luma + 2 * chroma;
        // The buffer is not really made of rows, but a world needs a row size. Rounding up makes
        // rowBytes times h cover header and planes: for 16 by 16 the total is 32 + 256 + 128 =
        // 416, giving 26 bytes a row.
        rowBytes = static_cast<int32_t>((total + size_t(h) - 1) / size_t(h));
        bytes.assign(size_t(rowBytes) * size_t(h), 0);
        // One pair of big-endian words for each plane, offset then stride, in the order Y, Cb, Cr.
        // For 16 by 16 that is 32, 16, 288, 8, 352, 8.
        const uint32_t header[6] = {
            32, uint32_t(w), uint32_t(32 + luma), uint32_t(cw), uint32_t(32 + luma + chroma), uint32_t(cw)};
        for (int k = 0; k < 6; ++k)
            StoreBE32(bytes.data() + 4 * k, header[k]);
    }
    int width, height;
    int32_t rowBytes;
    std::vector<uint8_t> bytes;
};

// The planes a 'y420' header names, rows packed.
std::vector<uint8_t> PackPlanes(const uint8_t* base, size_t size, int w, int h, const uint8_t* planes[3],
                                const size_t strides[3]) {
    (void)base;
    (void)size;
    const size_t cw = (size_t(w) + 1) / 2, ch = (size_t(h) + 1) / 2;
    std::vector<uint8_t> out;
    // Only these widths are copied from each row, so whatever padding a stride adds is dropped.
    // Frames from the world and from pixel buffers therefore compare byte for byte.
    const size_t widths[3] = {size_t(w), cw, cw}, heights[3] = {size_t(h), ch, ch};
    for (int k = 0; k < 3; ++k)
        for (size_t r = 0; r < heights[k]; ++r)
            out.insert(out.end(), planes[k] + r * strides[k], planes[k] + r * strides[k] + widths[k]);
    return out;
}

// Appends to out and moves the bytes away, leaving the entries of frames empty. The sort is
// stable, so frames with equal times keep the order in which they were collected.
void SortByDisplay(DecodedMovie* out, std::vector<std::pair<int64_t, std::vector<uint8_t>>>* frames) {
    std::stable_sort(frames->begin(), frames->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [time, bytes] : *frames) {
        out->displayTimes.push_back(time);
        out->frames.push_back(std::move(bytes));
    }
}

}  // namespace

// Reads into a local vector first, so samples and displayTimes are untouched when the read fails,
// though description may already be filled. A null displayTimes just skips the times.
VYStatus ReadMovieSamples(const std::string& path, std::vector<std::vector<uint8_t>>* samples,
                       std::vector<uint8_t>* description, std::vector<int64_t>* displayTimes) {
    std::vector<Sample> read;
    if (VYStatus err = ReadTrack(path, &read, description)) return err;
    for (Sample& s : read) {
        if (displayTimes != nullptr) displayTimes->push_back(s.displayTime);
        samples->push_back(std::move(s.bytes));
    }
    return kErrNone;
}

namespace {

// A frame's completion: its status and whether the codec drew it.
struct FrameCompletion {
    std::mutex lock;
    std::condition_variable finished;
    // Set under lock together with err and flags, so a waiter that sees it true also sees the
    // matching status.
    bool done = false;
    VYStatus err = kErrNone;
    int16_t flags = 0;

    // Calls without kVYDoneDestination are ignored, since they do not say that the destination is
    // finished. refCon is the FrameCompletion itself, passed through the completion record.
    static void Proc(VYStatus err, int16_t flags, RefConType refCon) {
        if (!(flags & kVYDoneDestination)) return;
        auto* c = reinterpret_cast<FrameCompletion*>(refCon);
        std::lock_guard<std::mutex> hold(c->lock);
        c->done = true;
        c->err = err;
        c->flags = flags;
        // Notifying with the lock still held keeps Wait from returning, and the struct on its
        // caller's stack from going away, while the condition variable is in use here.
        c->finished.notify_all();
    }
    // The status the frame ended with (-1 when it did not end within seconds).
    VYStatus Wait() {
        // The predicate lets a completion that arrived before the wait count at once, and sends a
        // spurious wake-up back to waiting for the rest of the ten seconds.
        std::unique_lock<std::mutex> hold(lock);
        if (!finished.wait_for(hold, std::chrono::seconds(10), [&] { return done; })) return -1;
        return err;
    }
};

}  // namespace

// Each sample that gets its turn adds an entry to out->sampleSizes, including one that then fails
// or draws nothing, so there may be fewer frames than sizes.
VYStatus DecodeSamplesThroughSequence(const std::vector<uint8_t>& descBytes,
                                   const std::vector<std::vector<uint8_t>>& samplesIn,
                                   const std::vector<int64_t>& displayTimes, OSType format,
                                   DecodedMovie* out, size_t ahead) {
    // A copy, because the sequence calls take a non-const data pointer and samplesIn is const.
    std::vector<std::vector<uint8_t>> samples = samplesIn;
    Handle desc = NewHandle(static_cast<Size>(descBytes.size()));
    std::memcpy(*desc, descBytes.data(), descBytes.size());
    ImageDescriptionFields f{};
    VYStatus err = GetImageDescriptionFields(desc, &f);
    out->width = f.width;
    out->height = f.height;
    // A Rect is ordered top, left, bottom, right, which is why height comes before width.
    const Rect bounds{0, 0, f.height, f.width};
    GWorldPtr world = nullptr;
    // For 'y420' the world is laid over these bytes instead of owning memory, so planar must stay
    // alive and unresized until the world is disposed.
    PlanarFrame planar(f.width, f.height);
    if (err == kErrNone)
        err = format == kY420
                  ? VYNewGWorldFromPtr(&world, kY420, &bounds, nullptr, nullptr, 0,
                                       reinterpret_cast<Ptr>(planar.bytes.data()), planar.rowBytes)
                  : VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0);
    // Zero marks a sequence that was not begun; the cleanup below tests for it.
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> frames;
    // Handed ahead: on a time base that stands, not to be drawn, each under its sample's number; what the
    // hand-over answered, by sample.
    TimeBase base = ahead > 0 ? NewTimeBase() : nullptr;
    // Entries start as kErrNone, so the first sample, and every sample when ahead is 0, passes the
    // check at its turn.
    std::vector<VYStatus> handed(samples.size(), kErrNone);
    size_t next = 1;  // the next sample to hand ahead
    bool stopped = false;
    // Builds the time record for sample i. Both uses number the sample i + 1, which ties the later
    // draw to the earlier hand-over; they differ in the time base and in the flag that goes with
    // it.
    auto frameTime = [&](size_t i, TimeBase on) {
        ICMFrameTimeRecord t{};
        t.recordSize = kVYFrameTimeRecordBytes;
        t.value = static_cast<TimeValue64>(i);
        t.scale = 600;
        t.base = on;
        t.duration = 1;
        t.rate = 0x10000;
        t.frameNumber = static_cast<int32_t>(i + 1);
        t.flags = on != nullptr ? kVYFrameTimeServesLater : 0;
        return t;
    };
    for (size_t i = 0; err == kErrNone && i < samples.size(); ++i) {
        // Keeps the window filled up to, but not including, i + ahead. With ahead 3, turn 1 hands
        // over samples 1, 2 and 3, and turn 2 adds sample 4. Since ahead is at least 1 here,
        // sample i has been handed over before it is drawn, and sample 0 is left out because it is
        // decoded and drawn in one step.
        while (base != nullptr && i > 0 && !stopped && next < samples.size() && next < i + ahead) {
            // Lives for this pass only, which is why the wait comes before the next sample is
            // handed over.
            FrameCompletion done;
            ICMCompletionProcRecord completion{FrameCompletion::Proc, reinterpret_cast<RefConType>(&done)};
            const ICMFrameTimeRecord t = frameTime(next, base);
            std::vector<uint8_t>& s = samples[next];
            VYStatus e = DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(s.data()),
                                                     static_cast<int32_t>(s.size()),
                                                     kCodecFlagNoScreenUpdate | kCodecFlagDifferenceFrame,
                                                     nullptr, &completion, &t);
            const VYStatus finished = done.Wait();
            // The call's own status takes precedence over the one from the completion.
            handed[next++] = e != kErrNone ? e : finished;
            // After a failure nothing more is handed ahead. Samples before the failed one are
            // still drawn, and the loop ends when the failed one's turn comes, so later samples
            // are not reached without a hand-over.
            stopped = handed[next - 1] != kErrNone;
        }
        std::vector<uint8_t>& s = samples[i];
        // A sample without a display time uses its index, which keeps decode order after the sort.
        const int64_t time = i < displayTimes.size() ? displayTimes[i] : int64_t(i);
        out->sampleSizes.push_back(static_cast<int32_t>(s.size()));
        if ((err = handed[i]) != kErrNone) break;
        // Through a completion, which says when the codec drew nothing (a sample of one field, whose
        // frame comes with the next sample).
        FrameCompletion done;
        ICMCompletionProcRecord completion{FrameCompletion::Proc, reinterpret_cast<RefConType>(&done)};
        if (base != nullptr) {
            // The null time base makes this the draw: it carries the same frame number as the
            // hand-over but not the flag for later service.
            const ICMFrameTimeRecord t = frameTime(i, nullptr);
            err = DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(s.data()), static_cast<int32_t>(s.size()),
                                              i > 0 ? kCodecFlagDifferenceFrame : 0, nullptr, &completion, &t);
        } else {
            err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(s.data()), static_cast<int32_t>(s.size()),
                                           0, nullptr, &completion);
        }
        const VYStatus finished = done.Wait();
        // As with the hand-over, an error returned by the call is kept, and the completion's
        // status counts only when the call succeeded.
        if (err == kErrNone) err = finished;
        if (err != kErrNone) break;
        // Nothing was drawn, so the world still holds the earlier picture; reading it now would
        // record that picture twice.
        if (done.flags & kVYDoneNotDrawn) continue;
        const PixMap& pm = **GetGWorldPixMap(world);
        if (format == kY420) {
            const uint8_t* base = reinterpret_cast<const uint8_t*>(pm.baseAddr);
            const uint8_t* planes[3];
            size_t strides[3];
            // Offsets and strides are read back from the header in the destination instead of
            // being computed again, so the copy follows what the header says. Plane 1 takes its
            // offset from byte 8 and its stride from byte 12.
            for (int k = 0; k < 3; ++k) {
                planes[k] = base + LoadBE32(base + 8 * k);
                strides[k] = LoadBE32(base + 8 * k + 4);
            }
            frames.emplace_back(time,
                                PackPlanes(base, planar.bytes.size(), f.width, f.height, planes, strides));
        } else {
            // '2vuy' pairs, or 4 bytes a pixel for 32-bit ARGB.
            const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
            // Two pixels share four bytes in '2vuy', so an odd width rounds up to a whole pair:
            // width 5 gives 12 bytes, against 20 for ARGB.
            const size_t packed =
                format == k32ARGBPixelFormat ? size_t(f.width) * 4 : (size_t(f.width) + 1) / 2 * 4;
            std::vector<uint8_t> bytes;
            for (int r = 0; r < f.height; ++r)
                bytes.insert(bytes.end(), pm.baseAddr + ptrdiff_t(r) * rowBytes,
                             pm.baseAddr + ptrdiff_t(r) * rowBytes + packed);
            frames.emplace_back(time, std::move(bytes));
        }
    }
    // The sequence ends first, because it draws into the world and was given times on the time
    // base; both can go only after it.
    if (seq != 0) CDSequenceEnd(seq);
    if (base != nullptr) DisposeTimeBase(base);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    SortByDisplay(out, &frames);
    return err;
}

// Builds the unit once and inserts the same bytes in front of every sample. If WriteTag reports
// any other length the track is left unchanged. A second call puts its tag ahead of the first one.
void TagSamples(H264Track* track, uint8_t value) {
    uint8_t unit[h264::kTagUnitBytes];
    if (h264::WriteTag(unit, 5, value) != h264::kTagUnitBytes) return;
    for (std::vector<uint8_t>& s : track->samples)
        s.insert(s.begin(), unit, unit + h264::kTagUnitBytes);
}

// Leaves ahead at its default of 0, so every sample is decoded and drawn in a single call.
VYStatus DecodeMovieThroughSequence(const std::string& path, OSType format, DecodedMovie* out) {
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint8_t> description;
    std::vector<int64_t> displayTimes;
    if (VYStatus err = ReadMovieSamples(path, &samples, &description, &displayTimes)) return err;
    return DecodeSamplesThroughSequence(description, samples, displayTimes, format, out);
}

// Works in two passes: the first finds where each unit lies, the second sorts units by type into
// parameter sets and samples. Types not named below, such as SEI and access unit delimiters, are
// left out of the track.
H264Track TrackFromAnnexB(const std::vector<uint8_t>& stream, int width, int height, bool alphaRecord,
                          int picturesPerSample) {
    H264Track t;
    int pictures = 0;
    // The units between start codes, from their header bytes.
    std::vector<std::pair<size_t, size_t>> units;
    // Means that no start code has been met yet, so bytes ahead of the first one are not taken for
    // a unit.
    size_t start = std::string::npos;
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (start != std::string::npos) {
                // Zeros before a start code belong to the separator, since a unit cannot end in a
                // zero byte. In 65 88 00 00 00 01 the code is found at the second zero, and
                // trimming the first leaves 65 88.
                size_t end = i;
                while (end > start && stream[end - 1] == 0)
                    --end;
                units.emplace_back(start, end - start);
            }
            start = i + 3;
            // Together with the loop's own step this lands on the unit's header byte.
            i += 2;
        }
    }
    // The last unit has no start code after it to close it, so it is added here.
    if (start != std::string::npos && start < stream.size()) units.emplace_back(start, stream.size() - start);
    std::vector<uint8_t> sps, ext, pps;
    for (const std::pair<size_t, size_t>& unit : units) {
        const uint8_t* u = stream.data() + unit.first;
        const size_t size = unit.second;
        // The low five bits of the header byte are the unit type: 7 is an SPS, 13 its extension, 8
        // a PPS, 1 and 5 slices, 19 an auxiliary slice.
        const int type = u[0] & 31;
        // Writes the length in big-endian order ahead of the unit: 300 bytes become 00 00 01 2C.
        // Samples in the track use this form in place of start codes.
        auto append = [&](std::vector<uint8_t>* to) {
            to->push_back(uint8_t(size >> 24));
            to->push_back(uint8_t(size >> 16));
            to->push_back(uint8_t(size >> 8));
            to->push_back(uint8_t(size));
            to->insert(to->end(), u, u + size);
        };
        // Keeps only the first unit of its kind, as a later one finds the vector filled. The
        // parameter sets go to the record encoder with start codes, unlike the slices.
        auto startCoded = [&](std::vector<uint8_t>* to) {
            if (!to->empty()) return;
            const uint8_t code[4] = {0, 0, 0, 1};
            to->insert(to->end(), code, code + 4);
            to->insert(to->end(), u, u + size);
        };
        if (type == 7) {
            startCoded(&sps);
        } else if (type == 13) {
            startCoded(&ext);
        } else if (type == 8) {
            startCoded(&pps);
        } else if (type == 1 || type == 5 || type == 19) {
            // A primary slice with first_mb_in_slice 0 (Exp-Golomb '1') begins a picture; auxiliary
            // slices stay with theirs.
            const bool starts = type != 19 && size > 1 && (u[1] & 0x80) != 0;
            // The count moves only on slices that begin a picture. With picturesPerSample 2,
            // pictures 0 and 1 share a sample and picture 2 opens the next. The max keeps a value
            // of 0 from becoming a division by zero.
            if (starts && pictures++ % std::max(picturesPerSample, 1) == 0) t.samples.emplace_back();
            // A stream that opens in the middle of a picture still needs a sample to hold its
            // first slices.
            if (t.samples.empty()) t.samples.emplace_back();
            append(&t.samples.back());
        }
    }
    uint8_t record[1024];
    int32_t recordLength = 0;
    // The alpha form is used only when an SPS extension was really found; a request without one
    // falls back to the plain record.
    const int status = alphaRecord && !ext.empty()
                           ? h264::JVTLibCompEncodeAVCDecoderConfigurationRecordWhenAlphaIsPresent(
                                 0, sps.data(), int32_t(sps.size()), ext.data(), int32_t(ext.size()),
                                 pps.data(), int32_t(pps.size()), 5, record, &recordLength)
                           : h264::JVTLibCompEncodeAVCDecoderConfigurationRecord(
                                 0, sps.data(), int32_t(sps.size()), pps.data(), int32_t(pps.size()), 5,
                                 record, &recordLength);
    if (status != 0 || sps.empty() || pps.empty()) {
        t.samples.clear();
        return t;
    }
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    // The length is read from the handle only after the extension has been added, because the
    // description then holds more than the bytes first allocated.
    if (h264::MyCreateH264ImageDescription(FourCC("avc1"), int16_t(width), int16_t(height), desc) == kErrNone &&
        h264::SetDataToImageDescExt(record, recordLength, FourCC("avcC"), false, desc) == kErrNone)
        t.description.assign(
            reinterpret_cast<uint8_t*>(*desc),
            reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(reinterpret_cast<Handle>(desc)));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // Callers can test samples alone: it is empty whenever no description could be made.
    if (t.description.empty()) t.samples.clear();
    return t;
}

namespace {

// Collects what the session's callback reports. The lock guards frames and failure; width and
// height are set before the session exists and not changed afterwards.
struct Emitted {
    std::mutex lock;
    OSType format = 0;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> frames;
    VYStatus failure = kErrNone;
    int width = 0, height = 0;

    static void Proc(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags,
                     FWPixelBufferRef buffer, TimeValue64, TimeValue64, ICMValidTimeFlags, void*,
                     void* sourceFrameRefCon) {
        auto* e = static_cast<Emitted*>(refCon);
        std::lock_guard<std::mutex> hold(e->lock);
        // Only the first failure is kept, so later ones do not hide the cause.
        if (status != kErrNone && e->failure == kErrNone) e->failure = status;
        if (!(flags & kVYDecodeTrackEmitted) || buffer == nullptr) return;
        // The pointer-sized value is the display time itself, put there by
        // DecodeMovieThroughSession, and must not be dereferenced.
        const int64_t time = reinterpret_cast<intptr_t>(sourceFrameRefCon);
        // Plane addresses are used only between this lock and the unlock, and the pixels are
        // copied out before the callback returns the buffer to its owner.
        FWPixelBufferLockBaseAddress(buffer, 0);
        std::vector<uint8_t> bytes;
        if (FWPixelBufferIsPlanar(buffer)) {
            const uint8_t* planes[3];
            size_t strides[3];
            for (size_t k = 0; k < 3; ++k) {
                planes[k] = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddressOfPlane(buffer, k));
                strides[k] = FWPixelBufferGetBytesPerRowOfPlane(buffer, k);
            }
            // PackPlanes ignores its first two arguments, so null and 0 serve here.
            bytes = PackPlanes(nullptr, 0, e->width, e->height, planes, strides);
        } else {
            const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer));
            const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer);
            // Rows that are not planar are taken as '2vuy' pairs: width 5 gives three pairs, 12
            // bytes.
            const size_t packed = (size_t(e->width) + 1) / 2 * 4;
            for (int r = 0; r < e->height; ++r)
                bytes.insert(bytes.end(), base + r * rowBytes, base + r * rowBytes + packed);
        }
        FWPixelBufferUnlockBaseAddress(buffer, 0);
        e->frames.emplace_back(time, std::move(bytes));
    }
};

}  // namespace

VYStatus DecodeMovieThroughSession(const std::string& path, OSType format, DecodedMovie* out) {
    std::vector<Sample> samples;
    std::vector<uint8_t> descBytes;
    if (VYStatus err = ReadTrack(path, &samples, &descBytes)) return err;
    Handle desc = NewHandle(static_cast<Size>(descBytes.size()));
    std::memcpy(*desc, descBytes.data(), descBytes.size());
    ImageDescriptionFields f{};
    VYStatus err = GetImageDescriptionFields(desc, &f);
    out->width = f.width;
    out->height = f.height;
    Emitted emitted;
    emitted.format = format;
    emitted.width = f.width;
    emitted.height = f.height;
    BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
    auto put = [&](BKStringRef key, int32_t v) {
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
        BKDictionarySetValue(attrs, key, n);
        BKRelease(n);
    };
    // These attributes ask the session for buffers in the caller's format and at the description's
    // size, the size by which the callback later copies.
    put(kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(format));
    put(kFWPixelBufferWidthKey, f.width);
    put(kFWPixelBufferHeightKey, f.height);
    ICMDecompressionSessionRef session = nullptr;
    // The session keeps reporting to emitted through this record, so the session is released
    // before emitted goes out of scope.
    const ICMDecompressionTrackingCallbackRecord record{Emitted::Proc, &emitted};
    if (err == kErrNone)
        err = static_cast<VYStatus>(
            ICMDecompressionSessionCreate(nullptr, desc, nullptr, attrs, &record, &session));
    for (size_t i = 0; err == kErrNone && i < samples.size(); ++i) {
        const std::vector<uint8_t>& s = samples[i].bytes;
        out->sampleSizes.push_back(static_cast<int32_t>(s.size()));
        // The display time rides along as the frame's reference value and comes back in
        // Emitted::Proc. That is how a frame that comes out late or out of order still finds its
        // time.
        err = static_cast<VYStatus>(ICMDecompressionSessionDecodeFrame(
            session, s.data(), s.size(), nullptr, nullptr,
            reinterpret_cast<void*>(static_cast<intptr_t>(samples[i].displayTime))));
    }
    if (session != nullptr) {
        // Flushing brings out frames the session still holds; without it the last pictures could
        // be missing from the sort below.
        ICMDecompressionSessionFlush(session);
        ICMDecompressionSessionRelease(session);
    }
    BKRelease(attrs);
    DisposeHandle(desc);
    {
        std::lock_guard<std::mutex> hold(emitted.lock);
        // An error returned by a call wins; otherwise a failure that only the callback saw becomes
        // the result.
        if (err == kErrNone) err = static_cast<VYStatus>(emitted.failure);
        SortByDisplay(out, &emitted.frames);
    }
    return err;
}

// Writes each pair of pixels as Cb, Y, Cr, Y. planes must hold w * h luma bytes followed by two
// chroma planes with both dimensions rounded up, as PackPlanes lays them out.
std::vector<uint8_t> PlanesTo2vuy(const std::vector<uint8_t>& planes, int w, int h, bool fields) {
    const size_t cw = (size_t(w) + 1) / 2;
    const uint8_t* y = planes.data();
    const uint8_t* cb = y + size_t(w) * h;
    const uint8_t* cr = cb + cw * ((size_t(h) + 1) / 2);
    std::vector<uint8_t> out;
    out.reserve(cw * 4 * h);
    // Frame rows 0 to 7 use chroma rows 0, 0, 1, 1, 2, 2, 3, 3. With fields they use 0, 1, 0, 1,
    // 2, 3, 2, 3, so that a row takes colour only from its own field.
    for (int r = 0; r < h; ++r)
        for (size_t k = 0; k < cw; ++k) {
            // A field's chroma row serves two rows of its field: frame rows 4n + f and 4n + 2 + f.
            const size_t c = size_t(fields ? (r / 4) * 2 + (r & 1) : r / 2) * cw + k;
            out.push_back(cb[c]);
            out.push_back(y[size_t(r) * w + 2 * k]);
            out.push_back(cr[c]);
            // With an odd width the last pair has no second pixel, so the first is repeated: at
            // width 5 the third pair uses luma 4 twice.
            out.push_back(2 * k + 1 < size_t(w) ? y[size_t(r) * w + 2 * k + 1] : y[size_t(r) * w + 2 * k]);
        }
    return out;
}

}  // namespace vistrel::test
