// The audio format service's questions about formats: the encoders it lists are those the host
// registers, AAC's rates those ffmpeg lists for the same library encoder, descriptions
// completed from fixtures' configurations as ffprobe reports them, the format list of AC-3's
// 'dac3', the layout of an 'esds', names; hostile specifiers.
#include "host/sound/audio_format_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/tool_run.h"

namespace {

AudioStreamBasicDescription Format(AudioFormatID id, Float64 rate = 0, UInt32 channels = 0, UInt32 bits = 0) {
    AudioStreamBasicDescription f{};
    f.mFormatID = id;
    f.mSampleRate = rate;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

template <class T>
std::vector<T> List(UInt32 id, UInt32 specSize, const void* spec) {
    UInt32 size = 0;
    EXPECT_EQ(AudioFormatGetPropertyInfo(id, specSize, spec, &size), noErr);
    std::vector<T> out(size / sizeof(T));
    EXPECT_EQ(AudioFormatGetProperty(id, specSize, spec, &size, out.data()), noErr);
    out.resize(size / sizeof(T));
    return out;
}

std::vector<uint8_t> CookieOf(const std::string& fixture) {
    const SoundFixture fx = LoadSoundFixture(fixture);
    Handle d = fx.NewDescriptionHandle();
    UInt32 size = 0;
    std::vector<uint8_t> cookie;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, kSoundDescriptionPropertyID_MagicCookie,
                                          &size, nullptr) == noErr) {
        cookie.resize(size);
        VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kSoundDescriptionPropertyID_MagicCookie, size,
                                      cookie.data(), nullptr);
    }
    DisposeHandle(d);
    return cookie;
}

TEST(AudioFormatInfo, TheEncodersListedAreTheRegisteredOnes) {
    VYRegisterHostAudioDecoders();
    const std::vector<UInt32> ids = List<UInt32>(kAudioFormatProperty_EncodeFormatIDs, 0, nullptr);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], kAudioFormatLinearPCM);
    std::vector<UInt32> registered;
    const ComponentDescription looking{kAudioEncoderComponentType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
        registered.push_back(d.componentSubType);
    }
    EXPECT_EQ(std::vector<UInt32>(ids.begin() + 1, ids.end()), registered);
    for (AudioFormatID f : {kAudioFormatULaw, kAudioFormatALaw, kAudioFormatIMA4, kAudioFormatMPEG4AAC,
                            kAudioFormatLossless, kAudioFormatFLAC})
        EXPECT_NE(std::find(ids.begin(), ids.end(), f), ids.end());
}

// The rates 'aesr' gives for AAC are those `ffmpeg -h encoder=aac` lists for the same encoder.
TEST(AudioFormatInfo, AACRatesAreFfmpegsList) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ToolRun run = RunCommand("ffmpeg -hide_banner -h encoder=aac 2>/dev/null");
    ASSERT_EQ(run.status, 0);
    const std::string key = "Supported sample rates:";
    const size_t at = run.out.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::istringstream line(std::string(run.out.begin() + static_cast<ptrdiff_t>(at + key.size()),
                                        run.out.begin() + static_cast<ptrdiff_t>(end)));
    std::vector<double> expected;
    for (double r; line >> r;)
        expected.push_back(r);
    ASSERT_FALSE(expected.empty());
    const UInt32 aac = kAudioFormatMPEG4AAC;
    std::vector<double> got;
    for (const AudioValueRange& r : List<AudioValueRange>(kAudioFormatProperty_AvailableEncodeSampleRates, sizeof aac, &aac)) {
        EXPECT_EQ(r.mMinimum, r.mMaximum);
        got.push_back(r.mMinimum);
    }
    EXPECT_EQ(got, expected);
    const UInt32 ulaw = kAudioFormatULaw;
    const std::vector<AudioValueRange> any =
        List<AudioValueRange>(kAudioFormatProperty_AvailableEncodeSampleRates, sizeof ulaw, &ulaw);
    ASSERT_EQ(any.size(), 1u);
    EXPECT_LE(any[0].mMinimum, 8000);
    EXPECT_GE(any[0].mMaximum, 192000);
}

// Descriptions completed from the fixtures' configurations, field by field against ffprobe.
TEST(AudioFormatInfo, DescriptionsCompleteFromTheirConfigurations) {
    struct Case {
        const char* fixture;
        AudioFormatID format;
        UInt32 framesPerPacket;
    };
    static constexpr Case kCases[] = {
        {"aac_stereo.mp4", kAudioFormatMPEG4AAC, 1024},
        {"aac_51.mp4", kAudioFormatMPEG4AAC, 1024},
        {"alac.mov", kAudioFormatLossless, 4096},
        {"flac.mp4", kAudioFormatFLAC, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.fixture);
        const SoundFixture fx = LoadSoundFixture(k.fixture);
        const std::vector<uint8_t> cookie = CookieOf(k.fixture);
        ASSERT_FALSE(cookie.empty());
        AudioStreamBasicDescription f = Format(k.format);
        ASSERT_EQ(FillOutBasicDescriptionFieldsCompletely(&f, cookie.data(), static_cast<UInt32>(cookie.size())), noErr);
        EXPECT_EQ(f.mSampleRate, std::stod(fx.report["stream"]["sample_rate"].asString()));
        EXPECT_EQ(f.mChannelsPerFrame, static_cast<UInt32>(fx.report["stream"]["channels"].asInt()));
        if (k.framesPerPacket) {
            EXPECT_EQ(f.mFramesPerPacket, k.framesPerPacket);
        }
        EXPECT_GT(f.mFramesPerPacket, 0u);
        EXPECT_EQ(f.mBytesPerPacket, 0u);
        UInt32 vbr = 0, size = sizeof vbr;
        ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatIsVBR, sizeof f, &f, &size, &vbr), noErr);
        EXPECT_EQ(vbr, 1u);
    }
    // The fixed formats.
    struct Fixed {
        AudioStreamBasicDescription in;
        UInt32 framesPerPacket, bytesPerPacket;
    };
    const Fixed kFixed[] = {
        {Format(kAudioFormatULaw, 8000, 2), 1, 2},
        {Format(kAudioFormatIMA4, 22050, 2), 64, 68},
        {Format(kAudioFormatLinearPCM, 44100, 2, 24), 1, 6},
    };
    for (const Fixed& k : kFixed) {
        AudioStreamBasicDescription f = k.in;
        ASSERT_EQ(FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0), noErr);
        EXPECT_EQ(f.mFramesPerPacket, k.framesPerPacket);
        EXPECT_EQ(f.mBytesPerPacket, k.bytesPerPacket);
        UInt32 framed = 9, size = sizeof framed;
        ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatIsExternallyFramed, sizeof f, &f, &size, &framed),
                  noErr);
        EXPECT_EQ(framed, 0u);
    }
}

TEST(AudioFormatInfo, LayoutsOfConfigurations) {
    // An 'esds' of 5.1 AAC names its layout (centre first, as the stream codes it).
    const std::vector<uint8_t> esds = CookieOf("aac_51.mp4");
    UInt32 size = 0;
    ASSERT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_ChannelLayoutFromESDS, static_cast<UInt32>(esds.size()),
                                         esds.data(), &size),
              noErr);
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutFromESDS, static_cast<UInt32>(esds.size()),
                                     esds.data(), &size, bytes.data()),
              noErr);
    EXPECT_EQ(reinterpret_cast<const AudioChannelLayout*>(bytes.data())->mChannelLayoutTag, (124u << 16) | 6);

    // AC-3: one item from its 'dac3' (48 kHz, 3/2 with LFE), none with the test hook.
    const uint8_t dac3[11] = {0, 0, 0, 11, 'd', 'a', 'c', '3', 0x10, 0x3D, 0xE0};
    AudioFormatInfo info{Format(kAudioFormatAC3), dac3, sizeof dac3};
    std::vector<AudioFormatListItem> items = List<AudioFormatListItem>(kAudioFormatProperty_FormatList, sizeof info, &info);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mASBD.mSampleRate, 48000);
    EXPECT_EQ(items[0].mASBD.mChannelsPerFrame, 6u);
    EXPECT_EQ(items[0].mASBD.mFramesPerPacket, 1536u);
    EXPECT_EQ(items[0].mChannelLayoutTag, (121u << 16) | 6);
    VYSetAC3FormatListEmptyForTesting(true);
    items = List<AudioFormatListItem>(kAudioFormatProperty_FormatList, sizeof info, &info);
    VYSetAC3FormatListEmptyForTesting(false);
    EXPECT_TRUE(items.empty());

    // What encoders take: AAC's channel counts and layouts; any count for mu-law.
    const AudioStreamBasicDescription aac = Format(kAudioFormatMPEG4AAC);
    EXPECT_EQ(List<UInt32>(kAudioFormatProperty_AvailableEncodeNumberChannels, sizeof aac, &aac),
              (std::vector<UInt32>{1, 2, 3, 4, 5, 6, 8}));
    const std::vector<AudioChannelLayoutTag> tags =
        List<AudioChannelLayoutTag>(kAudioFormatProperty_AvailableEncodeChannelLayoutTags, sizeof aac, &aac);
    ASSERT_EQ(tags.size(), 7u);
    EXPECT_EQ(tags[1], kAudioChannelLayoutTag_Stereo);
    const AudioStreamBasicDescription ulaw = Format(kAudioFormatULaw);
    EXPECT_EQ(List<UInt32>(kAudioFormatProperty_AvailableEncodeNumberChannels, sizeof ulaw, &ulaw),
              std::vector<UInt32>{0xFFFFFFFF});
}

std::string Text(BKStringRef s) {
    char buffer[64] = {};
    BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8);
    return buffer;
}

TEST(AudioFormatInfo, Names) {
    const AudioStreamBasicDescription ima = Format(kAudioFormatIMA4);
    BKStringRef name = nullptr;
    UInt32 size = sizeof name;
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatName, sizeof ima, &ima, &size, &name), noErr);
    EXPECT_EQ(Text(name), "IMA 4:1");
    BKRelease(name);
    const AudioStreamBasicDescription unknown = Format(FourCC("zzzz"));
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatName, sizeof unknown, &unknown, &size, &name),
              kAudioFormatUnsupportedDataFormatError);
    AudioChannelLayout stereo{};
    stereo.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    size = sizeof name;
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutName, AudioChannelLayoutSize(0), &stereo, &size,
                                     &name),
              noErr);
    EXPECT_EQ(Text(name), "Stereo");
    BKRelease(name);
    UInt32 channels = 0;
    size = sizeof channels;
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, AudioChannelLayoutSize(0), &stereo,
                                     &size, &channels),
              noErr);
    EXPECT_EQ(channels, 2u);
}

TEST(AudioFormatInfo, HostileSpecifiersAreRefused) {
    AudioStreamBasicDescription f = Format(kAudioFormatULaw, 8000, 1);
    UInt32 size = sizeof f - 1;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatInfo, 0, nullptr, &size, &f), kErrParam);
    size = sizeof f;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatInfo, 12, nullptr, &size, &f), kErrParam);
    UInt32 value = 0;
    size = sizeof value;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_FormatIsVBR, sizeof f - 4, &f, &size, &value), kErrParam);
    // A layout that claims more descriptions than its bytes hold.
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout.mNumberChannelDescriptions = 100;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, sizeof layout, &layout, &size,
                                     &value),
              kErrParam);
    // A cookie size without a cookie; a 'dac3' whose size passes its bytes; a damaged 'esds'.
    AudioFormatInfo info{Format(kAudioFormatAC3), nullptr, 11};
    EXPECT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_FormatList, sizeof info, &info, &size), kErrParam);
    const uint8_t dac3[11] = {0, 0, 0, 99, 'd', 'a', 'c', '3', 0x10, 0x3D, 0xE0};
    info.mMagicCookie = dac3;
    EXPECT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_FormatList, sizeof info, &info, &size),
              kAudioFormatUnsupportedDataFormatError);
    const uint8_t esds[1] = {0x12};  // neither an 'esds' nor a whole AudioSpecificConfig
    EXPECT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_ChannelLayoutFromESDS, sizeof esds, esds, &size), kErrParam);
    // Room for fewer items than the answer.
    const UInt32 aac = kAudioFormatMPEG4AAC;
    AudioValueRange one{};
    size = sizeof one;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_AvailableEncodeSampleRates, sizeof aac, &aac, &size, &one),
              kErrPropertySizeMismatch);
}

}  // namespace
