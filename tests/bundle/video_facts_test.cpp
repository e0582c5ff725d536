// The bundle's reading of an H.264 decoder configuration: the facts of an x264 record (ffprobe
// names them "High 4:2:2", yuv422p10le), and a status, never a read past the end, for a record
// cut anywhere before its first sequence parameter set ends or damaged in its header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/video_facts.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "tests/support/temp_dir.h"

namespace {

// The contents of the first 'avcC' atom in a movie file.
std::vector<uint8_t> AvcConfigurationOf(const std::string& path) {
    const std::vector<uint8_t> file = ReadBinaryFile(path);
    const std::string bytes(file.begin(), file.end());
    const size_t at = bytes.find("avcC");
    if (at == std::string::npos || at < 4) return {};
    const size_t size = LoadBE32(file.data() + at - 4);
    if (size < 8 || at - 4 + size > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at - 4 + size));
}

TEST(VideoFacts, AvcRecordGivesProfileChromaAndDepth) {
    const std::vector<uint8_t> record = AvcConfigurationOf(VISTREL_TEST_DATA "/movies/tags/high422_10_rot270.mp4");
    ASSERT_GT(record.size(), 8u);
    VistrelAVCFacts f;
    ASSERT_EQ(VistrelReadAVCConfiguration(record.data(), record.size(), &f), kErrNone);
    EXPECT_EQ(f.profileIdc, 122u);
    EXPECT_STREQ(f.profile, "High 4:2:2");
    EXPECT_EQ(f.chromaFormat, 2u);
    EXPECT_EQ(f.lumaBitDepth, 10u);
    EXPECT_EQ(f.chromaBitDepth, 10u);

    // Every cut: a status until the first set is whole, then its facts.
    const size_t spsEnd = 8 + LoadBE16(record.data() + 6);
    for (size_t cut = 0; cut < record.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(record.begin(), record.begin() + static_cast<long>(cut));
        EXPECT_EQ(VistrelReadAVCConfiguration(part.data(), part.size(), &f), cut < spsEnd ? kErrCodecBadData : kErrNone);
    }

    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    } damages[] = {
        {"version 0", 0, 0},
        {"no sequence set", 5, 0xE0},
        {"a set longer than the record", 6, 0xFF},
        {"a picture set where the sequence set should be", 8, 0x68},
        {"a set id above 31 (33 leading zeros)", 12, 0x00},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bad = record;
        bad[d.at] = d.value;
        if (d.at == 12) bad[13] = bad[14] = bad[15] = 0;
        EXPECT_EQ(VistrelReadAVCConfiguration(bad.data(), bad.size(), &f), kErrCodecBadData);
    }
    EXPECT_EQ(VistrelReadAVCConfiguration(record.data(), record.size(), nullptr), kErrParam);
}

// Whether the stream is coded as frames only, as ffmpeg's trace_headers reads frame_mbs_only_flag from
// the first set: x264's progressive and MBAFF movies and a field-pair movie (codecs/h264/component).
TEST(VideoFacts, AvcRecordSaysWhetherFramesOnly) {
    const struct {
        const char* file;
        bool framesOnly;
    } kCases[] = {{"cabac_high.mov", true}, {"crop_cavlc.mov", true}, {"mbaff_tff.mov", false},
                  {"mbaff_bff.mov", false}, {"paff_fields.mov", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> record =
            AvcConfigurationOf(std::string(VISTREL_TEST_DATA "/codecs/h264/component/") + c.file);
        ASSERT_GT(record.size(), 8u);
        VistrelAVCFacts f;
        ASSERT_EQ(VistrelReadAVCConfiguration(record.data(), record.size(), &f), kErrNone);
        EXPECT_TRUE(f.hasCoding);
        EXPECT_EQ(f.framesOnly, c.framesOnly);
        // A set that ends before its coding says nothing of it.
        std::vector<uint8_t> cut(record.begin(), record.begin() + 14);
        StoreBE16(cut.data() + 6, 6);
        ASSERT_EQ(VistrelReadAVCConfiguration(cut.data(), cut.size(), &f), kErrNone);
        EXPECT_FALSE(f.hasCoding);
    }
}

}  // namespace
