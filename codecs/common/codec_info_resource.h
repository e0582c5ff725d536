// A codec's information record ('cdci') read from the component's own resource.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_types.h"

// Copies the component's 'cdci' resource `id` whole (its first 72 bytes) into *info. kErrParam for a
// null record or a resource shorter than the record (nothing copied), kErrResNotFound when the
// resource is missing, the resource manager's status when it cannot be read.
VYStatus GetCodecInfoResource(ComponentInstance self, SInt16 id, CodecInfo* info);

// A stored 72-byte codec information record built at compile time: the name as a counted string
// of at most 31 characters, then each field set at its offset, big-endian.
struct CodecInfoBytes {
    std::array<UInt8, 72> bytes{};
    constexpr explicit CodecInfoBytes(std::string_view name) {
        const size_t n = name.size() < 31 ? name.size() : 31;
        bytes[0] = static_cast<UInt8>(n);
        for (size_t i = 0; i < n; ++i)
            bytes[1 + i] = static_cast<UInt8>(name[i]);
    }
    constexpr void Be16(size_t at, UInt16 v) {
        bytes[at] = static_cast<UInt8>(v >> 8);
        bytes[at + 1] = static_cast<UInt8>(v);
    }
    constexpr void Be32(size_t at, UInt32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<UInt8>(v >> (24 - 8 * i));
    }
};
