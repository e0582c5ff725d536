/*
 * Turns a flat big-endian parameter resource into an atom container. The resource is a 32-bit
 * count of top-level entries followed by the entries, each a header and then either values or
 * nested entries. ConvertParameterResource owns the container until it succeeds, ConvertLevel
 * walks the entries depth first, and AppendValue turns each value's text into bytes. One Reader is
 * shared by all levels, so its position carries over from a nested level to the one above. Counts
 * and lengths are checked against the bytes left before they are relied on.
 */
#include "effects/base/parameter_resource.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "host/bedrock/string_numbers.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Type, ID, child count and value count, four bytes each.
constexpr size_t kEntryHeader = 16;
constexpr size_t kItemMinimum = 5;  // a tag and a length byte

// The result for text that isn't a decimal number, and also the value of the 'nmaD' and 'nmiD'
// tags.
double QuietNaN255() {
    return std::nan("255");
}

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    size_t Left() const { return static_cast<size_t>(end - p); }
    // Does no bounds check, so the caller must first see that Left() is at least 4.
    uint32_t U32() {
        const uint32_t v = LoadBE32(p);
        p += 4;
        return v;
    }
};

// Highest byte first: 0x00018000 is appended as 00 01 80 00.
void AppendBE32(std::vector<uint8_t>& data, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}

// Appends one value item's value; false when the memory for it could not be had (the item is left out).
bool AppendValue(std::vector<uint8_t>& data, OSType tag, const uint8_t* text, size_t length) {
    try {
        // The value is built apart from data, so running out of memory midway leaves no partial
        // value behind.
        std::vector<uint8_t> value;
        switch (tag) {
            case FourCC("long"):
            case FourCC("shrt"): {
                // StringToNum wants a Pascal string. 256 bytes are enough because these tags carry
                // a one-byte length, at most 255.
                uint8_t counted[256];
                counted[0] = static_cast<uint8_t>(length);
                std::memcpy(counted + 1, text, length);
                int32_t n = 0;
                StringToNum(counted, &n);
                if (tag == FourCC("long")) {
                    AppendBE32(value, static_cast<uint32_t>(n));
                } else {
                    // Only the low 16 bits are kept: "70000" is 0x11170 and is stored as 11 70.
                    value.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n) >> 8));
                    value.push_back(static_cast<uint8_t>(n));
                }
                break;
            }
            case FourCC("fixd"):
                // Stored as 16.16 fixed point, so "1.5" becomes 0x00018000.
                AppendBE32(value, static_cast<uint32_t>(X2Fix(ParameterResourceDecimal(text, length))));
                break;
            case FourCC("doub"): {
                const uint64_t bits = std::bit_cast<uint64_t>(ParameterResourceDecimal(text, length));
                AppendBE32(value, static_cast<uint32_t>(bits >> 32));
                AppendBE32(value, static_cast<uint32_t>(bits));
                break;
            }
            // Always four bytes: "ab" is padded to 61 62 00 00, and longer text is cut.
            case FourCC("osty"):
                for (size_t i = 0; i < 4; ++i)
                    value.push_back(i < length ? text[i] : 0);
                break;
            // Keeps its length byte in the atom, while 'lstr' below stores the characters alone.
            case FourCC("str "):
                value.push_back(static_cast<uint8_t>(length));
                value.insert(value.end(), text, text + length);
                break;
            case FourCC("lstr"):
                value.insert(value.end(), text, text + length);
                break;
            case FourCC("nmaF"):
                AppendBE32(value, 0x80000000u);
                break;
            case FourCC("nmiF"):
                AppendBE32(value, 0x7FFFFFFFu);
                break;
            case FourCC("nmaD"):
            case FourCC("nmiD"): {
                const uint64_t bits = std::bit_cast<uint64_t>(QuietNaN255());
                AppendBE32(value, static_cast<uint32_t>(bits >> 32));
                AppendBE32(value, static_cast<uint32_t>(bits));
                break;
            }
            // An unknown tag adds no bytes but still counts as success.
            default:
                break;
        }
        data.insert(data.end(), value.begin(), value.end());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Reads count entries from the shared position and inserts them under parent. The depth limit
// bounds the recursion that nested entries cause.
VYStatus ConvertLevel(Reader& r, VYAtomContainer c, VYAtom parent, uint32_t count, int depth) {
    if (depth > kParameterResourceMaxNesting) return kErrParam;
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. With
    // 40 bytes left, at most 2 entries pass.
    if (count > r.Left() / kEntryHeader) return kErrParam;
    for (uint32_t e = 0; e < count; ++e) {
        // Checked again for each entry, since the values and children of earlier ones have used up
        // bytes.
        if (r.Left() < kEntryHeader) return kErrParam;
        const OSType type = r.U32();
        const auto id = static_cast<VYAtomID>(r.U32());
        const uint32_t children = r.U32();
        const uint32_t values = r.U32();
        // An entry holds either children or values, never both.
        if (children != 0 && values != 0) return kErrParam;
        if (values > r.Left() / kItemMinimum) return kErrParam;
        std::vector<uint8_t> data;
        for (uint32_t v = 0; v < values; ++v) {
            if (r.Left() < 4) return kErrParam;
            const OSType tag = r.U32();
            size_t length = 0;
            if (tag == FourCC("lstr")) {
                if (r.Left() < 4) return kErrParam;
                length = r.U32();
            } else {
                if (r.Left() < 1) return kErrParam;
                length = *r.p++;
            }
            if (length > r.Left()) return kErrParam;
            const uint8_t* text = r.p;
            // Moves on before the tag is interpreted, so an unknown or dropped value doesn't put
            // the reading out of step.
            r.p += length;
            AppendValue(data, tag, text, length);
        }
        VYAtom atom = 0;
        // All values of an entry end up joined in one atom's data, in resource order. An entry
        // without data still gets an atom, which its children need as their parent.
        if (VYStatus err = VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()),
                                         data.empty() ? nullptr : data.data(), &atom))
            return err;
        if (children != 0)
            if (VYStatus err = ConvertLevel(r, c, atom, children, depth + 1)) return err;
    }
    return kErrNone;
}

}  // namespace

// Traced for "-12.25": whole reaches 12, fraction adds 2/10 and 5/100, and the sign is applied
// last, giving -12.25. Empty text gives 0, and any other character, such as the e in "1e3", gives
// NaN.
double ParameterResourceDecimal(const uint8_t* text, size_t length) {
    double whole = 0;
    double fraction = 0;
    double divisor = 0;  // 0 while in the integer part
    bool negative = false;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        if (c >= '0' && c <= '9') {
            if (divisor == 0) {
                whole = whole * 10 + (c - '0');
            } else {
                fraction += (c - '0') / divisor;
                divisor *= 10;
            }
        } else if (c == '.') {
            divisor = 10;
        } else if (c == '-') {
            negative = true;
        } else {
            return QuietNaN255();
        }
    }
    const double value = whole + fraction;
    return negative ? -value : value;
}

VYStatus ConvertParameterResource(const uint8_t* bytes, size_t size, VYAtomContainer* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    // Four bytes are the least that can hold the top-level count.
    if (bytes == nullptr || size < 4) return kErrParam;
    Reader r{bytes, bytes + size};
    const uint32_t count = r.U32();
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    // On failure the partly filled container is disposed of and the caller's pointer stays null.
    if (VYStatus err = ConvertLevel(r, c, kParentAtomIsContainer, count, 1)) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *out = c;
    return kErrNone;
}
