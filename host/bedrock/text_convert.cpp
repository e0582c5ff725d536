/*
 * Converts whole text buffers to and from UTF-8 and packs hexadecimal digits into bytes. Both
 * conversions go through one helper, which decodes the input into a temporary string object and
 * encodes that again, so the two public calls differ only in which side is UTF-8. StuffHex stands
 * apart from them, and no state is kept between calls.
 */
#include "host/bedrock/text_convert.h"

#include "host/core/status.h"

namespace {

VYStatus Convert(const void* bytes, SInt32 length, BKStringEncoding from, BKStringEncoding to, UInt8 lossByte,
                 std::vector<UInt8>* out) {
    out->clear();
    if (length < 0 || (length > 0 && !bytes)) return kErrParam;
    if (length == 0) return kErrNone;
    BKStringRef s = BKStringCreateWithBytes(nullptr, static_cast<const UInt8*>(bytes), length, from, false);
    if (!s) return kErrParam;
    const BKRange all{0, BKStringGetLength(s)};
    BKIndex needed = 0;
    // This first call has no buffer and only measures; the second fills a buffer of that size, and
    // the count it reports trims the result.
    BKStringGetBytes(s, all, to, lossByte, false, nullptr, 0, &needed);
    out->resize(static_cast<size_t>(needed));
    BKIndex used = 0;
    BKStringGetBytes(s, all, to, lossByte, false, out->data(), needed, &used);
    out->resize(static_cast<size_t>(used));
    BKRelease(s);
    return kErrNone;
}

int HexValue(UInt8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

VYStatus VYXConvertBufferToUTF8(const void* text, SInt32 length, BKStringEncoding encoding,
                                std::string* utf8) {
    std::vector<UInt8> out;
    const VYStatus err = Convert(text, length, encoding, kBKStringEncodingUTF8, '?', &out);
    utf8->assign(out.begin(), out.end());
    return err;
}

VYStatus VYXConvertUTF8ToBuffer(const char* utf8, SInt32 length, BKStringEncoding encoding,
                                std::vector<UInt8>* text) {
    return Convert(utf8, length, kBKStringEncodingUTF8, encoding, '?', text);
}

void StuffHex(void* thing, ConstStringPtr digits) {
    if (!thing || !digits) return;
    auto* out = static_cast<UInt8*>(thing);
    const int pairs = digits[0] / 2;
    // "1F" gives 1 << 4 | 15 = 31. With five digits pairs is 2, so the fifth is not read.
    for (int i = 0; i < pairs; ++i)
        out[i] = static_cast<UInt8>(HexValue(digits[1 + 2 * i]) << 4 | HexValue(digits[2 + 2 * i]));
}
