// The host's MPEG-4 visual compressor ('imco'/'mp4v') given the MPEG-4 video options the exporter
// makes (MP4VCodecManufactureSettings): the profile and level indication, or the profile alone,
// is what the stream's visual object sequence header says, in the description's 'esds' and as
// ffprobe reads the coded stream; options the encoder cannot write are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/mp4v_compressor.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::PixelWorld;

constexpr OSType kMP4V = FourCC("mp4v");

struct Coded {
    std::vector<uint8_t> config;  // the 'esds' decoder specific info
    std::vector<uint8_t> stream;  // the configuration, then every picture
};

// Compresses a few moving pictures of the size with the settings container (none: null) through a
// compression sequence on the compressor; the status of the settings or of the sequence's start.
VYStatus Compress(VYAtomContainer settings, int16_t width, int16_t height, Coded* out) {
    ComponentInstance codec = nullptr;
    if (VYStatus err = OpenADefaultComponent(kImageCompressorComponentType, kMP4V, &codec)) return err;
    VYStatus err = settings ? ImageCodecSetSettings(codec, settings) : kErrNone;
    PixelWorld world(k32ARGBPixelFormat, width, height, width * 4);
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    ImageSequence seq = 0;
    if (!err)
        err = CompressSequenceBegin(&seq, world.pm(), nullptr, nullptr, nullptr, 32, kMP4V,
                                    reinterpret_cast<CompressorComponent>(codec), kCodecNormalQuality,
                                    kCodecNormalQuality, 10, nullptr, 0, desc);
    std::vector<uint8_t> data(static_cast<size_t>(width) * height * 4 + 8192);
    for (int i = 0; !err && i < 5; ++i) {
        for (int v = 0; v < height; ++v)
            for (int h = 0; h < width; ++h) {
                uint8_t* p = world.Row(v) + 4 * h;
                p[0] = 0xFF;
                p[1] = static_cast<uint8_t>(h * 3 + i * 7);
                p[2] = static_cast<uint8_t>(v * 5);
                p[3] = static_cast<uint8_t>((h + v) * 2 - i * 3);
            }
        int32_t size = 0;
        err = CompressSequenceFrame(seq, world.pm(), nullptr, 0, reinterpret_cast<Ptr>(data.data()), &size,
                                    nullptr, nullptr);
        if (!err) out->stream.insert(out->stream.end(), data.begin(), data.begin() + size);
    }
    if (seq) CDSequenceEnd(seq);
    if (!err) {
        Handle info = NewHandle(0);
        err = ISOUtils_GetVideoDecoderSpecificInfo(desc, info);
        const auto* bytes = reinterpret_cast<const uint8_t*>(*info);
        out->config.assign(bytes, bytes + GetHandleSize(info));
        DisposeHandle(info);
        out->stream.insert(out->stream.begin(), out->config.begin(), out->config.end());
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(codec);
    return err;
}

// The visual object sequence's profile and level indication: the byte after 00 00 01 B0.
int Indication(const std::vector<uint8_t>& config) {
    for (size_t i = 0; i + 4 < config.size(); ++i)
        if (config[i] == 0 && config[i + 1] == 0 && config[i + 2] == 1 && config[i + 3] == 0xB0)
            return config[i + 4];
    return -1;
}

class MP4VCompressor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, VYRegisterHostMPEG4VisualCompressor());
        handles_ = LiveHandleCount();
    }
    void TearDown() override { EXPECT_EQ(handles_, LiveHandleCount()); }
    ScopedTempDir dir_;
    size_t handles_ = 0;
};

// Each indication the encoder writes, asked with 'm4pl', and a profile alone ('prof', as the 'isma'
// mode asks) taking the lowest level the picture fits: ffprobe reads that profile and level.
TEST_F(MP4VCompressor, ProfileAndLevelAsSet) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    struct Case {
        const char* name;
        UInt32 mask;  // of MP4VCodecManufactureSettings
        UInt8 profile, profileLevel;
        int16_t width, height;
        int indication;
        const char* probe;  // ffprobe's profile and level
    } cases[] = {
        // 0x08 is Simple level 0 (ffprobe's level 0).
        {"simple level 0", 0x0E, 0, 0x08, 64, 48, 0x08, "Simple Profile\n0\n"},
        {"simple level 1", 0x0E, 0, 0x01, 64, 48, 0x01, "Simple Profile\n1\n"},
        {"simple level 3", 0x0E, 0, 0x03, 352, 288, 0x03, "Simple Profile\n3\n"},
        {"advanced simple level 0", 0x0E, 0, 0xF0, 64, 48, 0xF0, "Advanced Simple Profile\n0\n"},
        {"advanced simple level 3", 0x0E, 0, 0xF3, 160, 120, 0xF3, "Advanced Simple Profile\n3\n"},
        {"advanced simple level 5", 0x0E, 0, 0xF5, 720, 576, 0xF5, "Advanced Simple Profile\n5\n"},
        // 'prof' beside 'm4pl': the indication rules.
        {"both", 0x0F, 1, 0x02, 64, 48, 0x02, "Simple Profile\n2\n"},
        // The profile alone at 30 pictures a second, no data rate.
        {"simple alone, small", 0x0D, 0, 0, 64, 48, 0x01, "Simple Profile\n1\n"},
        {"simple alone, CIF", 0x0D, 0, 0, 352, 288, 0x03, "Simple Profile\n3\n"},
        {"advanced simple alone, QCIF", 0x0D, 1, 0, 176, 144, 0xF1, "Advanced Simple Profile\n1\n"},
        {"advanced simple alone, VGA", 0x0D, 1, 0, 640, 480, 0xF5, "Advanced Simple Profile\n5\n"},
        // Past every level of the profile: its highest.
        {"simple alone, too large", 0x0D, 0, 0, 720, 576, 0x03, "Simple Profile\n3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MP4VCodecOptions options{};
        options.profile = c.profile;
        options.profileLevel = c.profileLevel;
        options.mode = 1;
        options.resyncMarker = 1;
        VYAtomContainer settings = nullptr;
        ASSERT_EQ(kErrNone, MP4VCodecManufactureSettings(&options, c.mask, &settings));
        Coded coded;
        ASSERT_EQ(kErrNone, Compress(settings, c.width, c.height, &coded));
        VYDisposeAtomContainer(settings);
        EXPECT_EQ(c.indication, Indication(coded.config));
        const std::string path = dir_.Join("stream.m4v");
        ASSERT_TRUE(WriteBinaryFile(path, coded.stream));
        EXPECT_EQ(c.probe, RunCommand("ffprobe -v error -select_streams v -show_entries stream=profile,level "
                                      "-of default=nw=1:nk=1 " +
                                      ShellQuoted(path))
                               .out);
        const ToolRun strict = RunCommand("ffmpeg -v error -nostdin -err_detect explode -i " +
                                          ShellQuoted(path) + " -f null - 2>&1");
        EXPECT_EQ(0, strict.status) << strict.out;
    }
}

// Without options the encoder's own header; options it cannot write are refused when they are
// given (kErrParam), and a sequence is not started on them.
TEST_F(MP4VCompressor, OptionsRefused) {
    Coded plain;
    ASSERT_EQ(kErrNone, Compress(nullptr, 64, 48, &plain));
    EXPECT_EQ(0x01, Indication(plain.config));

    auto atom = [](OSType type, std::vector<uint8_t> bytes) {
        VYAtomContainer c = nullptr;
        EXPECT_EQ(kErrNone, VYNewAtomContainer(&c));
        EXPECT_EQ(kErrNone, VYInsertChild(c, kParentAtomIsContainer, type, 1, 0,
                                          static_cast<int32_t>(bytes.size()), bytes.data(), nullptr));
        return c;
    };
    struct Case {
        const char* name;
        VYAtomContainer settings;
    } cases[] = {
        {"Simple level 4a", atom(FourCC("m4pl"), {0x04})},
        {"Advanced Simple level 6", atom(FourCC("m4pl"), {0xF6})},
        {"Core profile", atom(FourCC("m4pl"), {0x21})},
        {"a profile past advanced simple", atom(FourCC("prof"), {2})},
        {"a two-byte indication", atom(FourCC("m4pl"), {0x00, 0x01})},
        {"no indication bytes", atom(FourCC("m4pl"), {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance codec = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kMP4V, &codec));
        EXPECT_EQ(kErrParam, ImageCodecSetSettings(codec, c.settings));
        CloseComponent(codec);
        Coded coded;
        EXPECT_EQ(kErrParam, Compress(c.settings, 64, 48, &coded));
        VYDisposeAtomContainer(c.settings);
    }
    // Bytes that are no atom container.
    Handle junk = NewHandle(6);
    std::memcpy(*junk, "\0\0\0\x20zz", 6);
    ComponentInstance codec = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageCompressorComponentType, kMP4V, &codec));
    EXPECT_EQ(kErrParam, ImageCodecSetSettings(codec, junk));
    // An empty handle holds no options.
    SetHandleSize(junk, 0);
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(codec, junk));
    CloseComponent(codec);
    DisposeHandle(junk);
}

}  // namespace
