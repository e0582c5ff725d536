#include "codecs/h264/component/inband_tag.h"

#include <cstring>

namespace h264 {

int32_t WriteTag(uint8_t* buffer, int32_t nalLayout, uint8_t value) {
    if (buffer == nullptr || (nalLayout != 0 && nalLayout != 5)) return 0;
    const uint8_t framing[4] = {0, 0, 0, static_cast<uint8_t>(nalLayout == 0 ? 1 : kTagUnitBytes - 4)};
    std::memcpy(buffer, framing, 4);
    buffer[4] = 0x06;
    buffer[5] = 5;
    buffer[6] = 17;
    std::memcpy(buffer + 7, kTaggingUUID, 16);
    buffer[23] = value;
    buffer[24] = 0x80;
    return kTagUnitBytes;
}

int32_t GenerateTag(uint8_t* buffer, int32_t nalLayout, uint8_t firstFlag, uint8_t secondFlag) {
    uint8_t value = 0;
    if (firstFlag && secondFlag)
        value = 1;
    else if (firstFlag)
        value = 2;
    else if (secondFlag)
        value = 3;
    return WriteTag(buffer, nalLayout, value);
}

uint8_t GetTagValue(const uint8_t* unit, uint32_t size) {
    if (unit == nullptr || size < 1 || unit[0] != 0x06) return kNoTag;
    uint32_t at = 1;
    // payload type, then payload size: each 0xFF adds 255, the first byte below ends the number.
    uint32_t type = 0;
    for (;;) {
        if (at >= size) return kNoTag;
        const uint8_t b = unit[at++];
        type += b;
        if (b != 0xFF) break;
    }
    if (type != 5) return kNoTag;
    for (;;) {
        if (at >= size) return kNoTag;
        if (unit[at++] != 0xFF) break;
    }
    if (size - at < 17) return kNoTag;
    if (std::memcmp(unit + at, kTaggingUUID, 16) != 0) return kNoTag;
    return unit[at + 16];
}

bool TagPostProcessing(uint8_t value, int32_t* requested, int32_t* deblockInPost, int32_t* variant) {
    switch (value) {
        case 1:
            *requested = 1, *deblockInPost = 1, *variant = 1;
            return true;
        case 2:
            *requested = 1, *deblockInPost = 1, *variant = 0;
            return true;
        case 3:
            *requested = 1, *deblockInPost = 0, *variant = 1;
            return true;
        default:
            return false;
    }
}

}  // namespace h264
