// The classic-sound mix-down world: a mixer with one source per sound track (and a compressor or
// format converter behind it when the output needs one), the completion routine through which the
// mixer asks each source for its next buffer of track media, and the pull of finished output.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "export/formats/sound/classic/classic_sound_internal.h"
#include "host/core/endian.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_playback.h"
#include "host/sound/sound_manager.h"
#include "host/sound/sound_mixer.h"

namespace classicsound {

namespace {

// Goes into the output description that the mixer's format is copied from and that a compressor or
// converter gets as its output.
constexpr SInt32 kOutputSampleCount = 32767;
// The top bit of a 16-bit flag word, hence the cast: 0x8000 does not fit a signed 16-bit value as
// a positive number. StartInterval ORs it with the edit search flag.
constexpr SInt16 kNextTimeIgnoreActiveSegment = static_cast<SInt16>(0x8000);
constexpr SInt32 kSoundSourceTaskMilliseconds = 512;

// Rescales a time or count between two time scales, multiplying before dividing so that only the
// final division truncates: 1 unit at 600 becomes 73 at 44100. A source scale of zero or less
// gives the value back unchanged instead of dividing by zero.
SInt64 Convert(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0 || from == to) return value;
    return value * to / from;
}

// With a unit of 1024, 1025 becomes 2048 and 1024 stays as it is. A unit of 1 or less means there
// are no packets to align to.
SInt64 RoundUp(SInt64 v, SInt64 unit) {
    if (unit <= 1) return v;
    return (v + unit - 1) / unit * unit;
}

SInt64 RoundDown(SInt64 v, SInt64 unit) {
    if (unit <= 1) return v;
    return v / unit * unit;
}

// The block's format from a stored description: 0 becomes 'twos' above 8 bits, else 'raw ';
// 16-bit 'raw ' becomes 'twos'.
OSType BlockFormat(OSType format, SInt16 sampleSize) {
    // kSoundFormatNone counts as no format, like 0, so the sample size alone decides.
    if (format == 0 || format == kSoundFormatNone) return sampleSize > 8 ? kSoundFormatTwos : kSoundFormatRaw;
    if (format == kSoundFormatRaw && sampleSize == 16) return kSoundFormatTwos;
    return format;
}

// Toolbox failures are picked up through GetMoviesError. The size check matters because callers
// read fields at fixed offsets from the handle without testing its length again.
VYStatus ReadDescription(Media media, SInt32 index, Handle into) {
    GetMediaSampleDescription(media, index, into);
    if (VYStatus err = GetMoviesError()) return err;
    if (GetHandleSize(into) < static_cast<Size>(kSoundDescriptionV0Size)) return kErrParam;
    return kErrNone;
}

// Loads the big-endian fields of a stored description into the source's own parameter block. The
// sample size has to be set before the format, because BlockFormat chooses by it.
void SetBlockFromDescription(SndSource* s, const UInt8* p) {
    SoundComponentData& d = s->pb.pb.desc;
    d.numChannels = static_cast<SInt16>(LoadBE16(p + 24));
    d.sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
    d.format = BlockFormat(LoadBE32(p + 4), d.sampleSize);
    d.sampleRate = LoadBE32(p + 32);
    // Kept apart from the block's rate, which a silent buffer overwrites. The completion routine
    // compares the two to find out when the description must be loaded again.
    s->descriptionRate = d.sampleRate;
}

// The answer is at least 1, so it can serve as a divisor: an unknown format, or one reporting 0,
// is treated as having one-frame packets.
UInt32 PacketSamples(OSType format, SInt16 channels, SInt16 sampleSize) {
    CompressionInfo ci{};
    if (GetCompressionInfo(kSoundUseDefaultCompression, format, channels, sampleSize, &ci) == kErrNone &&
        ci.samplesPerPacket > 0)
        return ci.samplesPerPacket;
    return 1;
}

// Starts the source's next edit interval (step 2 of the completion routine); false when the
// source has no more sound.
bool StartInterval(SndSource* s, Movie movie) {
    // A negative result means no further edit was found. The rest of the track up to endTrackTime
    // is then taken as one last interval, unless the source is there already.
    TimeValue64 next = -1;
    GetTrackNextInterestingTime(s->track, static_cast<SInt16>(kNextTimeTrackEdit | kNextTimeIgnoreActiveSegment),
                                s->nextTrackTime, 0x10000, &next, nullptr);
    bool last = false;
    if (next < 0) {
        if (s->nextTrackTime >= s->endTrackTime) return false;
        next = s->endTrackTime;
    }
    // An edit reaching to or past the end of the wanted range is cut there and marked as the last
    // one.
    if (next >= s->endTrackTime) {
        next = s->endTrackTime;
        last = true;
    }
    // An interval without length would not move nextTrackTime forward, so the source ends here
    // instead of asking for the same edit again.
    if (next <= s->nextTrackTime) return false;
    const TimeValue64 mediaDuration = GetMediaDuration(s->media);
    // A negative media time means the track has an empty edit here; it is carried through the rest
    // of the method as the sign for silence.
    TimeValue m = TrackTimeToMediaTime(s->nextTrackTime, s->track);
    // Formats that need whole media samples cannot be entered in the middle of one, so the start
    // moves back to the beginning of the sample holding it.
    if (m >= 0 && s->wholeSample) {
        SInt32 number = 0;
        TimeValue sampleTime = m, sampleDuration = 0;
        MediaTimeToSampleNum(s->media, m, &number, &sampleTime, &sampleDuration);
        if (sampleTime >= 0) m = sampleTime;
    }
    // An edit rate of zero or below is played at 1.0, which is 0x10000 in 16.16 fixed point.
    const Fixed rate = GetTrackEditRate(s->track, s->nextTrackTime);
    s->pb.pb.rateMultiplier = static_cast<UnsignedFixed>(rate > 0 ? rate : 0x10000);
    // The edit's length is converted from movie to media units and then scaled by the edit rate.
    // 600 units at movie scale 600 are 44100 at media scale 44100, and 88200 if the edit runs at
    // rate 2.0.
    SInt64 d = Convert(next - s->nextTrackTime, GetMovieTimeScale(movie), s->mediaScale);
    d = d * (rate > 0 ? rate : 0x10000) / 0x10000;
    if (m < 0) {
        // Silence at the very end has no sound after it to keep in time, so a last empty edit ends
        // the source. An empty edit before other sound is kept, to hold its place.
        if (last) return false;
    } else {
        // Cut to what the media holds; a start at or past the media's end leaves nothing and ends
        // the source.
        d = std::min<SInt64>(d, mediaDuration - m);
        if (d <= 0) return false;
        const SInt64 end = m + d;
        // The end is moved to a sample boundary too. With m at 500, an end at 1040 and a sample
        // covering 1000 to 1100, d grows from 540 to 600. DV audio that reaches into the sample by
        // no more than kDVSampleSlack stops at 1000 instead, giving 500.
        if (s->wholeSample && end < mediaDuration) {
            SInt32 number = 0;
            TimeValue sampleTime = 0, sampleDuration = 0;
            MediaTimeToSampleNum(s->media, static_cast<TimeValue>(end), &number, &sampleTime, &sampleDuration);
            if (sampleTime >= 0 && sampleDuration > 0) {
                if (s->dvAudio && end - sampleTime <= kDVSampleSlack)
                    d = sampleTime - m;
                else
                    d = sampleTime + sampleDuration - m;
            }
        } else if (!s->wholeSample) {
            // A packet can only be decoded whole, so the interval takes in all of the packet it
            // ends in.
            d = RoundUp(d, s->samplesPerPacket);
        }
    }
    // The time fields change only from here on, so an early false return leaves the source's
    // position alone; only the rate multiplier may already have been set. nextTrackTime now means
    // the end of the interval being played.
    s->intervalStart = s->nextTrackTime;
    s->nextTrackTime = static_cast<TimeValue>(next);
    s->mediaLeft = static_cast<TimeValue>(std::max<SInt64>(d, 0));
    s->lastInterval = last;
    if (m < 0 || s->wholeSample) {
        s->nextMediaTime = m;
    } else {
        // A position left by the previous interval on either packet boundary around m is kept, so
        // adjoining edits neither repeat nor skip a packet. With packets of 1024 and m at 1500, a
        // position of 1024 or 2048 stays; any other, such as the -1 after silence, becomes 1024.
        const SInt64 down = RoundDown(m, s->samplesPerPacket);
        const SInt64 up = RoundUp(m, s->samplesPerPacket);
        if (s->nextMediaTime != down && s->nextMediaTime != up) s->nextMediaTime = static_cast<TimeValue>(down);
        if (s->nextMediaTime < 0) s->nextMediaTime = 0;
    }
    s->silence = m < 0;
    return true;
}

// The volumes of a sound-source track at the point being fetched, from its media handler.
void SoundSourceVolumes(SndSource* s, Movie movie, UInt16* left, UInt16* right) {
    *left = s->leftVolume;
    *right = s->rightVolume;
    // Counts back from the interval's end by the media still to play: with the end at 1200 in
    // scale 600 and 22050 left at 44100, the point is 900. It is held at the interval's start,
    // because rounding to whole samples can make mediaLeft longer than the edit.
    SInt64 at = s->nextTrackTime - Convert(s->mediaLeft, s->mediaScale, GetMovieTimeScale(movie));
    at = std::max<SInt64>(at, s->intervalStart);
    // The movie really is moved to that time and given a chance to run, so that the handler
    // answers for this point. The movie's time is not put back afterwards.
    SetMovieTimeValue(movie, static_cast<TimeValue>(at));
    MoviesTask(movie, kSoundSourceTaskMilliseconds);
    ComponentInstance mh = GetMediaHandler(s->media);
    SInt16 volume = 0, balance = 0;
    // On this and the next early return the caller keeps the track's own volumes, stored above.
    if (!mh || MediaGetEffectiveVolume(mh, &volume) != kErrNone) return;
    // The host's sound media handler knows its effective volume only while it plays (0 before): a 0
    // from a track whose own volume is not 0 is taken as not known, not as silence.
    if (volume == 0 && (s->leftVolume != 0 || s->rightVolume != 0)) return;
    // The plain balance is the fallback for a handler that cannot give the effective one; failing
    // both, the sound is centred.
    if (MediaGetEffectiveSoundBalance(mh, &balance) != kErrNone && MediaGetSoundBalance(mh, &balance) != kErrNone)
        balance = 0;
    VolumesFromBalance(volume, balance, left, right);
}

}  // namespace

// Turns a volume and a balance into two channel volumes by lowering only the side the balance
// leans away from. Volume 256 with balance 64 gives left 128 and right 256; balance -128 silences
// the right. 255 is raised to 256 so that a full track volume becomes exactly 0x100, the unity
// value NewSndSource also uses.
void VolumesFromBalance(SInt32 volume, SInt32 balance, UInt16* left, UInt16* right) {
    if (volume == 255) volume = 256;
    if (volume < 0) volume = 0;
    balance = std::clamp<SInt32>(balance, -128, 128);
    SInt32 l = volume, r = volume;
    if (balance < 0) r = volume + balance * volume / 128;
    if (balance > 0) l = volume - balance * volume / 128;
    *left = static_cast<UInt16>(std::clamp<SInt32>(l, 0, 0xFFFF));
    *right = static_cast<UInt16>(std::clamp<SInt32>(r, 0, 0xFFFF));
}

// Asks the decompressor for this format, through a flag in the second big-endian word of its
// public resource, whether it must be fed whole media samples. No component, no resource or one
// under 8 bytes counts as no. The resource handle belongs to this method, which disposes of it.
bool WantsWholeSamples(OSType format) {
    const ComponentDescription looking{kSoundDecompressorComponentType, format, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    if (!c) return false;
    Handle info = nullptr;
    if (GetComponentPublicResource(c, FourCC("snfo"), 1, &info) != kErrNone || !info) return false;
    bool whole = false;
    if (GetHandleSize(info) >= 8) whole = (LoadBE32(reinterpret_cast<const UInt8*>(*info) + 4) & kWholeSampleInfoBit) != 0;
    DisposeHandle(info);
    return whole;
}

// Chooses what the mixer must deliver, opens a compressor or converter behind it where needed,
// links the two and works out the packet layout that GetSndWorldData counts by. On success g owns
// the world; on failure everything opened here is closed and g->world is not touched.
VYStatus BuildSndWorld(ClassicSoundInstance* g, OSType format, SInt16 channels, SInt16 sampleSize, UnsignedFixed rate,
                       Handle waveExtension) {
    // Cleared memory matters here: pendingOutput must start null, and the failure path tests
    // outputComponent to see whether the chain was finished.
    auto* w = static_cast<SndWorld*>(static_cast<void*>(NewPtrClear(sizeof(SndWorld))));
    if (!w) return MemErrorOr(kErrMemFull);
    w->outputDescription.flags = kSoundDataFlags;
    w->outputDescription.format = format;
    w->outputDescription.numChannels = channels;
    w->outputDescription.sampleSize = sampleSize;
    w->outputDescription.sampleRate = rate;
    w->outputDescription.sampleCount = kOutputSampleCount;
    SoundComponentData mixOut = w->outputDescription;
    ComponentInstance behind = nullptr;  // the compressor or converter
    VYStatus err = kErrNone;
    if (format == kSoundFormatRaw) {
        // 'raw ' output is 8-bit whatever sample size was asked for, and comes straight from the
        // mixer.
        mixOut.sampleSize = 8;
    } else if ((format == kSoundFormatTwos || format == kSoundFormatSowt) && sampleSize == 8) {
        // The mixer delivers unsigned 8-bit 'raw ' and the converter turns it into the signed
        // 8-bit samples wanted.
        err = OpenADefaultComponent(kSoundConverterComponentType, kSoundConverterComponentSubType, &behind);
        if (err || !behind) err = kErrCantOpenHandler;
        mixOut.format = kSoundFormatRaw;
        mixOut.sampleSize = 8;
    } else {
        // Everything else goes through a compressor of the output format, 16-bit linear included.
        // Its component flags say what input it takes; 16-bit is tested first and so wins when
        // both bits are set.
        err = OpenADefaultComponent(kSoundCompressorComponentType, format, &behind);
        if (!err && !behind) err = kErrCantOpenHandler;
        if (!err) {
            ComponentDescription d{};
            GetComponentInfo(behind, &d, nullptr, nullptr, nullptr);
            if (d.componentFlags & kSoundCompressor16BitIn) {
                mixOut.format = kSoundFormatTwos;
                mixOut.sampleSize = 16;
            } else if (d.componentFlags & kSoundCompressor8BitRawIn) {
                mixOut.format = kSoundFormatRaw;
                mixOut.sampleSize = 8;
            } else {
                mixOut.format = kSoundFormatTwos;
                mixOut.sampleSize = 8;
            }
        }
    }
    // The mixer mixes in 16 bits; 8-bit signed input for a compressor comes through its converter.
    if (!err && mixOut.format == kSoundFormatTwos && mixOut.sampleSize == 8) mixOut.sampleSize = 16;
    ComponentInstance mixer = nullptr;
    if (!err) err = OpenMixerSoundComponent(&mixOut, 0, &mixer);
    if (!err && behind) {
        // The compressor is told its output and its parameters before it is joined to the mixer.
        // The parameters are passed as a bare pointer into the handle, hence the lock, and their
        // result is ignored.
        SoundComponentData out = w->outputDescription;
        err = SoundComponentSetOutput(behind, &out, nullptr);
        if (!err && waveExtension && GetHandleSize(waveExtension) >= 8) {
            HLock(waveExtension);
            SoundComponentSetInfo(behind, nullptr, kSoundInfoCompressionParams, *waveExtension);
            HUnlock(waveExtension);
        }
        if (!err) err = SoundComponentSetSource(behind, nullptr, mixer);
        if (!err) mixer = nullptr;  // the chain head owns it now
    }
    if (!err) {
        // The chain is known by its head from now on. Clearing both locals keeps the failure path
        // below, which closes them and the head, from closing one component twice.
        w->outputComponent = behind ? behind : mixer;
        behind = mixer = nullptr;
        CompressionInfo ci{};
        ci.recordSize = sizeof ci;
        bool asked = false;
        if (w->outputComponent && format != kSoundFormatRaw &&
            SoundComponentGetInfo(w->outputComponent, nullptr, kSoundInfoCompressionInfo, &ci) == kErrNone &&
            ci.recordSize == sizeof ci) {
            // The component's packet size is for one channel while a frame spans them all: 34
            // bytes per packet in stereo makes 68 bytes per frame.
            ci.bytesPerFrame = static_cast<UInt16>(ci.bytesPerPacket * channels);
            asked = true;
        }
        // Without an answer from the chain the layout comes from the general lookup, which is
        // asked about 'raw ' and 0 under the name kSoundFormatNone.
        if (!asked) {
            const OSType f = format == 0 || format == kSoundFormatRaw ? kSoundFormatNone : format;
            err = GetCompressionInfo(kSoundUseDefaultCompression, f, channels, sampleSize, &ci);
        }
        w->outputCompression = ci;
        // The compressors answer at 16 bits; linear output has packets of one frame of its size.
        if (!err && ci.compressionID == kSoundNotCompressed) {
            CompressionInfo exact{};
            if (GetCompressionInfo(kSoundUseDefaultCompression, format == kSoundFormatRaw ? kSoundFormatNone : format,
                                   channels, sampleSize, &exact) == kErrNone)
                w->outputCompression = exact;
        }
    }
    if (err) {
        CloseMixerSoundComponent(behind);
        CloseMixerSoundComponent(mixer);
        if (w->outputComponent) CloseMixerSoundComponent(w->outputComponent);
        DisposePtr(reinterpret_cast<Ptr>(w));
        return err;
    }
    g->world = w;
    return kErrNone;
}

// Adds one source to the head of the chain, fills its parameter block, starts it and then hands
// over whatever decoding details the description had. The block and sourceRecord are the caller's,
// and the record's address travels in refCon, so it must not move while the source exists.
VYStatus NewSndSource(SndWorld* world, Handle soundDescription, UnsignedFixed rate, SInt16 sampleSize, SInt16 channels,
                      OSType format, UInt8* buffer, SInt32 sampleCount, SndSource* sourceRecord,
                      SoundParamProcPtr moreRoutine, SoundParamProcPtr completionRoutine,
                      ExtendedSoundParamBlock* parameterBlock, SoundSource* outSourceID,
                      const CompressionInfo* compressionInfo, const UInt8* waveData, UInt32 waveSize,
                      const UInt8* flapData) {
    SoundSource id = nullptr;
    if (VYStatus err = SoundComponentAddSource(world->outputComponent, &id)) return err;
    ExtendedSoundParamBlock& p = *parameterBlock;
    p = ExtendedSoundParamBlock{};
    p.pb.recordSize = sizeof(ExtendedSoundParamBlock);
    p.pb.desc.flags = kSoundDataFlags;
    // Without a format the sample size decides: 8 bits is 'raw ', any other size 'twos'.
    p.pb.desc.format = format ? format : sampleSize == 8 ? kSoundFormatRaw : kSoundFormatTwos;
    p.pb.desc.numChannels = channels;
    p.pb.desc.sampleSize = sampleSize;
    p.pb.desc.sampleRate = rate;
    p.pb.desc.sampleCount = sampleCount;
    p.pb.desc.buffer = buffer;
    // 0x10000 is a rate of 1.0 and 0x100 is full volume; StartInterval and the completion routine
    // replace them for each interval and buffer.
    p.pb.rateMultiplier = 0x10000;
    p.pb.leftVolume = p.pb.rightVolume = 0x100;
    p.pb.quality = 1;
    p.pb.moreRtn = moreRoutine;
    p.pb.completionRtn = completionRoutine;
    p.pb.refCon = sourceRecord;
    // A source that cannot be started is taken out again, so a failure leaves no extra source in
    // the chain.
    if (VYStatus err = SoundComponentPlaySourceBuffer(world->outputComponent, id, &p.pb, 0)) {
        SoundComponentRemoveSource(world->outputComponent, id);
        return err;
    }
    if (compressionInfo)
        SoundComponentSetInfo(world->outputComponent, id, kSoundInfoCompressionInfo,
                              const_cast<CompressionInfo*>(compressionInfo));
    const Size size = soundDescription ? GetHandleSize(soundDescription) : 0;
    // The last version 1 field starts at offset 48 and takes four bytes, so a shorter description
    // cannot hold that part.
    if (size > 51) {
        SndDecompressionConfig config{};
        config.format = p.pb.desc.format;
        config.channels = channels;
        config.sampleSize = sampleSize ? sampleSize : 16;
        config.sampleRate = rate;
        // Points straight into the handle's data, so the caller must keep the handle locked across
        // this call.
        config.extensions = reinterpret_cast<const UInt8*>(*soundDescription) + kSoundDescriptionV1Size;
        config.extensionsSize = static_cast<UInt32>(std::max<Size>(size - static_cast<Size>(kSoundDescriptionV1Size), 0));
        SoundComponentSetInfo(world->outputComponent, id, kSoundInfoDecompressionConfig, &config);
    }
    if (waveData && waveSize)
        SoundComponentSetInfo(world->outputComponent, id, kSoundInfoDecompressionParams, const_cast<UInt8*>(waveData));
    if (flapData) SoundComponentSetInfo(world->outputComponent, id, kSoundInfoFlapParams, const_cast<UInt8*>(flapData));
    if (sourceRecord) {
        // This is the unit for all later packet rounding. A packet size stored in the description
        // wins over the lookup, which never gives 0.
        sourceRecord->samplesPerPacket = compressionInfo && compressionInfo->samplesPerPacket
                                             ? compressionInfo->samplesPerPacket
                                             : PacketSamples(p.pb.desc.format, channels, sampleSize);
    }
    *outSourceID = id;
    return kErrNone;
}

// Makes one source per usable track in the world that BuildSndWorld has set up. An error leaves
// the sources made so far in g, with worldReady false, for disposeMySoundWorld to release.
// worldMovie is not set here, yet the completion routine reads it, so it must be in place before
// output is pulled.
VYStatus CreateSndSources(ClassicSoundInstance* g, Movie movie, Track track, TimeValue start, TimeValue end,
                          Boolean segmented) {
    g->worldReady = false;
    std::vector<Track> tracks;
    if (track) {
        tracks.push_back(track);
    } else {
        for (SInt32 i = 1;; ++i) {
            Track t = GetMovieIndTrackType(movie, i, kSoundMediaType, kSearchEnabledSound);
            if (!t) break;
            tracks.push_back(t);
        }
    }
    // Sized once for all tracks and never grown, because the mixer is given the addresses of these
    // records. Room for one is taken even with no tracks, which is not an error.
    auto* sources = static_cast<SndSource*>(static_cast<void*>(NewPtrClear(sizeof(SndSource) * std::max<size_t>(tracks.size(), 1))));
    if (!sources) return MemErrorOr(kErrMemFull);
    g->sources = sources;
    g->sourceCount = 0;
    Handle description = NewHandle(0);
    if (!description) return MemErrorOr(kErrMemFull);
    VYStatus err = kErrNone;
    for (Track t : tracks) {
        Media media = GetTrackMedia(t);
        // Tracks without media or a description get no source, so sourceCount can be smaller than
        // the number of tracks.
        if (!media || GetMediaSampleDescriptionCount(media) < 1) continue;
        if ((err = ReadDescription(media, 1, description))) break;
        const Size size = GetHandleSize(description);
        const auto* p = reinterpret_cast<const UInt8*>(*description);
        const SInt16 version = static_cast<SInt16>(LoadBE16(p + 16));
        const OSType storedFormat = LoadBE32(p + 4);
        const SInt16 channels = static_cast<SInt16>(LoadBE16(p + 24));
        const SInt16 sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
        const SInt16 compressionID = static_cast<SInt16>(LoadBE16(p + 28));
        const UnsignedFixed rate = LoadBE32(p + 32);
        CompressionInfo ci{};
        bool haveInfo = false;
        const UInt8* wave = nullptr;
        UInt32 waveSize = 0;
        const UInt8* flap = nullptr;
        // These fields are used only if the description is long enough and the packet size is not
        // zero; otherwise NewSndSource looks the packet size up.
        if (version == 1 && size >= static_cast<Size>(kSoundDescriptionV1Size) && LoadBE32(p + 36) > 0) {
            ci.recordSize = sizeof ci;
            ci.compressionID = kSoundFixedCompression;
            ci.format = storedFormat;
            ci.samplesPerPacket = static_cast<UInt16>(LoadBE32(p + 36));
            ci.bytesPerPacket = static_cast<UInt16>(LoadBE32(p + 40));
            ci.bytesPerFrame = static_cast<UInt16>(LoadBE32(p + 44));
            ci.bytesPerSample = static_cast<UInt16>(LoadBE32(p + 48));
            haveInfo = true;
        }
        if (version == 1 && size > static_cast<Size>(kSoundDescriptionV1Size)) {
            // The extension atoms after the fixed part, each checked against the handle.
            Size at = kSoundDescriptionV1Size;
            while (at + 8 <= size) {
                const UInt32 atomSize = LoadBE32(p + at);
                // An atom's size counts its own 8-byte header, so a size of 24 means 16 bytes of
                // data starting 8 bytes in. Anything below 8 could not move the walk on properly,
                // and 0 would loop forever; anything beyond the rest of the handle would read past
                // it.
                if (atomSize <= 7 || atomSize > static_cast<UInt32>(size - at)) break;
                const OSType type = LoadBE32(p + at + 4);
                if (type == kSoundExtensionWave) {
                    wave = p + at + 8;
                    waveSize = atomSize - 8;
                } else if (type == kSoundInfoFlapParams) {
                    flap = p + at + 8;
                }
                at += atomSize;
            }
        }
        // Indexed by the count of finished sources rather than by track, so skipped tracks leave
        // no gaps.
        SndSource* s = &sources[g->sourceCount];
        *s = SndSource{};
        s->owner = g;
        s->wholeSample = WantsWholeSamples(storedFormat);
        s->dvAudio = storedFormat == kFormatDVAudio;
        OSType format = storedFormat;
        if (format == kSoundFormatRaw && sampleSize == 16) format = kSoundFormatTwos;
        if (format == kSoundFormatNone || format == 0) format = sampleSize == 8 ? kSoundFormatRaw : kSoundFormatTwos;
        s->variablePacket = compressionID == kSoundVariableCompression && !s->dvAudio;
        HLock(description);
        // The source starts with an empty buffer; media is read only in myCompletionRoutine. For
        // variable packets that routine also serves as the "more" routine.
        err = NewSndSource(g->world, description, rate, sampleSize, channels, format, nullptr, 0, s,
                           s->variablePacket ? myCompletionRoutine : nullptr, myCompletionRoutine, &s->pb,
                           &s->sourceID, haveInfo ? &ci : nullptr, wave, waveSize, flap);
        HUnlock(description);
        if (err) break;
        s->descriptionRate = rate;
        s->track = t;
        s->trackID = GetTrackID(t);
        s->intervalStart = s->nextTrackTime = start;
        s->media = media;
        s->mediaScale = GetMediaTimeScale(media);
        // -1 stands for no position yet, which makes StartInterval take one from the first edit.
        s->nextMediaTime = -1;
        s->sampleData = NewHandle(0);
        if (!s->sampleData) {
            err = MemErrorOr(kErrMemFull);
            break;
        }
        // A track with such a reference has its volume asked of the media handler for each audible
        // buffer instead of using the fixed one below.
        s->soundSource = GetTrackReferenceCount(t, kSoundSourceReference) > 0;
        const TimeValue trackEnd = GetTrackDuration(t);
        // In segmented mode end is not applied here and the source may run to the track's end;
        // RestartSndSources later sets the limit for its own range.
        s->endTrackTime = segmented ? trackEnd : std::min(trackEnd, end);
        SInt16 balance = 0;
        ComponentInstance mh = GetMediaHandler(media);
        if (!mh || MediaGetSoundBalance(mh, &balance) != kErrNone) balance = 0;
        VolumesFromBalance(GetTrackVolume(t), balance, &s->leftVolume, &s->rightVolume);
        // Counted only once complete, so the loops over sourceCount see no half-made source.
        ++g->sourceCount;
    }
    DisposeHandle(description);
    if (err) return err;
    g->worldReady = true;
    for (UInt32 i = 0; i < g->sourceCount; ++i) g->sources[i].status = kErrNone;
    return kErrNone;
}

// Tells whether the existing sources can be restarted instead of rebuilt: same movie, same tracks,
// same order. The search passes over unusable tracks just as CreateSndSources does, or the counts
// would differ for a movie that has one. IDs are compared as well as references, in case a
// reference now names another track.
bool SndWorldFits(ClassicSoundInstance* g, Movie movie, Track track) {
    if (!g->world || !g->worldReady || g->worldMovie != movie) return false;
    std::vector<Track> tracks;
    if (track) {
        tracks.push_back(track);
    } else {
        for (SInt32 i = 1;; ++i) {
            Track t = GetMovieIndTrackType(movie, i, kSoundMediaType, kSearchEnabledSound);
            if (!t) break;
            Media m = GetTrackMedia(t);
            if (!m || GetMediaSampleDescriptionCount(m) < 1) continue;
            tracks.push_back(t);
        }
    }
    if (tracks.size() != g->sourceCount) return false;
    for (UInt32 i = 0; i < g->sourceCount; ++i)
        if (g->sources[i].track != tracks[i] || g->sources[i].trackID != GetTrackID(tracks[i])) return false;
    return true;
}

// Points the existing sources at a new time range without rebuilding the chain. The first failure
// returns at once, with later sources not yet reset.
VYStatus RestartSndSources(ClassicSoundInstance* g, TimeValue start, TimeValue end) {
    for (UInt32 i = 0; i < g->sourceCount; ++i) {
        SndSource* s = &g->sources[i];
        s->intervalStart = s->nextTrackTime = start;
        s->endTrackTime = std::min(GetTrackDuration(s->track), end);
        s->mediaLeft = 0;
        s->nextMediaTime = -1;
        s->status = kErrNone;
        s->drain = false;
        // The block is emptied before it is played again, so the source holds nothing from the old
        // range and has to ask for new media.
        s->pb.pb.desc.sampleCount = 0;
        s->pb.pb.desc.buffer = nullptr;
        if (VYStatus err = SoundComponentPlaySourceBuffer(g->world->outputComponent, s->sourceID, &s->pb.pb, 0))
            return err;
    }
    // Output left over from the previous range must not lead the new one.
    g->world->pendingOutput = nullptr;
    return kErrNone;
}

// Runs out what the chain still holds. With drain set the completion routine supplies nothing
// more, so pulling and discarding output reaches the end. The flags are cleared on failure too, or
// the sources would stay mute.
VYStatus DrainSndWorld(ClassicSoundInstance* g) {
    if (!g->world) return kErrNone;
    for (UInt32 i = 0; i < g->sourceCount; ++i) g->sources[i].drain = true;
    VYStatus err = kErrNone;
    // The bound stops a chain that never reports its end from hanging the caller; bytes is set
    // anew each round because the call overwrites it.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        UInt32 bytes = kPumpBytes, frames = 0, packets = 0;
        Boolean done = false;
        // Without a buffer nothing is copied: the capacity only counts frames.
        err = GetSndWorldData(g, g->world, nullptr, &bytes, &frames, &packets, &done);
        if (err || done) break;
    }
    for (UInt32 i = 0; i < g->sourceCount; ++i) g->sources[i].drain = false;
    return err;
}

// Fills the block with the source's next stretch of media or silence and returns true, or returns
// false at the end of the sound or on an error. The two are told apart by the source's status,
// which GetSndWorldData checks. The helpers write through s->pb and this routine through pb, so
// both must be the same block, as CreateSndSources arranges.
Boolean myCompletionRoutine(SoundParamBlockPtr* parameterBlock) {
    if (!parameterBlock || !*parameterBlock) return false;
    SoundParamBlock* pb = *parameterBlock;
    auto* s = static_cast<SndSource*>(pb->refCon);
    pb->result = 0;
    if (!s || s->drain) return false;
    Movie movie = s->owner->worldMovie;
    const TimeValue64 mediaDuration = GetMediaDuration(s->media);
    // The previous interval is used up, or none has begun.
    if (s->mediaLeft <= 0) {
        if (!StartInterval(s, movie)) return false;
    }
    auto& ext = s->pb;
    SoundComponentData& d = pb->desc;
    // Volumes for this buffer.
    if (s->silence) {
        pb->leftVolume = pb->rightVolume = 0;
    } else if (s->soundSource) {
        SoundSourceVolumes(s, movie, &pb->leftVolume, &pb->rightVolume);
    } else {
        pb->leftVolume = s->leftVolume;
        pb->rightVolume = s->rightVolume;
    }
    SInt64 n = s->mediaLeft;
    const SInt64 packet = std::max<UInt32>(s->samplesPerPacket, 1);
    bool silent = s->silence;
    if (!silent) {
        // Sizes here are in media units. With packets of 1024, 5000 left asks for 4096, and 1000
        // left still asks for one whole packet, or the source would stall.
        if (!s->wholeSample) n = RoundDown(n, packet);
        // A fifteenth of a second at most, so that the volume is asked for often enough to follow
        // changes. At 44100 that is 2940, or 2880 in packets of 64.
        if (s->soundSource) n = std::min<SInt64>(n, RoundDown(s->mediaScale / 15, packet));
        n = std::max<SInt64>(n, packet);
        if (s->nextMediaTime < 0 || s->nextMediaTime >= mediaDuration) {
            // Past the media's end the rest of the interval is silence.
            s->silence = true;
            silent = true;
            pb->leftVolume = pb->rightVolume = 0;
        }
    }
    VYStatus err = kErrNone;
    SInt32 samples = 0;
    Size bytes = 0;
    TimeValue fetched = s->nextMediaTime;
    if (!silent) {
        SInt32 ask = static_cast<SInt32>(std::min<SInt64>(n, INT32_MAX));
        // Here each media sample is one packet, so the request counts packets: 4096 units at 1024
        // each ask for 4.
        if (s->variablePacket && !s->wholeSample) ask = static_cast<SInt32>(std::max<SInt64>(n / packet, 1));
        SInt32 size = 0, index = 0;
        TimeValue sampleTime = 0, perSample = 0;
        SInt16 flags = 0;
        err = GetMediaSample(s->media, s->sampleData, 0, &size, s->nextMediaTime, &sampleTime, &perSample, nullptr,
                             &index, ask, &samples, &flags);
        if (!err) {
            // The sample found may begin before the time asked for, so the next position is
            // counted from its real start.
            fetched = sampleTime;
            bytes = std::min<Size>(size, GetHandleSize(s->sampleData));
            // From here n is what was really fetched, not what was wanted.
            n = SInt64(samples) * std::max<TimeValue>(perSample, 1);
            // Reloads the format when the media moves to another description, and also after
            // silence has put the media time scale in place of the block's rate.
            if (index != s->descriptionIndex || d.sampleRate != s->descriptionRate) {
                Handle desc = NewHandle(0);
                if (!desc) err = MemErrorOr(kErrMemFull);
                if (!err) err = ReadDescription(s->media, index, desc);
                if (!err) {
                    SetBlockFromDescription(s, reinterpret_cast<const UInt8*>(*desc));
                    s->descriptionIndex = index;
                }
                DisposeHandle(desc);
            }
        }
        // A success without samples would use up nothing and be repeated endlessly, so it counts
        // as an error.
        if (!err && samples <= 0) err = kErrParam;
    } else {
        // Long silences go out in pieces of at most kMostSilence, the rest following on later
        // calls.
        n = std::min<SInt64>(std::max<SInt64>(n, 1), kMostSilence);
        SetHandleSize(s->sampleData, 0);
        // If silence comes before any sound, the block still needs a channel count and sample
        // size, taken from the first description. descriptionIndex stays 0, so the first real
        // fetch loads its own.
        if (s->descriptionIndex == 0) {
            Handle desc = NewHandle(0);
            if (desc && ReadDescription(s->media, 1, desc) == kErrNone)
                SetBlockFromDescription(s, reinterpret_cast<const UInt8*>(*desc));
            DisposeHandle(desc);
        }
        // At this rate one sample lasts one media unit, so n needs no conversion for a silent
        // block.
        d.sampleRate = static_cast<UnsignedFixed>(s->mediaScale) << 16;
    }
    if (!err) {
        const SInt64 blockRate = d.sampleRate >> 16;
        // Media units become frames when the scale is not the sample rate: 60 units at scale 600
        // are 4410 frames at 44100.
        const SInt64 count = silent || blockRate == s->mediaScale ? n : Convert(n, s->mediaScale, blockRate);
        // The next fetch refills the same handle, so this data holds only until then.
        d.buffer = silent ? nullptr : reinterpret_cast<UInt8*>(*s->sampleData);
        d.sampleCount = static_cast<SInt32>(std::clamp<SInt64>(count, 0, INT32_MAX));
        if (silent) {
            ext.extendedFlags &= ~kExtendedSoundBufferSizeValid;
            ext.extendedFlags &= ~kExtendedSoundFrameSizesValid;
            ext.bufferSize = 0;
        } else {
            // A plain assignment, so a frame size flag left from an earlier buffer is dropped
            // unless it is set again below.
            ext.extendedFlags = kExtendedSoundBufferSizeValid;
            ext.bufferSize = static_cast<SInt32>(bytes);
            if (s->variablePacket && samples > 0) {
                ext.extendedFlags |= kExtendedSoundFrameSizesValid;
                ext.frameCount = samples;
                const Size want = static_cast<Size>(samples) * 4;
                // The table of 4-byte sizes is kept from buffer to buffer and only ever grows.
                if (!s->frameSizes) s->frameSizes = NewHandle(want);
                else if (GetHandleSize(s->frameSizes) < want) SetHandleSize(s->frameSizes, want);
                if (!s->frameSizes || GetHandleSize(s->frameSizes) < want) {
                    err = MemErrorOr(kErrMemFull);
                } else {
                    auto* sizes = reinterpret_cast<SInt32*>(*s->frameSizes);
                    for (SInt32 i = 0; i < samples; ++i) sizes[i] = static_cast<SInt32>(bytes / samples);
                    ext.frameSizesArray = sizes;
                }
            }
        }
        // A fetch may run past the interval, but the position advances no further than the
        // interval had left. After silence it is -1, so the next interval finds its own start.
        s->nextMediaTime = silent ? -1 : static_cast<TimeValue>(fetched + std::min<SInt64>(n, s->mediaLeft));
        s->mediaLeft = static_cast<TimeValue>(std::max<SInt64>(s->mediaLeft - n, 0));
    }
    pb->result = static_cast<SInt16>(err);
    s->status = err;
    return err == kErrNone;
}

// Copies finished output in whole packets and reports bytes, frames and packets. byteCount is the
// capacity on entry and the amount produced on return. A chain buffer only partly used stays in
// pendingOutput for the next call, and with a null buffer everything is counted and consumed but
// not copied.
VYStatus GetSndWorldData(ClassicSoundInstance* g, SndWorld* world, UInt8* buffer, UInt32* byteCount,
                         UInt32* outFrames, UInt32* outPackets, Boolean* outDone) {
    if (!world || !byteCount) return kErrParam;
    const CompressionInfo& ci = world->outputCompression;
    const UInt32 frameBytes = std::max<UInt32>(ci.bytesPerFrame, 1);
    const UInt32 spp = std::max<UInt32>(ci.samplesPerPacket, 1);
    // Capacity in frames, whole packets only: 4096 bytes with 68-byte packets of 64 frames hold 60
    // packets, or 3840 frames.
    const UInt32 capacity = (*byteCount / frameBytes) * spp;
    UInt32 bytes = 0, frames = 0, packets = 0;
    Boolean done = false;
    *byteCount = 0;
    if (outFrames) *outFrames = 0;
    if (outPackets) *outPackets = 0;
    if (outDone) *outDone = false;
    // Less than one packet of room yields zero bytes without done being set, so a caller has to
    // offer at least one packet to get anywhere.
    if (capacity == 0) return buffer ? kErrNone : kErrParam;
    VYStatus chainErr = kErrNone;
    while (frames < capacity) {
        SoundComponentData* pending = world->pendingOutput;
        if (!pending || pending->sampleCount <= 0) {
            pending = nullptr;
            chainErr = SoundComponentGetSourceData(world->outputComponent, &pending);
            world->pendingOutput = pending;
            // An error, an empty buffer and no buffer all stop the pull; chainErr keeps the first
            // apart from a normal end.
            if (chainErr || !pending || pending->sampleCount <= 0 || !pending->buffer) {
                world->pendingOutput = nullptr;
                done = true;
                break;
            }
        }
        const UInt32 k = std::min<UInt32>(capacity - frames, static_cast<UInt32>(pending->sampleCount));
        const UInt32 p = k / spp;
        // capacity and frames are both multiples of the packet size, so this happens only when the
        // pending buffer itself holds less than a packet. That remainder is dropped.
        if (p == 0) {
            // A part packet left: nothing whole to copy.
            pending->sampleCount = 0;
            continue;
        }
        const UInt32 b = p * frameBytes;
        const bool mono = pending->numChannels > 0 && pending->numChannels < world->outputDescription.numChannels;
        const UInt32 packetBytes = std::max<UInt32>(ci.bytesPerPacket, 1);
        // The chain delivered fewer channels than the output has, so each packet is written twice,
        // side by side. The source then advances by one channel's packet size while the output
        // grows by the full frame size.
        if (mono) {
            if (buffer) {
                UInt8* to = buffer + bytes;
                for (UInt32 i = 0; i < p; ++i) {
                    std::memcpy(to, pending->buffer + size_t(i) * packetBytes, packetBytes);
                    std::memcpy(to + packetBytes, pending->buffer + size_t(i) * packetBytes, packetBytes);
                    to += 2 * packetBytes;
                }
            }
            pending->buffer += size_t(p) * packetBytes;
        } else {
            if (buffer) std::memcpy(buffer + bytes, pending->buffer, b);
            pending->buffer += b;
        }
        // The chain's own record is changed in place, which is how the next round or call finds
        // where to go on.
        pending->sampleCount -= static_cast<SInt32>(p * spp);
        bytes += b;
        frames += p * spp;
        packets += p;
    }
    *byteCount = bytes;
    if (outFrames) *outFrames = frames;
    if (outPackets) *outPackets = packets;
    if (outDone) *outDone = done;
    // Errors are reported only once the data has ended, and the counts above already cover what
    // was copied before. A source's own error comes before the chain's, being the more precise
    // cause.
    if (done) {
        for (UInt32 i = 0; i < g->sourceCount; ++i)
            if (g->sources[i].status) return g->sources[i].status;
        // A failure of the chain itself is no end of data.
        if (chainErr) return chainErr;
    }
    return kErrNone;
}

// Releases everything the world and its sources hold, including what a failed CreateSndSources
// left behind. The source records go last, after the chain that was given their addresses has been
// closed. The cleared fields make SndWorldFits refuse until a new world is built.
void disposeMySoundWorld(ClassicSoundInstance* g) {
    for (UInt32 i = 0; g->sources && i < g->sourceCount; ++i) {
        DisposeHandle(g->sources[i].sampleData);
        DisposeHandle(g->sources[i].frameSizes);
    }
    if (g->world) {
        CloseMixerSoundComponent(g->world->outputComponent);
        DisposePtr(reinterpret_cast<Ptr>(g->world));
    }
    DisposePtr(reinterpret_cast<Ptr>(g->sources));
    g->world = nullptr;
    g->sources = nullptr;
    g->sourceCount = 0;
    g->worldMovie = nullptr;
    g->worldReady = false;
}

}  // namespace classicsound
