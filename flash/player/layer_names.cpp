/*
 * Reads a level number from a target name: strips one of two prefixes, checks the rest unless
 * lenient, and converts it with ToInt.
 */
#include "flash/player/layer_names.h"

#include "flash/core/engine_strings.h"

namespace flash {

int LayerNumber(const char* name, int lenient) {
    if (!name) return -1;
    const char* rest = StripPrefix(name, "_flash");
    if (!rest) rest = StripPrefix(name, "_level");
    if (!rest) return -1;
    // The strict form takes "_level2/" but gives -1 for "_level2x" and "_level-".
    if (!lenient) {
        const char* p = rest;
        if (*p == '-') ++p;
        int digits = 0, points = 0;
        for (;; ++p) {
            if (*p >= '0' && *p <= '9') ++digits;
            else if (*p == '.' && points == 0) ++points;
            else break;
        }
        if (digits == 0) return -1;
        if (*p == '/') ++p;
        if (*p) return -1;
    }
    return ToInt(rest);
}

}  // namespace flash
