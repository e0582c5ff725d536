// libFuzzer target of the JFIF exporter's transcode: the fuzzer's bytes, behind a start-of-image marker, are
// the JPEG data of a pointer input described as 'jpeg', walked segment by segment into a handle. Nothing may
// be read outside the bytes (they sit in a block of exactly their size); a walk that succeeds writes a stream
// from a start-of-image to an end-of-image marker, no longer than the input and the headers written.
//
//     build/asan/fuzz/jfif_transcode_fuzz -max_total_time=60 fuzz/corpus/jfif_transcode
//
// Layout: byte 0 the options (bit 0 keep the other markers, bit 1 an RGB profile of 40,000 bytes, bit 2 a
// grey one), then the data that follows 0xFF 0xD8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "export/graphics/common/format_exporter.h"

namespace {

constexpr size_t kProfileSize = 40000;

Handle Profile(OSType space) {
    Handle h = NewHandleClear(kProfileSize);
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, kProfileSize);
    StoreBE32(p + 16, space);
    StoreBE32(p + 36, FourCC("acsp"));
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = VistrelInitialize() == kErrNone;
    if (!started || size < 1 || size > (1u << 20)) return 0;
    const UInt8 options = data[0];
    const size_t n = size - 1 + 2;
    std::unique_ptr<UInt8[]> jpeg(new UInt8[n]);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    if (size > 1) std::memcpy(jpeg.get() + 2, data + 1, size - 1);

    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.width = 64;
    f.height = 48;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(n);
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(f, &desc) != kErrNone) return 0;
    ComponentInstance e = nullptr;
    if (OpenADefaultComponent(FourCC("grex"), FourCC("JPEG"), &e) != kErrNone) abort();
    Handle out = NewHandle(0);
    Handle profile = nullptr;
    if (options & 2) profile = Profile(FourCC("RGB "));
    else if (options & 4) profile = Profile(FourCC("GRAY"));
    GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(jpeg.get()), static_cast<UInt32>(n), desc);
    GraphicsExportSetOutputHandle(e, out);
    GraphicsExportSetDontRecompress(e, true);
    if (profile != nullptr) GraphicsExportSetHuelinkProfile(e, profile);
    if (options & 1) {
        VYAtomContainer s = nullptr;
        if (GraphicsExportGetSettingsAsAtomContainer(e, &s) == kErrNone) {
            const UInt8 one = 1;
            VYExporterSetOption(s, FourCC("cpum"), &one, 1);
            GraphicsExportSetSettingsFromAtomContainer(e, s);
            VYDisposeAtomContainer(s);
        }
    }
    Boolean can = false;
    if (GraphicsExportCanTranscode(e, &can) != kErrNone || !can) abort();
    if (GraphicsExportDoTranscode(e) == kErrNone) {
        const size_t written = static_cast<size_t>(GetHandleSize(out));
        const auto* o = reinterpret_cast<const UInt8*>(*out);
        const size_t profileBytes = profile != nullptr ? kProfileSize + 2 * 18 : 0;
        if (written < 2 + 18 + 14 + 2 || o[0] != 0xFF || o[1] != 0xD8 || o[written - 2] != 0xFF ||
            o[written - 1] != 0xD9 || written > n + 18 + 14 + 2 + profileBytes)
            abort();
    }
    CloseComponent(e);
    DisposeHandle(out);
    DisposeHandle(profile);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return 0;
}
