// Finding text in a text track: sample by sample from a start time, forward or backward, with
// wrapping, case and a start offset within the first sample; the found sample's time, duration
// (by the edit's rate) and the match's offset.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movies.h"
#include "host/text/text_encodings.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

constexpr SInt16 kFindFromStart = 0x01;
constexpr SInt16 kFindCaseSensitive = 0x02;
constexpr SInt16 kFindBackwards = 0x04;
constexpr SInt16 kFindWrap = 0x08;
constexpr SInt16 kFindUseOffset = 0x10;
constexpr VYStatus kErrTextLength = -2034;  // a stored text length that passes its sample

TextSampleData* Record(Handle h) { return h && *h ? reinterpret_cast<TextSampleData*>(*h) : nullptr; }

struct Released {
    BKStringRef s;
    ~Released() { BKRelease(s); }
};

// The current sample's UTF-16 text, from its decompressor input.
BKStringRef CurrentText(const TextSampleData* r) {
    // An input without the atom leaves this empty and gives an empty string, not null, so the
    // caller finds no match and steps on. Null means that the string could not be made.
    std::vector<UniChar> units;
    Handle input = r ? r->decompressorData : nullptr;
    Size offset = 0;
    if (input && textatoms::FindAtom(input, 0, GetHandleSize(input), FourCC("totd"), 1, &offset) == kErrNone) {
        const Size n = textatoms::GetAtomDataSize(input, offset) / 2;
        units.resize(static_cast<size_t>(n));
        for (Size i = 0; i < n; ++i) units[static_cast<size_t>(i)] = LoadBE16(*input + offset + 8 + 2 * i);
    }
    return BKStringCreateWithCharacters(nullptr, units.data(), static_cast<BKIndex>(units.size()));
}

// A stored sample's text as a string: *string null and kErrNone for a format that holds no text.
VYStatus SampleText(G* g, TimeValue mediaTime, Handle scratch, Handle description, BKStringRef* string) {
    *string = nullptr;
    if (!g->sampleBuffer) g->sampleBuffer = NewHandle(0);
    if (!g->sampleBuffer || !description || !scratch) return MemErrorOr(kErrMemFull);
    SInt32 size = 0;
    if (VYStatus err = GetMediaSample(g->media, g->sampleBuffer, 0, &size, mediaTime, nullptr, nullptr, description,
                                      nullptr, 1, nullptr, nullptr))
        return err;
    const Size have = std::min<Size>(size, GetHandleSize(g->sampleBuffer));
    const UInt8* p = reinterpret_cast<const UInt8*>(*g->sampleBuffer);
    const OSType format = GetHandleSize(description) >= 8 ? LoadBE32(*description + kTextDescFormat) : 0;
    const TextEncoding languageEncoding = [&] {
        TextEncoding e = kBKStringEncodingOrvaneRoman;
        VYGetTextEncodingFromLangCode(GetMediaLanguage(g->media), &e);
        return e;
    }();
    const UInt8* text = nullptr;
    Size length = 0;
    TextEncoding encoding = languageEncoding;
    // 3GPP text (also under a 'text' description in the 3GPP layout) is Unicode, whatever follows it.
    const bool timed = IsTimedTextDescription(description);
    bool unicode = timed;
    if (format == kTextDescriptionFormat || format == kTimedTextDescriptionFormat) {
        // The length checked as extraction checks it.
        if (have < 2) return kErrTextLength;
        // The text has a 16-bit big-endian length in front. With 10 bytes read it can be 8 at
        // most; 9 is an error.
        length = LoadBE16(p);
        if (length > have - 2) return kErrTextLength;
        text = p + 2;
        if (!timed) {
            // Atoms may follow the text, each with a 4-byte size and a 4-byte type. After a text
            // of 5 bytes the walk begins at 7; an encoding atom of 12 bytes there has its value at
            // 15, and the next atom starts at 19. Of several encoding atoms the last decides.
            for (Size pos = 2 + length; have - pos >= 8;) {
                const Size n = LoadBES32(p + pos);
                // A size below 8 would not even cover the atom's header, and 0 would loop for
                // good. Such a size, or one beyond the sample, ends the walk without an error.
                if (n < 8 || n > have - pos) break;
                if (LoadBE32(p + pos + 4) == kTextAtomEncoding && n >= 12) unicode = LoadBE32(p + pos + 8) == kTextEncodingUnicode;
                pos += n;
            }
            if (g->textEncoding == kTextEncodingUnicode) unicode = true;
        }
    } else if (format == kPlainTextDescriptionFormat) {
        text = p;
        length = std::min<Size>(static_cast<Size>(static_cast<UInt32>(size) & 0xFFFF), have);
    } else {
        return kErrNone;
    }
    // The bytes themselves tell which Unicode form they are in. The text begins at the offset
    // found, and the length is cut by as much so that it still ends within the stored text.
    if (unicode && length > 0) {
        UInt32 form = 0;
        ByteCount offset = 0, n = 0;
        if (VYStatus err = VYIdentifyTextBufferFormat(text, static_cast<ByteCount>(length), &form, &offset, &n))
            return err;
        encoding = VYUnicodeEncodingOfForm(form);
        text += offset;
        length = std::min<Size>(n, length - offset);
    }
    // Emptied first, since one handle serves the whole search: a sample of no text must give an
    // empty string, not the text converted before it.
    SetHandleSize(scratch, 0);
    if (length > 0)
        if (VYStatus err = VYTextConvertBufferToHandle(text, static_cast<ByteCount>(length), encoding,
                                                       kBKStringEncodingUnicode, scratch))
            return err;
    *string = BKStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(*scratch),
                                           GetHandleSize(scratch) / 2);
    return *string ? kErrNone : kErrMemFull;
}

}  // namespace

// Walks the track from sample to sample and searches the string of each, leaving at the first
// match. Finding nothing is no error: the result is kErrNone with -1 in the outputs, so callers
// must test those. An empty pattern is refused before the outputs are set.
VYStatus FindNextTextBKString(G* g, BKStringRef pattern, SInt16 flags, TimeValue startTime, TimeValue* foundTime,
                              TimeValue* foundDuration, SInt32* offset) {
    if (!pattern || BKStringGetLength(pattern) == 0) return kErrParam;
    // The offset is input and output in one, so it is read before it is set to -1 below.
    SInt32 o = (flags & kFindUseOffset) && offset ? *offset : 0;
    if (foundTime) *foundTime = -1;
    if (foundDuration) *foundDuration = -1;
    if (offset) *offset = -1;
    Track track = g->track;
    if (!track || !g->media) return kErrNone;
    const TimeValue64 duration = GetTrackDuration64(track);
    if (duration == 0) return kErrNone;
    BKOptionFlags options = 0;
    if (!(flags & kFindCaseSensitive)) options |= kBKCompareCaseInsensitive;
    const bool backwards = (flags & kFindBackwards) != 0;
    if (backwards) options |= kBKCompareBackwards;
    const Fixed direction = backwards ? -kFixed1 : kFixed1;
    // With kNextTimeEdgeOK a time that is itself a boundary counts, so the sample at the start can
    // be searched too; without it the first step goes past that sample.
    SInt16 stepping = (flags & (kFindFromStart | kFindUseOffset)) ? (kNextTimeSyncSample | kNextTimeEdgeOK)
                                                                   : kNextTimeSyncSample;
    TimeValue64 t = startTime;
    const TimeValue64 trackOffset = VYGetTrackOffset64(track);
    if (t < trackOffset) {
        t = trackOffset;
        stepping = kNextTimeSyncSample | kNextTimeEdgeOK;
    } else if (t > duration) {
        t = duration;
        stepping = kNextTimeSyncSample | kNextTimeEdgeOK;
        // From past the end, a backward search takes in the whole of the first sample it meets: an
        // offset this large makes the range below come out at the text's full length.
        if ((flags & kFindUseOffset) && backwards) o = 0x7FFF;
    } else {
        // A start in the middle of a sample goes back to the sample's beginning; if no time is
        // found, the start is kept.
        TimeValue64 at = -1;
        GetTrackNextInterestingTime(track, kNextTimeSyncSample | kNextTimeEdgeOK, t, -kFixed1, &at, nullptr);
        if (at >= 0) t = at;
    }
    TimeValue64 candidate = -1, candidateDuration = 0;
    // The start itself is the candidate here, and in a forward search its duration stays 0 until a
    // match fills it in.
    if (flags & kFindFromStart)
        candidate = t;
    else
        GetTrackNextInterestingTime(track, stepping, t, direction, &candidate, &candidateDuration);
    const BKIndex patternLength = BKStringGetLength(pattern);
    // A wrapped search must end even where the time rule cannot: no more candidates than the track has
    // samples, and one more step.
    const SInt64 maxSteps = SInt64{GetMediaSampleCount(g->media)} + 2;
    TimeValue64 first = -1;
    bool wrapped = false, isFirst = true;
    // One description and one conversion buffer for the whole search.
    OwnedHandle description(NewHandle(kTextDescInstanceSize));
    OwnedHandle scratch(NewHandle(0));
    if (!description || !scratch) return MemErrorOr(kErrMemFull);
    for (SInt64 steps = 0; steps <= maxSteps; ++steps) {
        if (candidate < 0) {
            if (!(flags & kFindWrap) || wrapped) return kErrNone;
            wrapped = true;
            // A backward wrap starts at the track's last time unit, a forward one at 0. The edge
            // is allowed for this one query, so that a sample starting right there counts, and
            // then taken away so that later steps move on.
            t = backwards ? duration - 1 : 0;
            stepping = static_cast<SInt16>(stepping | kNextTimeEdgeOK);
            GetTrackNextInterestingTime(track, stepping, t, direction, &candidate, &candidateDuration);
            stepping = static_cast<SInt16>(stepping & ~kNextTimeEdgeOK);
            if (candidate < 0) return kErrNone;
            if (first >= 0 && candidate == first) return kErrNone;
            continue;
        }
        if (first < 0) first = candidate;
        // The duration wanted runs forward from the found time, so it is asked for again in that
        // direction.
        if (backwards) {
            TimeValue64 forward = 0;
            TimeValue64 at = -1;
            GetTrackNextInterestingTime(track, kNextTimeSyncSample | kNextTimeEdgeOK, candidate, kFixed1, &at, &forward);
            if (forward > 0) candidateDuration = forward;
        }
        // A negative media time has no sample to read: text stays null, nothing matches and the
        // search steps on.
        const TimeValue mediaTime = TrackTimeToMediaTime(static_cast<TimeValue>(candidate), track);
        BKStringRef text = nullptr;
        SInt32 number = -1;
        // Only the first candidate can take its text from the handler's current sample instead of
        // reading it from the media. The number must be 0 or more to count, since
        // currentSampleNumber is itself -1 when no current sample is valid.
        if (isFirst && mediaTime >= 0) MediaTimeToSampleNum(g->media, mediaTime, &number, nullptr, nullptr);
        if (isFirst && number >= 0 && number == g->currentSampleNumber && Record(g->currentSample)) {
            text = CurrentText(Record(g->currentSample));
            if (!text) return kErrMemFull;
        } else if (mediaTime >= 0) {
            if (VYStatus err = SampleText(g, mediaTime, scratch.get(), description.get(), &text)) return err;
            if (!text) return kErrNone;  // a format that holds no text ends the search
        }
        Released release{text};
        BKIndex match = -1;
        if (text) {
            const BKIndex L = static_cast<SInt16>(BKStringGetLength(text));
            BKRange range = BKRangeMake(o, L - o);
            // A backward search wants matches that begin before the offset. With o = 4 and a
            // pattern of 3 the range is the first 6 units, so the last possible match starts at 3.
            // With o = 0 it is 2 units, too short for the pattern, and the sample is passed over.
            if (isFirst && (flags & kFindUseOffset) && backwards && o >= 0)
                range = BKRangeMake(0, std::min<BKIndex>(L, o + patternLength - 1));
            // A negative offset, or in a forward search one past the end, fails here and skips
            // this sample, not the whole search.
            if (range.location >= 0 && range.length >= patternLength && range.location + range.length <= L) {
                BKRange found{};
                if (BKStringFindWithOptions(text, pattern, range, options, &found)) match = found.location;
            }
        }
        o = 0;
        if (match >= 0) {
            if (foundTime) *foundTime = static_cast<TimeValue>(candidate);
            // The host's interesting duration runs to the end of the edit: the sample's own duration, in
            // movie time, is what was found.
            TimeValue64 d = candidateDuration;
            TimeValue sampleStart = 0, sampleDuration = 0;
            if (mediaTime >= 0) MediaTimeToSampleNum(g->media, mediaTime, nullptr, &sampleStart, &sampleDuration);
            const VYTimeScale movieScale = GetMovieTimeScale(g->movie), mediaScale = GetMediaTimeScale(g->media);
            const Fixed rate = GetTrackEditRate(track, candidate);
            // The tests keep the divisors above 0. For a sample from 1000 to 1500 found at 1200,
            // with media scale 1000 and movie scale 600, 300 * 600 / 1000 = 180 is left in movie
            // time; at a rate of 2.0 (131072) that plays in 180 * 65536 / 131072 = 90.
            if (sampleDuration > 0 && mediaScale > 0 && rate > 0) {
                // What is left of the sample, in movie time, played at the edit's rate.
                const int64_t inMovie = (int64_t{sampleStart} + sampleDuration - mediaTime) * movieScale / mediaScale;
                const int64_t byRate = inMovie * 65536 / rate;
                // The shorter time wins, so a sample cut off by its edit still ends with the edit.
                // A d of 0 or less holds no duration and is replaced.
                if (byRate > 0 && (d <= 0 || byRate < d)) d = byRate;
            }
            if (foundDuration) *foundDuration = static_cast<TimeValue>(d);
            if (offset) *offset = static_cast<SInt32>(match);
            return kErrNone;
        }
        const TimeValue64 previous = candidate;
        // Tells the two cases of an unchanged time apart: with the edge allowed it may happen and
        // gets one more step, without it there is no progress and the search ends.
        const SInt16 used = stepping;
        GetTrackNextInterestingTime(track, stepping, candidate, direction, &candidate, &candidateDuration);
        stepping = static_cast<SInt16>(stepping & ~kNextTimeEdgeOK);
        isFirst = false;
        if (candidate >= 0 && candidate == previous && !(used & kNextTimeEdgeOK)) return kErrNone;
        if (candidate >= 0 && wrapped && candidate == first) return kErrNone;
        if (candidate >= 0 && candidate == previous) {
            // The edge counted the same sample again: step on from it.
            GetTrackNextInterestingTime(track, stepping, candidate, direction, &candidate, &candidateDuration);
            if (candidate == previous) return kErrNone;
        }
    }
    return kErrNone;
}

// Takes the pattern as bytes in the encoding of the media's language, makes a UTF-16 string of it
// and leaves the search to FindNextTextBKString. The offset is not reset here, because it may hold
// the start offset which that method has yet to read.
VYStatus FindNextText(G* g, Ptr text, SInt32 size, SInt16 flags, TimeValue startTime, TimeValue* foundTime,
                      TimeValue* foundDuration, SInt32* offset) {
    if (size == 0 || size < 0) return kErrParam;
    if (foundTime) *foundTime = -1;
    if (foundDuration) *foundDuration = -1;
    if (!text) return kErrParam;
    TextEncoding encoding = kBKStringEncodingOrvaneRoman;
    VYGetTextEncodingFromLangCode(g->media ? GetMediaLanguage(g->media) : 0, &encoding);
    OwnedHandle converted(NewHandle(0));
    if (!converted) return MemErrorOr(kErrMemFull);
    if (VYStatus err = VYTextConvertBufferToHandle(text, static_cast<ByteCount>(size), encoding, kBKStringEncodingUnicode,
                                                   converted.get()))
        return err;
    BKStringRef pattern = BKStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(*converted.get()),
                                                       GetHandleSize(converted.get()) / 2);
    if (!pattern) return kErrMemFull;
    const VYStatus err = FindNextTextBKString(g, pattern, flags, startTime, foundTime, foundDuration, offset);
    BKRelease(pattern);
    return err;
}

}  // namespace textmedia
