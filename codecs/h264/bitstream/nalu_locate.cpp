/*
 * Finds the NAL units of one sample and records their places and sizes in the caller's table,
 * optionally unescaping them in place. Separate walks handle start codes, length prefixes and
 * atoms, and each sets the unit count to zero before it checks the table. The first two can run
 * twice over the same bytes: a stripping pass saves its results in KeptNALUSizes, and a later pass
 * without stripping takes them once. Stripping shortens the units but leaves the sample's own
 * framing as it was, so the second pass needs those results.
 */
#include "codecs/h264/bitstream/nalu_locate.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace h264 {

// Two cursors share one buffer, with out never ahead of in. For 00 00 03 01 the zeros stay, the 03
// is dropped while zeros is 2, the 01 moves down one place, and the buffer ends as 00 00 01 00
// with 3 returned.
uint32_t StripPreventionEmulationBytes(uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return 0;
    uint32_t out = 0;
    int zeros = 0;
    uint32_t in = 0;
    while (in < length) {
        if (zeros == 0) {
            // Up to the next zero byte nothing is dropped: move the run at once.
            const void* z = std::memchr(bytes + in, 0, length - in);
            const uint32_t next =
                z != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(z) - bytes) : length;
            if (out != in) std::memmove(bytes + out, bytes + in, next - in);
            out += next - in;
            in = next;
            if (in == length) break;
        }
        const uint8_t b = bytes[in++];
        if (b == 0x03 && zeros == 2) {
            // The count restarts after a drop, so in 00 00 03 00 00 03 both 03 bytes go.
            zeros = 0;
            continue;
        }
        bytes[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    // The freed tail reads as trailing zeros to a later scan of the same bytes.
    std::memset(bytes + out, 0, length - out);
    return out;
}

namespace {

int Empty(CompressedData* table) {
    table->nalCount = 0;
    return kErrH264Invalid;
}

bool Append(CompressedData* table, uint8_t* start, uint32_t size) {
    if (size == 0) return true;  // an empty unit has no header: not counted
    if (table->nalCount >= table->nalCapacity) return false;
    table->nalPointers[table->nalCount] = start;
    table->nalSizes[table->nalCount] = size;
    ++table->nalCount;
    return true;
}

void StripAll(CompressedData* table) {
    for (int i = 0; i < table->nalCount; ++i)
        table->nalSizes[i] = StripPreventionEmulationBytes(table->nalPointers[i], table->nalSizes[i]);
}

bool TableUsable(const CompressedData* table) {
    return table->data != nullptr && table->dataSize > 0 && table->nalSizes != nullptr &&
           table->nalPointers != nullptr && table->nalCapacity > 0;
}

}  // namespace

// A unit is closed when the next start code is met. In 00 00 01 67 AA 00 00 00 01 68 the scan
// begins at 3, meets the 01 at index 8 with zeros at 3, and records offset 3, size 2; the rest
// becomes offset 9, size 1. Without a leading start code the first unit begins at byte 0.
int PositionRBSPsFromNALUs(CompressedData* table, int strip) {
    table->nalCount = 0;
    if (!TableUsable(table)) return Empty(table);
    uint8_t* d = table->data;
    const uint32_t n = static_cast<uint32_t>(table->dataSize);
    uint32_t i = 0;
    if (n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) {
        i = 3;
    } else if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) {
        i = 4;
    }
    uint32_t unitStart = i;
    uint32_t zeros = 0;
    for (; i < n; ++i) {
        if (zeros == 0) {
            // No start code ends before the next zero byte.
            const void* z = std::memchr(d + i, 0, n - i);
            if (z == nullptr) break;
            i = static_cast<uint32_t>(static_cast<const uint8_t*>(z) - d);
        }
        const uint8_t b = d[i];
        if (b == 0x01 && zeros >= 2) {
            if (i + 1 >= n) return Empty(table);  // a start code in the last byte
            // The unit ends before its trailing zeros and the start code.
            const uint32_t end = i - zeros;
            if (!Append(table, d + unitStart, end > unitStart ? end - unitStart : 0)) return Empty(table);
            unitStart = i + 1;
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
    }
    // No start code follows the last unit, so it runs to the end of the sample, trailing zeros
    // included.
    if (!Append(table, d + unitStart, n - unitStart)) return Empty(table);
    // Stripping waits until the scan has succeeded, so a refused sample keeps its bytes unchanged.
    if (strip) StripAll(table);
    return kErrNone;
}

int PositionRBSPsFromNALUs(CompressedData* table, int strip, int reuseKeptSizes, KeptNALUSizes* kept) {
    if (kept != nullptr && !strip && reuseKeptSizes == 1 && kept->kept && kept->startCodes) {
        // Cleared before the checks, so the kept units are spent even when this pass fails.
        kept->kept = 0;
        table->nalCount = 0;
        if (!TableUsable(table)) return Empty(table);
        const uint32_t n = static_cast<uint32_t>(table->dataSize);
        for (uint32_t i = 0; i < kept->count; ++i) {
            // Units kept from other bytes than these: nothing to take.
            if (kept->offsets[i] > n || kept->sizes[i] > n - kept->offsets[i]) return Empty(table);
            if (!Append(table, table->data + kept->offsets[i], kept->sizes[i])) return Empty(table);
        }
        return kErrNone;
    }
    const int status = PositionRBSPsFromNALUs(table, strip);
    if (status != kErrNone || !strip || kept == nullptr) return status;
    for (int i = 0; i < table->nalCount; ++i) {
        // Offsets are kept instead of pointers, so the second pass can apply them to the data
        // address its own table carries.
        kept->offsets[i] = static_cast<uint32_t>(table->nalPointers[i] - table->data);
        kept->sizes[i] = table->nalSizes[i];
    }
    kept->count = static_cast<uint32_t>(table->nalCount);
    kept->kept = 1;
    kept->startCodes = 1;
    return kErrNone;
}

int PositionRBSPsFromWrappedNALUs_NoStartCode(CompressedData* table, int prefixLength, uint32_t maxBytes,
                                              int strip, int reuseKeptSizes, KeptNALUSizes* kept) {
    table->nalCount = 0;
    if (!TableUsable(table) || static_cast<uint32_t>(table->dataSize) > maxBytes) return Empty(table);
    if (prefixLength != 1 && prefixLength != 2 && prefixLength != 4) return Empty(table);
    uint8_t* d = table->data;
    const uint32_t n = static_cast<uint32_t>(table->dataSize);
    // The kept sizes array holds kNALUTableCapacity entries, so a larger table is cut to that
    // before the walk.
    const int capacity = table->nalCapacity < kNALUTableCapacity ? table->nalCapacity : kNALUTableCapacity;
    uint32_t at = 0;
    int units = 0;
    // Empty units count towards the limit but get no table entry. With 2-byte prefixes, 00 02 65
    // 88 00 00 00 01 41 gives offset 2, size 2 and offset 8, size 1, while units reaches 3.
    // Reaching the limit ends the walk with success.
    while (at < n && units < capacity) {
        if (n - at < static_cast<uint32_t>(prefixLength)) return Empty(table);
        uint32_t length;
        if (prefixLength == 1) {
            length = d[at];
        } else if (prefixLength == 2) {
            length = LoadBE16(d + at);
        } else {
            length = LoadBE32(d + at);
            if (strip && (length & 0x80000000u)) return Empty(table);  // a negative length
        }
        at += static_cast<uint32_t>(prefixLength);
        if (length > n - at) return Empty(table);
        if (length > 0) {
            table->nalPointers[table->nalCount] = d + at;
            table->nalSizes[table->nalCount] = length;
            ++table->nalCount;
        }
        at += length;
        ++units;
    }
    if (strip) {
        StripAll(table);
        if (kept != nullptr) {
            for (int i = 0; i < table->nalCount; ++i)
                kept->sizes[i] = table->nalSizes[i];
            kept->count = static_cast<uint32_t>(table->nalCount);
            kept->kept = 1;
            kept->startCodes = 0;
        }
    } else if (kept != nullptr && kept->kept && !kept->startCodes && reuseKeptSizes == 1) {
        // Removal only shortens a unit: a kept size beyond the unit is not from this sample.
        for (int i = 0; i < table->nalCount && static_cast<uint32_t>(i) < kept->count; ++i) {
            // The first pass left the length prefixes alone, so they still give the escaped sizes;
            // the kept size cuts off the zeroed tail.
            if (kept->sizes[i] <= table->nalSizes[i]) table->nalSizes[i] = kept->sizes[i];
        }
        kept->kept = 0;
    }
    return kErrNone;
}

int PositionRBSPsFromaVYAtoms(CompressedData* table) {
    table->nalCount = 0;
    if (!TableUsable(table)) return Empty(table);
    uint8_t* d = table->data;
    const uint32_t n = static_cast<uint32_t>(table->dataSize);
    uint32_t at = 0;
    // The walk ends at the first atom that has another type or does not fit, and the units found
    // before it stay. An atom of size 12 gives a 4-byte unit.
    while (n - at >= 8 && table->nalCount < table->nalCapacity) {
        const uint32_t size = LoadBE32(d + at);
        const uint32_t type = LoadBE32(d + at + 4);
        if (type != FourCC("vyjv") || size < 8 || size > n - at) break;
        Append(table, d + at + 8, size - 8);
        at += size;
    }
    return kErrNone;
}

uint32_t ComputeMaxNumBytesInNALU(uint32_t widthInMbs, uint32_t heightInMbs) {
    // The product is formed in 64 bits and clamped: 120 by 68 macroblocks give 8355840, while 2048
    // by 2048 give exactly 2^32 and return 0xFFFFFFFF.
    const uint64_t bytes = static_cast<uint64_t>(widthInMbs) * heightInMbs * 1024;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

}  // namespace h264
