// The AVI writer over sources whose descriptions and data come from untrusted bytes: a video source
// handing out an image description and frames, a sound source a sound description and chunks, in
// the layout below, exported through the AVI exporter into a scratch file. Every call must end with
// a status and never read outside what it is given.
//   byte 0: bit 0 video, bit 1 sound, bits 2-3 the codec ('raw ' 32, 'raw ' 24, 'jpeg', 'cvid'),
//           bit 4 a new description seed for every frame, bits 5-7 frames and chunks (1-8)
//   byte 1: frames per second (0: the writer's own choice)
//   2 bytes (big-endian) n, n bytes: the image description
//   2 bytes m, m bytes: the sound description
//   the rest: the bytes of every frame and sound chunk
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

namespace {

struct Source {
    Handle image = nullptr, sound = nullptr;
    std::vector<uint8_t> bytes;
    int count = 1;
    bool newSeeds = false;
    int videoCalls = 0, soundCalls = 0;
};

VYStatus Property(void*, SInt32, OSType, void*) {
    return kErrParam;
}
VYStatus VideoData(void* refCon, SourceDataRequest* r) {
    auto* s = static_cast<Source*>(refCon);
    if (s->videoCalls >= s->count) return kErrEOF;
    ++s->videoCalls;
    r->dataPtr = reinterpret_cast<Ptr>(s->bytes.data());
    r->dataSize = static_cast<UInt32>(s->bytes.size());
    r->description = s->image;
    r->descriptionType = FourCC("vide");
    r->descriptionSeed = s->newSeeds ? s->videoCalls : 1;
    r->actualSampleCount = 1;
    r->sampleFlags = s->videoCalls & 1;
    return kErrNone;
}
VYStatus SoundData(void* refCon, SourceDataRequest* r) {
    auto* s = static_cast<Source*>(refCon);
    if (s->soundCalls >= s->count) return kErrEOF;
    ++s->soundCalls;
    r->dataPtr = reinterpret_cast<Ptr>(s->bytes.data());
    r->dataSize = static_cast<UInt32>(s->bytes.size());
    r->description = s->sound;
    r->descriptionType = FourCC("soun");
    r->descriptionSeed = s->newSeeds ? s->soundCalls : 1;
    r->actualSampleCount = static_cast<UInt32>(s->bytes.size() / 2);
    r->durationPerSample = 1;
    return kErrNone;
}

Handle Take(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2) return nullptr;
    const size_t n = LoadBE16(p);
    p += 2;
    if (static_cast<size_t>(end - p) < n) return nullptr;
    Handle h = NewHandle(static_cast<Size>(n));
    if (h && n) std::memcpy(*h, p, n);
    p += n;
    return h;
}

VYAtomContainer Settings(OSType codec, SInt16 depth, Fixed rate) {
    VYAtomContainer out = nullptr;
    if (VYNewAtomContainer(&out)) return nullptr;
    OwnedComponentInstance sc;
    if (OpenADefaultComponent(FourCC("scdi"), FourCC("imag"), sc.out())) return out;
    UInt32 pref = 0x24;
    SCSetInfo(sc.get(), FourCC("pref"), &pref);
    SCSpatialSettings spatial{codec, nullptr, depth, kCodecNormalQuality};
    SCTemporalSettings temporal{0, rate, 0};
    SCDataRateSettings dataRate{};
    SCSetInfo(sc.get(), kSCSpatialSettingsType, &spatial);
    SCSetInfo(sc.get(), kSCTemporalSettingsType, &temporal);
    SCSetInfo(sc.get(), kSCDataRateSettingsType, &dataRate);
    OwnedAtomContainer c;
    if (SCGetSettingsAsAtomContainer(sc.get(), c.out()) == kErrNone) VYInsertChildren(out, kParentAtomIsContainer, c.get());
    const UInt8 one = 1;
    VYInsertChild(out, kParentAtomIsContainer, FourCC("envi"), 1, 0, 1, &one, nullptr);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    VistrelInitialize();
    const uint8_t flags = data[0], fps = data[1];
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;
    Source s;
    s.image = Take(p, end);
    s.sound = Take(p, end);
    s.bytes.assign(p, end);
    s.count = 1 + (flags >> 5);
    s.newSeeds = flags & 0x10;
    static const OSType kCodecs[] = {FourCC("raw "), FourCC("raw "), FourCC("jpeg"), FourCC("cvid")};
    static const SInt16 kDepths[] = {32, 24, 24, 24};
    const int codec = (flags >> 2) & 3;

    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(FourCC("spit"), FourCC("VfW "), &exporter) == kErrNone) {
        if (VYAtomContainer settings = Settings(kCodecs[codec], kDepths[codec], Fixed{fps} << 16)) {
            MovieExportSetSettingsFromAtomContainer(exporter, settings);
            VYDisposeAtomContainer(settings);
        }
        SInt32 id = 0;
        if ((flags & 2) && s.sound) MovieExportAddDataSource(exporter, FourCC("soun"), 22050, &id, Property, SoundData, &s);
        if ((flags & 1) && s.image) MovieExportAddDataSource(exporter, FourCC("vide"), 600, &id, Property, VideoData, &s);
        const char* tmp = std::getenv("TMPDIR");
        const std::string path =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/vistrel-avi-fuzz-" + std::to_string(getpid()) + ".avi";
        std::remove(path.c_str());
        Handle ref = nullptr;
        if (VYNewFileURLDataRef(path.c_str(), &ref) == kErrNone) {
            MovieExportFromProceduresToDataRef(exporter, ref, FourCC("url "));
            DisposeHandle(ref);
        }
        std::remove(path.c_str());
        CloseComponent(exporter);
    }
    DisposeHandle(s.image);
    DisposeHandle(s.sound);
    return 0;
}
