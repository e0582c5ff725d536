// The DV stream writer: the export loop.
#include "export/formats/dv/dv_stream_writer.h"

#include <algorithm>

#include "export/utils/export_utils.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"

namespace dvexport {

namespace {

// Appends raw DV frames to the file behind a data reference, one write per frame. The writer opens
// and positions the file, copies the callbacks of the last video and last sound source into their
// export state, and then loops over frame times. Each pass fetches a frame into one reused handle,
// blanks its audio, lays converted sound over it and writes it. The first failure is carried in a
// single status that stops the loop and falls through to the shared cleanup, while the end of the
// video leaves that status at success.
constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr SInt16 kProgressOpen = 0, kProgressUpdate = 1, kProgressClose = 2;
constexpr SInt16 kProgressExportMovie = 12;
constexpr VYStatus kErrUnsupportedRate = -1;

// On success the caller owns the open handler and must close it. On failure the answer is null,
// *err says why, and a handler already opened has been closed here.
DataHandler OpenWriter(Handle dataRef, OSType dataRefType, VYStatus* err) {
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    if (!c) {
        *err = kErrCantFindHandler;
        return nullptr;
    }
    DataHandler dh = nullptr;
    if ((*err = OpenAComponent(c, &dh))) return nullptr;
    *err = DataHSetDataRef(dh, dataRef);
    if (*err == kErrCouldNotResolveDataRef) *err = kErrNone;  // the file is still to be made
    if (*err) {
        CloseComponent(dh);
        return nullptr;
    }
    return dh;
}

}  // namespace

void EmptyOutputTracks(DVStreamSource* const* sources, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Each entry is dereferenced without a test, so the array must hold no null pointers.
        ReleaseVideoState(&sources[i]->video);
        ReleaseSoundState(&sources[i]->sound);
    }
}

VYStatus WriteDVStream(const DVStreamSettings& settings, DVStreamSource* const* sources, size_t count,
                       Handle dataRef, OSType dataRefType) {
    if (dataRef == nullptr || dataRefType == 0) return kErrParam;
    VYStatus err = kErrNone;
    DataHandler dh = OpenWriter(dataRef, dataRefType, &err);
    if (!dh) return err;
    err = DataHCreateFileWithFlags(dh, kDVStreamCreator, false, 1);
    // Falls back to the older create call when the handler lacks the one with flags. The second
    // test looks at the low 16 bits alone, so a status whose low half is 0x8002 (-32766) matches
    // whatever its upper half holds.
    if (err == kErrBadComponentSelector || static_cast<SInt16>(err) == -32766)
        err = DataHCreateFile(dh, kDVStreamCreator, false);
    // An existing file is kept, and the stream goes after what it holds.
    if (err == kErrDuplicateName) err = kErrNone;
    if (!err) {
        DataHSetOrvaneOSFileType(dh, kDVStreamFileType);
        err = DataHOpenForWrite(dh);
    }
    wide position{};
    // The size found here is the first write offset, which is what makes the export append. With
    // 240000 bytes present and frames of 120000, writes land at 240000, 360000 and so on.
    if (!err) err = rGetFileSize64(dh, &position);
    if (err) {
        CloseComponent(dh);
        return err;
    }

    // Runs before the callbacks are copied in, so that no converter, flag or time from an earlier
    // export reaches this one.
    EmptyOutputTracks(sources, count);
    const bool ntsc = settings.audio.ntsc;
    const VYTimeScale scale = ntsc ? kTimeScale52560 : kTimeScale62550;
    const TimeValue step = ntsc ? kFrameDuration52560 : kFrameDuration62550;

    DVStreamSource* video = nullptr;
    DVStreamSource* sound = nullptr;
    FrameSizeSequence sequence;
    uint32_t frameCounter = 0;
    for (size_t i = 0; i < count && !err; ++i) {
        DVStreamSource* s = sources[i];
        if (s->trackType == kVideoType) {
            s->video.getDataProc = s->getDataProc;
            s->video.refCon = s->refCon;
            s->video.sourceTimeScale = s->sourceTimeScale;
            // A later video source replaces an earlier one, so the last in the array is exported;
            // sound works the same way.
            video = s;
        } else if (s->trackType == kSoundType) {
            s->sound.getDataProc = s->getDataProc;
            s->sound.refCon = s->refCon;
            s->sound.sourceTimeScale = s->sourceTimeScale;
            if (!FrameSizeSequenceFor(settings.audio.sampleRate, ntsc, settings.audio.locked, &sequence))
                err = kErrUnsupportedRate;
            sound = s;
        }
    }

    // The longest source, for progress; any source that cannot tell turns progress off.
    bool progress = false;
    UInt32 longest = 0;
    // The default progress procedure is only compared against, not called: it turns reporting off
    // just as null does.
    if (!err && settings.progressProc != nullptr && settings.progressProc != kDefaultMovieProgressProc) {
        bool known = true;
        for (size_t i = 0; i < count && known; ++i) {
            TimeRecord t{};
            if (sources[i]->getPropertyProc == nullptr ||
                sources[i]->getPropertyProc(sources[i]->refCon, 1, FourCC("dura"), &t) != kErrNone || t.scale <= 0) {
                known = false;
                break;
            }
            // Durations are brought to the export scale so that they compare with each other and
            // with the loop's t. At an export scale of 2500, 6000 units at 600 become 25000.
            ConvertTimeScale(&t, scale);
            longest = std::max(longest, static_cast<UInt32>(WideToInt64(t.value)));
        }
        if (known) {
            // Set before the opening call, so the closing call is made even if the opening one
            // returns an error.
            progress = true;
            err = settings.progressProc(nullptr, kProgressOpen, kProgressExportMovie, 0, settings.progressRefCon);
        }
    }
    if (!err && video == nullptr) err = kErrParam;

    Handle frame = err ? nullptr : NewHandle(0);
    if (!err && frame == nullptr) err = kErrMemFull;
    // The accumulator, like the size sequence and frame counter, lives outside the loop because
    // its state has to carry from one frame to the next.
    SampleAccumulator accumulator;
    const size_t frameSize = FrameSize(ntsc, settings.audio.format);
    for (TimeValue t = 0; !err; t += step) {
        TimeRecord at{};
        at.value = Int64ToWide(t);
        at.scale = scale;
        // Each time is converted afresh from t, so rounding does not build up over frames. With a
        // step of 100 at scale 2500 and a source scale of 600, the third frame has t = 200 and
        // asks for 48. A source without a positive scale is asked in export units.
        ConvertTimeScale(&at, video->sourceTimeScale > 0 ? video->sourceTimeScale : scale);
        const VYStatus v =
            GetDVCVideoFrame(&video->video, settings.video, static_cast<TimeValue>(WideToInt64(at.value)), frame);
        if (v == kErrEOF) break;  // the end of the video is the end of the stream
        if ((err = v)) break;
        // Checked before the audio is touched, since the code below works on a whole frame. A
        // larger handle passes, but only frameSize bytes are written.
        if (static_cast<size_t>(GetHandleSize(frame)) < frameSize) {
            err = kErrCodecBadData;
            break;
        }
        // Taken anew for each frame, because the handle starts empty and its block can move when
        // it grows.
        auto* bytes = reinterpret_cast<uint8_t*>(*frame);
        // Done for every frame, so one without a sound source still has blank audio.
        BlankAudio(bytes, settings.audio);
        if (sound != nullptr) {
            uint32_t placed = 0;
            bool complete = false;
            const VYStatus a = PlaceFrameAudio(
                bytes, settings.audio, &sequence, &frameCounter, &accumulator,
                [&](SampleAccumulator* acc) { return RefillAccumulator(&sound->sound, settings.audio.sampleRate, acc); },
                &placed, &complete);
            if (a == kErrEOF) {
                sound = nullptr;  // the sound is dropped for the rest of the export
            } else if ((err = a)) {
                break;
            }
        }
        err = rDataHWrite(dh, *frame, &position, static_cast<SInt32>(frameSize));
        if (err) break;
        position = Int64ToWide(WideToInt64(position) + static_cast<SInt64>(frameSize));
        if (progress) {
            // The ratio is 16.16 fixed point: t = 250 of 1000 gives 0x4000, a quarter. It is
            // capped at 1 for a video that outlasts the stated durations, and a longest duration
            // of 0 reports 1 at once.
            const Fixed done = longest ? std::min<Fixed>(FixDiv(static_cast<Fixed>(t), static_cast<Fixed>(longest)), kFixed1)
                                       : kFixed1;
            err = settings.progressProc(nullptr, kProgressUpdate, kProgressExportMovie, done, settings.progressRefCon);
        }
    }

    // Reached after success and after a failure inside the loop alike; the results of the calls
    // below do not alter the status returned.
    EmptyOutputTracks(sources, count);
    if (frame) DisposeHandle(frame);
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    if (progress) settings.progressProc(nullptr, kProgressClose, kProgressExportMovie, 0, settings.progressRefCon);
    return err;
}

}  // namespace dvexport
