// The magic-cookie walk of the audio channel's 'kuki' setting.
#include "SeqGrab/audio/channel/sg_audio_cookie.h"

#include "host/core/endian.h"
#include "host/core/fourcc.h"

namespace {
constexpr uint32_t kAtomHeader = 8;        // size and type
constexpr uint32_t kFullAtomHeader = 12;   // size, type, version and flags
}  // namespace

SGAudioCookieSpan SGAudioFindMagicCookie(const uint8_t* bytes, uint32_t size) {
    const SGAudioCookieSpan unchanged{0, size};
    if (bytes == nullptr || size <= kFullAtomHeader) return unchanged;
    if (LoadBE32(bytes) == 0 || LoadBE32(bytes + 4) == 0) return unchanged;
    // pos < size - 12 keeps every atom header inside the bytes.
    for (uint32_t pos = 0; pos < size - kFullAtomHeader;) {
        const uint32_t atomSize = LoadBE32(bytes + pos);
        const uint32_t type = LoadBE32(bytes + pos + 4);
        if (atomSize == 0 || type == 0) break;
        if (atomSize < kAtomHeader || atomSize > size - pos) return unchanged;
        if (type == FourCC("esds")) {
            if (atomSize < kFullAtomHeader) return unchanged;
            return {pos + kFullAtomHeader, atomSize - kFullAtomHeader};
        }
        if (type == FourCC("frma") && !(atomSize == 12 && LoadBE32(bytes + pos + 8) == FourCC("mp4a"))) break;
        pos += atomSize;
    }
    return unchanged;
}
