// The music-to-sound exporter: the sound format from a stored sound description or the standard sound
// compression component, and the offline rendering of the tune the base exporter sends: each part set
// up on a synthesizer part, events rendered up to their frame, blocks written after the AIFF header,
// and the header rewritten with the final length.
#include "music/soundexport/music_sound_exporter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/musicexport_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/sound_manager.h"
#include "music/noteallocator/note_allocator.h"

namespace {

constexpr OSType kSoundMediaType = FourCC("soun");
constexpr OSType kMusicMediaType = FourCC("musi");
constexpr OSType kSoftSynthSubType = FourCC("ss  ");
// The base: the Standard MIDI file exporter.
constexpr OSType kMIDIExporterSubType = FourCC("Midi"), kMusicManufacturer = FourCC("musi");
constexpr SInt16 kStringList = -19174;  // 3: the short file type
constexpr OSType kSampleRateInfo = FourCC("ssrt"), kSampleSizeInfo = FourCC("ssss"), kChannelsInfo = FourCC("sscc");
constexpr UInt32 kBankFileProperty = 1003;
constexpr SInt32 kSharedGraphKnob = 0x10001;
constexpr UnsignedFixed kDefaultRate = 0xAC440000;  // 44100 Hz
constexpr size_t kDescriptionSize = 36;
constexpr size_t kDescChannels = 24, kDescSampleSize = 26, kDescSampleRate = 32;
constexpr int32_t kPartCount = 4096;
constexpr int32_t kBlockFrames = 1024;
constexpr size_t kSilencePiece = 256;

// State of one exporter instance. The sound description and the base last until the component
// closes; the synthesizer, note allocator, part map and open file belong to a single export and go
// in CloseDevices. The output handle belongs to the caller and is never disposed here.
struct G {
    ComponentInstance self;
    ComponentInstance base;
    Handle soundDescription;
    ComponentInstance noteAllocator;
    ComponentInstance synth;
    SynthesizerDescription synthDescription;
    uint16_t* partMap;  // kPartCount entries: the synthesizer part of each tune part, 0 none
    // The last synthesizer part handed out. Parts count from 1, which leaves 0 in partMap free to
    // mean none.
    uint16_t lastPart;
    FSSpec file;
    Handle output;  // an export to memory: the whole AIFF file goes into it
    uint32_t timeScale;
    // Sample bytes only: neither the header nor the final pad byte is counted.
    uint64_t bytesWritten;
    uint64_t position;  // where the next bytes go in the handle
    SInt16 fileRef;
    bool fileOpen;
    // The channels, rate and sample size as MusicStartOffline left them, which the header and all
    // frame arithmetic use.
    uint32_t channels;
    UnsignedFixed rate;
    uint16_t sampleSize;
    OSType format;
};

struct Format {
    SInt16 channels;
    SInt16 sampleSize;
    UnsignedFixed rate;
};

// Gives the stored format, or 16-bit stereo at 44100 Hz when there is no description or it is
// shorter than the 36 bytes read here.
Format CurrentFormat(const G* g) {
    Format f{2, 16, kDefaultRate};
    if (g->soundDescription && GetHandleSize(g->soundDescription) >= static_cast<Size>(kDescriptionSize)) {
        const auto* d = reinterpret_cast<const uint8_t*>(*g->soundDescription);
        f.channels = static_cast<SInt16>(LoadBE16(d + kDescChannels));
        f.sampleSize = static_cast<SInt16>(LoadBE16(d + kDescSampleSize));
        f.rate = LoadBE32(d + kDescSampleRate);
    }
    return f;
}

// Fills in just the size and the three values CurrentFormat reads, all big-endian, and leaves the
// rest zero. The caller owns the handle.
Handle NewDescription(SInt16 channels, SInt16 sampleSize, UnsignedFixed rate) {
    Handle h = NewHandleClear(static_cast<Size>(kDescriptionSize));
    if (!h) return nullptr;
    auto* d = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(d, kDescriptionSize);
    StoreBE16(d + kDescChannels, static_cast<uint16_t>(channels));
    StoreBE16(d + kDescSampleSize, static_cast<uint16_t>(sampleSize));
    StoreBE32(d + kDescSampleRate, rate);
    return h;
}

// Declared ahead because StoreFromCompression stores its result through it.
VYStatus SpitSndSetSampleDescription(G* g, Handle desc, OSType mediaType);

// Reads the three values back from the compression component into a new stored description.
VYStatus StoreFromCompression(G* g, ComponentInstance sc) {
    UnsignedFixed rate = 0;
    SInt16 size = 0, channels = 0;
    SCGetInfo(sc, kSampleRateInfo, &rate);
    SCGetInfo(sc, kSampleSizeInfo, &size);
    SCGetInfo(sc, kChannelsInfo, &channels);
    Handle d = NewDescription(channels, size, rate);
    if (!d) return MemErrorOr(kErrMemFull);
    const VYStatus err = SpitSndSetSampleDescription(g, d, kSoundMediaType);
    // The setter keeps a copy of its own, so this handle is released whether or not it succeeded.
    DisposeHandle(d);
    return err;
}

// Hands over rate, size and channels one at a time and stops at the first refusal, so the earlier
// values may already be set when an error comes back.
VYStatus SetCompressionFormat(G* g, ComponentInstance sc) {
    const Format f = CurrentFormat(g);
    UnsignedFixed rate = f.rate;
    SInt16 size = f.sampleSize, channels = f.channels;
    if (VYStatus err = SCSetInfo(sc, kSampleRateInfo, &rate)) return err;
    if (VYStatus err = SCSetInfo(sc, kSampleSizeInfo, &size)) return err;
    return SCSetInfo(sc, kChannelsInfo, &channels);
}

// ---- Output ----

VYStatus WriteBytes(G* g, const void* bytes, size_t count) {
    if (g->output) {
        const uint64_t end = g->position + count;
        if (end > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return kErrValueTooLargeFor32;
        // Grows the handle only when the write passes its end, so rewriting the header at the
        // start leaves the samples and the size alone.
        if (end > static_cast<uint64_t>(GetHandleSize(g->output))) {
            SetHandleSize(g->output, static_cast<Size>(end));
            if (VYStatus err = MemError()) return err;
        }
        // The handle is dereferenced only now because resizing may have moved its block.
        std::memcpy(*g->output + g->position, bytes, count);
        g->position = end;
        return kErrNone;
    }
    SInt32 n = static_cast<SInt32>(count);
    const VYStatus err = FSWrite(g->fileRef, &n, bytes);
    if (err) return err;
    // FSWrite puts the number of bytes really written in n; a short write without an error is
    // reported as a full disk.
    return n == static_cast<SInt32>(count) ? kErrNone : kErrDiskFull;
}

// The header as SetupAIFFHeader writes it, at the start of the output.
VYStatus WriteHeader(G* g, uint64_t byteCount) {
    // The FORM size leaves out its own 8-byte id and size but includes the pad byte of odd sample
    // data: for 1001 bytes of samples it counts 1002. The sum is made in 64 bits so the limit can
    // be tested before it is narrowed.
    if (byteCount + (byteCount & 1) + kVYAIFFHeaderSize - 8 > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
    if (!g->output) {
        if (VYStatus err = SetFPos(g->fileRef, fsFromStart, 0)) return err;
        return SetupAIFFHeader(g->fileRef, static_cast<SInt16>(g->channels), g->rate, static_cast<SInt16>(g->sampleSize),
                               FourCC("NONE"), static_cast<UInt32>(byteCount), 0);
    }
    // The same bytes through a scratch file would cost a file per export: they are laid out here.
    uint8_t h[kVYAIFFHeaderSize] = {};
    // 16-bit stereo gives 2 * 2 = 4 bytes per frame, so 4096 bytes are 1024 frames. A sample size
    // under 8 bits gives 0, which the frame count below guards against dividing by.
    const uint32_t frameBytes = g->channels * (g->sampleSize / 8u);
    StoreBE32(h, FourCC("FORM"));
    StoreBE32(h + 4, static_cast<uint32_t>(byteCount + (byteCount & 1) + kVYAIFFHeaderSize - 8));
    StoreBE32(h + 8, FourCC("AIFF"));
    StoreBE32(h + 12, FourCC("COMM"));
    // The COMM data: 2 bytes of channels, 4 of frame count, 2 of sample size and 10 of
    // extended-precision rate.
    StoreBE32(h + 16, 18);
    StoreBE16(h + 20, static_cast<uint16_t>(g->channels));
    StoreBE32(h + 22, frameBytes ? static_cast<uint32_t>(byteCount / frameBytes) : 0);
    StoreBE16(h + 26, g->sampleSize);
    // The rate is 16.16 fixed point: 0xAC440000 / 65536.0 is 44100.0.
    VYStoreExtended80(h + 28, g->rate / 65536.0);
    StoreBE32(h + 38, FourCC("SSND"));
    // The extra 8 covers the SSND chunk's offset and block size fields, which stay zero from the
    // array's initializer.
    StoreBE32(h + 42, static_cast<uint32_t>(byteCount + 8));
    // WriteBytes writes at position, so it goes back to 0 for the header and then past the samples
    // written so far. With none yet, the first block lands right behind the header.
    g->position = 0;
    const VYStatus err = WriteBytes(g, h, sizeof h);
    g->position = kVYAIFFHeaderSize + g->bytesWritten;
    return err;
}

// Each rendered block (or, for no buffer, that many bytes of silence) after the ones before.
VYStatus XMOfflineDataProc(Ptr buffer, SInt32 byteCount, RefConType refCon) {
    G* g = reinterpret_cast<G*>(refCon);
    if (!g || byteCount <= 0) return kErrNone;
    const auto count = static_cast<size_t>(byteCount);
    // The 1 leaves room for the pad byte that SpitSndTerminate may add.
    if (kVYAIFFHeaderSize + g->bytesWritten + count + 1 > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
    if (!buffer) {
        static constexpr uint8_t kZero[kSilencePiece] = {};
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kSilencePiece, count - done);
            if (VYStatus err = WriteBytes(g, kZero, n)) return err;
            done += n;
            // Counted piece by piece, so bytesWritten still matches the output if a later piece
            // fails.
            g->bytesWritten += n;
        }
        return kErrNone;
    }
    VYStatus err = kErrNone;
    if (g->sampleSize == 16) {
        // The synthesizer hands native 16-bit samples; the file holds them big-endian.
        std::vector<uint8_t> swapped(count);
        // Handles whole samples only: 0x1234 goes out as bytes 12 34. The memcpy avoids any demand
        // on the buffer's alignment.
        for (size_t i = 0; i + 1 < count; i += 2) {
            int16_t s = 0;
            std::memcpy(&s, buffer + i, 2);
            StoreBE16(swapped.data() + i, static_cast<uint16_t>(s));
        }
        err = WriteBytes(g, swapped.data(), count);
    } else {
        err = WriteBytes(g, buffer, count);
    }
    if (!err) g->bytesWritten += count;
    return err;
}

// The frame of a tune time, or -1 past the offline time's 32 bits.
int64_t FrameOf(const G* g, int64_t time) {
    // An unset time scale would divide by zero, and times at or before the start all belong to
    // frame 0.
    if (g->timeScale == 0 || time <= 0) return 0;
    // Uses the whole hertz of the rate and multiplies before dividing to keep precision: at time
    // scale 600, time 300 gives 300 * 44100 / 600 = 22050. Any remainder is dropped.
    const int64_t frame = time * static_cast<int64_t>(g->rate >> 16) / g->timeScale;
    return frame > std::numeric_limits<int32_t>::max() ? -1 : frame;
}

// Checks that the whole file up to this frame, pad included, fits the AIFF 32-bit sizes before any
// of it is rendered. Moving the offline time is what makes the synthesizer deliver blocks to
// XMOfflineDataProc.
VYStatus RenderTo(G* g, int64_t frame) {
    if (frame < 0) return kErrValueTooLargeFor32;
    const uint64_t frameBytes = uint64_t{g->channels} * (g->sampleSize / 8u);
    if (kVYAIFFHeaderSize + static_cast<uint64_t>(frame) * frameBytes + 1 > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
    return MusicSetOfflineTimeTo(g->synth, static_cast<SInt32>(frame));
}

// Can be called repeatedly and at any stage, as each item is tested and then cleared. It serves a
// fresh start, a failed start, the end of an export and the closing of the component.
void CloseDevices(G* g) {
    if (g->partMap) DisposePtr(reinterpret_cast<Ptr>(g->partMap));
    g->partMap = nullptr;
    // The note allocator goes first because SpitSndInitialize handed it the synthesizer instance
    // through a knob.
    if (g->noteAllocator) CloseComponent(g->noteAllocator);
    if (g->synth) CloseComponent(g->synth);
    g->noteAllocator = g->synth = nullptr;
    if (g->fileOpen) FSClose(g->fileRef);
    g->fileOpen = false;
}

// Meaningful only after SpitSndInitialize has fetched the description.
int32_t SynthPartCount(const G* g) {
    return static_cast<int32_t>(LoadBE32(g->synthDescription.bytes + kSDPartCount));
}

// ---- Routines ----

VYStatus SpitSndOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription d{kMovieExportType, kMIDIExporterSubType, kMusicManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c) return kErrCantFindHandler;
    if (VYStatus err = OpenAComponent(c, &g->base)) return err;
    // Makes this component the target of the base, so calls the base makes on its target arrive
    // here. That is how the tune it walks through reaches the initialize, header, event and
    // terminate routines below.
    return ComponentSetTarget(g->base, self);
}

VYStatus SpitSndClose(G* g, ComponentInstance self) {
    // Null globals are accepted, so closing an instance that never got its storage does nothing.
    if (!g) return kErrNone;
    CloseDevices(g);
    if (g->base) CloseComponent(g->base);
    DisposeHandle(g->soundDescription);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitSndVersion(G*) { return static_cast<VYStatus>(kVYMusicSoundExporterVersion); }

// 1 for the selectors with a routine here; any other is asked of the base exporter.
VYStatus SpitSndCanDo(G* g, SInt16 selector) {
    static constexpr SInt16 kOwn[] = {-4, -3, -2, -1, 0x85, 0x86, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x100, 0x101, 0x102, 0x103};
    for (SInt16 s : kOwn)
        if (s == selector) return 1;
    return g->base ? CallComponentCanDo(g->base, selector) : 0;
}

// Replaces the stored format with a copy of desc; a null desc goes back to the defaults of
// CurrentFormat. The old description is released first, so a failed copy leaves the defaults too.
// A wrong media type changes nothing.
VYStatus SpitSndSetSampleDescription(G* g, Handle desc, OSType mediaType) {
    if (mediaType != kSoundMediaType) return kErrMediaTypesDontMatch;
    DisposeHandle(g->soundDescription);
    g->soundDescription = nullptr;
    if (!desc) return kErrNone;
    Handle copy = desc;
    const VYStatus err = HandToHand(&copy);
    if (!err) g->soundDescription = copy;
    return err;
}

VYStatus SpitSndDoUserDialog(G* g, Movie, Track, TimeValue, TimeValue, Boolean* canceled) {
    if (canceled) *canceled = false;
    ComponentInstance sc = OpenDefaultComponent(FourCC("scdi"), kSoundMediaType);
    if (!sc) return kErrCantFindHandler;
    // A list with the single type 'raw ', passed as the address of its handle, to limit the choice
    // of compressors in the dialog.
    Handle types = NewHandle(4);
    VYStatus err = types ? kErrNone : MemErrorOr(kErrMemFull);
    if (!err) {
        StoreBE32(reinterpret_cast<uint8_t*>(*types), FourCC("raw "));
        err = SCSetInfo(sc, kSCCodecTypeListType, &types);
    }
    DisposeHandle(types);
    if (!err) err = SetCompressionFormat(g, sc);
    if (!err) err = SCRequestImageSettings(sc);
    if (!err) {
        err = StoreFromCompression(g, sc);
    } else if (err == kErrUserCanceled) {
        if (canceled) *canceled = true;
        err = kErrNone;
    }
    CloseComponent(sc);
    return err;
}

VYStatus SpitSndValidate(G*, Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrNone;
    if (track) {
        // Stays 0 for a track without media, which then counts as not valid.
        OSType type = 0;
        if (Media m = GetTrackMedia(track)) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        *valid = type == kMusicMediaType;
    } else {
        *valid = movie && GetMovieIndTrackType(movie, 1, kMusicMediaType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
    }
    return kErrNone;
}

// Opens the standard sound compression component with no preferences and the current format.
VYStatus OpenSettingsComponent(G* g, ComponentInstance* out) {
    *out = OpenDefaultComponent(FourCC("scdi"), kSoundMediaType);
    if (!*out) return kErrCantFindHandler;
    SInt32 prefs = 0;
    VYStatus err = SCSetInfo(*out, kSCPreferenceFlagsType, &prefs);
    if (!err) err = SetCompressionFormat(g, *out);
    // On failure the component is closed and the result cleared, so callers may close whatever
    // non-null instance they hold without keeping track of how far this got.
    if (err) {
        CloseComponent(*out);
        *out = nullptr;
    }
    return err;
}

VYStatus SpitSndGetSettingsAsAtomContainer(G* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    ComponentInstance sc = nullptr;
    VYStatus err = OpenSettingsComponent(g, &sc);
    if (!err) err = SCGetSettingsAsAtomContainer(sc, settings);
    // Keeps the caller from using a container after an error.
    if (err) *settings = nullptr;
    if (sc) CloseComponent(sc);
    return err;
}

VYStatus SpitSndSetSettingsFromAtomContainer(G* g, VYAtomContainer settings) {
    ComponentInstance sc = nullptr;
    VYStatus err = OpenSettingsComponent(g, &sc);
    if (!err) err = SCSetSettingsFromAtomContainer(sc, settings);
    // Only the rate, sample size and channel count read back from the component are kept; later
    // calls rebuild a settings component from those three.
    if (!err) err = StoreFromCompression(g, sc);
    if (sc) CloseComponent(sc);
    return err;
}

VYStatus SpitSndGetFileNameExtension(G*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = FourCC("aif ");
    return kErrNone;
}

VYStatus SpitSndGetShortFileTypeString(G* g, StringPtr typeString) {
    return GetComponentIndString(g->self, typeString, kStringList, 3);
}

VYStatus SpitSndInitialize(G* g, Handle output, const FSSpec* file, VYTimeScale scale, TimeValue) {
    // Drops whatever an earlier export on this instance left open before new instances overwrite
    // the fields.
    CloseDevices(g);
    g->noteAllocator = OpenDefaultComponent(FourCC("nota"), 0);
    g->synth = OpenDefaultComponent(FourCC("musi"), kSoftSynthSubType);
    if (!g->noteAllocator || !g->synth) {
        CloseDevices(g);
        return kErrSGNoChannel;
    }
    // The preferred device's sound bank, so the export sounds as that device plays.
    SInt32 index = 0;
    SynthesizerConnections connections{};
    // The bank is optional: without a preferred device above index 0, or without a file for it,
    // the export simply goes on.
    if (NAGetPreferredMusicDevice(g->noteAllocator, &index, nullptr) == kErrNone && index > 0 &&
        NAGetRegisteredMusicDevice(g->noteAllocator, index, nullptr, nullptr, &connections, nullptr) == kErrNone) {
        FSSpec bank{};
        const uint32_t word = LoadBE32(connections.bytes + kSCFileWord);
        if (word && music::NABankFileFromToken(word, &bank))
            MusicSetProperty(g->synth, kBankFileProperty, 0, 0, &bank, sizeof bank);
    }
    NASetKnob(g->noteAllocator, 0, kSharedGraphKnob, static_cast<SInt32>(reinterpret_cast<uintptr_t>(g->synth)));
    VYStatus err = MusicGetDescription(g->synth, &g->synthDescription);
    if (!err) {
        // Cleared memory makes every tune part start as unmapped, the 0 that SpitSndEvent skips.
        g->partMap = reinterpret_cast<uint16_t*>(NewPtrClear(static_cast<Size>(kPartCount * sizeof(uint16_t))));
        if (!g->partMap) err = MemErrorOr(kErrMemFull);
    }
    g->lastPart = 0;
    g->timeScale = static_cast<uint32_t>(scale);
    if (!err) {
        const Format f = CurrentFormat(g);
        // Passed by address and read back after the call, since the synthesizer may settle on
        // values other than those asked for.
        UInt32 channels = static_cast<UInt32>(f.channels);
        UnsignedFixed rate = f.rate;
        UInt16 size = static_cast<UInt16>(f.sampleSize);
        err = MusicStartOffline(g->synth, &channels, &rate, &size, XMOfflineDataProc, reinterpret_cast<RefConType>(g));
        g->channels = channels;
        g->rate = rate;
        g->sampleSize = size;
        g->format = FourCC("twos");
    }
    // Set before the first header, because WriteHeader and WriteBytes choose between handle and
    // file by output and write at position.
    g->output = output;
    g->bytesWritten = 0;
    g->position = 0;
    if (!err && output) {
        SetHandleSize(output, 0);
        err = MemError();
        // A provisional header for no samples. It takes up the room at the start, so the blocks
        // follow it and SpitSndTerminate can write the final one over it.
        if (!err) err = WriteHeader(g, 0);
    } else if (!err) {
        if (!file) {
            err = kErrParam;
        } else {
            // Kept so that SpitSndTerminate can delete the file after a cancel or an error.
            g->file = *file;
            err = FSpOpenDF(file, fsRdWrPerm, &g->fileRef);
            g->fileOpen = err == kErrNone;
            // An existing file is emptied first, so no old bytes remain behind a shorter export.
            if (!err) err = SetEOF(g->fileRef, 0);
            if (!err)
                err = SetupAIFFHeader(g->fileRef, static_cast<SInt16>(g->channels), g->rate,
                                      static_cast<SInt16>(g->sampleSize), FourCC("NONE"), 0, 0);
        }
    }
    if (err) CloseDevices(g);
    return err;
}

VYStatus SpitSndHeader(G* g, SInt32 part, const NoteRequest* request, Handle instrument, SInt32) {
    if (!g->synth || !g->partMap || part < 0 || part >= kPartCount) return kErrNone;
    // Once the synthesizer's parts run out, further tune parts are left unmapped without an error:
    // they stay silent and the rest of the tune is still exported.
    if (g->lastPart >= SynthPartCount(g)) return kErrNone;
    const uint16_t sp = ++g->lastPart;
    g->partMap[part] = sp;
    VYStatus err = MusicSetPart(g->synth, sp, 0, 2);
    if (!err) {
        if (instrument && *instrument) {
            // Locked because the call gets the bare pointer inside the handle, which must not move
            // meanwhile.
            HLock(instrument);
            err = MusicSetPartAtomicInstrument(g->synth, sp, *instrument, 0);
            HUnlock(instrument);
        } else {
            // Instrument 1 is used when there is neither an instrument nor a request to look up a
            // tone from.
            SInt32 number = 1;
            if (request) {
                ToneDescription tone{};
                // The request is const, so MusicFindTone gets a local copy of its tone.
                std::memcpy(tone.bytes, request->bytes + kNRTone, sizeof tone.bytes);
                err = MusicFindTone(g->synth, &tone, &number, nullptr);
            }
            if (!err) err = MusicSetPartInstrumentNumber(g->synth, sp, number);
        }
    }
    // Controller 7 is the volume, here set to its highest value. It is set even if the instrument
    // failed, but the instrument's error is the one returned first.
    const VYStatus volume = MusicSetPartController(g->synth, sp, 7, 0x7FFF);
    return err ? err : volume;
}

VYStatus SpitSndEvent(G* g, TimeValue time, SInt32 type, SInt32 part, SInt32 a, SInt32 b) {
    if (!g->synth || !g->partMap) return kErrParam;
    // The sound up to this event is rendered before the event is applied, so a note starts at its
    // own frame. This comes before the part is checked, so events of unmapped parts move the time
    // on as well.
    if (VYStatus err = RenderTo(g, FrameOf(g, time))) return err;
    if (part < 0 || part >= kPartCount) return kErrNone;
    const uint16_t sp = g->partMap[part];
    if (sp == 0 || sp > SynthPartCount(g)) return kErrNone;
    switch (type) {
        case 1:
            return MusicPlayNote(g->synth, sp, a, b);
        case 2:
            // A note off is a note played with velocity 0; b is not used.
            return MusicPlayNote(g->synth, sp, a, 0);
        case 3:
            // Results of knobs and controllers are dropped, so one the synthesizer refuses does
            // not end the export, whereas a failed note does.
            MusicSetPartKnob(g->synth, sp, a, b);
            return kErrNone;
        case 4:
            MusicSetPartController(g->synth, sp, a, b);
            return kErrNone;
        default:
            return kErrNone;
    }
}

VYStatus SpitSndTerminate(G* g, Boolean cancelled, TimeValue endTime) {
    VYStatus err = kErrNone;
    if (!cancelled && g->synth) {
        int64_t frame = FrameOf(g, endTime);
        // Rounds up to a whole block so that the end of the tune is not left in an unfinished one:
        // frame 22050 becomes 22 * 1024 = 22528. The -1 of a time out of range is left alone for
        // RenderTo to refuse.
        if (frame >= 0) frame = (frame + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
        err = RenderTo(g, frame);
        // AIFF chunks are padded to an even length. The pad is left out of bytesWritten because
        // the chunk's own size must not include it; WriteHeader allows for it in the FORM size.
        if (!err && (g->bytesWritten & 1)) {
            const uint8_t pad = 0;
            err = WriteBytes(g, &pad, 1);
        }
        if (!err) err = WriteHeader(g, g->bytesWritten);
    }
    // Remembered now because CloseDevices clears the flag, and the file has to be closed before it
    // is deleted.
    const bool hadFile = g->fileOpen;
    CloseDevices(g);
    // A cancelled or failed export leaves no partial result: the file is deleted or the caller's
    // handle emptied. An earlier error takes precedence over one from the deletion.
    if (cancelled || err) {
        if (hadFile) {
            const VYStatus d = FSpDelete(&g->file);
            if (!err) err = d;
        } else if (g->output) {
            SetHandleSize(g->output, 0);
        }
    }
    g->output = nullptr;
    return err;
}

// clang-format off
constexpr SelectorEntry kSpitSndSelectors[] = {
    REFUSE(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, SpitSndVersion),
    ROW(ComponentCanDo, SpitSndCanDo),
    ROW(ComponentClose, SpitSndClose),
    ROW(ComponentOpen, SpitSndOpen),
    SelectorEntry(0x00, kSelectorRefuse),
    // 0x80, 0x81, 0x83, 0x84 and 0x88 (the exports, auxiliary data, progress) go to the base.
    ROW(MovieExportSetSampleDescription, SpitSndSetSampleDescription),
    ROW(MovieExportDoUserDialog, SpitSndDoUserDialog),
    REFUSE(MovieExportGetCreatorType),
    REFUSE(MovieExportFromProceduresToDataRef),
    REFUSE(MovieExportAddDataSource),
    ROW(MovieExportValidate, SpitSndValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitSndGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitSndSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitSndGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitSndGetShortFileTypeString),
    ROW(MusicExportInitialize, SpitSndInitialize),
    ROW(MusicExportHeader, SpitSndHeader),
    ROW(MusicExportEvent, SpitSndEvent),
    ROW(MusicExportTerminate, SpitSndTerminate),
};
// clang-format on
constexpr SelectorRange kSpitSndRanges[] = {{0x01}, {0x10}, {0x04}};
constexpr SelectorTable kSpitSndTable{kSpitSndSelectors, 6, kSpitSndRanges, 128};

// Strings are numbered from 1, so "AIFF" is string 3, the one SpitSndGetShortFileTypeString asks
// for. The empty strings hold the other places, and moving an entry would change its number.
constexpr const char* kStrings[] = {"", "", "AIFF", "", "", "", "", "", "Standard MIDI"};
constexpr ComponentStringListSpec kStringLists[] = {{kStringList, kStrings}};

}  // namespace

// Selectors without a row in the table are passed to the instance in G::base, which SpitSndOpen
// sets.
VYStatus SpitSndComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitSndTable, &G::base>(params, storage);
}

// Registered beside the sound file exporter's 'spit' 'AIFF' 'soun', under the music manufacturer.
constinit const ComponentRegistration kMusicSoundExporterRegistration = {
    .description = {kMovieExportType, kVYMusicSoundExporterSubType, kMusicManufacturer, 0, 0},
    .entry = SpitSndComponentDispatch,
    .name = "AIFF (music)",
    .info = "Exports a movie's music track as an AIFF file rendered by the software synthesizer",
    .version = kVYMusicSoundExporterVersion,
    .stringLists = kStringLists,
    .sourceFolder = "music/soundexport"};
