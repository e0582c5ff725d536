// Text of any bytes, as it arrives in movie samples, user data and tags: identified, converted from
// the encoding the first byte picks into every encoding of the converter, and read as a Bedrock
// string. Every call must answer a status and stay inside the bytes it was given; a conversion
// writes no more than the text can give and never fails on malformed input.
#include <cstring>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/bedrock/text_utils.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"

namespace {

const BKStringEncoding kEncodings[] = {
    kBKStringEncodingOrvaneRoman,       kBKStringEncodingISOLatin1,        kBKStringEncodingWindowsLatin1,
    kBKStringEncodingASCII,             kBKStringEncodingUTF8,             kBKStringEncodingUnicode,
    kBKStringEncodingUTF16BE,           kBKStringEncodingUTF16LE,          kBKStringEncodingUTF32,
    kBKStringEncodingUTF32BE,           kBKStringEncodingUTF32LE,          kBKStringEncodingOrvaneJapanese,
    kBKStringEncodingOrvaneChineseTrad, kBKStringEncodingOrvaneKorean,     kBKStringEncodingOrvaneChineseSimp,
};
constexpr size_t kCount = sizeof kEncodings / sizeof kEncodings[0];
const ScriptCode kScripts[] = {kVYScriptRoman, kVYScriptJapanese, kVYScriptChineseTrad, kVYScriptKorean,
                               kVYScriptChineseSimp};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const BKStringEncoding from = kEncodings[data[0] % kCount];
    const bool external = data[0] & 0x80;
    // The text in a block of its own size, so a read past it is caught.
    std::vector<uint8_t> text(data + 1, data + size);
    const uint8_t* p = text.empty() ? nullptr : text.data();
    const size_t n = text.size();

    UInt32 form = 0;
    ByteCount offset = 0, length = 0;
    if (VYIdentifyTextBufferFormat(p, n, &form, &offset, &length) != kErrNone) __builtin_trap();
    if (offset > 4 || offset + length != n || form > 7) __builtin_trap();

    Handle h = NewHandle(0);
    for (BKStringEncoding to : kEncodings) {
        if (VYTextConvertBufferToHandle(p, n, from, to, h) != kErrNone) __builtin_trap();
        // At most four bytes out for every byte in, and a '?' for a cut-short end.
        if (static_cast<size_t>(GetHandleSize(h)) > 4 * n + 4) __builtin_trap();
    }
    if (VYTextConvertBufferToHandle(p + offset, length, VYUnicodeEncodingOfForm(form), kBKStringEncodingUTF8, h) !=
        kErrNone)
        __builtin_trap();
    DisposeHandle(h);

    BKStringRef s = BKStringCreateWithBytes(kBKAllocatorDefault, p, static_cast<BKIndex>(n), from, external);
    if (s) {
        const BKIndex units = BKStringGetLength(s);
        std::vector<uint8_t> out(64);
        for (BKStringEncoding to : kEncodings) {
            BKIndex used = 0;
            const BKIndex converted = BKStringGetBytes(s, BKRangeMake(0, units), to, '?', (data[0] & 0x40) != 0,
                                                       out.data(), static_cast<BKIndex>(out.size()), &used);
            if (used > static_cast<BKIndex>(out.size()) || converted > units) __builtin_trap();
        }
        BKRelease(s);
    }

    if (n > 0 && n < 0x7FFF) {
        for (ScriptCode script : kScripts) {
            for (size_t at : {size_t{0}, n / 2, n - 1}) {
                const SInt16 type = CharacterByteType(p, static_cast<SInt16>(at), script);
                if (type != kVYSingleByte && type != kVYFirstByte && type != kVYLastByte) __builtin_trap();
                CharacterType(p, static_cast<SInt16>(at), script);
            }
        }
    }
    return 0;
}
