#include "flash/player/font_names.h"

#include <cstring>

#include "host/text/fonts.h"
#include "host/text/script_manager.h"

namespace flash {

namespace {

// The Japanese device names, in Shift-JIS: gothic, monospaced gothic and mincho.
constexpr char kGothic[] = "_\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr char kMonospacedGothic[] = "_\x93\x99\x95\x9D";
constexpr char kMincho[] = "_\x96\xBE\x92\xA9";

void Copy(char* out, size_t size, const char* text, size_t n) {
    if (size == 0) return;
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

char* ResolveFontName(char* out, size_t size, const char* name) {
    if (!out || size == 0) return out;
    if (!name) {
        out[0] = 0;
        return out;
    }
    const char* system = nullptr;
    if (std::strcmp(name, "_sans") == 0) system = "Helvetica";
    else if (std::strcmp(name, "_serif") == 0) system = "Times";
    else if (std::strcmp(name, "_typewriter") == 0) system = "Courier";
    if (system) {
        Copy(out, size, system, std::strlen(system));
        return out;
    }
    if (std::strcmp(name, kGothic) == 0 || std::strcmp(name, kMonospacedGothic) == 0 ||
        std::strcmp(name, kMincho) == 0) {
        // The registry's Japanese family serves the gothic, its monospaced form and the mincho
        // face alike (it has one Japanese face).
        Str255 family;
        GetFontName(kVYFontJapanese, family);
        if (family[0] > 0) {
            Copy(out, size, reinterpret_cast<const char*>(family + 1), family[0]);
            return out;
        }
    }
    Copy(out, size, name, std::strlen(name));
    return out;
}

}  // namespace flash
