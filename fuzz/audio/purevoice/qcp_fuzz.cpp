// QCP files as the reader, the importer, the preview and the PureVoice decompressor meet them:
// the bytes are a file whose header is parsed, which is imported (copied, and in place) and
// shown by the preview in an offscreen port (a click on its button, an update); then the bytes
// after the header are pulled through the decompressor in the packing the first byte picks,
// in records of the sizes the last byte picks, with the imported description's 'wave' atoms.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/qcp_reader.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/preview_glue.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/sound/sound_source.h"

namespace {

// The name is made once per process by the static's initializer, so each later input rewrites the
// same file instead of leaving a new one behind. mkstemp creates the file as well as the name. Its
// descriptor is closed at once because the target reopens the file by path.
const std::string& FilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/vistrel-qcp-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(FilePath().c_str()); });
        return std::string(name);
    }();
    return path;
}

// Goes from path to FSRef to FSSpec, stopping at the first step that fails. On false, *spec must
// not be used. The target calls it only after the file has been written and closed.
bool SpecOf(const std::string& path, FSSpec* spec) {
    FSRef ref{};
    return FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == kErrNone &&
           FSMakeFSSpecFromRef(&ref, spec) == kErrNone;
}

// Registers a copy of the importer's registration whose flags are replaced by the in-place flag
// alone, not added to it. The static keeps this to one registration per process. Import checks the
// result for null before opening it.
Component InPlaceImporter() {
    static Component c = [] {
        ComponentRegistration r = kQCPImporterRegistration;
        r.description.componentFlags = kQCPImportInPlaceFlag;
        r.description.componentManufacturer = FourCC("fuzz");
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

// Imports the file; the description of its track into *wave's atoms.
void Import(const FSSpec& spec, bool inPlace, std::vector<UInt8>* wave) {
    ComponentInstance ci = nullptr;
    if (inPlace) {
        // Opened by its Component, not by type and subtype, so that the in-place registration is
        // the one that runs and not the default importer.
        if (!InPlaceImporter() || OpenAComponent(InPlaceImporter(), &ci) != kErrNone) return;
    } else {
        ci = OpenDefaultComponent(kMovieImportType, kQCPImporterSubType);
    }
    if (!ci) return;
    Movie movie = NewMovie(0);
    Handle data = NewHandle(0);
    Handle ref = NewHandle(sizeof(Handle));
    // The data reference is the handle's own value stored as eight big-endian bytes. The block is
    // sizeof(Handle) long, so this relies on 64-bit pointers.
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
    SetMovieDefaultDataRef(movie, ref, kHandleDataRefType);
    Track used = nullptr;
    TimeValue added = 0;
    SInt32 flags = 0;
    Boolean valid = false;
    // The verdict in valid is not consulted: the import below runs either way, so the importer
    // also meets files that validation turns down.
    MovieImportValidate(ci, &spec, nullptr, &valid);
    if (MovieImportFile(ci, &spec, movie, nullptr, &used, 0, &added, kMovieImportCreateTrack, &flags) ==
            kErrNone &&
        used) {
        Handle d = NewHandle(0);
        GetMediaSampleDescription(GetTrackMedia(used), 1, d);
        // The size check covers the copy of bytes 60 to 99, 40 in all. A shorter description
        // leaves *wave as it was, so the second import of an input either replaces the first one's
        // atoms or keeps them.
        if (GetHandleSize(d) >= 100) {
            const UInt8* p = reinterpret_cast<const UInt8*>(*d);
            wave->assign(p + 60, p + 100);
        }
        DisposeHandle(d);
    }
    // The importer is closed before the movie it worked on is disposed of. The data handle goes
    // last, because the movie's default data reference names it.
    CloseComponent(ci);
    DisposeHandle(ref);
    DisposeMovie(movie);
    DisposeHandle(data);
}

// The preview shows the file in an offscreen port and hears a click on its button (which
// prerolls and starts its movie) and an update.
void Preview(const std::string& path) {
    ComponentInstance ci = OpenDefaultComponent(kPreviewComponentType, kQCPImporterSubType);
    if (!ci) return;
    AliasHandle alias = nullptr;
    GWorldPtr world = nullptr;
    const Rect r{0, 0, 60, 90};
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current port and device are kept here because SetGWorld below changes them for the whole
    // process, and later inputs run in the same process.
    GetGWorld(&savedPort, &savedDevice);
    if (NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.data(), nullptr, nullptr,
                                    &alias) == kErrNone &&
        NewGWorld(&world, 32, &r, nullptr, nullptr, 0) == kErrNone) {
        SetGWorld(world, nullptr);
        PreviewShowData(ci, FourCC("alis"), alias, &r);
        // A Point is vertical first: 6 / 2 + 40 = 43 down in a rectangle 60 high, and 45 across,
        // half of its width of 90.
        const Point button{(60 - 54) / 2 + 40, 45};
        // The release is queued before the press is delivered, so code that tracks the button
        // until the mouse comes up finds the event waiting instead of looping.
        VYPostEvent(EventRecord{kMouseUp, 0, 0, button, 0});
        EventRecord down{kMouseDown, 0, 0, button, 0};
        Boolean handled = false;
        PreviewEvent(ci, &down, &handled);
        EventRecord update{kUpdateEvt, 0, 0, {}, 0};
        PreviewEvent(ci, &update, &handled);
        // Drops whatever the click left in the queue, the posted release included, so that one
        // input's events do not reach the next.
        FlushEvents(kEveryEvent, 0);
    }
    CloseComponent(ci);
    // The saved port comes back before the world is disposed of, otherwise the current port would
    // be a world that no longer exists.
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    DisposeHandle(alias);
}

// A cursor over borrowed bytes. at never passes size, since Next advances it by at most what is
// left, so size - at cannot wrap.
struct Feed {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t piece;
};

// Hands out up to piece bytes per call, straight from the input without copying. Once the bytes
// are used up, it still answers kErrNone, and a sample count of 0 marks the end.
VYStatus Next(void* refCon, ExtendedSoundComponentData* r) {
    auto* f = static_cast<Feed*>(refCon);
    r->desc.format = kPVFormatQclp;
    r->desc.numChannels = 1;
    r->desc.sampleSize = 16;
    r->desc.sampleRate = 8000u << 16;
    const size_t n = std::min(f->piece, f->size - f->at);
    r->desc.buffer = const_cast<UInt8*>(f->data + f->at);
    // Rounds up to whole 17-byte units of 160 samples: 35 bytes give 51 / 17 = 3 units, or 480
    // samples, and a single byte still claims 160.
    r->desc.sampleCount = n ? static_cast<SInt32>((n + 16) / 17 * 160) : 0;
    r->bufferSize = static_cast<SInt32>(n);
    f->at += n;
    return kErrNone;
}

// The component is always opened as kPVFormatQclp; the packing under test reaches it through the
// 'comp' selector. Source, atoms, packing and output are all set before the first pull.
void Pull(const uint8_t* data, size_t size, OSType format, size_t piece, bool stereo8,
          const std::vector<UInt8>& wave) {
    ComponentInstance sdec = nullptr;
    if (OpenADefaultComponent(kSoundDecompressorComponentType, kPVFormatQclp, &sdec) != kErrNone) return;
    // Lives on this stack frame and is reached through refCon, so it must outlast every pull; the
    // decompressor is closed before the function returns.
    Feed feed{data, size, 0, piece};
    VYSoundSourceProcs procs;
    procs.getData = Next;
    procs.refCon = &feed;
    ComponentInstance source = nullptr;
    if (VYNewSoundSource(procs, &source) == kErrNone &&
        SoundComponentSetSource(sdec, nullptr, source) == kErrNone) {
        if (!wave.empty()) {
            // A copy, because the selector takes a pointer to writable bytes and wave is const.
            std::vector<UInt8> atoms = wave;
            SoundComponentSetInfo(sdec, nullptr, FourCC("wave"), atoms.data());
        }
        OSType f = format;
        SoundComponentSetInfo(sdec, nullptr, FourCC("comp"), &f);
        SoundComponentData want{0,
                                stereo8 ? FourCC("raw ") : FourCC("twos"),
                                static_cast<SInt16>(stereo8 ? 2 : 1),
                                static_cast<SInt16>(stereo8 ? 8 : 16),
                                0,
                                static_cast<SInt32>(100 + piece * 37),
                                nullptr,
                                0};
        SoundComponentData* actual = nullptr;
        SoundComponentSetOutput(sdec, &want, &actual);
        // The cap ends the run even if the decompressor never reports an error or an empty record.
        for (int i = 0; i < 4096; ++i) {
            SoundComponentData* out = nullptr;
            if (SoundComponentGetSourceData(sdec, &out) != kErrNone || !out || out->sampleCount <= 0) break;
        }
    }
    CloseComponent(sdec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    const std::string& path = FilePath();
    // Opening with "wb" truncates, so no tail of a longer earlier input survives. The file is
    // closed before it is looked up, which flushes the bytes for the readers below.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    FSSpec spec{};
    if (!SpecOf(path, &spec)) return 0;
    SInt16 ref = 0;
    UInt32 offset = 0, dataSize = 0;
    if (FSpOpenDF(&spec, fsRdPerm, &ref) == kErrNone) {
        SoundComponentData header{};
        UInt32 packets = 0;
        CompressionInfo info{};
        Str255 name;
        ParseQCPHeader(ref, &header, &packets, &offset, &dataSize, &info, name);
        FSClose(ref);
    }
    std::vector<UInt8> wave;
    Import(spec, false, &wave);
    Import(spec, true, &wave);
    Preview(path);
    static const OSType kFormats[] = {FourCC("Qclp"), FourCC("Qclf"), FourCC("Qpkt"), FourCC("Hclp"),
                                      FourCC("Hclf"), FourCC("Qclh"), FourCC("QcpE"), FourCC("Fclp")};
    const uint8_t first = size ? data[0] : 0, last = size ? data[size - 1] : 0;
    // An offset beyond the file falls back to 0, as size - start would wrap otherwise. It is also
    // 0 when the file could not be opened, and the header is then fed as sound data.
    const size_t start = offset <= size ? offset : 0;
    // With a last byte of 0x85 (133), 133 % 61 = 11 gives pieces of 12 bytes, the high bit asks
    // for 8-bit stereo, and Pull requests 100 + 12 * 37 = 544 samples.
    Pull(data + start, size - start, kFormats[first % 8], 1 + last % 61, (last & 0x80) != 0, wave);
    return 0;
}
