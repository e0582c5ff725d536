// A minimal, read-only view of a media's sample table, for inspecting movie files.
//
// This is the probe's own reading of the media information atom, kept deliberately small
// until the sample-table media handler reads 'stbl' itself: the sample descriptions of
// 'stsd' (format, size, and the picture size of video or the channel count, sample size and
// rate of sound) and the entry counts in the headers of 'stsz', 'stco'/'co64', 'stss' and
// 'ctts'. Every size and count is checked against the bytes that hold it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/types.h"

struct ProbeSampleDescription {
    OSType format = 0;
    uint32_t size = 0;
    uint16_t dataRefIndex = 0;
    uint16_t version = 0;  // description version (sound: 0, 1 or 2)
    // Video ('vide'): picture size in pixels, 0 when the description is too short to hold it.
    uint16_t width = 0;
    uint16_t height = 0;
    // Sound ('soun'): what the samples are, which is not always what the version-0 fields
    // store. Version 1 and 2 descriptions of uncompressed sound give the real sample size
    // (24 or 32 bits, floating point); A-law and mu-law samples are 8 bits (the stored 16 is
    // their decoded size); MPEG-4 sound stores 2 channels whatever its decoder configuration
    // says.
    uint32_t channels = 0;
    uint32_t sampleSize = 0;  // bits per sample
    double sampleRate = 0;
    enum class SampleKind : uint8_t { kInteger, kFloat, kALaw, kMuLaw, kCompressed };
    SampleKind sampleKind = SampleKind::kInteger;
    uint32_t storedChannels = 0;    // as the channel field holds it
    uint32_t storedSampleSize = 0;  // as the sample size field holds it
};

// "integer", "float", "alaw", "ulaw" or "compressed".
const char* ProbeSampleKindName(ProbeSampleDescription::SampleKind kind);

struct ProbeSampleTableView {
    std::vector<ProbeSampleDescription> descriptions;
    uint32_t sampleCount = 0;        // 'stsz' (or 'stz2') entry count
    uint32_t chunkCount = 0;         // 'stco' or 'co64' entry count
    bool chunkOffsets64 = false;     // the chunk offsets are 'co64'
    bool hasSyncTable = false;       // without 'stss' every sample is a sync sample
    uint32_t syncSampleCount = 0;    // 'stss' entry count, or sampleCount without one
    bool hasDisplayOffsets = false;  // a 'ctts' with at least one entry
};

// Reads the view from a 'minf' atom (header included) of a media of the given type.
// kErrBadPublicMovieAtom for malformed atoms, kErrInvalidSampleTable when there is no
// 'stbl' or no 'stsd'.
VYStatus VYProbeMediaInfo(const uint8_t* minf, size_t size, OSType mediaType, ProbeSampleTableView* out);

// A media header's language as its ISO 639-2/T code ("eng", "fra", "und"): a value from 0x400 up
// is three letters packed five bits each, a smaller one a classic language code. False, with
// "und", for a classic code that names no language.
bool VYMediaLanguageName(SInt16 language, char name[4]);
