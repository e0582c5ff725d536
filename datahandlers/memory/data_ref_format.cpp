#include "datahandlers/memory/data_ref_format.h"

#include <cstring>

#include "host/bedrock/base64.h"
#include "host/bedrock/bkurl.h"
#include "host/core/endian.h"
#include "host/core/status.h"

RefConType LoadRefAddress(const void* p) {
    if constexpr (kRefAddressSize == 8) {
        return static_cast<RefConType>(LoadBE64(p));
    } else {
        return static_cast<RefConType>(LoadBE32(p));
    }
}

void StoreRefAddress(void* p, RefConType address) {
    if constexpr (kRefAddressSize == 8) {
        StoreBE64(p, static_cast<uint64_t>(address));
    } else {
        StoreBE32(p, static_cast<uint32_t>(address));
    }
}

bool CopyPayloadString(const UInt8* payload, size_t payloadSize, StringPtr out) {
    out[0] = 0;
    if (!payload || payloadSize == 0) return false;
    size_t length = payload[0];
    if (length > payloadSize - 1) length = payloadSize - 1;  // a length byte that overstates is clipped
    if (length == 0) return false;
    out[0] = static_cast<unsigned char>(length);
    std::memcpy(out + 1, payload + 1, length);
    return true;
}

namespace {

constexpr std::string_view kDataScheme = "data:";
constexpr std::string_view kBase64Marker = ";base64";

char lowerASCII(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    return true;
}

constexpr std::string_view kSpace = " \t\r\n\f";  // skipped inside Base64 data

// Undoes %XX escapes; a '%' not followed by two hexadecimal digits stays as it is.
std::string unescape(std::string_view text) {
    std::string out;
    VYPercentDecode(text, VYPercentDecoding::kKeepMalformed, &out);
    return out;
}

bool copiedVerbatim(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' ||
           c == '+' || c == '-' || c == '.' || c == '/' || c == '_' || c == '@';
}

}  // namespace

bool IsDataURL(std::string_view text) {
    return text.size() >= kDataScheme.size() &&
           equalsIgnoringCase(text.substr(0, kDataScheme.size()), kDataScheme);
}

VYStatus ParseDataURL(std::string_view text, DataURL* url) {
    if (!IsDataURL(text)) return kErrParam;
    text.remove_prefix(kDataScheme.size());
    const size_t comma = text.find(',');
    const std::string_view header = comma == std::string_view::npos ? text : text.substr(0, comma);
    url->data = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);

    const size_t semicolon = header.find(';');
    const std::string_view type = header.substr(0, semicolon);
    // The parameters may list a charset before the base64 marker, which always comes last.
    url->isBase64 = semicolon != std::string_view::npos && header.size() >= kBase64Marker.size() &&
                    equalsIgnoringCase(header.substr(header.size() - kBase64Marker.size()), kBase64Marker);
    // Without a type ("data:," or "data:;charset=...") the type is plain text.
    const std::string mediaType = type.empty() ? std::string("text/plain") : unescape(type);
    if (mediaType.size() > 255) return kErrCouldNotResolveDataRef;
    url->mediaType = mediaType;
    return kErrNone;
}

VYStatus DecodeDataURLText(std::string_view text, bool base64, std::string* out) {
    out->clear();
    if (!base64) {
        *out = unescape(text);
        return kErrNone;
    }
    const std::string plain = unescape(text);  // base64 text may itself be escaped ("%2B" for '+')
    // Not Base64, or data after the padding.
    return VYBase64Decode(plain, kSpace, out) ? kErrNone : kErrCouldNotResolveDataRef;
}

static void appendEscaped(std::string& url, const UInt8* bytes, size_t size) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (copiedVerbatim(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
}

std::string EncodeDataURL(std::string_view mediaType, const UInt8* bytes, size_t size, bool base64) {
    std::string url(kDataScheme);
    // A type that came escaped (a ',' or ';' in it) goes out escaped, so the URL reads back.
    appendEscaped(url, reinterpret_cast<const UInt8*>(mediaType.data()), mediaType.size());
    if (base64) url += kBase64Marker;
    url += ',';
    if (base64) {
        VYBase64Append(url, bytes, size);
        return url;
    }
    appendEscaped(url, bytes, size);
    return url;
}

VYStatus CopyDataRange(const char* src, Size srcSize, Ptr dest, SInt32 offset, SInt32 size) {
    if (offset < 0 || size < 0) return kErrParam;
    if (size == 0) return offset < srcSize ? kErrNone : kErrEOF;
    if (!dest) return kErrParam;
    if (offset >= srcSize) return kErrEOF;
    const Size available = srcSize - offset;
    if (size > available) {
        std::memmove(dest, src + offset, static_cast<size_t>(available));
        return kErrEOF;
    }
    std::memmove(dest, src + offset, static_cast<size_t>(size));
    return kErrNone;
}
