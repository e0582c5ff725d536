// MP3 files as the importer meets them: whatever bytes come are imported from a handle (the
// last byte picks the variable-packet option, the idle flag and a limit), the import's idle
// calls are made until it completes, and the track's frames are pulled through the MP3 sound
// decompressor with its description's 'wave' atoms, in records of the sizes the bytes pick, as 16-bit
// 'twos' or (inputs of an odd length) the kit's own floats, 'fl32'.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/sound/sound_source.h"

namespace {

struct Feed {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t piece;
    UInt32 rate;
    SInt16 channels;
    OSType format;
};

VYStatus Next(void* refCon, ExtendedSoundComponentData* r) {
    auto* f = static_cast<Feed*>(refCon);
    r->desc.format = f->format;
    r->desc.numChannels = f->channels;
    r->desc.sampleSize = 16;
    r->desc.sampleRate = f->rate << 16;
    const size_t n = std::min(f->piece, f->size - f->at);
    r->desc.buffer = const_cast<UInt8*>(f->data + f->at);
    r->desc.sampleCount = n ? 1152 : 0;
    r->bufferSize = static_cast<SInt32>(n);
    f->at += n;
    return kErrNone;
}

// The 'wave' atoms of a sound description (at offset 52: 'wave', then its atoms).
std::vector<UInt8> WaveAtoms(Handle description) {
    std::vector<UInt8> atoms;
    if (!description || GetHandleSize(description) < 60) return atoms;
    const UInt8* d = reinterpret_cast<const UInt8*>(*description);
    const UInt32 size = LoadBE32(d + 52);
    if (LoadBE32(d + 56) != FourCC("wave") || size < 8 ||
        52 + size > static_cast<UInt32>(GetHandleSize(description)))
        return atoms;
    atoms.assign(d + 60, d + 52 + size);
    return atoms;
}

void Pull(Media media, const uint8_t* data, size_t size, size_t piece, bool floats) {
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    if (GetHandleSize(description) < 36) {
        DisposeHandle(description);
        return;
    }
    const UInt8* d = reinterpret_cast<const UInt8*>(*description);
    Feed feed{data,           size, 0, piece, LoadBE32(d + 32) >> 16, static_cast<SInt16>(LoadBE16(d + 24)),
              LoadBE32(d + 4)};
    std::vector<UInt8> wave = WaveAtoms(description);
    DisposeHandle(description);
    ComponentInstance sdec = nullptr;
    if (OpenADefaultComponent(kSoundDecompressorComponentType, feed.format, &sdec) != kErrNone) return;
    VYSoundSourceProcs procs;
    procs.getData = Next;
    procs.refCon = &feed;
    ComponentInstance source = nullptr;
    if (VYNewSoundSource(procs, &source) == kErrNone &&
        SoundComponentSetSource(sdec, nullptr, source) == kErrNone) {
        if (!wave.empty()) SoundComponentSetInfo(sdec, nullptr, FourCC("wave"), wave.data());
        if (floats) {
            // The kit's own floats, as the converter asks for a float destination.
            SoundComponentData want{};
            want.format = FourCC("fl32");
            want.sampleSize = 32;
            want.numChannels = feed.channels;
            SoundComponentData* actual = nullptr;
            SoundComponentSetOutput(sdec, &want, &actual);
        }
        for (int pulls = 0; pulls < 4096; ++pulls) {
            SoundComponentData* out = nullptr;
            const VYStatus err = SoundComponentGetSourceData(sdec, &out);
            if (err == kErrParam && pulls == 0) continue;
            if (err || !out || out->sampleCount == 0) break;
            if ((out->format == FourCC("twos") || out->format == FourCC("fl32")) && out->buffer) {
                volatile UInt8 sink = out->buffer[static_cast<size_t>(out->sampleCount) * out->numChannels *
                                                      (out->sampleSize / 8) -
                                                  1];
                (void)sink;
            }
        }
    }
    CloseComponent(sdec);  // and the source it holds
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1 || size > (1 << 20)) return 0;
    // The last byte picks the options, so that an MP3 file is a seed as it stands.
    const uint8_t options = data[size - 1];
    --size;

    Handle file = NewHandle(static_cast<Size>(size));
    if (!file) return 0;
    if (size) std::memcpy(*file, data, size);
    ComponentInstance importer = nullptr;
    Movie movie = NewMovie(0);
    if (movie && OpenADefaultComponent(FourCC("eat "), FourCC("MP3 "), &importer) == kErrNone) {
        const Boolean variable = options & 1;
        CallComponent(importer, kComponentSetComponentPropertySelect, FourCC("eat "), FourCC("pvc "),
                      ByteCount{1}, static_cast<const void*>(&variable));
        if (options & 4) {
            const wide offset{0, static_cast<UInt32>((options >> 3) & 7)};
            const wide limit{0, static_cast<UInt32>(size - size / (2 + ((options >> 6) & 3)))};
            MovieImportSetOffsetAndLimit64(importer, &offset, &limit);
        }
        MovieImportSetDontBlock(importer, (options >> 3) & 1);
        Track track = nullptr;
        TimeValue added = 0;
        SInt32 out = 0;
        const SInt32 flags = kMovieImportCreateTrack | ((options & 2) ? kMovieImportWithIdle : 0);
        if (MovieImportHandle(importer, file, movie, nullptr, &track, 0, &added, flags, &out) == kErrNone) {
            for (int i = 0; i < 10000 && (out & kMovieImportResultNeedIdles); ++i) {
                SInt32 idle = 0;
                if (MovieImportIdle(importer, 0, &idle) != kErrNone || (idle & kMovieImportResultComplete))
                    break;
            }
            SInt32 state = 0;
            MovieImportGetLoadState(importer, &state);
            if (track) Pull(GetTrackMedia(track), data, size, 64 + (options & 0xF0) * 8, (size & 1) != 0);
        }
    }
    CloseComponent(importer);
    DisposeMovie(movie);
    DisposeHandle(file);
    return 0;
}
