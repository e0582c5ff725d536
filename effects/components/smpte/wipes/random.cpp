// The random wipe choice: a code drawn from the accepted codes, or from one family of them.
#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/framework/rotate_random.h"

namespace {

// The accepted codes: the edge wipes (34), the shape wipes (26), the clock wipes (39) and the matrix
// wipes (34), in the order the choice indexes them.
constexpr int32_t kWipeCodes[133] = {
    2,   1,   3,   4,   5,   6,   7,   8,   21,  22,  23,  24,  25,  26,  41,  42,  43,  44,  45,
    46,  47,  48,  61,  62,  63,  64,  65,  66,  67,  68,  71,  72,  73,  74,  101, 102, 103, 104,
    105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 119, 120, 121, 122, 123, 124, 125, 127, 128,
    129, 130, 131, 201, 202, 203, 204, 205, 206, 207, 211, 212, 213, 214, 221, 222, 223, 224, 225,
    226, 227, 228, 231, 232, 233, 234, 235, 236, 241, 242, 243, 244, 245, 246, 251, 252, 253, 254,
    261, 262, 263, 264, 301, 302, 303, 304, 305, 306, 310, 311, 312, 313, 314, 315, 316, 317, 320,
    321, 322, 323, 324, 325, 326, 327, 328, 329, 340, 341, 342, 343, 344, 345, 350, 351, 352, 353,
};

}  // namespace

int32_t RandomWipe(uint32_t* state, int32_t family) {
    uint32_t s = state != nullptr ? *state : 0;
    s = RotateRandomStep(s);
    if (state != nullptr) *state = s;
    const uint32_t v = s & 0x7FFFFFFFu;
    switch (family) {
        case 501:
            return kWipeCodes[v % 34];
        case 502:
            return kWipeCodes[34 + v % 26];
        case 503:
            return kWipeCodes[60 + v % 39];
        case 504:
            return kWipeCodes[99 + v % 34];
        default:
            return kWipeCodes[v % 133];
    }
}
