// The classic sound handler's queue: track time turned into runs of chunk samples across the
// track's edits, the chunk entries in the base's chunk cache, their reads and what a completed
// read does to the data, and emptying.
#include "media/sound/classic/classic_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"

namespace sound1 {

namespace {

// These codes mark uncompressed samples: 'raw ' is offset binary, 'twos' signed big-endian and
// 'sowt' signed little-endian. The conversion flags, the reversal in memory and the kind of sound
// header are all chosen by comparing an entry's format with them.
constexpr OSType kRaw = FourCC("raw ");
constexpr OSType kTwos = FourCC("twos");
constexpr OSType kSowt = FourCC("sowt");

// Sample rates are unsigned 16.16 fixed point and the fraction is dropped: 0xAC440000 gives 44100.
// The shift is done on the unsigned value, because rates above 32767 would turn negative in a
// signed one.
SInt32 IntegerRate(UInt32 rate) {
    return static_cast<SInt32>(rate >> 16);
}

// Media and track offsets through the current edit.
SInt32 TrackToMedia(S* s, SInt64 trackOffset) {
    if (s->movieTimeScale <= 0) return 0;
    // The product is formed in 64 bits before anything is divided, which keeps the precision. With
    // a movie scale of 600, a media scale of 44100 and an edit rate of 1.0, offset 300 gives
    // 13230000 / 600 = 22050; at edit rate 2.0 it gives 44100.
    return static_cast<SInt32>((trackOffset * s->mediaTimeScale * s->editRate >> 16) / s->movieTimeScale);
}
// Inverse of TrackToMedia, but both round towards zero, so a round trip can lose media units. With
// scales 600 and 44100, media offset 100 becomes track offset 1, which converts back to 73. The
// queueing code therefore remembers the media time where a run ended instead of recomputing it
// from track time.
SInt32 MediaToTrack(S* s, SInt64 mediaOffset) {
    if (s->mediaTimeScale <= 0 || s->editRate == 0) return 0;
    return static_cast<SInt32>(((mediaOffset * s->movieTimeScale / s->mediaTimeScale) << 16) / s->editRate);
}

// The entry's dataRef is a zero-based index into a handle used as an array of component instances.
// An index outside the handle's size gives null, which ReadChunkData reports as an error and
// CancelChunkRead takes as nothing to cancel.
ComponentInstance DataHandlerOf(S* s, const Sound1ChunkEntry* e) {
    const SInt32 index = e->dataRef;
    if (!s->dataHandlers || index < 0 ||
        static_cast<Size>(index + 1) * static_cast<Size>(sizeof(ComponentInstance)) >
            GetHandleSize(s->dataHandlers))
        return nullptr;
    return reinterpret_cast<ComponentInstance*>(*s->dataHandlers)[index];
}

// Elements are built with placement new in blocks from NewPtrClear, so the destructor is run by
// hand and the block goes back through DisposePtr; a plain delete would hand it to the wrong
// allocator.
void FreeElement(Sound1QueueElement* e) {
    e->~Sound1QueueElement();
    DisposePtr(reinterpret_cast<Ptr>(e));
}

}  // namespace

// ---- Locks ----

void AcquireSoundQueue(S* s) {
    // Held while the list hanging from queueHead is linked, unlinked or walked. Calls into the
    // chunk cache are mostly made after it is released, to keep the hold short.
    VYMLGrabMutex(s->queueMutex);
}
void ReleaseSoundQueue(S* s) {
    VYMLReturnMutex(s->queueMutex);
}
// Where both mutexes are needed, as in EmptySndQueue, this one is taken before the queue mutex.
// Taking them the other way round on another thread could deadlock.
void AcquireStartSoundMutex(S* s) {
    VYMLGrabMutex(s->startMutex);
}
// Returns false at once when the mutex is taken, so a caller that must not block can give up. A
// true answer has to be paired with ReleaseStartSoundMutex.
bool TryAcquireStartSoundMutex(S* s) {
    return VYMLTryGrabMutex(s->startMutex);
}
void ReleaseStartSoundMutex(S* s) {
    VYMLReturnMutex(s->startMutex);
}

// ---- Reversal ----

void DressMeUpInYourLove(Sound1ChunkEntry* e, UInt8 wanted) {
    // fileOrder is 1 for data as stored and 0 for reversed data, so asking twice for the same
    // order changes nothing. Without this test a second call would turn the samples back.
    if (e->fileOrder.load() == wanted) return;
    e->fileOrder.store(wanted);
    auto* data = reinterpret_cast<UInt8*>(e) + kSound1EntryBytes;
    // Whole frames are reversed: a 16-bit stereo frame keeps its two channels in place.
    const SInt16 channels = e->channels.load(), bits = e->sampleSize.load();
    // The frame size comes from the entry's present channels and sample size, not from the
    // description, so any narrowing must be finished first. 16-bit stereo gives 2 * 2 = 4 bytes,
    // 8-bit mono gives 1, and a channel count of 0 is taken as 1.
    const UInt32 frame = static_cast<UInt32>(std::max<SInt16>(channels, 1)) * (static_cast<UInt16>(bits) / 8);
    ReverseSampleData(e->format.load(), e->scaling.compressionID == 0 ? frame : e->scaling.bytesPerFrame,
                      data, e->byteCount.load());
}

// TrimElementStart, BuildSoundHeader and AddChunkToSoundQueue all rely on this answer to decide
// where the skip is counted from and whether the channel plays backwards, so they must keep using
// the same test. For uncompressed data 16-bit stereo (4 bytes a frame) qualifies, while 24-bit
// mono (3 bytes) does not.
bool ReversesInMemory(const Sound1ChunkEntry* c) {
    if (!c || c->variable) return false;
    const OSType format = c->format.load();
    if (format == FourCC("ORV3") || format == FourCC("ORV6")) return true;
    if (format != kRaw && format != kTwos && format != kSowt) return false;
    const UInt32 frame = static_cast<UInt32>(std::max<SInt16>(c->channels.load(), 1)) *
                         (static_cast<UInt16>(c->sampleSize.load()) / 8);
    return frame == 1 || frame == 2 || frame == 4;
}

// Shortens an element to the last `remaining` samples it has to play. With skip 100, count 1000
// and remaining 400, forward play gets skip 700 and count 400. Backward play of data in file order
// keeps skip 100, so samples 499 down to 100 are left. The sound header is not touched here and
// describes the old range until BuildSoundHeader runs again.
void TrimElementStart(S* s, Sound1QueueElement* e, SInt32 remaining) {
    // A negative value, or one that would not shorten the element, leaves it unchanged. Zero is
    // accepted and empties it.
    if (remaining < 0 || remaining >= e->count) return;
    // Data reversed in memory starts with the latest samples; data in file order (played
    // backwards by the channel) keeps its skip and loses its end.
    if (s->forward || ReversesInMemory(EntryOf(e->chunk))) e->skip += e->count - remaining;
    // Must follow the skip adjustment, which needs the old count.
    e->count = remaining;
}

// ---- Chunk entries ----

namespace {

// Whether the decoder of a format takes partial packets: bit 5 of the second word of the
// 'snfo' resource 1 of the first sound decompressor of that subtype (no when there is none).
UInt8 DecoderTakesPartialPackets(OSType format) {
    // The zeroed fields of the description act as wildcards, so only the type and the subtype
    // restrict the search.
    ComponentDescription look{};
    look.componentType = FourCC("sdec");
    look.componentSubType = format;
    Component c = FindNextComponent(nullptr, &look);
    if (!c) return 0;
    Handle info = nullptr;
    if (GetComponentPublicResource(c, FourCC("snfo"), 1, &info) != kErrNone || !info) return 0;
    UInt8 partial = 0;
    // The flag word starts at byte 4, so at least eight bytes must be there before it is read; a
    // shorter resource counts as no. The handle belongs to this function once the call succeeds
    // and is disposed of below.
    if (*info && GetHandleSize(info) >= 8) partial = (LoadBE32(*info + 4) & 0x20) ? 1 : 0;
    DisposeHandle(info);
    return partial;
}

// A variable-ratio entry's packet table and size array, from the sample table: its first media
// time, equal packets and common size, and its duration at the integer sample rate.
VYStatus FillPacketTable(S* s, Handle h, const STChunkInfo& info) {
    // Reads the entry's byte count, format and sample rate, so CCGetChunkCacheHandle must have
    // stored those first.
    Sound1ChunkEntry* e = EntryOf(h);
    const UInt32 n = info.samplesPerChunk;
    const UInt32 bytes = e->byteCount.load();
    // The table starts at the first multiple of four after the data, counted from the start of the
    // entry: if header and data take 1001 bytes, it starts at 1004. Eight bytes of {size,
    // duration} per packet come first, then four bytes of size per packet, which makes the 12
    // bytes checked below.
    const UInt32 table = (static_cast<UInt32>(kSound1EntryBytes) + bytes + 3) & ~3u;
    if (GetHandleSize(h) < static_cast<Size>(table) + 12 * static_cast<Size>(n)) return kErrParam;
    e->variable = 1;
    e->partialPackets = DecoderTakesPartialPackets(e->format.load());
    e->packetTable = table;
    e->sizeArray = table + 8 * n;
    STSampleTimeInfo32 first{};
    if (VYStatus r = MediaSTSampleNumToMediaTime(s->base, info.firstSampleInChunk, &first)) return r;
    e->firstMediaTime = first.time;
    SInt32* pairs = PacketTableOf(e);
    SInt32* sizes = SizeArrayOf(e);
    UInt64 total = 0;
    SInt64 end = first.time;
    bool equal = true;
    for (UInt32 i = 0; i < n; ++i) {
        STSampleTimeInfo32 t{};
        UInt32 size = 0;
        if (VYStatus r = MediaSTSampleNumToMediaTime(s->base, info.firstSampleInChunk + i, &t))
            return r;
        if (VYStatus r = MediaSTGetSizeOfSamples(s->base, info.firstSampleInChunk + i, 1, &size))
            return r;
        // Later code adds these values as unsigned numbers, so a negative duration or a size
        // beyond 31 bits would turn into a huge one.
        if (t.duration < 0 || size > 0x7FFFFFFF) return kErrParam;
        pairs[2 * i] = static_cast<SInt32>(size);
        pairs[2 * i + 1] = t.duration;
        // The sizes are kept a second time without the durations between them, because the sound
        // header points straight into a plain array of sizes. The store also has to precede the
        // comparison below: for the first packet, sizes[0] is the value just written.
        sizes[i] = static_cast<SInt32>(size);
        equal = equal && size == static_cast<UInt32>(sizes[0]);
        total += size;
        end = SInt64{t.time} + t.duration;
    }
    // The packets must lie inside the chunk's bytes.
    if (total > bytes) return kErrParam;
    e->equalPackets = equal ? 1 : 0;
    e->commonPacketSize = equal && n > 0 ? static_cast<UInt32>(sizes[0]) : 0;
    // Measured from the first packet's start to the last packet's end, not by adding durations up,
    // so it follows the times the sample table gives.
    const SInt64 duration = end - first.time;
    if (duration < 0 || duration > std::numeric_limits<SInt32>::max()) return kErrParam;
    const SInt32 rate = static_cast<SInt32>(e->sampleRate >> 16);
    // The count is held in samples at the integer rate, not in packets. A duration of 300 at a
    // media scale of 600 becomes 22050 samples at 44100. A rate of zero leaves the media units as
    // they are.
    e->sampleCount.store(static_cast<UInt32>(
        rate == s->mediaTimeScale || rate <= 0
            ? static_cast<SInt32>(duration)
            : ConvertTimeDuration(static_cast<SInt32>(duration), s->mediaTimeScale, rate)));
    return kErrNone;
}

}  // namespace

// Widens a range of samples to the whole packets that contain it and reports their offset, size,
// number and span. Mode 0 looks the packets up in the sample table; any other mode walks the table
// stored in the entry and makes no call to the base media handler. The results are written only on
// success, and each output pointer may be null.
VYStatus AdjustPlayOffsetAndDuration(S* s, const Sound1ChunkEntry* c, SInt32 skip, SInt32 count,
                                  UInt32* byteOffset, UInt32* sampleSpan, UInt32* packetCount,
                                  UInt32* byteSize, UInt32* firstPacket, SInt32 mode) {
    if (!c || !c->variable || skip < 0 || count < 0) return kErrParam;
    const UInt32 n = c->samplesInChunk;
    const SInt32* pairs = PacketTableOf(c);
    const UInt32 whole = c->sampleCount.load();
    UInt32 first = 0, last = n ? n - 1 : 0;
    // The whole chunk, asked for by its full count or by a count of 0 from its start, needs no
    // lookup and keeps the first and last packet set above.
    if (!(skip == 0 && (count == 0 || static_cast<UInt32>(count) == whole))) {
        const SInt32 rate = static_cast<SInt32>(c->sampleRate >> 16);
        const bool same = rate == s->mediaTimeScale || rate <= 0;
        const SInt32 from = same ? skip : ConvertTimeDuration(skip, rate, s->mediaTimeScale);
        // A range shorter than one media unit could convert to 0; at least one unit is kept so
        // that the range still falls in a packet.
        const SInt32 span =
            std::max<SInt32>(same ? count : ConvertTimeDuration(count, rate, s->mediaTimeScale), 1);
        const SInt64 to = SInt64{from} + span - 1;  // the last media unit played
        if (mode == 0) {
            STSampleTimeInfo32 a{}, b{};
            if (VYStatus r = MediaSTMediaTimeToSampleNum(s->base, c->firstMediaTime + from, &a))
                return r;
            if (VYStatus r =
                    MediaSTMediaTimeToSampleNum(s->base, static_cast<SInt32>(c->firstMediaTime + to), &b))
                return r;
            // Sample numbers run through the whole media, so the chunk's first one is subtracted
            // to get a packet index. A range that begins before the chunk is refused, while one
            // that runs past its end is cut to the last packet on the next lines.
            if (a.sampleNumber < c->firstSample || b.sampleNumber < a.sampleNumber) return kErrParam;
            first = a.sampleNumber - c->firstSample;
            last = std::min(b.sampleNumber - c->firstSample, n ? n - 1 : 0);
        } else {
            SInt64 at = 0;
            UInt32 i = 0;
            // Steps over packets that end at or before the start. With packets of 1024 units, from
            // 1500 and to 2499, this loop stops at packet 1 (1024 to 2047) and the next one goes
            // on to packet 2 (2048 to 3071), so two packets are reported. Testing i + 1 against n
            // keeps the index on the last packet.
            while (i + 1 < n && at + pairs[2 * i + 1] <= from)
                at += pairs[2 * i + 1], ++i;
            first = i;
            while (i + 1 < n && at + pairs[2 * i + 1] <= to)
                at += pairs[2 * i + 1], ++i;
            last = i;
        }
        if (n == 0 || first >= n) return kErrParam;
    }
    UInt64 before = 0, size = 0, duration = 0;
    for (UInt32 i = 0; i < first && i < n; ++i)
        before += static_cast<UInt32>(pairs[2 * i]);
    for (UInt32 i = first; i <= last && i < n; ++i) {
        size += static_cast<UInt32>(pairs[2 * i]);
        duration += static_cast<UInt32>(pairs[2 * i + 1]);
    }
    // The sum is 64-bit, so it cannot wrap before it is compared with the bytes the chunk holds.
    if (before + size > c->byteCount.load()) return kErrParam;
    const SInt32 rate = static_cast<SInt32>(c->sampleRate >> 16);
    const bool whole64 = first == 0 && last + 1 == n;
    UInt32 spanOut = 0;
    // The stored sample count is returned for a whole chunk, so the span agrees with what
    // FillPacketTable computed and does not pick up a second rounding.
    if (whole64)
        spanOut = whole;
    else if (rate == s->mediaTimeScale || rate <= 0)
        spanOut = static_cast<UInt32>(duration);
    else
        spanOut =
            static_cast<UInt32>(ConvertTimeDuration(static_cast<SInt32>(duration), s->mediaTimeScale, rate));
    if (byteOffset) *byteOffset = static_cast<UInt32>(before);
    if (sampleSpan) *sampleSpan = spanOut;
    // With no packets, first and last are both 0 and the subtraction would report one packet.
    if (packetCount) *packetCount = n ? last - first + 1 : 0;
    if (byteSize) *byteSize = static_cast<UInt32>(size);
    if (firstPacket) *firstPacket = first;
    return kErrNone;
}

// Gets a chunk's entry from the base's cache and fills in its header when the cache answers 0,
// which means the bytes still have to be read. Other answers are passed on with the entry
// untouched: 1 for an entry already there, negative for an error. The callers use this number to
// decide whether to start a read.
VYStatus CCGetChunkCacheHandle(S* s, SInt32 chunk, Handle* handle, SInt32 size) {
    if (!handle) return kErrParam;
    STChunkInfo info{};
    if (VYStatus r = MediaSTChunkNumToChunkInfo(s->base, static_cast<UInt32>(chunk), &info)) return r;
    Handle d = nullptr;
    if (VYStatus r = MediaSTGetSampleDescription(s->target, info.sampleDescriptionIndex, &d)) return r;
    if (!d || !*d || GetHandleSize(d) < static_cast<Size>(kSoundDescV0Size)) return kErrBadSampleDescription;
    const bool variable = IsVariableDescription(d);
    SInt32 request = size;
    if (variable && size != 0) {
        // The packet table {size, duration} and the size array follow the data (4-byte aligned).
        const SInt64 want = SInt64{size} + 12 * SInt64{info.samplesPerChunk} + 4;
        if (size < 0 || want > std::numeric_limits<SInt32>::max() - kSound1EntryBytes)
            return kErrChunkTooLarge;
        request = static_cast<SInt32>(want);
    }
    const VYStatus answer = MediaCCGetChunkCacheHandle(s->base, chunk, handle, request);
    // An entry that is already in use must keep its counts, flags and converted format, so filling
    // goes on only after answer 0.
    if (answer != 0 || !*handle || !**handle) return answer;
    Handle h = *handle;
    if (GetHandleSize(h) < kSound1EntryBytes) return kErrParam;
    auto* e = EntryOf(h);
    UInt32 bytes = 0;
    SInt64 offset = 0;
    if (VYStatus r = MediaSTGetChunkOffset64Size(s->base, static_cast<UInt32>(chunk), &bytes, &offset))
        return r;
    const UInt8* p = reinterpret_cast<const UInt8*>(*d);
    OSType format = LoadBE32(p + kSoundDescFormat);
    if (format == 0) format = kRaw;
    e->useCount.store(0);
    e->media = s->media;
    e->chunkNumber = static_cast<UInt32>(chunk);
    e->narrowedBytes.store(0);
    e->byteCount.store(bytes);
    e->fileOffset = offset;
    e->descriptionIndex = info.sampleDescriptionIndex;
    e->firstSample = info.firstSampleInChunk;
    e->samplesInChunk = info.samplesPerChunk;
    e->format.store(format);
    e->channels.store(static_cast<SInt16>(LoadBE16(p + kSoundDescChannels)));
    e->sampleSize.store(static_cast<SInt16>(LoadBE16(p + kSoundDescSampleSize)));
    e->sampleRate = LoadBE32(p + kSoundDescSampleRate);
    // The description numbers its data references from 1 and the handler array starts at 0.
    e->dataRef = static_cast<SInt16>(static_cast<SInt16>(LoadBE16(p + kSoundDescDataRefIndex)) - 1);
    e->fileOrder.store(1);
    e->memoryLoad.store(0);
    e->narrowed.store(0);
    e->variable = e->equalPackets = e->partialPackets = 0;
    e->packetTable = e->sizeArray = e->commonPacketSize = 0;
    e->nextPending = nullptr;
    e->ownHandle = h;
    // Little-endian samples count as plain PCM only under version33; otherwise 'sowt' is treated
    // like a compressed format and gets none of the conversions below.
    const bool pcm = format == kRaw || format == kTwos || (format == kSowt && s->version33);
    const bool eightBit = e->sampleSize.load() == 8;
    e->makeMono = e->atMost8Bits = e->toOffsetBinary = 0;
    if (pcm) {
        // These flags only record what ChunkReadCompletionRoutine has to do once the bytes arrive.
        // Without stereo mixing, PCM is brought to 8-bit offset binary, and to mono too if the
        // output is not stereo. With it, width and channels are kept and just 8-bit or 'raw ' data
        // is marked for offset binary.
        if (!s->stereoMixing) {
            e->toOffsetBinary = e->atMost8Bits = 1;
            e->makeMono = s->stereoOutput ? 0 : 1;
        } else {
            e->toOffsetBinary = (eightBit || format == kRaw) ? 1 : 0;
        }
    }
    if (VYStatus err = GetSampleToByteScaling(&s->compressionCache, d, &e->scaling, s->stereoMixing != 0))
        return err;
    // Comes last because both branches build on the fields set above. A variable-ratio chunk has
    // no fixed relation between bytes and samples, so its count comes from the packet times.
    if (variable) {
        if (VYStatus err = FillPacketTable(s, h, info)) return err;
    } else {
        e->sampleCount.store(BytesToSamples(bytes, e->scaling));
    }
    return answer;
}

// ---- Reads ----

void ChunkReadCompletionRoutine(Ptr data, RefConType refCon, VYStatus error) {
    auto* s = reinterpret_cast<S*>(refCon);
    if (!data || !s) return;
    // The read is given the address of the data, which lies a fixed distance behind the entry
    // header; stepping back over the header finds the entry again. The reference constant carries
    // the S.
    auto* e = reinterpret_cast<Sound1ChunkEntry*>(reinterpret_cast<UInt8*>(data) - kSound1EntryBytes);
    auto* bytes = reinterpret_cast<UInt8*>(data);
    if (error == kErrNone) {
        const SInt16 limit = e->atMost8Bits ? 8 : 16;
        // Each pass halves the sample width and with it the byte count and the scaling. 32-bit
        // data needs one pass to reach 16 bits and two to reach 8: 4000 bytes become 2000, then
        // 1000. The narrowed mark tells STGetSampleData that the stored bytes are gone.
        while (e->sampleSize.load() > limit) {
            CrushWords(bytes, e->byteCount.load());
            e->narrowed.store(1);
            e->sampleSize.store(static_cast<SInt16>(e->sampleSize.load() / 2));
            e->byteCount.store(e->byteCount.load() / 2);
            e->narrowedBytes.store(e->narrowedBytes.load() / 2);
            e->scaling.shift = static_cast<SInt16>(e->scaling.shift - 1);
        }
        const OSType format = e->format.load();
        // Runs after the narrowing, because flipping signedness byte by byte is right only for
        // 8-bit samples. The format then becomes 'raw ', so later readers take the data as offset
        // binary and it is not converted twice.
        if (e->toOffsetBinary && (format == kTwos || (format == kSowt && s->version33))) {
            ToggleBytes(bytes, e->byteCount.load());
            e->format.store(kRaw);
        }
        // makeMono is set together with the other two flags, so at this point the data is 8-bit
        // offset binary and a stereo frame is two bytes.
        if (e->channels.load() == 2 && e->makeMono) {
            CrushStereo(bytes, e->byteCount.load());
            e->narrowed.store(1);
            e->channels.store(1);
            e->scaling.shift = static_cast<SInt16>(e->scaling.shift - 1);
            e->byteCount.store(e->byteCount.load() / 2);
            e->narrowedBytes.store(e->narrowedBytes.load() / 2);
        }
        // The direction is read when the data arrives, not when the read was scheduled, so a
        // change in between is honoured. Reversal comes last because its frame size depends on the
        // final width and channel count.
        const UInt8 wanted = s->forward ? 1 : 0;
        if (e->fileOrder.load() != wanted) DressMeUpInYourLove(e, wanted);
    }
    e->memoryLoad.store(error == kErrNone && !s->prerolling && s->loadState > 0 ? 1 : 0);
    // Stored after every conversion, since other code takes this mark as leave to use the bytes,
    // the sizes and the format. A failed read stores 0, and EmptyQueueElement then forgets the
    // chunk and does not let the cache keep it.
    e->loaded.store(error == kErrNone ? 1 : 0);
}

// Starts the read of a chunk's bytes. The asynchronous form returns once the read is scheduled,
// and the completion routine then converts the data and marks it loaded. The other form passes no
// completion routine, so the bytes stay as stored in the file and the marks are set here.
VYStatus ReadChunkData(Handle chunk, SInt32 time, S* s, bool asynchronous) {
    Sound1ChunkEntry* e = EntryOf(chunk);
    if (!e) return kErrParam;
    ComponentInstance dh = DataHandlerOf(s, e);
    if (!dh) {
        e->loaded.store(0);
        return kErrParam;
    }
    Ptr into = reinterpret_cast<Ptr>(EntryData(chunk));
    const auto size = static_cast<SInt32>(e->byteCount.load());
    // The 64-bit file offset is split into its two halves: 0x100000010 gives hi 1 and lo 0x10.
    const wide offset{static_cast<SInt32>(e->fileOffset >> 32), static_cast<UInt32>(e->fileOffset)};
    const auto refCon = reinterpret_cast<RefConType>(s);
    VYStatus err = kErrNone;
    if (asynchronous) {
        DataHScheduleRecord record{};
        record.timeNeededBy.scale = s->movieTimeScale;
        record.timeNeededBy.base = s->timeBase;
        record.extendedID = FourCC("xtnd");
        record.priority = 100 << 16;
        if (s->prerolling) {
            // Early means before the preroll boundary in the direction of play: a lower time when
            // playing forward, a higher one in reverse.
            const bool early = s->forward ? time < s->prerollBoundary : time > s->prerollBoundary;
            if (early) {
                record.timeNeededBy.scale = -1;
            } else {
                // The two halves together hold the negated time: 500 gives hi -1 and lo
                // 0xFFFFFE0C, which is -500 as a 64-bit number.
                record.timeNeededBy.value.hi = -1;
                record.timeNeededBy.value.lo = static_cast<UInt32>(-static_cast<SInt64>(time));
            }
        } else {
            record.timeNeededBy.value.lo = static_cast<UInt32>(time);
        }
        err = static_cast<VYStatus>(
            DataHScheduleData64(dh, into, &offset, size, refCon, &record, ChunkReadCompletionRoutine));
        // Falls back to the 32-bit call for a data handler that refuses the wide one. This is
        // tried only while the high half is zero, since a larger offset would lose its upper bits
        // and read from the wrong place.
        if (err != kErrNone && offset.hi == 0)
            err = static_cast<VYStatus>(DataHScheduleData(dh, into, static_cast<SInt32>(offset.lo), size, refCon,
                                                       &record, ChunkReadCompletionRoutine));
        // On success the mark is left alone, because the completion routine may already have run
        // and set it.
        if (err != kErrNone) e->loaded.store(0);
        return err;
    }
    // Counted locks, as the chunk cache's unlocks are.
    VYHLock(chunk);
    MediaCCPurgeChunkH(s->base, chunk);
    err = static_cast<VYStatus>(DataHScheduleData64(dh, into, &offset, size, refCon, nullptr, nullptr));
    if (err != kErrNone && offset.hi == 0)
        err = static_cast<VYStatus>(
            DataHScheduleData(dh, into, static_cast<SInt32>(offset.lo), size, refCon, nullptr, nullptr));
    // Released before the result is looked at, so the lock taken above is balanced on failure too.
    VYHUnlock(chunk);
    if (err == kErrNone) {
        e->memoryLoad.store(1);
        e->loaded.store(1);
    }
    return err;
}

// The pending read is identified by its destination address, the same one ReadChunkData passed.
// The chunk must therefore still be locked in place when this is called; after an unlock the
// handle could move and the address would no longer match.
void CancelChunkRead(S* s, Handle chunk) {
    Sound1ChunkEntry* e = EntryOf(chunk);
    if (!e) return;
    if (ComponentInstance dh = DataHandlerOf(s, e))
        DataHFinishData(dh, reinterpret_cast<Ptr>(EntryData(chunk)), true);
}

// ---- The queue ----

void ReleaseUnusedChunk(S* s, Handle chunk) {
    // keepChunks decides whether the cache may hold on to the data for later use or must drop it.
    // The callers here unlock the chunk first.
    if (s->keepChunks)
        MediaCCReleaseChunkH(s->base, chunk);
    else
        MediaCCReleaseAndForgetChunkH(s->base, chunk);
}

// Links an element in last place and hands it to the queue. The walk goes along the addresses of
// the next pointers, so an empty queue needs no case of its own.
void AddToEnd(S* s, Sound1QueueElement* e) {
    AcquireSoundQueue(s);
    e->done.store(0);
    e->next = nullptr;
    auto** at = reinterpret_cast<Sound1QueueElement**>(&s->queueHead);
    while (*at)
        at = &(*at)->next;
    *at = e;
    // Elements queued past a loop point have times counted from the start again, which would pull
    // queuedUntil and nextStart backwards; wrapEnd follows those instead.
    if (!e->afterLoop) {
        s->queuedUntil = e->end;
        if (e->start < s->nextStart) s->nextStart = e->start;
    }
    ReleaseSoundQueue(s);
}

// Hands over the first element if it has finished, and null if the queue is empty or its head is
// still to be played. The caller then owns the element. Its chunk field keeps the old handle even
// when the chunk is released below, so that handle must not be used afterwards.
Sound1QueueElement* RemoveFromFront(S* s) {
    AcquireSoundQueue(s);
    auto* head = static_cast<Sound1QueueElement*>(s->queueHead);
    if (!head || !head->done.load()) {
        ReleaseSoundQueue(s);
        return nullptr;
    }
    s->queueHead = head->next;
    head->next = nullptr;
    ReleaseSoundQueue(s);
    if (head->chunk && head->chunk != kSound1StartRecord)
        if (Sound1ChunkEntry* c = EntryOf(head->chunk); c && c->useCount.load() < 1) {
            MediaCCUnlockChunkH(s->target, head->chunk);
            ReleaseUnusedChunk(s, head->chunk);
        }
    return head;
}

// Gives up an element's hold on its chunk without freeing the element. The start record is a
// marker with no chunk behind it and is skipped.
void EmptyQueueElement(S* s, Sound1QueueElement* e) {
    Handle chunk = e->chunk;
    if (!chunk || chunk == kSound1StartRecord) return;
    Sound1ChunkEntry* c = EntryOf(chunk);
    if (!c) return;
    bool last = false;
    // An element that is not done still counts as a user of the chunk, so its use is taken back
    // here; for a finished one that is not repeated. fetch_sub returns the old value, so an old
    // count of 1 makes this the last user.
    if (!e->done.load()) last = c->useCount.fetch_sub(1) - 1 < 1;
    const bool unused = c->useCount.load() < 1;
    if (c->loaded.load() && unused && (!c->memoryLoad.load() || e->done.load()) && s->rate != 0) {
        MediaCCUnlockChunkH(s->target, chunk);
        ReleaseUnusedChunk(s, chunk);
    } else if (!c->loaded.load() && unused) {
        // The cancel has to come before the unlock, as the read writes straight into the chunk's
        // memory. The entry is then forgotten, because its bytes may be missing or incomplete and
        // must not be found in the cache later.
        CancelChunkRead(s, chunk);
        MediaCCUnlockChunkH(s->target, chunk);
        MediaCCReleaseAndForgetChunkH(s->base, chunk);
    } else if (last) {
        MediaCCUnlockChunkH(s->target, chunk);
        ReleaseUnusedChunk(s, chunk);
    }
    e->chunk = nullptr;
}

// Stops the sound and brings the queue back to its empty state. The start mutex is held from the
// first step to the last, so no new start gets in between while the channel is silenced and the
// elements are freed.
void EmptySndQueue(S* s) {
    AcquireStartSoundMutex(s);
    DrainPendingChunks(s, false);
    if (s->timeBaseCallback) CancelCallBack(s->timeBaseCallback);
    if (auto* channel = static_cast<SndChannelPtr>(s->soundChannel)) {
        // Flush removes the commands still waiting in the channel and quiet stops the sound being
        // played. In the other order the next waiting command could start a new sound after the
        // quiet.
        const SndCommand flush{kSndFlushCmd, 0, 0}, quiet{kSndQuietCmd, 0, 0};
        SndDoImmediate(channel, &flush);
        SndDoImmediate(channel, &quiet);
        // No completion of the elements freed below may still run: completions only try the
        // start mutex held here, so they end without waiting for it.
        VYSndChannelWaitForCallbacks(channel);
    }
    s->playingElement = nullptr;
    s->scheduledStart = -1;
    s->currentEdit = 0;
    AcquireSoundQueue(s);
    // AddToEnd lowers nextStart to the earliest start it sees, so it begins at the upper limit of
    // the active range.
    s->nextStart = s->activeEnd;
    s->queuedUntil = 0;
    auto* e = static_cast<Sound1QueueElement*>(s->queueHead);
    s->queueHead = nullptr;
    s->wrapEnd = 0;
    while (e) {
        // Read before the element is freed, since the link is part of the block that goes away.
        Sound1QueueElement* next = e->next;
        EmptyQueueElement(s, e);
        FreeElement(e);
        e = next;
    }
    ReleaseSoundQueue(s);
    ReleaseStartSoundMutex(s);
    // Called after both mutexes have been given back.
    SetupNextIdleTimeSoundMedia(s);
}

// ---- Elements ----

void BuildSoundHeader(S* s, Sound1QueueElement* e, SInt32 mode) {
    if (!e->chunk || e->chunk == kSound1StartRecord) return;
    Sound1ChunkEntry* c = EntryOf(e->chunk);
    if (!c) return;
    SndExtendedScheduledSoundHeader& x = e->sound;
    SndSoundHeader& h = x.scheduled.header;
    const OSType format = c->format.load();
    const SInt16 bits = c->sampleSize.load();
    // The channel plays backwards only in reverse play of data that stays in file order; data
    // already turned in memory is played forwards.
    x.backwards = s->forward || ReversesInMemory(c) ? 0 : 1;
    if (c->variable) {
        UInt32 offset = 0, span = 0, packets = 0, bytes = 0, first = 0;
        if (AdjustPlayOffsetAndDuration(s, c, e->skip, e->count, &offset, &span, &packets, &bytes, &first,
                                        mode) != kErrNone)
            offset = span = packets = bytes = first = 0;
        h.samplePtr = reinterpret_cast<Ptr>(EntryData(e->chunk) + offset);
        h.numChannels = static_cast<UInt32>(c->channels.load());
        h.numFrames = span;
        h.sampleSize = static_cast<UInt16>(bits);
        h.encode = kSndCompressedEncode;
        h.format = format;
        h.compressionID = c->scaling.compressionID;
        h.packetSize = static_cast<SInt16>(c->scaling.bytesPerPacket * 8);
        x.recordSize = 134;
        x.bufferSize = static_cast<SInt32>(bytes);
        x.frameCount = static_cast<SInt32>(packets);
        // Packets of equal size are described by one common size. Otherwise the array pointer
        // starts at the first packet played: with first 3 it skips three sizes. It points into the
        // chunk's own handle, so the chunk has to stay locked as long as the header is in use.
        if (c->equalPackets) {
            x.extendedFlags = 2 | 8 | 32;
            x.commonFrameSize = static_cast<SInt32>(c->commonPacketSize);
            x.frameSizesArray = nullptr;
        } else {
            x.extendedFlags = 2 | 4 | 32;
            x.frameSizesArray = SizeArrayOf(c) + first;
            x.commonFrameSize = 0;
        }
        x.streamFlagsMask = 3;
        // True just for a run that starts at the very first sample of the media. The bit is
        // cleared otherwise, leaving the other stream flags alone.
        if (e->mediaSkip == 0 && c->firstSample == 1)
            x.streamFlags |= 2;
        else
            x.streamFlags &= ~2u;
        x.scheduled.flags = kScheduledSoundExtended;
        return;
    }
    h.samplePtr =
        reinterpret_cast<Ptr>(EntryData(e->chunk) + SamplesToBytes(static_cast<UInt32>(e->skip), c->scaling));
    h.numChannels = static_cast<UInt32>(c->channels.load());
    h.numFrames = c->scaling.shift < 0 ? SamplesToFrames(static_cast<UInt32>(e->count), c->scaling)
                                       : static_cast<UInt32>(e->count);
    h.sampleSize = static_cast<UInt16>(bits);
    // Plain samples go out under the extended header: without version33 'raw ' and 'twos' of any
    // width, with it 8-bit data in the three PCM formats. Everything else, such as 16-bit 'twos'
    // under version33, takes the compressed header, where the format code tells how to decode it.
    const bool extended =
        (!s->version33 && (format == kRaw || format == kTwos)) ||
        (s->version33 && bits == 8 && (format == kRaw || format == kTwos || format == kSowt));
    if (extended) {
        h.encode = kSndExtendedEncode;
    } else {
        h.encode = kSndCompressedEncode;
        h.format = format;
        h.compressionID = c->scaling.compressionID;
        h.packetSize = static_cast<SInt16>(c->scaling.bytesPerPacket * 8);
    }
    x.recordSize = 134;
    x.extendedFlags = 2;
    x.bufferSize = static_cast<SInt32>(SamplesToBytes(static_cast<UInt32>(e->count), c->scaling));
    x.frameCount = static_cast<SInt32>(h.numFrames);
    x.scheduled.flags = kScheduledSoundExtended;
}

// Wraps one run of a chunk in a queue element, reusing a finished element from the front when
// there is one. The skip and count are in samples at the chunk's integer rate, while mediaSkip and
// mediaCount give the same run in media units.
VYStatus AddChunkToSoundQueue(Handle chunk, SInt32 skip, SInt32 count, SInt32 mediaSkip, SInt32 mediaCount,
                           Fixed editRate, S* s, SInt32 start, SInt32 end, SInt32 loopTag) {
    Sound1ChunkEntry* c = EntryOf(chunk);
    if (!c) return kErrParam;
    // The use is counted before any old element is recycled. If that element held this same chunk,
    // the count is then at least 1 and the chunk is not released below. fetch_add returns the old
    // value, so the first user alone locks and two elements on one chunk share a single lock.
    if (c->useCount.fetch_add(1) == 0) {
        // Counted, as the chunk cache's unlock is: a plain lock would outlive it, and the cache
        // would lend the chunk's memory, with its old bytes and loaded mark, to another chunk.
        VYHLock(chunk);
        MediaCCPurgeChunkH(s->base, chunk);
    }
    Sound1QueueElement* e = nullptr;
    AcquireSoundQueue(s);
    auto* head = static_cast<Sound1QueueElement*>(s->queueHead);
    if (head && head->done.load()) {
        s->queueHead = head->next;
        e = head;
    }
    ReleaseSoundQueue(s);
    if (e) {
        if (e->chunk && e->chunk != kSound1StartRecord)
            if (Sound1ChunkEntry* old = EntryOf(e->chunk); old && old->useCount.load() < 1) {
                MediaCCUnlockChunkH(s->target, e->chunk);
                ReleaseUnusedChunk(s, e->chunk);
            }
        // The block is cleared and constructed anew, so no header flag, skip or done mark of the
        // previous run survives.
        e->~Sound1QueueElement();
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        new (e) Sound1QueueElement{};
    } else {
        Ptr block = NewPtrClear(static_cast<Size>(sizeof(Sound1QueueElement)));
        if (!block) {
            c->useCount.fetch_sub(1);
            return MemErrorOr(kErrMemFull);
        }
        e = new (block) Sound1QueueElement{};
    }
    e->chunk = chunk;
    e->start = start;
    e->end = end;
    e->instance = s;
    e->editRate = editRate;
    e->sampleRate = c->sampleRate;
    // The playback rate relative to the full rate: a chunk at half the full rate gives 0.5 at edit
    // rate 1.0 and 1.0 at edit rate 2.0.
    e->channelRate = rFixMul(rFixDiv(c->sampleRate, static_cast<Fixed>(kSound1FullRate)), editRate);
    // Data reversed in memory is counted from its end.
    if (!s->forward && ReversesInMemory(c))
        skip = static_cast<SInt32>(c->sampleCount.load()) - (count + skip);
    // For reversed data the skip has been mirrored by now. In a chunk of 1000 samples, skip 200
    // and count 300 become skip 500, because samples 200 to 499 lie at 500 to 799 after the
    // reversal. mediaSkip stays unmirrored.
    e->skip = skip;
    e->count = count;
    e->mediaSkip = mediaSkip;
    e->mediaCount = mediaCount;
    e->afterLoop = loopTag != -1 ? 1 : 0;
    // The header must be complete before the element is linked, as other threads can reach it from
    // then on.
    BuildSoundHeader(s, e);
    AddToEnd(s, e);
    return kErrNone;
}

// ---- Track time to queue ----

SInt32 TimeBaseStart(S* s) {
    if (!s->timeBase) return 0;
    TimeRecord start{};
    GetTimeBaseStartTime(s->timeBase, s->movieTimeScale, &start);
    const SInt64 v = WideToInt64(start.value);
    // No start time or a negative one counts as 0, and the value is capped before it is narrowed
    // to 32 bits: with the active end at 6000, a start of 9000 gives 6000.
    return v == kTimeBaseNoStartTime || v < 0 ? 0 : static_cast<SInt32>(std::min<SInt64>(v, s->activeEnd));
}

namespace {

// The chunk entry of the current chunk for a run, its information and media extent.
struct RunChunk {
    Handle handle = nullptr;
    // The cache's answer: 0 when the bytes still have to be read, 1 when the entry was already
    // there, negative for an error.
    VYStatus got = 0;
    SInt32 mediaStart = 0;
    SInt32 mediaLength = 0;
};

// Of `length` media units from `skip` into a variable-ratio chunk, those up to the end of the
// last packet that ends inside them.
SInt32 WholePacketsLength(const Sound1ChunkEntry* c, SInt32 skip, SInt32 length) {
    const SInt32* pairs = PacketTableOf(c);
    const SInt64 end = SInt64{skip} + length;
    SInt64 at = 0, whole = skip;
    for (UInt32 i = 0; i < c->samplesInChunk; ++i) {
        at += pairs[2 * i + 1];
        if (at > end) break;
        // Ends at or before the skip are passed over, so the result cannot be negative; it is 0 if
        // no packet ends inside the range. Packets of 1024, 1024 and 500 with skip 0 and length
        // 2300 give 2048, as the third would end at 2548.
        if (at > skip) whole = at;
    }
    return static_cast<SInt32>(whole - skip);
}

// Where a chunk's samples lie in media time: variable-ratio entries to the end of their last
// packet, others a sample duration per sample.
VYStatus ChunkMediaExtent(S* s, const Sound1ChunkEntry* c, const STChunkInfo& info, SInt32* start,
                       SInt32* length) {
    if (c->variable) {
        const SInt32* pairs = PacketTableOf(c);
        SInt64 duration = 0;
        for (UInt32 i = 0; i < c->samplesInChunk; ++i)
            duration += pairs[2 * i + 1];
        *start = c->firstMediaTime;
        *length = static_cast<SInt32>(std::min<SInt64>(duration, std::numeric_limits<SInt32>::max()));
        return kErrNone;
    }
    // The first sample's duration stands for every sample of the chunk, and a duration of 0 is
    // taken as 1 so that the chunk has some length.
    STSampleTimeInfo32 first{};
    if (VYStatus r = MediaSTSampleNumToMediaTime(s->base, info.firstSampleInChunk, &first))
        return static_cast<VYStatus>(r);
    *start = first.time;
    *length = static_cast<SInt32>(info.samplesPerChunk) * std::max<SInt32>(first.duration, 1);
    return kErrNone;
}

// False when the chunk cannot be had (the queueing ends quietly); an error in *err ends it loudly.
bool TakeChunk(S* s, RunChunk* out, VYStatus* err) {
    STChunkInfo info{};
    if (MediaSTChunkNumToChunkInfo(s->base, static_cast<UInt32>(s->currentChunk), &info) != kErrNone)
        return false;
    UInt32 bytes = 0;
    SInt64 offset = 0;
    if (MediaSTGetChunkOffset64Size(s->base, static_cast<UInt32>(s->currentChunk), &bytes, &offset) != kErrNone)
        return false;
    out->got =
        MediaCCGetChunkCacheHandle(s->target, s->currentChunk, &out->handle, static_cast<SInt32>(bytes));
    // No handle without an error code is reported as lack of memory.
    if (out->got < 0 || !out->handle || !*out->handle) {
        *err = out->got < 0 ? static_cast<VYStatus>(out->got) : kErrMemFull;
        return false;
    }
    if (VYStatus e = ChunkMediaExtent(s, EntryOf(out->handle), info, &out->mediaStart, &out->mediaLength)) {
        *err = e;
        return false;
    }
    return true;
}

// Queues one run and reads or orients its chunk.
VYStatus QueueRun(S* s, const RunChunk& chunk, SInt32 mediaSkip, SInt32 length, SInt32 start, SInt32 end,
               SInt32 loopTag, SInt32 neededAt) {
    // The run comes in media units and the element wants samples: at media scale 600 and rate
    // 44100, a skip of 300 becomes 22050.
    Sound1ChunkEntry* c = EntryOf(chunk.handle);
    const SInt32 rate = IntegerRate(c->sampleRate);
    const SInt32 skip =
        rate == s->mediaTimeScale ? mediaSkip : ConvertTimeDuration(mediaSkip, s->mediaTimeScale, rate);
    const SInt32 count =
        rate == s->mediaTimeScale ? length : ConvertTimeDuration(length, s->mediaTimeScale, rate);
    if (VYStatus err = AddChunkToSoundQueue(chunk.handle, skip, count, mediaSkip, length, s->editRate, s, start,
                                         end, loopTag)) {
        // The resume point was set for a run that did not get queued, so it is cleared and the
        // next call computes its position afresh.
        s->lastQueuedEndTrackTime = -1;
        return err;
    }
    const UInt8 order = s->forward ? 1 : 0;
    // The element is queued before the read starts, because queueing is what locks the chunk in
    // place for the data to arrive. A read that cannot start is noted in s->status, and the run
    // stays in the queue.
    if (chunk.got == 0) {
        if (VYStatus err = ReadChunkData(chunk.handle, neededAt, s, true)) s->status = err;
    } else if (chunk.got == 1 && c->fileOrder.load() != order) {
        // A read still running orients the data when it completes.
        DressMeUpInYourLove(c, order);
    }
    return kErrNone;
}

// Reverse play: [time - duration, time) of track time, chunks taken from their ends downwards;
// elements count back from the active end.
VYStatus TrackTimeToSoundQueueReverse(SInt32 time, SInt32 duration, S* s) {
    SInt32 pos = time;
    const SInt32 low = time - duration;
    while (pos > low) {
        if (s->currentEdit == 0) {
            if (pos <= s->activeStart || pos > s->activeEnd - s->scheduleAhead) return kErrNone;
            SInt32 index = 0;
            // pos is the exclusive upper end of what is wanted, so the edit is looked up one unit
            // lower; on an edit boundary this picks the earlier edit.
            if (GetTrackEditIndex(s->track, pos - 1, &index) != kErrNone || index < 1) return kErrNone;
            TrackEditInfo edit{};
            if (GetTrackEditInfo(s->track, index, &edit) != kErrNone) return kErrNone;
            // A negative media time marks an empty edit. Nothing is queued for it, and queuedUntil
            // is moved to its far side in mirrored time.
            if (edit.mediaTime < 0) {
                s->queuedUntil = s->activeEnd - static_cast<SInt32>(edit.trackStart);
                return kErrNone;
            }
            s->currentEdit = index;
            s->editTrackStart = static_cast<SInt32>(edit.trackStart);
            s->editTrackEnd =
                static_cast<SInt32>(std::min<SInt64>(edit.trackStart + edit.trackDuration, s->activeEnd));
            s->editMediaStart = static_cast<SInt32>(edit.mediaTime);
            s->editRate = edit.mediaRate ? edit.mediaRate : 0x10000;
            const SInt32 lower = std::max(s->editTrackStart, s->activeStart);
            pos = std::min(pos, s->editTrackEnd);
            SInt32 media = s->editMediaStart + TrackToMedia(s, SInt64{pos} - s->editTrackStart);
            // The track's end, rounded up to its time scale, may lie past the media's.
            media = std::min<SInt32>(media, static_cast<SInt32>(GetMediaDuration(s->media)));
            // When this edit continues where the last run stopped, the exact media time is taken
            // over, which avoids the loss from converting to track time and back.
            if (s->activeEnd - pos == s->lastQueuedEndTrackTime && index == s->lastQueuedEdit)
                media = s->lastQueuedEndMediaTime;
            s->editMediaLeft =
                media - (s->editMediaStart + TrackToMedia(s, SInt64{lower} - s->editTrackStart));
            STSampleTimeInfo32 sample{};
            // The media time is an exclusive end, so the sample just before it decides which chunk
            // comes first.
            if (VYStatus r = MediaSTMediaTimeToSampleNum(s->target, std::max(media - 1, 0), &sample))
                return r;
            STChunkInfo chunk{};
            if (VYStatus r = MediaSTSampleNumToChunkInfo(s->base, sample.sampleNumber, &chunk))
                return r;
            s->currentChunk = static_cast<SInt32>(chunk.chunkNumber);
            s->lastQueuedEndMediaTime = media;
        }
        const SInt32 lower = std::max(s->editTrackStart, s->activeStart);
        while (s->editMediaLeft > 0 && pos > low) {
            RunChunk chunk;
            VYStatus err = kErrNone;
            if (s->currentChunk < 1 || !TakeChunk(s, &chunk, &err)) {
                s->currentEdit = 0;
                return err;
            }
            const SInt32 runEnd = std::min(s->lastQueuedEndMediaTime, chunk.mediaStart + chunk.mediaLength);
            if (runEnd <= chunk.mediaStart) {
                --s->currentChunk;
                continue;
            }
            // The run is cut from the top of what is left in the chunk. For a chunk covering 1000
            // to 1999, a last end of 1800 and 300 units left in the edit, the length is 300 and
            // the skip 1800 - 300 - 1000 = 500.
            const SInt32 length = std::min(runEnd - chunk.mediaStart, s->editMediaLeft);
            const SInt32 mediaSkip = runEnd - length - chunk.mediaStart;
            s->editMediaLeft -= length;
            const SInt32 earlierMedia = runEnd - length;
            const bool finished = s->editMediaLeft <= 0;
            // The last run of an edit ends exactly on the edit's lower bound; a converted time
            // could round to a unit beside it and leave a gap or an overlap.
            const SInt32 earlier =
                finished ? lower
                         : s->editTrackStart + MediaToTrack(s, SInt64{earlierMedia} - s->editMediaStart);
            // Times are mirrored so that they grow in the order of play: with the active end at
            // 6000, a run from 4000 down to 3400 gets start 2000 and end 2600.
            const SInt32 start = s->activeEnd - pos, end = s->activeEnd - earlier;
            s->lastQueuedEndTrackTime = finished ? -1 : end;
            s->lastQueuedEdit = s->currentEdit;
            s->lastQueuedEndMediaTime = earlierMedia;
            if (VYStatus e = QueueRun(s, chunk, mediaSkip, length, start, end, -1, pos)) return e;
            pos = earlier;
            if (finished) {
                s->currentEdit = 0;
                break;
            }
            if (earlierMedia <= chunk.mediaStart) --s->currentChunk;
        }
        if (s->editMediaLeft <= 0) s->currentEdit = 0;
        if (s->currentEdit == 0 && pos <= s->activeStart) break;
    }
    return kErrNone;
}

}  // namespace

// Queues the sound for a window of track time, edit by edit and chunk by chunk. The current edit,
// chunk and media left are kept in S, so a later call goes on where this one stopped; currentEdit
// 0 makes the next pass look the position up again.
VYStatus TrackTimeToSoundQueue(SInt32 time, SInt32 duration, S* s) {
    if (duration == 0 || !s->track) return kErrNone;
    if (!s->forward) return TrackTimeToSoundQueueReverse(time, duration, s);
    SInt32 pos = time;
    SInt32 windowEnd = time + duration;
    SInt32 loopTag = -1;
    // After a loop wrap runs are queued on from the wrap end, one a call, once the window
    // reaches that far past the loop point.
    bool oneRun = false;
    if (s->wrapEnd != 0) {
        if (time <= s->wrapEnd || duration + TimeBaseStart(s) <= s->wrapEnd) return kErrNone;
        loopTag = time + duration;
        pos = windowEnd = s->wrapEnd;
        oneRun = true;
    }
    while (pos < windowEnd || oneRun) {
        if (s->currentEdit == 0) {
            if (pos >= s->activeEnd || pos < s->activeStart - s->scheduleAhead) {
                // A looping play goes on from the time base's start, once a call.
                if (!s->loop || pos < s->activeEnd || loopTag != -1) return kErrNone;
                // What remains of the window is carried over to the start: with pos 6000, window
                // end 6200 and start 0, the new window ends at 200. The tag keeps the old window
                // end and also prevents a second wrap in the same call.
                loopTag = windowEnd;
                const SInt32 start = TimeBaseStart(s);
                windowEnd = start + std::max<SInt32>(1, windowEnd - pos);
                pos = start;
            }
            SInt32 index = 0;
            if (GetTrackEditIndex(s->track, pos, &index) != kErrNone || index < 1) return kErrNone;
            TrackEditInfo edit{};
            for (;;) {
                if (GetTrackEditInfo(s->track, index, &edit) != kErrNone) return kErrNone;
                if (edit.mediaTime >= 0) break;
                // An empty edit queues nothing: what is queued runs up to its end.
                pos = static_cast<SInt32>(edit.trackStart + edit.trackDuration);
                if (loopTag != -1)
                    s->wrapEnd = pos;
                else
                    s->queuedUntil = pos;
                ++index;
                if (pos >= windowEnd && !oneRun) return kErrNone;
            }
            s->currentEdit = index;
            s->editTrackStart = static_cast<SInt32>(edit.trackStart);
            // An edit that runs past the active end is cut there, so the media left is counted
            // only up to it.
            s->editTrackEnd =
                static_cast<SInt32>(std::min<SInt64>(edit.trackStart + edit.trackDuration, s->activeEnd));
            s->editMediaStart = static_cast<SInt32>(edit.mediaTime);
            // A rate of 0 is taken as 1.0. It must be set before the conversions below, which
            // multiply or divide by it.
            s->editRate = edit.mediaRate ? edit.mediaRate : 0x10000;
            SInt32 media = s->editMediaStart + TrackToMedia(s, SInt64{pos} - s->editTrackStart);
            if (pos == s->lastQueuedEndTrackTime && index == s->lastQueuedEdit)
                media = s->lastQueuedEndMediaTime;
            const SInt32 editMediaEnd =
                s->editMediaStart + TrackToMedia(s, SInt64{s->editTrackEnd} - s->editTrackStart);
            s->editMediaLeft = editMediaEnd - media;
            STSampleTimeInfo32 sample{};
            if (VYStatus r = MediaSTMediaTimeToSampleNum(s->target, media, &sample)) return r;
            STChunkInfo chunk{};
            if (VYStatus r = MediaSTSampleNumToChunkInfo(s->base, sample.sampleNumber, &chunk))
                return r;
            s->currentChunk = static_cast<SInt32>(chunk.chunkNumber);
            // The first run starts at `media` inside its chunk.
            s->lastQueuedEndMediaTime = media;
        }
        while (s->editMediaLeft > 0 && pos < windowEnd) {
            STChunkInfo info{};
            if (MediaSTChunkNumToChunkInfo(s->base, static_cast<UInt32>(s->currentChunk), &info) != kErrNone) {
                s->currentEdit = 0;
                return kErrNone;
            }
            UInt32 bytes = 0;
            SInt64 offset = 0;
            if (MediaSTGetChunkOffset64Size(s->base, static_cast<UInt32>(s->currentChunk), &bytes, &offset) !=
                kErrNone)
                return kErrNone;
            Handle h = nullptr;
            const VYStatus got =
                MediaCCGetChunkCacheHandle(s->target, s->currentChunk, &h, static_cast<SInt32>(bytes));
            if (got < 0) return got;
            if (!h || !*h) return kErrMemFull;
            Sound1ChunkEntry* c = EntryOf(h);
            SInt32 chunkMediaStart = 0, chunkMediaLength = 0;
            if (VYStatus err = ChunkMediaExtent(s, c, info, &chunkMediaStart, &chunkMediaLength)) return err;
            // For a chunk starting at media time 1000 and a last end of 1300 the skip is 300. If
            // the last end lies before the chunk, the run begins at the chunk's start.
            SInt32 mediaSkip = std::max<SInt32>(s->lastQueuedEndMediaTime - chunkMediaStart, 0);
            if (mediaSkip >= chunkMediaLength) {
                ++s->currentChunk;
                continue;
            }
            SInt32 length = chunkMediaLength - mediaSkip;
            SInt32 packet = static_cast<SInt32>(std::max<UInt32>(c->scaling.samplesPerPacket, 1));
            // The packet length is brought into media units, like the lengths it is compared with:
            // 64 samples at rate 22050 are 128 units of a 44100 scale.
            if (IntegerRate(c->sampleRate) != s->mediaTimeScale && IntegerRate(c->sampleRate) > 0)
                packet =
                    std::max(1, ConvertTimeDuration(packet, IntegerRate(c->sampleRate), s->mediaTimeScale));
            bool extended = false;
            const bool wholePackets = !c->partialPackets;
            if (length > s->editMediaLeft) {
                // An edit may end inside a packet. A decoder that needs whole packets is then
                // given one complete packet beyond the edit's end, and the extended mark makes the
                // run's end follow the media actually queued.
                if (wholePackets && s->editMediaLeft < packet) {
                    s->editMediaLeft = packet;
                    extended = true;
                }
                length = std::min(length, s->editMediaLeft);
            }
            if (wholePackets && packet > 1) {
                // Variable-ratio packets end where their table says (a stream's last one is
                // often shorter than the others): the run is cut to the last packet end in it.
                const SInt32 cut =
                    c->variable ? length - WholePacketsLength(c, mediaSkip, length) : length % packet;
                length -= cut;
                // The part cut off is taken from the edit as well, or it would stay as a remainder
                // too short for a packet. A length of 2300 with packets of 1024 loses 252 and
                // becomes 2048.
                s->editMediaLeft -= cut;
                if (length <= 0) {
                    s->currentEdit = 0;
                    return kErrNone;
                }
            }
            s->editMediaLeft -= length;
            if (c->format.load() == FourCC("vdva") && s->editMediaLeft < 200) s->editMediaLeft = 0;
            SInt32 end = 0;
            bool finished = false;
            const SInt32 endMedia = chunkMediaStart + mediaSkip + length;
            // A run that finishes the edit takes the edit's own end, free of rounding, and leaves
            // no resume point. Any other run gets its end from the media time and records both
            // times, so the next pass can go on without a gap.
            if (s->editMediaLeft <= 0 && !extended) {
                end = s->editTrackEnd;
                s->lastQueuedEndTrackTime = -1;
                finished = true;
            } else {
                end = s->editTrackStart + MediaToTrack(s, SInt64{endMedia} - s->editMediaStart);
                s->lastQueuedEndTrackTime = end;
                s->lastQueuedEdit = s->currentEdit;
                finished = s->editMediaLeft <= 0;
            }
            s->lastQueuedEndMediaTime = endMedia;
            const SInt32 rate = IntegerRate(c->sampleRate);
            const SInt32 skip = rate == s->mediaTimeScale
                                    ? mediaSkip
                                    : ConvertTimeDuration(mediaSkip, s->mediaTimeScale, rate);
            const SInt32 count =
                rate == s->mediaTimeScale ? length : ConvertTimeDuration(length, s->mediaTimeScale, rate);
            if (VYStatus err = AddChunkToSoundQueue(h, skip, count, mediaSkip, length, s->editRate, s, pos, end,
                                                 loopTag)) {
                s->lastQueuedEndTrackTime = -1;
                return err;
            }
            if (loopTag != -1) s->wrapEnd = end;
            oneRun = false;
            // After a wrap, pos counts from the start of the loop and would look long past to the
            // data handler, so the tag, a time beyond the loop point, is given as the time the
            // data is needed.
            if (got == 0) {
                if (VYStatus err = ReadChunkData(h, loopTag != -1 ? loopTag : pos, s, true)) s->status = err;
            } else if (got == 1 && c->fileOrder.load() != (s->forward ? 1 : 0)) {
                // A read still running orients the data when it completes.
                DressMeUpInYourLove(c, s->forward ? 1 : 0);
            }
            pos = end;
            if (finished) {
                s->currentEdit = 0;
                break;
            }
            // The chunk number moves on only when the run reached the chunk's end; otherwise the
            // rest of it is taken by the next run.
            if (endMedia >= chunkMediaStart + chunkMediaLength) ++s->currentChunk;
        }
        if (s->editMediaLeft <= 0) s->currentEdit = 0;
        if (s->currentEdit == 0 && pos >= s->activeEnd && (!s->loop || loopTag != -1)) break;
    }
    return kErrNone;
}

// ---- Unlocking ----

bool DrainPendingChunks(S* s, bool onlyUnused) {
    // Takes chunks off the pending list one at a time. The list mutex covers just the unlinking,
    // so it is not held during the calls into the cache.
    bool any = false;
    for (;;) {
        VYMLGrabMutex(s->listMutex);
        Handle h = s->pending;
        if (h) {
            Sound1ChunkEntry* c = EntryOf(h);
            s->pending = c->nextPending;
            c->nextPending = nullptr;
        }
        VYMLReturnMutex(s->listMutex);
        if (!h) break;
        any = true;
        // With onlyUnused set, a chunk that has found a new user leaves the list but keeps its
        // lock. The function still returns true for it, since the result tells that the list was
        // not empty.
        if (!onlyUnused || EntryOf(h)->useCount.load() < 1) MediaCCUnlockChunkH(s->base, h);
    }
    return any;
}

VYStatus CCUnlockChunkH(S* s, Handle chunk) {
    DrainPendingChunks(s, true);
    if (Sound1ChunkEntry* c = EntryOf(chunk)) c->nextPending = nullptr;
    return MediaCCUnlockChunkH(s->base, chunk);
}

// The pending list is linked through the entries themselves, so it is emptied before a chunk is
// forgotten; otherwise a link could lead into memory the cache has taken back.
VYStatus CCReleaseAndForgetChunkH(S* s, Handle chunk) {
    if (DrainPendingChunks(s, false)) SetupNextIdleTimeSoundMedia(s);
    return MediaCCReleaseAndForgetChunkH(s->base, chunk);
}

// ---- Sample data from the cache ----

VYStatus STGetSampleData(S* s, Handle data, SInt32, SInt32, const STChunkInfo* chunk, SInt64 offset,
                                SInt64 destOffset, SInt64 size) {
    // The result is 0 when the bytes were copied and 1 when the cache cannot supply them as they
    // are in the file.
    if (!chunk || !data || offset < 0 || destOffset < 0 || size < 0) return 1;
    Handle h = nullptr;
    UInt32 bytes = 0;
    SInt64 fileOffset = 0;
    if (MediaSTGetChunkOffset64Size(s->base, chunk->chunkNumber, &bytes, &fileOffset) != kErrNone) return 1;
    if (MediaCCGetChunkCacheHandle(s->target, static_cast<SInt32>(chunk->chunkNumber), &h,
                                   static_cast<SInt32>(bytes)) != 1 ||
        !h)
        return 1;
    Sound1ChunkEntry* c = EntryOf(h);
    // Narrowed data has lost bits or a channel, so the stored bytes cannot be rebuilt from it.
    if (!c->loaded.load() || c->narrowed.load()) return 1;
    const SInt64 have = c->byteCount.load();
    // Written with subtractions, because offset + size could overflow; the first comparison
    // guarantees that the difference is not negative.
    if (offset > have || size > have - offset || destOffset > GetHandleSize(data) ||
        size > GetHandleSize(data) - destOffset)
        return 1;
    const OSType format = c->format.load();
    Handle d = nullptr;
    bool toggled = false;
    if (MediaSTGetSampleDescription(s->target, c->descriptionIndex, &d) == kErrNone && d && *d &&
        GetHandleSize(d) >= static_cast<Size>(kSoundDescV0Size)) {
        const OSType stored = LoadBE32(*d + kSoundDescFormat);
        // True when the description says signed 8-bit samples but the entry now holds offset
        // binary, which means the completion routine has flipped them.
        toggled = LoadBE16(*d + kSoundDescSampleSize) == 8 &&
                  (stored == kTwos || (stored == kSowt && s->version33)) && format == kRaw;
    }
    UInt8* from = EntryData(h) + offset;
    UInt8* to = reinterpret_cast<UInt8*>(*data) + destOffset;
    // A chunk in use may be playing, so its bytes must not be altered even for a moment; it is
    // copied only if it already matches the file.
    if (c->useCount.load() != 0) {
        if (toggled || !c->fileOrder.load()) return 1;
        std::memcpy(to, from, static_cast<size_t>(size));
        return kErrNone;
    }
    // An unused chunk is put back into file order and stays so; QueueRun turns it again if reverse
    // play needs it. The sign flip, however, is undone after the copy, because the entry's format
    // still says 'raw '.
    DressMeUpInYourLove(c, 1);
    if (toggled) ToggleBytes(EntryData(h), c->byteCount.load());
    std::memcpy(to, from, static_cast<size_t>(size));
    if (toggled) ToggleBytes(EntryData(h), c->byteCount.load());
    return kErrNone;
}

// Tells how far ahead loaded sound reaches, by the latest end among the loaded elements; gaps
// before that end are not subtracted. With now at 1200, an end at 1500 and a movie scale of 600
// the answer is 500 milliseconds. Starting from now keeps it from going negative.
VYStatus CurrentMediaQueuedData(S* s, SInt32* milliseconds) {
    if (!milliseconds) return kErrParam;
    const SInt32 now = CurrentTime(s);
    SInt32 latest = now;
    AcquireSoundQueue(s);
    for (auto* e = static_cast<Sound1QueueElement*>(s->queueHead); e; e = e->next)
        if (e->end > now && e->chunk && e->chunk != kSound1StartRecord && EntryOf(e->chunk)->loaded.load())
            latest = std::max(latest, e->end);
    ReleaseSoundQueue(s);
    *milliseconds =
        s->movieTimeScale > 0 ? static_cast<SInt32>(SInt64{latest - now} * 1000 / s->movieTimeScale) : 0;
    return kErrNone;
}

}  // namespace sound1
