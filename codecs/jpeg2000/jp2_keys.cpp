/*
 * Reads settings from the host's access-key store, as counted strings or as numbers. Both readers
 * fetch the container of keys for one type, go through its atoms by index from 1, let later keys
 * overwrite earlier ones and dispose of the container at the end.
 */
#include "codecs/jpeg2000/jp2_keys.h"

#include <algorithm>
#include <cstring>

#include "host/atoms/access_keys.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/status.h"

namespace {

constexpr VYStatus kNoKey = -1;

}  // namespace

void JP2KeyName(const char* name, unsigned char (&out)[256]) {
    // A longer name is cut, since the length has to fit the single leading byte.
    const size_t n = std::min<size_t>(std::strlen(name), 255);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, name, n);
}

VYStatus GetMediaKeyValue(StringPtr buffer, int32_t bufferSize, ConstStringPtr keyType) {
    if (buffer == nullptr || bufferSize < 1) return kErrParam;
    buffer[0] = 0;
    VYAtomContainer keys = nullptr;
    if (VYStatus err = VYGetAccessKeys(keyType, kAccessKeySystemFlag, &keys)) return err;
    VYStatus result = kNoKey;
    // One byte of the buffer goes to the length, which cannot express more than 255.
    const int32_t room = std::min<int32_t>(bufferSize - 1, 255);
    const int16_t count = VYCountChildrenOfType(keys, kParentAtomIsContainer, kAccessKeyAtomType);
    for (int16_t i = 1; i <= count; ++i) {
        const VYAtom atom = VYFindChildByIndex(keys, kParentAtomIsContainer, kAccessKeyAtomType, i, nullptr);
        if (atom == 0) continue;
        int32_t got = 0;
        const VYStatus err = VYCopyAtomDataToPtr(keys, atom, true, room, buffer + 1, &got);
        // The status is that of the last key tried, replacing an earlier key's success or failure.
        result = err;
        if (err == kErrNone) buffer[0] = static_cast<unsigned char>(got);
    }
    VYDisposeAtomContainer(keys);
    return result;
}

VYStatus MyGetMediaKeyValue(ConstStringPtr keyType, int32_t* number) {
    if (number == nullptr) return kErrParam;
    VYAtomContainer keys = nullptr;
    if (VYStatus err = VYGetAccessKeys(keyType, kAccessKeySystemFlag, &keys)) return err;
    VYStatus result = kNoKey;
    unsigned char text[128] = {};
    for (int16_t i = 1; i <= 99; ++i) {
        const VYAtom atom = VYFindChildByIndex(keys, kParentAtomIsContainer, kAccessKeyAtomType, i, nullptr);
        // Unlike in GetMediaKeyValue, the first missing index ends the loop. A key that cannot be
        // copied leaves both the result and the number as they were.
        if (atom == 0) break;
        int32_t got = 0;
        if (VYCopyAtomDataToPtr(keys, atom, true, 127, text + 1, &got) == kErrNone) {
            text[0] = static_cast<unsigned char>(got);
            StringToNum(text, number);
            result = kErrNone;
        }
    }
    VYDisposeAtomContainer(keys);
    return result;
}
