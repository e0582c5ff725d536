// The MPEG-4 exporter's text pass: a text, hyperlink or chapter source written as 3GPP timed text
// ('tx3g') samples into the export's file and indexed by a text track of the new movie. Samples
// already in the output format are written as they are; others go through the text transcoder
// ('txtc') whose subtype is their format and whose manufacturer field is the output format, one
// sequence per sample description.
//
// The source's "no text before the track's offset" answer gives the movie time where its text
// starts: the pass records it as the new track's offset and goes on from there, or ends when the
// answer moves it nowhere (a source that answered it again and again would be called for ever).
#include <algorithm>
#include <cstring>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kText = FourCC("text");
constexpr OSType kTextTranscoderType = FourCC("txtc");
// The text description's font-name length byte; the name follows it.
constexpr Size kFontNameLengthOffset = 58;
constexpr UInt32 kUTF8Form = 2;
constexpr Fixed kSnapLow = 0xF334, kSnapHigh = 0x10CCC;  // within 0.05 of 1.0

template <class T>
VYStatus Ask(NuOutputTrack& t, OSType property, T* value) {
    return t.getPropertyProc(t.refCon, t.trackID, property, value);
}

void EndTranscoder(SpitMP4SourceRecord* r) {
    if (r->transcoder) {
        ImageTranscoderEndSequence(r->transcoder);
        CloseComponent(r->transcoder);
        r->transcoder = nullptr;
    }
    DisposeHandle(r->transcodedDescription);
    r->transcodedDescription = nullptr;
}

// The layer of the new text track: behind (-1) the source movie's enabled visual tracks other than
// text (the first track not counted) unless the asked layer lies above all of them (1).
SInt16 TextLayer(Movie movie, SInt16 asked) {
    if (!movie) return asked;
    bool any = false;
    SInt16 lowest = 0, highest = 0;
    const SInt32 count = GetMovieTrackCount(movie);
    for (SInt32 i = 2; i <= count; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!t || !GetTrackEnabled(t)) continue;
        Media media = GetTrackMedia(t);
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == kText || (type != FourCC("vide") && type != FourCC("sbtl") && type != FourCC("clcp"))) continue;
        const SInt16 layer = GetTrackLayer(t);
        lowest = any ? std::min(lowest, layer) : layer;
        highest = any ? std::max(highest, layer) : layer;
        any = true;
    }
    if (!any) return asked;
    return asked < lowest || asked <= highest ? -1 : 1;
}

// The output track and media, made at the first sample.
VYStatus MakeOutputTrack(SpitMP4SourceRecord* r) {
    NuOutputTrack& t = r->track;
    t.outputTrack = NewMovieTrack(t.outputMovie, t.width, t.height, 0);
    if (!t.outputTrack) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    // The samples go where the movie keeps its data (the export's file).
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    GetMovieDefaultDataRef(t.outputMovie, &dataRef, &dataRefType);
    t.outputMedia = NewTrackMedia(t.outputTrack, kText, t.sourceTimeScale, dataRef, dataRefType);
    DisposeHandle(dataRef);
    if (!t.outputMedia) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    t.mediaTimeScale = t.sourceTimeScale;
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    Ask(t, FourCC("tmtx"), &m);
    const bool scaleOnly = m.matrix[0][1] == 0 && m.matrix[1][0] == 0 && m.matrix[0][2] == 0 && m.matrix[1][2] == 0;
    if (scaleOnly && m.matrix[0][0] >= kSnapLow && m.matrix[0][0] <= kSnapHigh && m.matrix[1][1] >= kSnapLow &&
        m.matrix[1][1] <= kSnapHigh) {
        const Fixed tx = m.matrix[2][0], ty = m.matrix[2][1];
        SetIdentityMatrix(&m);
        m.matrix[2][0] = tx;
        m.matrix[2][1] = ty;
    }
    const bool translates = m.matrix[2][0] != 0 || m.matrix[2][1] != 0;
    if ((r->translate || translates) && r->textY != 0 && r->textY != m.matrix[2][1]) m.matrix[2][1] = r->textY;
    SetTrackMatrix(t.outputTrack, &m);
    Movie source = nullptr;
    Ask(t, FourCC("moov"), &source);
    SInt16 layer = 0;
    if (Ask(t, FourCC("tlyr"), &layer) == kErrNone) SetTrackLayer(t.outputTrack, TextLayer(source, layer));
    SInt16 language = 0;
    if (Ask(t, FourCC("tlng"), &language) == kErrNone) SetMediaLanguage(t.outputMedia, language);
    return BeginMediaEdits(t.outputMedia);
}

// The description cut after its font name, with 'lang' and 'tren', and the transcoder's sequence
// begun with it (primed with the first sample).
VYStatus BeginTranscoder(SpitMP4SourceRecord* r, OSType format, const SourceDataRequest& q) {
    NuOutputTrack& t = r->track;
    Handle d = reinterpret_cast<Handle>(t.sourceDescription);
    const Size size = GetHandleSize(d);
    if (size <= kFontNameLengthOffset) return kErrParam;
    const Size cut = static_cast<Size>(reinterpret_cast<const UInt8*>(*d)[kFontNameLengthOffset]) + 59;
    if (cut > size) return kErrParam;
    Handle made = NewHandle(cut + 22);
    if (!made) return MemErrorOr(kErrMemFull);
    UInt8* b = reinterpret_cast<UInt8*>(*made);
    std::memcpy(b, *d, static_cast<size_t>(cut));
    SInt16 language = 0;
    Ask(t, FourCC("tlng"), &language);
    StoreBE32(b + cut, 10);
    StoreBE32(b + cut + 4, FourCC("lang"));
    StoreBE16(b + cut + 8, static_cast<UInt16>(language));
    StoreBE32(b + cut + 10, 12);
    StoreBE32(b + cut + 14, FourCC("tren"));
    StoreBE32(b + cut + 18, r->textEncoding);
    StoreBE32(b, static_cast<UInt32>(cut + 22));
    ComponentDescription looking{kTextTranscoderType, format, r->outputFormat, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    VYStatus err = c ? OpenAComponent(c, &r->transcoder) : kErrNoComponent;
    if (err) r->transcoder = nullptr;
    ImageDescriptionHandle out = nullptr;
    if (!err)
        err = ImageTranscoderBeginSequence(r->transcoder, reinterpret_cast<ImageDescriptionHandle>(made), &out,
                                           q.dataPtr, static_cast<int32_t>(q.dataSize));
    DisposeHandle(made);
    if (!err) {
        r->transcodedDescription = reinterpret_cast<Handle>(out);
        void* primed = nullptr;
        int32_t primedSize = 0;
        err = ImageTranscoderConvert(r->transcoder, q.dataPtr, static_cast<int32_t>(q.dataSize), &primed, &primedSize);
        if (primed) ImageTranscoderDisposeData(r->transcoder, primed);
    }
    if (err) {
        DisposeHandle(reinterpret_cast<Handle>(out));
        r->transcodedDescription = nullptr;
        if (r->transcoder) CloseComponent(r->transcoder);
        r->transcoder = nullptr;
    }
    return err;
}

}  // namespace

void spitMP4_EmptySource(SpitMP4SourceRecord* r) {
    EndTranscoder(r);
    r->haveTrackOffset = 0;
    NuEmptyOutputTrack(&r->track);
}

VYStatus NuStartText(SpitMP4SourceRecord* r, DefaultPropertyProc, void*) {
    if (!r || !r->track.getPropertyProc) return kErrParam;
    NuOutputTrack& t = r->track;
    // The source answers from its track and, for the rest, from the exporter's settings procedure.
    Fixed width = 0, height = 0;
    Ask(t, FourCC("wdth"), &width);
    if (width == 0) Ask(t, FourCC("swid"), &width);
    Ask(t, FourCC("hegt"), &height);
    if (height == 0) Ask(t, FourCC("shgt"), &height);
    if (width == 0 || height == 0) {
        // A text track without a size of its own takes the source movie's box.
        Movie source = nullptr;
        Rect box{};
        if (Ask(t, FourCC("moov"), &source) == kErrNone && source) GetMovieBox(source, &box);
        if (width == 0) width = Long2Fix(box.right - box.left);
        if (height == 0) height = Long2Fix(box.bottom - box.top);
    }
    t.width = width;
    t.height = height;
    Fixed x = 0, y = 0;
    if (Ask(t, FourCC("trax"), &x) == kErrNone) Ask(t, FourCC("tray"), &y);
    r->textX = x;
    r->textY = y;
    UInt32 encoding = 0;
    Ask(t, FourCC("tenc"), &encoding);
    // The Unicode form of the output text; none given is UTF-8.
    r->textEncoding = (encoding >> 26) & 0xF;
    if (r->textEncoding == 0) r->textEncoding = kUTF8Form;
    OSType format = FourCC("tx3g");
    Ask(t, FourCC("tsmp"), &format);
    r->outputFormat = format ? format : FourCC("tx3g");
    UInt8 chapter = 0;
    Ask(t, FourCC("chap"), &chapter);
    r->chapter = chapter ? 1 : 0;
    r->translate = 0;
    t.passCount = 1;
    t.nextPassIsFinal = 1;
    t.passEndProgress = 1.0;
    return kErrNone;
}

VYStatus NuOutputText(SpitMP4SourceRecord* r, TimeValue, DataHandler dataHandler, wide* position) {
    NuOutputTrack& t = r->track;
    if (t.endOfData) return kErrEOF;
    SourceDataRequest q{};
    q.recordSize = kSourceDataRequestShortSize;
    q.sourceTimeScale = t.sourceTimeScale;
    q.requestedTime = t.currentTime;
    q.descriptionSeed = t.lastDescriptionSeed;
    q.durationPerSample = 1;
    VYStatus err = t.getDataProc(t.refCon, &q);
    if (err == kErrNoTextBeforeOffset) {
        Movie source = nullptr;
        Ask(t, FourCC("moov"), &source);
        // The answer's time is the source movie's; a source without a movie gives it in its own scale.
        r->sourceMovieScale = source ? GetMovieTimeScale(source) : t.sourceTimeScale;
        r->trackOffset = q.actualTime;
        r->haveTrackOffset = r->sourceMovieScale > 0 && q.actualTime > 0;
        if (q.requestedTime > t.currentTime)
            t.currentTime = q.requestedTime;
        else
            t.endOfData = 1;
        return kErrNone;
    }
    if (err) return err;
    if (q.descriptionType != kText || !q.description) return kErrParam;
    const Size descriptionSize = GetHandleSize(q.description);
    if (descriptionSize < 8) return kErrParam;
    const OSType format = LoadBE32(reinterpret_cast<const UInt8*>(*q.description) + 4);

    if (q.descriptionSeed != t.lastDescriptionSeed || !t.sourceDescription) {
        EndTranscoder(r);
        DisposeHandle(reinterpret_cast<Handle>(t.sourceDescription));
        Handle copy = q.description;
        if ((err = HandToHand(&copy))) {
            t.sourceDescription = nullptr;
            return err;
        }
        t.sourceDescription = reinterpret_cast<ImageDescriptionHandle>(copy);
        if (!t.outputTrack)
            if ((err = MakeOutputTrack(r))) return err;
        if (format != r->outputFormat)
            if ((err = BeginTranscoder(r, format, q))) return err;
        t.lastDescriptionSeed = q.descriptionSeed;
    }

    TimeValue duration = q.durationPerSample;
    if (duration <= 0) duration = t.sourceTimeScale / 15;
    if (duration <= 0) duration = 1;
    Ptr data = q.dataPtr;
    int32_t size = static_cast<int32_t>(q.dataSize);
    void* converted = nullptr;
    Handle description = reinterpret_cast<Handle>(t.sourceDescription);
    if (r->transcoder) {
        if ((err = ImageTranscoderConvert(r->transcoder, q.dataPtr, size, &converted, &size))) return err;
        data = static_cast<Ptr>(converted);
        description = r->transcodedDescription;
    }
    const wide at = *position;
    if (size > 0 && data) {
        err = rDataHWrite(dataHandler, data, position, size);
        if (!err)
            err = rAddMediaSampleReference(t.outputMedia, &at, static_cast<UInt32>(size), duration, description, 1,
                                           static_cast<SInt16>(q.sampleFlags), nullptr);
        const UInt64 next = ((UInt64{static_cast<UInt32>(position->hi)} << 32) | position->lo) + static_cast<UInt32>(size);
        position->hi = static_cast<SInt32>(next >> 32);
        position->lo = static_cast<UInt32>(next);
    }
    if (converted) ImageTranscoderDisposeData(r->transcoder, converted);
    if (err) return err;
    t.currentTime += duration;
    return kErrNone;
}

VYStatus NuStopText(SpitMP4SourceRecord* r) {
    NuOutputTrack& t = r->track;
    EndTranscoder(r);
    if (!t.outputMedia || !t.outputTrack) return kErrNone;
    VYStatus err = EndMediaEdits(t.outputMedia);
    if (!err) err = InsertMediaIntoTrack(t.outputTrack, 0, 0, GetMediaDuration(t.outputMedia), 0x10000);
    if (!err && r->haveTrackOffset) {
        TimeRecord offset{Int64ToWide(r->trackOffset), r->sourceMovieScale, nullptr};
        ConvertTimeScale(&offset, GetMovieTimeScale(t.outputMovie));
        SetTrackOffset(t.outputTrack, static_cast<TimeValue>(WideToInt64(offset.value)));
    }
    if (!err && r->chapter) {
        SetTrackEnabled(t.outputTrack, false);
        SetTrackLoadSettings(t.outputTrack, -1, 0, 1, 0);
    }
    return err;
}
