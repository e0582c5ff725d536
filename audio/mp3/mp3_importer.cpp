/*
 * Implements the MP3 import component: a selector table sends each call to a handler working on
 * one globals record per instance. The handle and file entries wrap their input as a data
 * reference and join the data reference entry, which runs the import and cleans up after it. The
 * import opens a data handler, narrows the audio range past tags and an info frame, settles
 * between fixed and variable packets, builds the sound description and track, and then has readVBR
 * walk the frames. If that walk stops early, the handler, description, batch and buffers stay in
 * the globals for the idle calls; otherwise all but the buffers are released before the call
 * returns. Offset, limit, packet option and blocking preference take effect only if set before the
 * import.
 */
#include "audio/mp3/mp3_importer.h"

#include <algorithm>
#include <cstring>

#include "audio/mp3/id3v2_tags.h"
#include "audio/mp3/mp3_format.h"
#include "audio/mp3/mp3_reads.h"
#include "audio/mp3/mp3_validate.h"
#include "audio/mp3/trailing_tags.h"
#include "host/audio/mpga/mpeg_bitstream.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

using G = MovieImportGlobalsRecord;

// The variable-packet description carries the first format code, the fixed-packet one the second;
// BuildSoundDescription writes the chosen code in three places, which have to agree.
constexpr OSType kFormatMp3 = FourCC(".mp3");
constexpr OSType kFormatMp3InWave = FourCC("ms\0U");
constexpr size_t kDescriptionSize = 128;

// MPEG-1 Layer III, at 32000 Hz and above, has 1152 samples in a frame; the lower rates of MPEG-2
// and 2.5, up to 24000 Hz, have 576.
UInt32 SamplesPerFrame(UInt32 rate) {
    return rate > 24000 ? 1152 : 576;
}

// ---- Open, Close, the small selectors ----

VYStatus ImpOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // The small read buffer lies inside the globals and needs no disposal of its own. Import
    // points readBuffer back at it, since an earlier import may have left it on another buffer.
    g->readBuffer = reinterpret_cast<Ptr>(g->readBufferStorage);
    g->readBufferSize = kMp3ReadBufferSize;
    const UInt32 version = SndSoundManagerVersion();
    const UInt32 major = version >> 24, minor = (version >> 16) & 0xFF;
    // The version's minor part is in binary-coded decimal, so 3.6 reads as major 3 and minor 0x60.
    g->vbrCapable = major > 3 || (major == 3 && minor >= 0x60);
    return kErrNone;
}

void CloseDataHandler(G* g) {
    if (!g->dataHandler) return;
    DataHFinishData(g->dataHandler, nullptr, true);  // outstanding reads go, uncalled
    // The dropped read's completion will not clear the flag, so it is cleared here.
    g->readPending = false;
    DataHCloseForRead(g->dataHandler);
    CloseComponent(g->dataHandler);
    g->dataHandler = nullptr;
}

void FreeBatch(G* g) {
    DisposePtr(g->sampleReferences);
    g->sampleReferences = nullptr;
    g->sampleReferenceCapacity = g->sampleReferenceCount = 0;
}

// The handler goes first: an outstanding read may still be aimed at largeBuffer or at the storage
// in the globals, both freed below. The imported sound track stays in the movie; a leftover
// placeholder does not.
VYStatus ImpClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseDataHandler(g);
    Mp3DropPlaceholder(g);
    DisposeHandle(g->soundDescription);
    FreeBatch(g);
    DisposeHandle(g->largeBuffer);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ImpVersion(G*) {
    return static_cast<VYStatus>(kMp3ImporterVersion);
}

// The three properties are views of one setting, variablePacketOption. The prefer-fixed one reads
// and writes it inverted, so setting any of them changes what the other two report.
bool OwnProperty(ComponentPropertyClass c, ComponentPropertyID id) {
    return c == kMovieImportPropertyClass &&
           (id == kMp3PropertyPreferFixedPackets || id == kMp3PropertyVariablePackets ||
            id == kMp3PropertyAllowMultipleOutputPackets);
}

VYStatus ImpPropertyInfo(G*, ComponentPropertyClass c, ComponentPropertyID id,
                                ComponentValueType* type, ByteCount* size, UInt32* flags) {
    if (!OwnProperty(c, id)) return kErrPropertyNotSupported;
    if (type) *type = FourCC("bool");
    if (size) *size = 1;
    if (flags) *flags = 10;  // readable and writable
    return kErrNone;
}

VYStatus ImpGetProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount size,
                               void* value, ByteCount* used) {
    if (!OwnProperty(c, id)) return kErrPropertyNotSupported;
    if (!value || size < 1) return kErrParam;
    const bool on = g->variablePacketOption != 0;
    *static_cast<Boolean*>(value) = id == kMp3PropertyPreferFixedPackets ? !on : on;
    if (used) *used = 1;
    return kErrNone;
}

VYStatus ImpSetProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount size,
                               const void* value) {
    if (!OwnProperty(c, id)) return kErrPropertyNotSupported;
    if (!value || size < 1) return kErrParam;
    const bool v = *static_cast<const Boolean*>(value) != 0;
    g->variablePacketOption = id == kMp3PropertyPreferFixedPackets ? !v : v;
    return kErrNone;
}

VYStatus ImpValidate(G* g, const FSSpec* file, Handle data, Boolean* valid) {
    return __mp3ImportValidate(g, file, data, valid);
}

VYStatus ImpValidateDataRef(G* g, Handle dataRef, OSType type, UInt8* valid) {
    return __mp3ImportValidateDataRef(g, dataRef, type, valid);
}

VYStatus ImpGetMIMETypeList(G* g, VYAtomContainer* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    return GetComponentResource(g->self, FourCC("mime"), kMp3ImportResourceID, list);
}

// The limit is an end position in the data, not a length: offset 1000 with limit 5000 imports 4000
// bytes. A limit of 0, or one past the end, leaves the data's own size in force.
VYStatus ImpSetOffsetAndLimit(G* g, UInt32 offset, UInt32 limit) {
    if (!g) return kErrParam;
    g->offset = offset;
    g->limit = limit;
    return kErrNone;
}

SInt64 WideValue(const wide* w) {
    // The low half is unsigned, so the OR leaves the high half intact. A null pointer counts as 0,
    // which for the limit means none.
    return w ? (static_cast<SInt64>(w->hi) << 32) | w->lo : 0;
}

VYStatus ImpSetOffsetAndLimit64(G* g, const wide* offset, const wide* limit) {
    if (!g) return kErrParam;
    const SInt64 o = WideValue(offset), l = WideValue(limit);
    if (o < 0 || l < 0) return kErrParam;
    g->offset = o;
    g->limit = l;
    return kErrNone;
}

VYStatus ImpIdle(G* g, SInt32 inFlags, SInt32* outFlags) {
    SInt32 ignored = 0;
    return Mp3ImportIdle(g, inFlags, outFlags ? outFlags : &ignored);
}

VYStatus ImpGetLoadState(G* g, SInt32* state) {
    if (!state) return kErrParam;
    // Playable while the walk goes on: its last step, which adds the last frames, comes after
    // the last bytes were read.
    *state = g->track && !g->walkDone ? kMovieLoadStatePlayable : kMovieLoadStateComplete;
    return kErrNone;
}

VYStatus ImpGetMaxLoadedTime(G* g, TimeValue* time) {
    if (!time) return kErrParam;
    // Before a track exists the caller's value is left untouched.
    if (g->track) *time = GetTrackDuration(g->track);
    return kErrNone;
}

VYStatus ImpEstimateCompletionTime(G* g, TimeRecord* time) {
    if (!time) return kErrParam;
    *time = TimeRecord{};
    time->scale = 60;
    // The estimate lies between 0 and 0x7FFFFFFF, so the low half alone holds it and the high half
    // stays 0. TickCount runs at 60 a second, hence the scale.
    time->value.lo = static_cast<UInt32>(Mp3EstimateCompletionTicks(g, TickCount()));
    return kErrNone;
}

// Has an effect only together with kMovieImportWithIdle: a streamed file is then taken as variable
// without the confirming reads, and a local one is walked synchronously through the small buffer
// for a short quota.
VYStatus ImpSetDontBlock(G* g, Boolean dontBlock) {
    g->dontBlock = dontBlock != 0;
    return kErrNone;
}

VYStatus ImpGetDontBlock(G* g, Boolean* dontBlock) {
    if (!dontBlock) return kErrParam;
    *dontBlock = g->dontBlock;
    return kErrNone;
}

VYStatus ImpSetNewMovieFlags(G* g, SInt32 flags) {
    g->newMovieFlags = flags;
    return kErrNone;
}

// ---- The import ----

// The sound description of the stream (big-endian, the wave format record little-endian).
Handle BuildSoundDescription(const tagMPEGLAYER3WAVEFORMAT& f, bool variable) {
    Handle h = NewHandleClear(kDescriptionSize);
    if (!h) return nullptr;
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    const OSType format = variable ? kFormatMp3 : kFormatMp3InWave;
    const UInt32 spf = SamplesPerFrame(f.nSamplesPerSec);
    const UInt32 fpb = std::max<UInt32>(f.nFramesPerBlock, 1);
    StoreBE32(p + 0, kDescriptionSize);
    StoreBE32(p + 4, format);
    StoreBE16(p + 14, 1);  // data reference index
    StoreBE16(p + 16, 1);  // version
    StoreBE16(p + 24, f.nChannels);
    StoreBE16(p + 26, 16);
    StoreBE16(p + 28, static_cast<UInt16>(variable ? -2 : -1));
    // The rate is 16.16 fixed point: 44100 becomes 0xAC440000. The unsigned 32-bit field has room
    // for rates below 65536.
    StoreBE32(p + 32, f.nSamplesPerSec << 16);
    StoreBE32(p + 36, spf * fpb * (variable ? 1 : f.nChannels));
    StoreBE32(p + 40, f.nBlockSize);
    StoreBE32(p + 44, UInt32{f.nChannels} * f.nBlockSize);
    StoreBE32(p + 48, 2);
    // The wave atom's size is the sum of its parts: 8 for its header, 12 for frma, 38 for the wave
    // format, 10 for enda and 8 for the terminator make 76. A change to any part has to be carried
    // into this number, the offsets after it and kDescriptionSize.
    StoreBE32(p + 52, 76);
    StoreBE32(p + 56, FourCC("wave"));
    StoreBE32(p + 60, 12);
    StoreBE32(p + 64, FourCC("frma"));
    StoreBE32(p + 68, format);
    StoreBE32(p + 72, 38);
    StoreBE32(p + 76, format);
    // The record fills the 30 bytes from 80 to 109, which with its 8-byte header makes the 38
    // stored above.
    StoreMpegLayer3WaveFormat(f, p + 80);
    StoreBE32(p + 110, 10);
    StoreBE32(p + 114, FourCC("enda"));
    // The closing atom has a size of 8 and a type of zero, which the cleared handle already holds.
    StoreBE32(p + 120, 8);
    return h;
}

bool CanDo(ComponentInstance ci, SInt16 selector) {
    return CallComponentCanDo(ci, selector) == 1;
}

void PlaybackHints(G* g, SInt64 from, SInt64 to) {
    const wide lo{static_cast<SInt32>(from >> 32), static_cast<UInt32>(from)};
    const wide hi{static_cast<SInt32>(to >> 32), static_cast<UInt32>(to)};
    // The 32-bit call is the fallback, tried when both positions fit its arguments. Its result is
    // dropped, since a handler that takes no hints can still be read.
    if (DataHPlaybackHints64(g->dataHandler, 0, &lo, &hi, kMp3PlaybackHintBytesPerSecond) != kErrNone &&
        lo.hi == 0 && hi.hi == 0)
        DataHPlaybackHints(g->dataHandler, 0, lo.lo, hi.lo, kMp3PlaybackHintBytesPerSecond);
}

// Reads up to `size` bytes at `at` into the read buffer and clears it from there up to the
// ring size the scan rounds up to.
VYStatus ReadForScan(G* g, SInt64 at, SInt32 size) {
    UInt8* buffer = reinterpret_cast<UInt8*>(g->readBuffer);
    if (VYStatus err = Mp3ReadData(g->dataHandler, buffer, at, size)) return err;
    const SInt32 ring = std::min<SInt32>(CMpegBitStream::RingSizeFor(size), g->readBufferSize);
    // Without this the scan could run into bytes left over from an earlier, longer read and take
    // them for frames.
    if (ring > size) std::memset(buffer + size, 0, static_cast<size_t>(ring - size));
    return kErrNone;
}

// Whether the volume the handler's file lies on is ejectable.
bool OnEjectableVolume(G* g) {
    Handle alias = nullptr;
    if (DataHGetDataRefAsType(g->dataHandler, FourCC("alis"), &alias) != kErrNone || !alias) return false;
    FSSpec spec{};
    Boolean changed = false;
    bool ejectable = false;
    if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &spec, &changed) == kErrNone) {
        UInt32 attributes = 0;
        ejectable = VYGetVolumeExtendedAttributes(spec.parentPath, &attributes) == kErrNone &&
                    (attributes & kVolumeIsEjectable);
    }
    DisposeHandle(alias);
    return ejectable;
}

// The placeholder track: a generic media of one sample as long as the estimate.
VYStatus AddPlaceholder(G* g, TimeValue atTime) {
    // 2613 estimated frames of 1152 samples make 3,010,176 units, about 68 s at 44100 Hz. This
    // track gives the movie its expected length while the sound track is still growing, and
    // Mp3EstimateCompletionTicks measures against it. An estimate of 0 makes no track and is no
    // error, so the caller has to test placeholderTrack as well.
    const SInt64 length = std::min<SInt64>(SInt64{g->estimatedFrameCount} * g->samplesPerFrame, 0x7FFFFFFF);
    if (length <= 0) return kErrNone;
    Track t = NewMovieTrack(g->movie, 0, 0, 0);
    if (!t) return GetMoviesError();
    Handle nullRef = NewHandleClear(0);
    Media m =
        NewTrackMedia(t, FourCC("gnrc"), static_cast<VYTimeScale>(g->sampleRate), nullRef, FourCC("null"));
    DisposeHandle(nullRef);
    VYStatus err = m ? kErrNone : GetMoviesError();
    if (!err)
        err = AddMediaSampleReference(m, 0, 1, static_cast<TimeValue>(length), g->soundDescription, 1, 0,
                                      nullptr);
    if (!err) err = InsertMediaIntoTrack(t, atTime, 0, length, 0x10000);
    if (err) {
        // Disposing the track keeps a failed attempt from leaving an empty track in the movie.
        DisposeMovieTrack(t);
        return err;
    }
    g->placeholderTrack = t;
    g->placeholderDuration = static_cast<TimeValue>(length);
    return kErrNone;
}

// A local file larger than the read buffer is read through a larger block: it becomes the
// asynchronous buffer and, with `asReadBuffer`, the read buffer too. Without one the read
// buffer serves.
void UseLargeBuffer(G* g, bool asReadBuffer) {
    // The default makes both buffers the same memory. That works because the asynchronous reads
    // begin after the last synchronous one, when readVBR has left its loop.
    g->asyncBuffer = g->readBuffer;
    g->asyncBufferSize = g->readBufferSize;
    if (!g->wholeFileLocal || g->dataSize <= g->readBufferSize) return;
    const SInt32 large = static_cast<SInt32>(std::min<SInt64>(kMp3LargeBufferSize, g->dataSize));
    g->largeBuffer = NewHandle(large);
    if (!g->largeBuffer) return;
    // The handle must stay locked while asyncBuffer, and perhaps readBuffer, hold its dereferenced
    // address; ImpClose disposes of it.
    HLock(g->largeBuffer);
    g->asyncBuffer = *g->largeBuffer;
    g->asyncBufferSize = large;
    if (asReadBuffer) {
        g->readBuffer = g->asyncBuffer;
        g->readBufferSize = large;
    }
}

// What one call of mp3ScanBufferFormat found: the format, the number of frames and the bytes they
// cover from the first frame on. The format is read once the returned offset and the frame count
// have shown that there were frames.
struct Scan {
    tagMPEGLAYER3WAVEFORMAT format;
    SInt32 frames = 0;
    SInt64 scanned = 0;
};

// Steps 9 and 10: the constant rate is confirmed over the next frames, or the stream is
// taken frame by frame. Returns whether the constant-rate table applies.
VYStatus ConfirmConstantRate(G* g, Scan& first, Boolean withIdle, bool* variable) {
    tagMPEGLAYER3WAVEFORMAT& f = first.format;
    *variable = (f.fdwFlags & kMpegLayer3VariablePackets) != 0;
    const UInt32 rate = f.nSamplesPerSec;
    // At these rates the frame length is generally not a whole number of bytes, so constant-rate
    // streams use padding: 128 kbit/s at 44100 Hz gives 417.96 bytes. At the other Layer III rates
    // it comes out even.
    if (g->variablePacketOption && !*variable && (rate == 44100 || rate == 22050 || rate == 11025)) {
        // Confirming would mean waiting for a streamed source, so a caller that must not block
        // gets the frame-by-frame treatment, which is right for either kind of stream.
        if (g->dontBlock && withIdle && !g->wholeFileLocal) {
            *variable = true;
        } else {
            // About one second in each case: 38 * 1152 / 44100, 38 * 576 / 22050 and 19 * 576 /
            // 11025 all give 0.99 s.
            const SInt32 wanted = rate == 11025 ? 19 : 38;
            SInt32 frames = first.frames;
            SInt64 at = g->audioStart + first.scanned;
            const SInt64 end = g->audioStart + g->dataSize;
            while (frames < wanted && at < end) {
                SInt32 block = kMp3ReadBufferSize;
                // Reads just enough for the frames still wanted, with one byte more for each in
                // case of padding: with 10 of 38 frames seen and a block size of 417, 28 * 418 =
                // 11704 bytes. A very small block size is not relied on, and the full buffer size
                // is used.
                if (f.nBlockSize >= 26)
                    block = static_cast<SInt32>(
                        std::min<SInt64>(SInt64{wanted - frames} * (f.nBlockSize + 1), block));
                block = static_cast<SInt32>(std::min<SInt64>(block, end - at));
                if (VYStatus err = ReadForScan(g, at, block)) return err;
                Scan next;
                const SInt32 offset = mp3ScanBufferFormat(g, reinterpret_cast<UInt8*>(g->readBuffer), block,
                                                          &next.scanned, &next.frames, &next.format, true);
                // Finding no more frames is not an error: the verdict stays constant on the frames
                // seen so far.
                if (offset < 0 || next.frames == 0) break;
                const UInt32 padding = f.fdwFlags & kMpegLayer3PaddingMask;
                const UInt32 nextPadding = next.format.fdwFlags & kMpegLayer3PaddingMask;
                // The XOR leaves the padding bits in which the two scans differ. A difference in
                // bit 2 counts for any stream, one in bit 1 only when a block holds a single
                // frame.
                if ((next.format.fdwFlags & kMpegLayer3VariablePackets) || ((padding ^ nextPadding) & 2) ||
                    (f.nFramesPerBlock == 1 && ((padding ^ nextPadding) & 1))) {
                    *variable = true;
                    break;
                }
                frames += next.frames;
                // The offset covers bytes before the block's first frame and scanned the frames
                // themselves, so the next read starts right after the last whole frame.
                at += offset + next.scanned;
            }
        }
    }
    return kErrNone;
}

VYStatus OpenDataHandler(G* g, Handle dataRef, OSType type, Movie movie) {
    Component c = GetDataHandler(dataRef, type, kDataHCanRead);
    if (!c) return kErrNoComponent;
    // From here on the globals own the handler. A failure below returns without closing it, and
    // ImpDataRef does that through CloseDataHandler.
    if (VYStatus err = OpenAComponent(c, &g->dataHandler)) return err;
    if (VYStatus err = static_cast<VYStatus>(DataHSetDataRef(g->dataHandler, dataRef))) return err;
    DataHSetTimeBase(g->dataHandler, GetMovieTimeBase(movie));
    if (VYStatus err = static_cast<VYStatus>(DataHOpenForRead(g->dataHandler))) return err;
    UInt32 infoFlags = 0;
    if (DataHGetInfoFlags(g->dataHandler, &infoFlags) == kErrNone && (infoFlags & 1)) g->wholeFileLocal = true;
    // A handler that cannot report how much of the file is available so far is taken to have all
    // of it. The flag is raised here but not lowered, so what ImpHandle or ImpFile set beforehand
    // stands.
    if (!CanDo(g->dataHandler, kDataHGetAvailableFileSizeSelect)) g->wholeFileLocal = true;
    return kErrNone;
}

// The range from audioStart over dataSize bytes is narrowed step by step, and each step has to
// move both together. Errors return directly, leaving whatever has been made; ImpDataRef undoes
// it, which is why the new track is handed out through made as soon as it exists.
VYStatus Import(G* g, Handle dataRef, OSType type, Movie movie, TimeValue atTime, TimeValue* added,
             SInt32 inFlags, SInt32* outFlags, Track* made) {
    const Boolean withIdle = (inFlags & kMovieImportWithIdle) != 0;
    // 2: security policy.
    VYSecurityPolicy policy = nullptr;
    VYStatus err = VYGetMovieSecurityPolicy(movie, &policy);
    if (err) return err;
    err = VYSecurityPolicyCanUseDataRef(policy, dataRef, type);
    VYReleaseSecurityPolicy(policy);
    if (err) return err;
    g->movie = movie;
    g->atTime = atTime;
    g->withIdle = withIdle;
    // 3, 4: the handler and the data's extent.
    if ((err = OpenDataHandler(g, dataRef, type, movie))) return err;
    SInt64 size = 0;
    if ((err = Mp3GetDataSize(g->dataHandler, &size))) return err;
    // The limit is applied before the offset is taken off, as both count from the start of the
    // data.
    if (g->limit > 0 && g->limit < size) size = g->limit;
    g->fileSize = size;
    g->dataSize = size - g->offset;
    g->audioStart = g->offset;
    if (g->offset < 0 || g->dataSize <= 0) return kErrNoMovieFound;
    // 5.
    PlaybackHints(g, g->audioStart, g->fileSize);
    g->readBuffer = reinterpret_cast<Ptr>(g->readBufferStorage);
    g->readBufferSize = g->variablePacketOption ? kMp3VariablePacketReadBufferSize : kMp3ReadBufferSize;
    // 6: leading ID3v2 tags.
    while (g->dataSize > kID3v2HeaderSize) {
        UInt8 head[kID3v2HeaderSize];
        if ((err = Mp3ReadData(g->dataHandler, head, g->audioStart, kID3v2HeaderSize))) return err;
        SInt32 tag = 0;
        ScanID3v2Tag(head, kID3v2HeaderSize, &tag, nullptr, nullptr, nullptr, nullptr);
        if (tag <= 0) break;
        // Tags may follow one another, so the loop goes on until no tag is found. A 4096-byte tag
        // moves audioStart from 0 to 4096 and takes 4096 off dataSize; one that leaves no data
        // behind it means there is no sound to import.
        if (tag >= g->dataSize) return kErrNoMovieFound;
        g->dataSize -= tag;
        SInt32 read = 0;
        const SInt64 position = g->audioStart;
        // Uses the read buffer as its work space, so it has to run before the first audio bytes
        // are read into it. Its result is not checked: the import goes on without annotations.
        AddID3v2MovieAnnotations(g, movie, g->readBuffer, g->readBufferSize, &position, &read);
        g->audioStart += tag;
    }
    // 7: the first buffer's format.
    Scan first;
    const SInt32 firstSize = static_cast<SInt32>(std::min<SInt64>(g->readBufferSize, g->dataSize));
    if ((err = ReadForScan(g, g->audioStart, firstSize))) return err;
    const SInt32 offset = mp3ScanBufferFormat(g, reinterpret_cast<UInt8*>(g->readBuffer), firstSize,
                                              &first.scanned, &first.frames, &first.format, true);
    if (offset < 0 || first.frames == 0) return kErrNoMovieFound;
    g->audioStart += offset;
    g->dataSize -= offset;
    g->bytesScanned = first.scanned;
    // The read buffer starts at the first frame for the VBR header test.
    UInt8* buffer = reinterpret_cast<UInt8*>(g->readBuffer);
    // The two ranges may overlap, hence memmove. The tail is then cleared so that the moved bytes
    // do not appear a second time behind the valid ones.
    std::memmove(buffer, buffer + offset, static_cast<size_t>(firstSize - offset));
    std::memset(buffer + (firstSize - offset), 0, static_cast<size_t>(offset));
    // 8: a VBR header.
    SInt32 count = 0;
    Boolean hasHeader = false;
    if (getStreamFrames(g, &count, &hasHeader) == kErrNone) {
        if (hasHeader) first.format.fdwFlags |= kMpegLayer3VariablePackets;
        // A count of 0 leaves the estimate open, and EstimateFrames fills it in during the walk.
        g->estimatedFrameCount = count;
    }
    // An info frame is the stream's description, not its audio: the samples start after it,
    // and the track plays what the encoder's delay and padding leave.
    Mp3InfoFrame info;
    // audioStart goes up and first.scanned down by the same length, so their sum, where
    // ConfirmConstantRate reads on, does not move. The frame count drops by one because the info
    // frame holds no sound to be counted.
    if (ReadMp3InfoFrame(buffer, firstSize - offset, &info) && info.length < g->dataSize) {
        g->audioStart += info.length;
        g->dataSize -= info.length;
        g->bytesScanned -= info.length;
        first.scanned -= info.length;
        first.frames -= 1;
        if (info.gapless) {
            // Positions are in samples, which are also the media's time units. With 100 frames of
            // 1152, a delay of 576 and a padding of 1000, 115200 - 1576 = 113624 samples are
            // played, starting kMp3DecoderDelay after the encoder's delay. If the end cannot be
            // worked out or does not fit, playback is trimmed at the front alone.
            const SInt64 start = SInt64{info.delay} + kMp3DecoderDelay;
            const SInt64 samples = SInt64{info.frames} * SamplesPerFrame(first.format.nSamplesPerSec);
            const SInt64 played = samples - info.delay - info.padding;
            g->playStart = static_cast<SInt32>(start);
            if (info.frames > 0 && played > 0 && start + played <= 0x7FFFFFFF)
                g->playEnd = static_cast<SInt32>(start + played);
        }
    }
    // 9, 10.
    bool variable = false;
    if ((err = ConfirmConstantRate(g, first, withIdle, &variable))) return err;
    // Kept before variable is forced on below. A constant stream with variablePacketOption set
    // thus gets a variable-packet description but still takes the constant-rate branch, with one
    // frame in each reference.
    const bool constantTable = !variable;
    if (!variable && g->variablePacketOption) variable = true;
    tagMPEGLAYER3WAVEFORMAT& f = first.format;
    if (variable) {
        f.fdwFlags |= kMpegLayer3VariablePackets;
        f.nFramesPerBlock = 1;
    }
    // 11.
    g->sampleRate = f.nSamplesPerSec;
    g->samplesPerFrame = SamplesPerFrame(g->sampleRate);
    if (g->sampleRate == 0 || f.nChannels < 1 || f.nChannels > 2) return kErrNoMovieFound;
    g->soundDescription = BuildSoundDescription(f, variable);
    if (!g->soundDescription) return MemErrorOr(kErrMemFull);
    // 12.
    g->track = NewMovieTrack(movie, 0, 0, 0x100);
    if (!g->track) return GetMoviesError();
    *made = g->track;
    Media media =
        NewTrackMedia(g->track, FourCC("soun"), static_cast<VYTimeScale>(g->sampleRate), dataRef, type);
    if (!media) return GetMoviesError();
    SetTrackEnabled(g->track, true);
    const bool handleRef = type == kHandleDataRefType;
    // Three ways to walk follow from this and quotaMode: a streamed file with idle gets its first
    // buffer now, a local file with idle gets a quota, and anything else, data in a handle
    // included, is read to the end before the call returns.
    const bool firstBufferMode = withIdle && !g->wholeFileLocal && !handleRef;
    if (constantTable) {
        // 13. The frames are read rather than computed from the block size: a padded stream's
        // frames are one byte longer where their headers say so, and fixed packets of the
        // block size would neither end where the frames do nor cover the stream's last bytes.
        // All at once, but for a streamed file imported with idle, which is walked as a
        // variable-rate one is (its first buffer now, the rest in idle time).
        g->framesPerReference = g->variablePacketOption ? 1 : kMp3PacketsPerReference;
        if (!firstBufferMode) {
            if (g->wholeFileLocal) ProcessTrailingTags(g, movie);
            UseLargeBuffer(g, true);
            Boolean continueInIdle = false;
            if ((err = readVBR(g, media, false, false, &continueInIdle))) return err;
            if (g->pendingMediaTime <= 0) return kErrNoMovieFound;
            if ((err = Mp3InsertPlayedMedia(g, atTime, 0, g->pendingMediaTime))) return err;
            g->insertedMediaTime = g->pendingMediaTime;
            if (added) *added = GetTrackDuration(g->track) - atTime;
            // Makes ImpGetLoadState report complete and a later idle call return at once.
            g->walkDone = true;
            return kErrNone;
        }
    }
    // 14: frame by frame.
    const bool quotaMode = withIdle && g->wholeFileLocal && !handleRef;
    const bool dontBlockIdle = withIdle && g->dontBlock;
    UseLargeBuffer(g, !dontBlockIdle);
    // The walk stops after the buffer that brings bytesScanned up to the quota. As a buffer often
    // ends in a partial frame that is not counted, this can take a second read.
    g->synchronousQuota = g->readBufferSize;
    if (g->wholeFileLocal && !dontBlockIdle)
        g->synchronousQuota = OnEjectableVolume(g) ? kMp3EjectableQuota : kMp3SynchronousQuota;
    SetMediaPreferredChunkSize(media, kMp3PreferredChunkSize);
    // Trailing tags are cut before the walk, so that it never reads a tag as frames.
    if (g->wholeFileLocal) ProcessTrailingTags(g, movie);
    Boolean continueInIdle = false;
    if ((err = readVBR(g, media, firstBufferMode, quotaMode, &continueInIdle))) return err;
    if (continueInIdle) *outFlags |= kMovieImportResultNeedIdles;
    if (g->pendingMediaTime > 0)
        if ((err = Mp3InsertPlayedMedia(g, atTime, 0, g->pendingMediaTime))) return err;
    // Finding no frame is an error when the walk is over; while idle steps are still to come, an
    // empty first part is accepted.
    if (!continueInIdle && g->pendingMediaTime <= 0) return kErrNoMovieFound;
    g->insertedMediaTime = g->pendingMediaTime;
    if (added) *added = GetTrackDuration(g->track) - atTime;
    if (continueInIdle) {
        // A failure here costs just the placeholder: err is not returned, and added keeps the
        // length of the sound track. On success added reports the estimated length instead.
        if (g->estimatedFrameCount > 0 && (err = AddPlaceholder(g, atTime)) == kErrNone && g->placeholderTrack &&
            added)
            *added = GetTrackDuration(g->placeholderTrack) - atTime;
        // The baseline for Mp3EstimateCompletionTicks. What was inserted synchronously is left out
        // of the progress, so the rate reflects the idle steps alone.
        g->startTicks = TickCount();
        g->insertedAtStart = g->insertedMediaTime;
        // Idle steps work out their size from readBufferSize, so it has to match the asynchronous
        // buffer, and their synchronous fallback then reads into the same memory.
        g->readBuffer = g->asyncBuffer;
        g->readBufferSize = g->asyncBufferSize;
    } else {
        g->walkDone = true;
    }
    return kErrNone;
}

VYStatus ImpDataRef(G* g, Handle dataRef, OSType type, Movie movie, Track targetTrack,
                           Track* usedTrack, TimeValue atTime, TimeValue* added, SInt32 inFlags,
                           SInt32* outFlags) {
    SInt32 ignored = 0;
    if (!outFlags) outFlags = &ignored;
    *outFlags = 0;
    if (usedTrack) *usedTrack = nullptr;
    if (added) *added = 0;
    (void)targetTrack;
    // An existing track cannot be imported into, so a call that insists on one is refused before
    // anything is opened; targetTrack itself is ignored.
    if (inFlags & (kMovieImportInParallel | kMovieImportMustUseTrack)) return kErrParam;
    if (!dataRef || !movie) return kErrParam;
    Track made = nullptr;
    const VYStatus err = Import(g, dataRef, type, movie, atTime, added, inFlags, outFlags, &made);
    const bool idle = err == kErrNone && (*outFlags & kMovieImportResultNeedIdles);
    if (err == kErrNone) {
        *outFlags |= kMovieImportResultTrackCreated;
        if (usedTrack) *usedTrack = made;
    } else {
        // Undoes what Import had put into the movie before it failed. Clearing g->track keeps
        // later load state and duration queries away from the disposed track.
        Mp3DropPlaceholder(g);
        if (made) DisposeMovieTrack(made);
        g->track = nullptr;
        *outFlags &= ~kMovieImportResultNeedIdles;
    }
    // With idle steps to come, the description, batch and handler are still needed: Mp3ImportIdle
    // releases them at its end, or ImpClose if the walk is cut short.
    if (!idle) {
        DisposeHandle(g->soundDescription);
        g->soundDescription = nullptr;
        FreeBatch(g);
        CloseDataHandler(g);
    }
    return err;
}

VYStatus ImpHandle(G* g, Handle data, Movie movie, Track target, Track* used, TimeValue atTime,
                          TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    if (!data) return kErrParam;
    // The data reference is a small handle holding the data handle's own address in big-endian
    // order; the sound data is not copied. Handle references are excluded from both idle modes, so
    // the import has finished with them when the reference is disposed of below.
    Handle ref = NewHandle(sizeof(Handle));
    if (!ref) return MemErrorOr(kErrMemFull);
    if constexpr (sizeof(Handle) == 8)
        StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
    else
        StoreBE32(*ref, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    g->wholeFileLocal = true;
    const VYStatus r =
        ImpDataRef(g, ref, kHandleDataRefType, movie, target, used, atTime, added, inFlags, outFlags);
    DisposeHandle(ref);
    return r;
}

VYStatus ImpFile(G* g, const FSSpec* file, Movie movie, Track target, Track* used, TimeValue atTime,
                        TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    if (!file) return kErrParam;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    // Set before the import, as it selects the quota walk instead of the first-buffer one, the
    // larger buffer and the handling of trailing tags.
    g->wholeFileLocal = true;
    const VYStatus r = ImpDataRef(g, reinterpret_cast<Handle>(alias), FourCC("alis"), movie, target,
                                         used, atTime, added, inFlags, outFlags);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return r;
}

// Each row ties a component selector to the function above that serves it, so a new handler takes
// effect once it has a row here.
constexpr SelectorEntry kImpSelectors[] = {
    ROW(ComponentSetComponentProperty, ImpSetProperty),
    ROW(ComponentGetComponentProperty, ImpGetProperty),
    ROW(ComponentGetComponentPropertyInfo, ImpPropertyInfo),
    ROW(ComponentVersion, ImpVersion),
    CANDO,
    ROW(ComponentClose, ImpClose),
    ROW(ComponentOpen, ImpOpen),
    ROW(MovieImportHandle, ImpHandle),
    ROW(MovieImportFile, ImpFile),
    ROW(MovieImportValidate, ImpValidate),
    ROW(MovieImportDataRef, ImpDataRef),
    ROW(MovieImportGetMIMETypeList, ImpGetMIMETypeList),
    ROW(MovieImportSetOffsetAndLimit, ImpSetOffsetAndLimit),
    ROW(MovieImportSetOffsetAndLimit64, ImpSetOffsetAndLimit64),
    ROW(MovieImportIdle, ImpIdle),
    ROW(MovieImportValidateDataRef, ImpValidateDataRef),
    ROW(MovieImportGetLoadState, ImpGetLoadState),
    ROW(MovieImportGetMaxLoadedTime, ImpGetMaxLoadedTime),
    ROW(MovieImportEstimateCompletionTime, ImpEstimateCompletionTime),
    ROW(MovieImportSetDontBlock, ImpSetDontBlock),
    ROW(MovieImportGetDontBlock, ImpGetDontBlock),
    ROW(MovieImportSetNewMovieFlags, ImpSetNewMovieFlags),
};
constexpr SelectorRange kImpRanges[] = {{0x20}};
constexpr SelectorTable kImpTable{kImpSelectors, 13, kImpRanges, 128};

}  // namespace

VYStatus __mp3ImportComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kImpTable>(params, storage);
}

const ComponentRegistration kMp3ImporterRegistration{
    {kMovieImportType, kMp3ImporterSubType, kVistrelManufacturer, 0, 0},
    __mp3ImportComponentDispatch,
    "MP3 Importer",
    "Imports MPEG audio layer III files as sound tracks",
    kMp3ImporterVersion,
    Mp3ImportResources(),
    Mp3ImportStringLists(),
    "audio/mp3",
};
