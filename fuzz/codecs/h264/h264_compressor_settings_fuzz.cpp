// The H.264 compressor's settings over hostile input: the bytes as a settings container handed to
// SetSettings, or (first byte odd) the rest as the option text of a well-formed container; a container
// taken is read back through GetSettings and GetSettingsAsText, and then one 32 x 32 frame is coded
// with it. Every step answers a status; none may read past the container, the text or the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "codecs/h264/compressor/avc_compressor.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

Handle AsContainer(const uint8_t* data, size_t size) {
    if (size > 0 && (data[0] & 1) != 0) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainer(&c) != kErrNone) return nullptr;
        VYInsertChild(c, kParentAtomIsContainer, kAVCSettingOptions, 1, 0, static_cast<int32_t>(size - 1),
                      data + 1, nullptr);
        return reinterpret_cast<Handle>(c);
    }
    Handle h = NewHandle(static_cast<Size>(size));
    if (h != nullptr && size > 0) std::memcpy(*h, data, size);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size > 16384) return 0;
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci) != kErrNone) return 0;
    Handle settings = AsContainer(data, size);
    if (settings != nullptr && ImageCodecSetSettings(ci, settings) == kErrNone) {
        Handle back = NewHandle(0);
        if (back != nullptr && ImageCodecGetSettings(ci, back) == kErrNone && ImageCodecSetSettings(ci, back) != kErrNone)
            __builtin_trap();  // what the compressor gives it must take
        DisposeHandle(back);
        Handle text = nullptr;
        if (ImageCodecGetSettingsAsText(ci, &text) == kErrNone) DisposeHandle(text);
        // One small frame with the settings taken.
        const Rect bounds{0, 0, 32, 32};
        static uint8_t pixels[32 * 32 * 4];
        for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<uint8_t>(i * 7);
        GWorldPtr world = nullptr;
        if (VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                               reinterpret_cast<Ptr>(pixels), 32 * 4) == kErrNone) {
            int32_t most = 0;
            if (ImageCodecGetMaxCompressionSize(ci, GetGWorldPixMap(world), &bounds, 24, kCodecNormalQuality, &most) ==
                    kErrNone &&
                most > 0 && most < (64 << 20)) {
                Ptr out = NewPtr(most);
                ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
                if (out != nullptr && desc != nullptr)
                    FCompressImage(GetGWorldPixMap(world), nullptr, 24, kCodecNormalQuality, kAVCCompressorSubType,
                                   reinterpret_cast<CompressorComponent>(ci), nullptr, 0, most, nullptr, nullptr,
                                   desc, out);
                DisposeHandle(reinterpret_cast<Handle>(desc));
                DisposePtr(out);
            }
            DisposeGWorld(world);
        }
    }
    DisposeHandle(settings);
    CloseComponent(ci);
    return 0;
}
