/*
 * Builds the map atom by atom, each input first and then its type as a child of the atom just
 * returned, and hands back either a complete container or null.
 */
#include "tests/support/input_maps.h"

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/generic_types.h"

VYAtomContainer NewTrackInputMap(std::initializer_list<std::pair<SInt32, OSType>> inputs) {
    VYAtomContainer map = nullptr;
    if (VYNewAtomContainer(&map) != kErrNone) return nullptr;
    for (auto [index, type] : inputs) {
        VYAtom input = 0;
        UInt8 be[4];
        StoreBE32(be, type);
        if (VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput, index, 0, 0, nullptr, &input) !=
                kErrNone ||
            VYInsertChild(map, input, kTrackModifierType, 1, 0, 4, be, nullptr) != kErrNone) {
            // A half-built map is disposed of here, so a null result leaves the caller nothing to
            // free.
            VYDisposeAtomContainer(map);
            return nullptr;
        }
    }
    return map;
}
