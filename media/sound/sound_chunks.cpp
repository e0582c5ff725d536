// The chunk-cache handles of the sound handler: the chunk header filled when the base makes a
// new handle (sizes, offsets, times and, for formats without fixed packets, the packet
// descriptions after the data), and sample numbers aligned to the first sample of a packet.
#include <cstring>
#include <limits>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"
#include "media/sound/sound_samples.h"

namespace sound3 {

namespace {

// Carries a duration from one time scale to another through ConvertTimeScale: 2400 units at 48000
// become 30 at 600. With equal scales, or a zero or negative one, the value comes back unchanged.
SInt64 ConvertDuration(SInt64 value, SInt32 from, SInt32 to) {
    if (from == to || from <= 0 || to <= 0) return value;
    TimeRecord t{};
    t.value.hi = static_cast<SInt32>(value >> 32);
    t.value.lo = static_cast<UInt32>(value);
    t.scale = from;
    ConvertTimeScale(&t, to);
    return (static_cast<SInt64>(t.value.hi) << 32) | t.value.lo;
}

}  // namespace

// Finds the chunk's samples and description, has the base supply the handle, then writes the
// header in front of the data. The playback format must be known before the request, because the
// size asked for depends on it.
VYStatus CCGetChunkCacheHandle(S* s, SInt32 chunk, Handle* chunkH, SInt32 size) {
    if (!chunkH) return kErrParam;
    STChunkInfo info{};
    if (VYStatus r = MediaSTChunkNumToChunkInfo(s->baseMedia, static_cast<UInt32>(chunk), &info))
        return r;
    Handle description = nullptr;
    if (VYStatus r = MediaSTGetSampleDescription(s->target, info.sampleDescriptionIndex, &description))
        return r;
    if (!s->formatValid) ExtractSonorelInfo(s);
    if (!s->formatValid) return kErrStateForbids;
    const AudioStreamBasicDescription f = s->playbackFormat;
    SInt32 request = 0;
    if (VYStatus err = ChunkRequestSize(size, info.samplesPerChunk, f, &request)) return err;
    const VYStatus answer = MediaCCGetChunkCacheHandle(s->baseMedia, chunk, chunkH, request);
    // An error, or a handle without memory behind it, goes back as the base answered it, with no
    // header touched.
    if (answer != 0 || !*chunkH || !**chunkH) return answer;
    Handle h = *chunkH;
    if (GetHandleSize(h) < kSoundChunkHeaderBytes) return kErrParam;
    SoundChunkHeader* hd = ChunkHeaderOf(h);

    UInt32 byteSize = 0;
    SInt64 fileOffset = 0;
    if (VYStatus r =
            MediaSTGetChunkOffset64Size(s->baseMedia, static_cast<UInt32>(chunk), &byteSize, &fileOffset))
        return r;
    SInt16 dataRefIndex = 0;
    // The 16-bit data reference index lies at bytes 14 and 15 of the big-endian description, hence
    // the test for 16 bytes. A missing or shorter description leaves 0.
    if (description && *description && GetHandleSize(description) >= 16)
        dataRefIndex = static_cast<SInt16>(LoadBE16(*description + 14));
    hd->handle = h;
    hd->chunkNumber = static_cast<UInt32>(chunk);
    hd->useCount.store(0);
    hd->byteSize = byteSize;
    hd->fileOffset = fileOffset;
    hd->firstSample = static_cast<SInt32>(info.firstSampleInChunk);
    // The index counts from one in the description and from zero here: 3 becomes 2, and 0 or less
    // becomes 0.
    hd->dataHandlerIndex = dataRefIndex > 0 ? dataRefIndex - 1 : 0;
    hd->loaded.store(0);
    hd->kept.store(0);
    hd->cancelExpected.store(0);
    hd->readStatus.store(0);
    hd->packetCount = static_cast<SInt32>(info.samplesPerChunk);
    hd->packetTableOffset = 0;
    hd->variableFrames = 0;
    hd->format = f;

    const auto sampleRate = static_cast<SInt32>(f.mSampleRate);
    STSampleTimeInfo32 first{};
    if (VYStatus r = MediaSTSampleNumToMediaTime(s->baseMedia, info.firstSampleInChunk, &first))
        return r;
    hd->chunkStart = first.time;
    if (f.mBytesPerPacket != 0 && f.mFramesPerPacket != 0) {
        // Dividing first drops an incomplete packet at the end: 3410 bytes in packets of 34 bytes
        // and 64 frames give 100 packets, so 6400 frames.
        const UInt64 frames = static_cast<UInt64>(byteSize) / f.mBytesPerPacket * f.mFramesPerPacket;
        hd->frameCount = static_cast<SInt32>(std::min<UInt64>(frames, std::numeric_limits<SInt32>::max()));
        hd->chunkDuration =
            static_cast<SInt32>(ConvertDuration(hd->frameCount, sampleRate, s->mediaTimeScale));
        return answer;
    }
    hd->variableFrames = f.mFramesPerPacket == 0 ? 1 : 0;
    const UInt32 count = info.samplesPerChunk;
    STSampleTimeInfo32 last{};
    // An empty chunk has no last sample, and count - 1 would wrap around to the largest UInt32.
    if (count == 0) return kErrParam;
    if (VYStatus r =
            MediaSTSampleNumToMediaTime(s->baseMedia, info.firstSampleInChunk + count - 1, &last))
        return r;
    // From the start of the first sample to the end of the last: times 1000 and 1900 with a last
    // duration of 100 give 1000.
    hd->chunkDuration = last.time - first.time + last.duration;
    hd->frameCount = static_cast<SInt32>(ConvertDuration(hd->chunkDuration, s->mediaTimeScale, sampleRate));
    // The packet descriptions follow the data at an 8-byte boundary (they hold 64-bit offsets);
    // the request asked room for them.
    const SInt64 tableAt = (static_cast<SInt64>(kSoundChunkHeaderBytes) + byteSize + 7) & ~SInt64{7};
    // What is left of the handle behind the aligned data. Dividing room by the description size,
    // rather than multiplying count, keeps the comparison from overflowing, and a negative room is
    // refused before the cast to unsigned.
    const SInt64 room = static_cast<SInt64>(GetHandleSize(h)) - tableAt;
    if (tableAt > std::numeric_limits<SInt32>::max() || room < 0 ||
        static_cast<UInt64>(count) > static_cast<UInt64>(room) / sizeof(SonorelStreamPacketDescription))
        return kErrChunkTooLarge;
    hd->packetTableOffset = static_cast<SInt32>(tableAt);
    auto* table = reinterpret_cast<SonorelStreamPacketDescription*>(*h + tableAt);
    // Offsets count from the start of the chunk's data, each packet beginning where the one before
    // ends: sizes 300, 200 and 250 give 0, 300 and 500.
    SInt64 running = 0;
    UInt32 written = 0;
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 sampleSize = 0;
        // A size that cannot be had ends the table here; the descriptions before it stay, and
        // packetCount is lowered to match.
        if (MediaSTGetSizeOfSamples(s->target, info.firstSampleInChunk + i, 1, &sampleSize) != kErrNone) break;
        SonorelStreamPacketDescription d{};
        d.mStartOffset = running;
        d.mDataByteSize = sampleSize;
        if (hd->variableFrames) {
            STSampleTimeInfo32 t{};
            if (MediaSTSampleNumToMediaTime(s->baseMedia, info.firstSampleInChunk + i, &t) == kErrNone)
                d.mVariableFramesInPacket =
                    static_cast<UInt32>(ConvertDuration(t.duration, s->mediaTimeScale, sampleRate));
        }
        std::memcpy(&table[i], &d, sizeof d);
        running += sampleSize;
        ++written;
    }
    hd->packetCount = static_cast<SInt32>(written);
    return answer;
}

// Lets the base find the sample, then moves its number to the start of a packet where the table
// counts frames. A null info ends after the base's answer, since there is nothing to adjust.
VYStatus STMediaTimeToSampleNum(S* s, TimeValue time, STSampleTimeInfo32* info) {
    if (VYStatus r = MediaSTMediaTimeToSampleNum(s->baseMedia, time, info)) return r;
    if (!info) return kErrNone;
    STChunkInfo chunk{};
    if (VYStatus r = MediaSTSampleNumToChunkInfo(s->baseMedia, info->sampleNumber, &chunk)) return r;
    Handle d = nullptr;
    if (VYStatus r = MediaSTGetSampleDescription(s->target, chunk.sampleDescriptionIndex, &d))
        return r;
    // Only where the table counts frames (fixed packets of several frames) does a sample
    // number fall inside a packet; a table of whole packets (AAC in MPEG-4) is left alone.
    SoundSampleModel model;
    if (VYStatus err = ClassifySoundDescription(d, &model)) return err;
    if (VYStatus err = SoundModelForTable(s->baseMedia, info->sampleNumber, &model)) return err;
    if (!model.frameCounted) return kErrNone;
    UInt32 framesPerPacket = model.framesPerPacket;
    if (s->formatValid && s->playbackFormat.mFramesPerPacket != 0)
        framesPerPacket = s->playbackFormat.mFramesPerPacket;
    // The sample number alone is replaced; the other fields of info stay as the base filled them.
    auto n = static_cast<SInt32>(info->sampleNumber);
    if (VYStatus err = AlignSampleToPacket(&n, framesPerPacket)) return err;
    info->sampleNumber = static_cast<UInt32>(n);
    return kErrNone;
}

}  // namespace sound3
