// The ADPCM sound decompressors over WAVE files made by ffmpeg and sox: every sample equals
// sox's decode (and ffmpeg's for Microsoft ADPCM), whole or in records of a few packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_types.h"
#include "tests/support/sound_chain.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"

namespace {

struct Fixture {
    const char* name;
    OSType format;
    bool ffmpegSame;  // ffmpeg decodes it sample for sample as sox does
};

ChainInput InputFor(const WavFile& w, OSType format, size_t packetsPerRecord = 0) {
    ChainInput in;
    in.format = format;
    in.channels = static_cast<SInt16>(w.channels);
    in.sampleRate = w.sampleRate;
    in.data = &w.data;
    in.packetBytes = w.blockAlign;
    if (format == kSoundFormatMSADPCM) {
        in.packetFrames = LoadLE16(w.fmt.data() + 18);
    } else {
        const int header = 4 * w.channels;
        in.packetFrames = w.channels == 1 ? (w.blockAlign - header) * 2 + 1 : w.blockAlign - header + 1;
    }
    in.packetsPerRecord = packetsPerRecord;
    return in;
}

std::vector<UInt8> Bytes(const std::string& path) {
    return ReadBinaryFile(path);
}

int MaxDifference(const std::vector<UInt8>& a, const std::vector<UInt8>& b) {
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2)
        worst = std::max(worst, std::abs(LoadBES16(&a[i]) - LoadBES16(&b[i])));
    return worst;
}

// The first sample that differs, for the failure message.
std::string FirstDifference(const std::vector<UInt8>& a, const std::vector<UInt8>& b) {
    for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2)
        if (LoadBES16(&a[i]) != LoadBES16(&b[i]))
            return "sample " + std::to_string(i / 2) + ": " + std::to_string(LoadBES16(&a[i])) + " vs " +
                   std::to_string(LoadBES16(&b[i]));
    return "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

const Fixture kFixtures[] = {
    {"ms_mono_256", kSoundFormatMSADPCM, true},       {"ms_stereo_512", kSoundFormatMSADPCM, true},
    {"ms_stereo_2048", kSoundFormatMSADPCM, true},    {"ms_mono_sox", kSoundFormatMSADPCM, false},
    {"ms_stereo_sox", kSoundFormatMSADPCM, false},    {"ima_mono_256", kSoundFormatIMAADPCM, false},
    {"ima_stereo_1024", kSoundFormatIMAADPCM, false}, {"ima_mono_sox", kSoundFormatIMAADPCM, false},
    {"ima_stereo_sox", kSoundFormatIMAADPCM, false},
};

TEST(AdpcmDecompressors, FilesDecodeAsSoxDecodesThem) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const WavFile w = ReadWavFile(AdpcmFixturePath(std::string(f.name) + ".wav"));
        const std::vector<UInt8> sox = Bytes(AdpcmFixturePath(std::string(f.name) + ".sox.s16be"));
        const std::vector<UInt8> ff = Bytes(AdpcmFixturePath(std::string(f.name) + ".ff.s16be"));
        // Whole data in one record, and records of three packets (the pull must carry the
        // held record over calls and fetch the next one).
        for (size_t perRecord : {size_t{0}, size_t{3}}) {
            SCOPED_TRACE(perRecord);
            const ChainResult r = PullThroughDecompressor(f.format, WaveAtomsForFmt(w.fmt, f.format),
                                                          InputFor(w, f.format, perRecord), 2 * w.channels);
            ASSERT_EQ(r.err, kErrNone);
            ASSERT_FALSE(r.recordCounts.empty());
            EXPECT_EQ(r.recordCounts.back(), 0);
            EXPECT_TRUE(r.bytes == sox) << FirstDifference(r.bytes, sox);
            if (f.ffmpegSame) {
                EXPECT_TRUE(r.bytes == ff) << FirstDifference(r.bytes, ff);
            } else if (f.format == kSoundFormatIMAADPCM) {
                // ffmpeg sums the IMA step differently (from the code's bits multiplied out):
                // its decode drifts a few steps from the standard's.
                EXPECT_EQ(r.bytes.size(), ff.size());
                EXPECT_LE(MaxDifference(r.bytes, ff), 32);
            }
        }
    }
}

}  // namespace
