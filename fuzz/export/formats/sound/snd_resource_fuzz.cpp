// 'snd ' resources from untrusted bytes: parsed both ways of reading compressed linear sound, and
// every frame reported read back from the handle, so a report past its end shows under ASan.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/formats/sound/snd_resource.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Handle sound = NewHandle(static_cast<Size>(size));
    Handle desc = NewHandle(0);
    if (sound && desc) {
        if (size) std::memcpy(*sound, data, size);
        for (Boolean useHeaderFormat : {Boolean(0), Boolean(1)}) {
            SInt32 header = 0, offset = 0, frames = 0, bpp = 0, fpp = 0;
            if (ParseSnd(sound, desc, &header, &offset, &frames, &bpp, &fpp, useHeaderFormat) != kErrNone) continue;
            const auto* p = reinterpret_cast<const volatile uint8_t*>(*sound);
            const int64_t bytes = int64_t(frames) * bpp;
            uint8_t sum = 0;
            if (bytes > 0) sum ^= p[offset] ^ p[offset + bytes - 1];
            (void)sum;
        }
    }
    DisposeHandle(desc);
    DisposeHandle(sound);
    return 0;
}
