#include "host/bedrock/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void VYBase64Append(std::string& text, const UInt8* bytes, size_t size) {
    text.reserve(text.size() + (size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const UInt32 group = (UInt32{bytes[i]} << 16) | (i + 1 < size ? UInt32{bytes[i + 1]} << 8 : 0) |
                             (i + 2 < size ? UInt32{bytes[i + 2]} : 0);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += i + 1 < size ? kAlphabet[(group >> 6) & 0x3F] : '=';
        text += i + 2 < size ? kAlphabet[group & 0x3F] : '=';
    }
}

bool VYBase64Decode(std::string_view text, std::string_view skipped, std::string* out) {
    out->reserve(out->size() + text.size() / 4 * 3 + 3);
    UInt32 bits = 0;
    int bitCount = 0;
    bool padding = false;
    for (const char c : text) {
        if (skipped.find(c) != std::string_view::npos) continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int value = ValueOf(static_cast<unsigned char>(c));
        if (value < 0 || padding) return false;  // not Base64, or data after the padding
        bits = ((bits << 6) | static_cast<UInt32>(value)) & 0xFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out->push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return true;
}
