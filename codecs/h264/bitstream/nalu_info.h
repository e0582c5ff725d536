// A stream analyser: reads a whole elementary stream (start codes, or 4-byte lengths)
// through callbacks, records every NAL unit with its decoded slice header, and groups the
// units into pictures. A debugging aid; the decoder does not use it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"

namespace h264 {

// The stream, read through five functions that each take the record first.
struct NALUStream {
    void* ref;
    size_t (*read)(NALUStream* s, void* buffer, size_t size, size_t count);  // items read
    int (*readByte)(NALUStream* s);                                          // -1 at the end
    int (*skip)(NALUStream* s, int64_t delta, int fromCurrent);              // 0 when done
    int (*atEnd)(NALUStream* s);                                             // non-zero at the end
    int64_t (*position)(NALUStream* s);
};

struct NALUInfoEntry {
    int64_t position;      // of the unit, its prefix included
    uint32_t totalLength;  // prefix and unit
    uint32_t nal_unit_type;
    uint32_t nal_ref_idc;
    // Picture flags, set when the entries are grouped into pictures.
    uint8_t isIDR;
    uint8_t isNonReference;
    uint8_t isNonIDRIntraReference;
    uint8_t isNotB;
    SliceHeader sliceHeader;  // slice units (types 1, 5, 19)
};

inline constexpr uint32_t kNALUInfoEntryCapacity = 218453;
inline constexpr uint32_t kNALUInfoMaxUnit = 0x100000;  // 1 MiB
inline constexpr uint32_t kNALUInfoMaxParameterSet = 599;
inline constexpr uint32_t kNALUInfoMaxDecodedSet = 512;
inline constexpr uint32_t kNALUInfoMaxSEI = 3000;

struct NALUInfo {
    uint32_t width;  // of the first sequence parameter set, in pixels
    uint32_t height;
    ParameterSets paramSets;
    uint32_t entryCount;
    uint32_t entryCapacity;  // the most the table may hold; it grows on demand up to this
    NALUInfoEntry* entries;
    uint32_t entriesAllocated;
    // The first sequence parameter set as read (with a following extension appended),
    // and its length + 21.
    uint8_t firstSPS[2 * kNALUInfoMaxParameterSet];
    uint32_t firstSPSLength;
    uint32_t firstSPSRecordSize;
    uint8_t firstSPSExtensionAppended;
    uint8_t firstPPS[kNALUInfoMaxParameterSet];
    uint32_t firstPPSLength;
    int64_t firstPPSPosition;
    uint8_t hrdTests;  // run the HRD conformance tests
    // The HRD conformance tests' input and results (see hrd_tests.h).
    double frameRate;        // pictures a second; taken (and stored) as 30 when not above 0
    uint8_t hrdReport;       // also clear the results when the declared level suffices
    uint32_t requiredLevel;  // level_idc the stream needs when above the declared one, else 0
    uint32_t requiredLevel1b;
    uint32_t requiredLevelTypeII;
    uint32_t requiredLevel1bTypeII;
};

// 0 or kErrMemFull.
int NewNALUInfo(NALUInfo** result);
void DisposeNALUInfo(NALUInfo* info);

// Records every unit of the stream (lengthPrefixed: 4-byte lengths, else start codes).
// 0 when the stream ended, else the status the walk stopped with; what was recorded
// until then stays.
int MarkHeaderAndSliceNALUs(NALUStream* stream, int lengthPrefixed, NALUInfo* info, int alphaMode);
// MarkHeaderAndSliceNALUs, then the entries grouped in place into one per picture. With
// hrdTests set the Type I test runs on the units and the Type II test on the pictures.
int ParseNALUs(void* ignored, int lengthPrefixed, NALUStream* stream, NALUInfo* info, int alphaMode);
// The first parameter sets and every entry, to standard output.
void DumpNALUsInfo(NALUInfo* info);
void DumpNALUsInfoTo(NALUInfo* info, FILE* out);

}  // namespace h264
