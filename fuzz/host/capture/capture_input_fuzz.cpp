// What the capture layer reads from outside: the first byte picks DV frame shapes and header checks,
// Motion-JPEG frame splitting over the rest (as the file camera splits a file), or the camera text form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/capture/compressed_frames.h"
#include "host/capture/virtual_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    switch (data[0] % 3) {
    case 0: {
        VYDVFrameShape shape;
        if (VYDVFrameShapeOf(p, n, &shape) == kErrNone) {
            for (size_t at = 0; at <= n && shape.frameBytes <= n - at; at += shape.frameBytes)
                if (!VYDVFrameHeaderValid(p + at, n - at, shape)) break;
        }
        break;
    }
    case 1: {
        size_t pos = 0;
        while (pos + 1 < n) {
            if (p[pos] != 0xFF || p[pos + 1] != 0xD8) {
                ++pos;
                continue;
            }
            size_t length = 0;
            int32_t w = 0, h = 0;
            if (VYFindJPEGFrame(p + pos, n - pos, &length, &w, &h) != kErrNone) break;
            if (length < 4 || length > n - pos) __builtin_trap();
            pos += length;
        }
        break;
    }
    default: {
        VYVirtualCameraDescription desc;
        std::string error;
        VYParseVirtualCamera(std::string(reinterpret_cast<const char*>(p), n), &desc, &error);
        break;
    }
    }
    return 0;
}
