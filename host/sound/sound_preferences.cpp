/*
 * Stores small binary records as hexadecimal text in the user defaults and reads them back. Both
 * directions build the same key from type and name, so a record is found only under the exact pair
 * it was stored with. Reading decodes the whole text before it touches the caller's handle.
 */
#include "host/sound/sound_preferences.h"

#include <cstring>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

std::string VYSoundPreferenceKey(OSType type, ConstStringPtr name) {
    std::string key = "SoundPreference.";
    for (int shift = 24; shift >= 0; shift -= 8)
        key += static_cast<char>((type >> shift) & 0xFF);
    key += '.';
    // The name is a Pascal string: its first byte is the length and the characters follow.
    if (name) key.append(reinterpret_cast<const char*>(name + 1), name[0]);
    return key;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

VYStatus GetSoundPreference(OSType type, ConstStringPtr name, Handle settings) {
    if (!name || !settings) return kErrParam;
    const std::optional<std::string> text = VYGetUserDefault(VYSoundPreferenceKey(type, name).c_str());
    if (!text) return kErrResNotFound;
    std::vector<UInt8> bytes;
    int high = -1;
    for (char c : *text) {
        // Spaces may stand anywhere, so "0A ff" and "0Aff" both give the bytes 10 and 255.
        if (c == ' ') continue;
        const int d = HexDigit(c);
        if (d < 0) return kErrResNotFound;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<UInt8>(high * 16 + d));
            high = -1;
        }
    }
    // A digit left over means half a byte, and the text is refused as a whole.
    if (high >= 0 || bytes.size() > kSoundPreferenceMaxBytes) return kErrResNotFound;
    if (VYStatus err = VYSetHandleSize(settings, static_cast<Size>(bytes.size()))) return err;
    if (!bytes.empty()) std::memcpy(*settings, bytes.data(), bytes.size());
    return kErrNone;
}

VYStatus SetSoundPreference(OSType type, ConstStringPtr name, Handle settings) {
    if (!name || !settings) return kErrParam;
    const Size size = GetHandleSize(settings);
    // The size is signed, so a negative one is refused before the cast could make it huge.
    if (size < 0 || static_cast<size_t>(size) > kSoundPreferenceMaxBytes) return kErrParam;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (Size i = 0; i < size; ++i) {
        const auto b = static_cast<UInt8>((*settings)[i]);
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    VYSetUserDefault(VYSoundPreferenceKey(type, name).c_str(), text.c_str());
    return kErrNone;
}
