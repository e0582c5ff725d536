// The export walk of the text exporter over a text track's samples.
#include "export/formats/text/spit_text_common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"

namespace spit_text {

namespace {

constexpr Fixed kRateOne = 0x10000;

// Converts a time between scales, truncating toward zero: 300 at scale 600 becomes 300 * 1000 /
// 600 = 500 at scale 1000. A scale of zero or less returns the value unchanged, which also rules
// out a division by zero.
int64_t Rescale(int64_t value, int64_t from, int64_t to) {
    if (from <= 0 || to <= 0 || from == to) return value;
    return value * to / from;
}

// Owns a handle for the length of the walk. Transcoding replaces h through its address, so the
// destructor disposes whichever handle is held at the end, not necessarily the first one.
struct HandleHolder {
    Handle h = nullptr;
    ~HandleHolder() { DisposeHandle(h); }
};

// Appends an extension atom to a description and sets its size field to the new length.
VYStatus AppendExtension(Handle description, OSType type, const uint8_t* body, size_t size) {
    // The buffer holds the 8-byte atom header and a body of at most 8 bytes; the callers pass 2
    // and 4.
    uint8_t atom[16];
    StoreBE32(atom, static_cast<uint32_t>(8 + size));
    StoreBE32(atom + 4, type);
    std::memcpy(atom + 8, body, size);
    if (VYStatus err = PtrAndHand(atom, description, static_cast<Size>(8 + size))) return err;
    // The description is dereferenced again here because PtrAndHand may have moved its block while
    // growing it. A 60-byte description given a 4-byte body gains a 12-byte atom, and its size
    // field becomes 72.
    StoreBE32(*description, static_cast<uint32_t>(GetHandleSize(description)));
    return kErrNone;
}

// The 'txtc' 'tx3g' -> 'text' transcoder, found and opened on the walk's first 3GPP sample and kept
// for the others (each sample is still a sequence of its own).
struct Transcoder {
    ComponentInstance ci = nullptr;
    ~Transcoder() {
        if (ci) CloseComponent(ci);
    }
    VYStatus Open() {
        if (ci) return kErrNone;
        ComponentDescription looking{FourCC("txtc"), FourCC("tx3g"), FourCC("text"), 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        // No component found and a failed open give the same error. ci goes back to null so that
        // the destructor closes nothing and a later call searches again.
        if (!c || OpenAComponent(c, &ci) != kErrNone) {
            ci = nullptr;
            return kErrCantOpenHandler;
        }
        return kErrNone;
    }
};

// A 3GPP description and sample to the text format through the transcoder.
VYStatus TranscodeDescriptionAndSample(Transcoder& transcoder, int16_t language, Handle* description, Handle* sample,
                                       SInt32* size) {
    // The caller's handles are exchanged only after the whole conversion has succeeded. On failure
    // they remain the caller's, though the description may already carry the 'lang' atom.
    if (VYStatus err = transcoder.Open()) return err;
    ComponentInstance ci = transcoder.ci;
    uint8_t lang[2];
    StoreBES16(lang, language);
    VYStatus err = AppendExtension(*description, FourCC("lang"), lang, 2);
    ImageDescriptionHandle made = nullptr;
    if (!err) err = ImageTranscoderBeginSequence(ci, *description, &made, **sample, *size);
    void* data = nullptr;
    int32_t dataSize = 0;
    Handle converted = nullptr;
    if (!err) err = ImageTranscoderConvert(ci, **sample, *size, &data, &dataSize);
    if (!err) {
        // The converted bytes belong to the transcoder, so they are copied into a new handle
        // before ImageTranscoderDisposeData gives them back.
        converted = NewHandle(dataSize);
        if (!converted) err = kErrMemFull;
        else if (dataSize) std::memcpy(*converted, data, static_cast<size_t>(dataSize));
    }
    if (data) ImageTranscoderDisposeData(ci, data);
    ImageTranscoderEndSequence(ci);
    if (err) {
        DisposeHandle(made);
        DisposeHandle(converted);
        return err;
    }
    DisposeHandle(*description);
    DisposeHandle(*sample);
    *description = made;
    *sample = converted;
    *size = dataSize;
    return kErrNone;
}

// The output side of the walk. Text for a file gathers in pending and goes to the sink with one
// write per entry; with a handle as target, pending stays empty and the loop appends to the handle
// directly.
struct Walk {
    SpitTextState* st;
    Handle outputText;
    const TextSink* file;
    std::string pending;  // descriptor output of the sample in hand
    VYStatus Flush() {
        if (pending.empty() || !file) return kErrNone;
        VYStatus err = file->write(file->context, pending.data(), pending.size());
        pending.clear();
        return err;
    }
};

}  // namespace

VYStatus SpitTextCommon(SpitTextState* st, Handle outputText, const TextSink* file, Movie movie, Track track,
                        TimeValue start, TimeValue duration) {
    st->currentEncoding = 0;
    if (!outputText && (!file || !file->write)) return kErrParam;
    if (!track) {
        // 3GPP timed text from MPEG-4 files comes as subtitle media ('sbtl').
        track = GetMovieIndTrackType(movie, 1, FourCC("text"), kMovieTrackMediaType | kMovieTrackEnabledOnly);
        if (!track) track = GetMovieIndTrackType(movie, 1, FourCC("sbtl"), kMovieTrackMediaType | kMovieTrackEnabledOnly);
        if (!track) return kErrInvalidTrack;
    }
    Media media = GetTrackMedia(track);
    if (!media) return kErrInvalidMedia;
    OSType handlerType = 0;
    GetMediaHandlerDescription(media, &handlerType, nullptr, nullptr);
    if (handlerType != FourCC("text") && handlerType != FourCC("sbtl")) return kErrInvalidTrack;
    const int16_t language = GetMediaLanguage(media);
    const int32_t mediaScale = GetMediaTimeScale(media);
    const int32_t movieScale = GetMovieTimeScale(GetTrackMovie(track));
    // The media's scale is stored back in the state, so it serves later walks too until the
    // fraction is set again.
    if (st->timeFraction == 0) st->timeFraction = mediaScale;
    const int32_t fraction = st->timeFraction;
    Fixed trackWidth = 0, trackHeight = 0;
    GetTrackDimensions(track, &trackWidth, &trackHeight);
    // Track dimensions are 16.16 fixed point; the shift keeps the whole pixels, so 0x01400000
    // gives 320.
    const int16_t width = static_cast<int16_t>(trackWidth >> 16), height = static_cast<int16_t>(trackHeight >> 16);

    HandleHolder sample{NewHandle(0)}, description{NewHandleClear(60)};
    Transcoder transcoder;
    if (!sample.h || !description.h) return kErrMemFull;

    TimeValue64 t = start;
    // A start inside an empty edit has no media time. The walk then moves on to the next sample,
    // so a gap at the very start gives no blank line; if no sample follows, there is nothing to
    // export.
    if (TrackTimeToMediaTime(start, track) < 0) {
        TimeValue64 next = -1;
        GetTrackNextInterestingTime(track, kNextTimeMediaSample | kNextTimeEdgeOK, t, kRateOne, &next, nullptr);
        if (next < 0) return kErrNoSampleAtStart;
        t = next;
    }
    // A sync sample must exist at or before the first sample, hence the backward search. The time
    // found is only tested: the walk still begins at t.
    TimeValue syncAt = -1;
    GetMediaNextInterestingTime(media, kNextTimeSyncSample | kNextTimeEdgeOK, TrackTimeToMediaTime(static_cast<TimeValue>(t), track),
                                -kRateOne, &syncAt, nullptr);
    if (syncAt < 0) return kErrNoSampleAtStart;

    st->styles.Reset();
    // A duration of zero or less becomes 1, which still takes in the sample at start. The end is
    // computed in 64 bits so that start + duration cannot overflow.
    if (duration < 1) duration = 1;
    const TimeValue64 end = static_cast<TimeValue64>(start) + duration;
    const bool descriptors = !outputText && !st->textOnly;
    Walk w{st, outputText, file, {}};

    // Running end time in media units, from the start so that absolute stamps follow the first one.
    const int64_t firstStamp = Rescale(t, movieScale, mediaScale);
    // Stamps are kept in media units while t and end are in movie units, so lengths are rescaled
    // before they are added.
    int64_t runningEnd = firstStamp;
    int32_t charsBefore = 0;
    int samplesSeen = 0;
    bool first = true;
    // These hold what was last written, so that a later sample repeats a background,
    // justification, display flag or highlight colour only where it changed.
    WriterStyle current;
    RGB16 background, lastHighlightColour{0xFFFF, 0xFFFF, 0xFFFF};
    bool haveHighlightColour = false;
    int16_t lastTransparency = 1;
    int32_t justification = 0;
    uint32_t flags = 0;
    TextSample lastSample;
    VYStatus status = kErrNone;
    bool reachedEnd = false;
    std::string stamp;

    // Each pass either leaves the loop or sets t to a later time, so the walk cannot stand still.
    // The last entry is not cut at end: with end at 1000, a sample from 800 to 1400 is written
    // whole and stamped with its end at 1400.
    while (t < end) {
        const TimeValue mediaTime = TrackTimeToMediaTime(static_cast<TimeValue>(t), track);
        TimeValue64 next = -1;
        GetTrackNextInterestingTime(track, kNextTimeMediaSample, t, kRateOne, &next, nullptr);
        if (mediaTime >= 0) {
            // A sample lasts until the next one or until a stretch without media starts, whichever
            // comes first: the next sample's time lies past an empty edit.
            TimeValue64 edit = -1;
            GetTrackNextInterestingTime(track, kNextTimeTrackEdit, t, kRateOne, &edit, nullptr);
            // With a sample at 0, the next at 900 and an empty edit from 400, next is pulled back
            // to 400, and the following pass writes the blank stretch from 400 to 900. Edits that
            // have media are passed over, and the search stops when no later edit is found.
            while (edit > t && (next < 0 || edit < next)) {
                if (TrackTimeToMediaTime(static_cast<TimeValue>(edit), track) < 0) {
                    next = edit;
                    break;
                }
                TimeValue64 after = -1;
                GetTrackNextInterestingTime(track, kNextTimeTrackEdit, edit, kRateOne, &after, nullptr);
                if (after <= edit) break;
                edit = after;
            }
        }
        if (mediaTime < 0) {
            // A stretch without media: one blank line and its time stamp.
            if (next < 0) next = end;
            const int64_t stretch = next - t;
            if (stretch <= 0) break;
            const int64_t d = Rescale(stretch, movieScale, mediaScale);
            runningEnd += d;
            charsBefore += 1;
            ++samplesSeen;
            if (!outputText) {
                w.pending += " \r";
                w.pending += TimeCode(st->relativeTime ? d : runningEnd, mediaScale, fraction);
                w.pending += '\r';
                if ((status = w.Flush())) break;
            }
            t = next;
            continue;
        }
        SInt32 size = 0;
        TimeValue sampleTime = 0, sampleDuration = 0;
        SInt16 sampleFlags = 0;
        if ((status = GetMediaSample(media, sample.h, 0, &size, mediaTime, &sampleTime, &sampleDuration,
                                     description.h, nullptr, 1, nullptr, &sampleFlags)))
            break;
        if (next < 0 || next <= t) {
            // Without a usable next time, the rest of this sample sets the end. At media scale
            // 1000 and movie scale 600, a sample at 1000 lasting 500 and entered at 1200 has 300
            // left, which is 180 in movie units. If that comes to nothing, end is used, which lies
            // past t.
            next = t + Rescale(static_cast<int64_t>(sampleTime) + sampleDuration - mediaTime, mediaScale, movieScale);
            if (next <= t) next = end;
        }
        OSType type = GetHandleSize(description.h) >= 8 ? LoadBE32(*description.h + 4) : 0;
        // 3GPP text goes through the transcoder; so does a 'text' description in the 3GPP layout (as ffmpeg
        // writes .mov text) whose sample holds 3GPP modifiers the text format cannot read (styles of 12
        // bytes). Plain text under it (chapter titles) is read as it is, keeping its encoding.
        TextSample probe;
        bool probeKnown = false;
        if (type == FourCC("text") &&
            VYIsTimedTextDescriptionBytes(reinterpret_cast<const uint8_t*>(*description.h),
                                          static_cast<size_t>(GetHandleSize(description.h))) &&
            ReadTextSample(type, reinterpret_cast<const uint8_t*>(*sample.h), static_cast<size_t>(size), &probe,
                           &probeKnown) != kErrNone) {
            StoreBE32(*description.h + kTextDescFormat, FourCC("tx3g"));
            type = FourCC("tx3g");
        }
        if (type == FourCC("tx3g")) {
            uint8_t dimn[4];
            StoreBES16(dimn, width);
            StoreBES16(dimn + 2, height);
            if ((status = AppendExtension(description.h, FourCC("dimn"), dimn, 4))) break;
            if ((status = TranscodeDescriptionAndSample(transcoder, language, &description.h, &sample.h, &size))) break;
            type = GetHandleSize(description.h) >= 8 ? LoadBE32(*description.h + 4) : 0;
            if (type != FourCC("text")) {
                status = kErrParam;
                break;
            }
        }
        TextSample s;
        bool known = false;
        if ((status = ReadTextSample(type, reinterpret_cast<const uint8_t*>(*sample.h), static_cast<size_t>(size), &s,
                                     &known)))
            break;
        if (!known) break;  // another format ends the export without an error
        TextDescription desc;
        if (!ReadTextDescription(reinterpret_cast<const uint8_t*>(*description.h),
                                 static_cast<size_t>(GetHandleSize(description.h)), &desc)) {
            status = kErrParam;
            break;
        }
        // The length is added before anything is written, because a stamp follows its text and
        // marks its end. At movie scale 600 and media scale 1000, a first sample from 0 to 300 has
        // an absolute stamp of 500 media units.
        const int64_t d = Rescale(next - t, movieScale, mediaScale);
        runningEnd += d;
        if (descriptors && !first && (sampleFlags & 1) && s.textLength == 0) {
            // A change within the sample before (not a sync sample, no text): an update entry of its
            // highlight, highlight colour and links, then its stamp.
            std::string& o = w.pending;
            WriteDesc(o, kDescUpdate);
            for (OSType a : s.atomOrder) {
                if (a == FourCC("hlit"))
                    WriteDescAndTwoNums(o, kDescHighlight, s.highlightStart,
                                        static_cast<int64_t>(s.highlightEnd) - s.highlightStart);
                else if (a == FourCC("hclr"))
                    WriteDescAndColour(o, kDescHighlightColour, s.highlightColour);
            }
            o += '\r';
            o += TimeCode(st->relativeTime ? d : runningEnd, mediaScale, fraction);
            o += '\r';
            if ((status = w.Flush())) break;
            // An update adds no text, so the style table and charsBefore stay as they are. It
            // still counts as a sample for the single-sample case after the loop.
            ++samplesSeen;
            lastSample = s;
            t = next;
            continue;
        }
        // A sample without styles of its own takes the description's default style as a single
        // entry, so the style table gets an entry for its text too.
        const std::vector<StyleEntry> styles = s.hasStyles ? s.styles : std::vector<StyleEntry>{desc.defaultStyle};
        st->styles.Append(styles, charsBefore);

        if (outputText) {
            if ((status = PtrAndHand(s.text, outputText, static_cast<Size>(s.textLength)))) break;
            if ((status = PtrAndHand("\r", outputText, 1))) break;
        } else if (!descriptors) {
            w.pending.assign(reinterpret_cast<const char*>(s.text), s.textLength);
            w.pending += '\r';
            if ((status = w.Flush())) break;
        } else {
            std::string& o = w.pending;
            if (first) {
                const StyleEntry& head = styles.empty() ? desc.defaultStyle : styles[0];
                WriteDesc(o, kDescHeader);
                WriteDescAndString(o, kDescFont, st->fontName(head.font));
                WriteFace(o, head.face);
                WriteDisplayFlags(o, desc.displayFlags);
                WriteDescAndNum(o, kDescSize, head.size);
                WriteDescAndColour(o, kDescTextColour, head.colour);
                WriteDescAndColour(o, kDescBackColour, desc.background);
                WriteJustification(o, desc.justification);
                WriteDescAndNum(o, kDescTimeScale, fraction);
                WriteDescAndNum(o, kDescWidth, width ? width : desc.box.right - desc.box.left);
                WriteDescAndNum(o, kDescHeight, height ? height : desc.box.bottom - desc.box.top);
                WriteDescAndString(o, kDescTimeStamps,
                                   GetEatSpitTextString(st->relativeTime ? kDescRelative : kDescAbsolute, false));
                WriteDescAndNum(o, kDescLanguage, language);
                // The encoding of the first sample's atoms: later samples write only changes.
                WriteDescAndNum(o, kDescTextEncoding, s.hasEncoding ? s.encoding : st->currentEncoding);
                o += '\r';
                // The header ends with the time at which the first text starts; after that, each
                // text is followed by the stamp of its end.
                o += TimeCode(firstStamp, mediaScale, fraction);
                o += '\r';
                // The header has just stated these values, so the comparisons below find no change
                // for the first sample.
                current = {head.font, head.size, head.face, head.colour};
                background = desc.background;
                justification = desc.justification;
                flags = desc.displayFlags;
            }
            if (!(desc.background == background)) {
                WriteDescAndColour(o, kDescBackColour, desc.background);
                background = desc.background;
            }
            if (desc.justification != justification) {
                WriteJustification(o, desc.justification);
                justification = desc.justification;
            }
            if (desc.displayFlags != flags) {
                WriteDisplayFlagDifferences(o, flags, desc.displayFlags);
                flags = desc.displayFlags;
            }
            const Rect16 full{0, 0, height, width};
            const bool emptyBox = desc.box.bottom <= desc.box.top || desc.box.right <= desc.box.left;
            // The sample's own text box wins. The description's box is written when it differs
            // from the whole track: for a 320 by 240 track, a box 60 high is written, and one
            // covering the full 320 by 240 is not. An empty box, or a track without dimensions,
            // writes nothing.
            if (s.hasTextBox) WriteDescAndRect(o, kDescTextBox, s.textBox);
            else if (width && height && !emptyBox && !(desc.box == full)) WriteDescAndRect(o, kDescTextBox, desc.box);
            if (s.hasHighlight)
                WriteDescAndTwoNums(o, kDescHighlight, s.highlightStart,
                                    static_cast<int64_t>(s.highlightEnd) - s.highlightStart);
            if (s.hasHighlightColour && (!haveHighlightColour || !(s.highlightColour == lastHighlightColour))) {
                WriteDescAndColour(o, kDescHighlightColour, s.highlightColour);
                lastHighlightColour = s.highlightColour;
                haveHighlightColour = true;
            }
            // The delay is held in media units but the file states its own time scale, so 500 at
            // scale 1000 is written as 300 at scale 600.
            if (s.hasScrollDelay)
                WriteDescAndNum(o, kDescScrollDelay,
                                mediaScale != fraction ? Rescale(s.scrollDelay, mediaScale, fraction) : s.scrollDelay);
            if (s.hasDropShadowOffset) WriteDescAndTwoNums(o, kDescDropShadowOffset, s.dropShadowH, s.dropShadowV);
            if (s.hasDropShadowTransparency && s.dropShadowTransparency != lastTransparency) {
                WriteDescAndNum(o, kDescDropShadowTransparency, s.dropShadowTransparency);
                lastTransparency = s.dropShadowTransparency;
            }
            if (s.hasKaraoke) WriteDescAndKaraoke(o, kDescKaraoke, s.karaoke, mediaScale, fraction);
            // The encoding must be settled before WriteDescText, which is given it. A sample
            // without an encoding atom goes back to 0, and that is written when an earlier sample
            // had set another. The first sample writes nothing here because its header did.
            if (s.hasEncoding) {
                st->currentEncoding = s.encoding;
                if (!first) WriteDescAndNum(o, kDescTextEncoding, s.encoding);
            } else if (!first && st->currentEncoding != 0) {
                st->currentEncoding = 0;
                WriteDescAndNum(o, kDescTextEncoding, 0);
            }
            if ((status = WriteDescText(o, s.text, s.textLength, styles, &current, st->currentEncoding,
                                        s.hasHypertext ? &s.links : nullptr, st->fontName)))
                break;
            o += TimeCode(st->relativeTime ? d : runningEnd, mediaScale, fraction);
            o += '\r';
            if ((status = w.Flush())) break;
        }
        if (first) {
            st->displayData.displayFlags = desc.displayFlags;
            st->displayData.justification = desc.justification;
            st->displayData.background = desc.background;
            st->displayData.textBox = desc.box;
        }
        first = false;
        ++samplesSeen;
        lastSample = s;
        // The count moves on by the text's length and its CR, so after a 5-byte first text the
        // next sample's styles are appended at 6. The length is capped before the cast to 32 bits.
        charsBefore += static_cast<int32_t>(std::min<size_t>(s.textLength, INT32_MAX / 2)) + 1;
        t = next;
    }
    if (status == kErrNone) reachedEnd = true;
    if (reachedEnd || status != kErrNone) {
        SpitTextDisplayData& dd = st->displayData;
        // The atom values go back to their defaults, with -1 for no highlight. This also happens
        // after a failed walk, so values from an earlier export do not linger.
        dd.highlightStart = dd.highlightEnd = -1;
        dd.highlightColourGiven = false;
        dd.scrollDelay = 0;
        dd.dropShadowV = dd.dropShadowH = 6;
        dd.dropShadowTransparency = 127;
        // The atoms are taken over just for a walk of one entry. Blank stretches and updates count
        // as well, so a sample followed by a gap keeps the defaults.
        if (samplesSeen == 1 && lastSample.text) {
            const TextSample& s = lastSample;
            if (s.hasHighlightColour) {
                dd.highlightColour = s.highlightColour;
                dd.highlightColourGiven = true;
            }
            if (s.hasDropShadowOffset) {
                dd.dropShadowV = s.dropShadowV;
                dd.dropShadowH = s.dropShadowH;
            }
            if (s.hasDropShadowTransparency) dd.dropShadowTransparency = s.dropShadowTransparency;
            if (s.hasScrollDelay) dd.scrollDelay = s.scrollDelay;
            if (s.hasTextBox) dd.textBox = s.textBox;
            if (s.hasHighlight) {
                dd.highlightStart = static_cast<int16_t>(s.highlightStart);
                dd.highlightEnd = static_cast<int16_t>(s.highlightEnd);
            }
            if (s.hasStyles) {
                // The table is rebuilt from the sample's own styles at offset 0, replacing what
                // the loop appended.
                st->styles.Reset();
                st->styles.Append(s.styles, 0);
            }
        }
    }
    return status;
}

}  // namespace spit_text
