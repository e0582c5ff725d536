// The standard audio compression component's lists: the value-range filter, the rate lists and
// rate check (AAC's rates against what ffmpeg's encoder of the same library lists), the layout
// lists and layout check, and the most compatible variant of linear PCM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/audio/std_audio_internal.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

// Ranges compare by their bounds (for the lists' comparisons below).
static bool operator==(const SonorelValueRange& a, const SonorelValueRange& b) {
    return a.mMinimum == b.mMinimum && a.mMaximum == b.mMaximum;
}

namespace {

using stdaudio::Bytes;
using stdaudio::StdAudioGlobals;

std::vector<SonorelValueRange> RangesOf(const Bytes& b) {
    std::vector<SonorelValueRange> v(b ? b->size() / sizeof(SonorelValueRange) : 0);
    if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * sizeof(SonorelValueRange));
    return v;
}

std::vector<UInt32> WordsOf(const Bytes& b) {
    std::vector<UInt32> v(b ? b->size() / 4 : 0);
    if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * 4);
    return v;
}

Bytes BytesOf(const std::vector<SonorelValueRange>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(SonorelValueRange));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// A record as Open leaves it, with a 16-bit stereo source at 44.1 kHz.
struct Globals : StdAudioGlobals {
    Globals() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(StreamBasicDescriptionSetCanonical(&inDesc, 44100, 2), kErrNone);
        outDesc = inDesc;
        outDesc.mFormatID = kSonorelFormatLinearPCM;
        std::vector<uint8_t> stereo(SonorelChannelLayoutSize(1), 0);
        const AudioChannelLayoutTag tag = kSonorelChannelLayoutTag_Stereo;
        std::memcpy(stereo.data(), &tag, sizeof tag);
        outChannelLayout = stereo;
    }
};

AudioStreamBasicDescription Described(OSType format, Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription d{};
    if (format == kSonorelFormatLinearPCM) {
        StreamBasicDescriptionSetCanonical(&d, rate, channels);
    } else {
        d.mFormatID = format;
        d.mSampleRate = rate;
        d.mChannelsPerFrame = channels;
    }
    return d;
}

TEST(StdAudioLists, TheRangeFilter) {
    const std::vector<SonorelValueRange> wide{{8000, 48000}}, singles{{8000, 8000}, {16000, 16000}, {48000, 48000}};
    std::vector<SonorelValueRange> out;
    ASSERT_EQ(stdaudio::FilterValueRangeList(wide.data(), 16, singles.data(), 48, &out), kErrNone);
    EXPECT_EQ(out, singles);
    EXPECT_EQ(wide, (std::vector<SonorelValueRange>{{8000, 48000}}));
    out.clear();
    ASSERT_EQ(stdaudio::FilterValueRangeList(wide.data(), 16, nullptr, 0, &out), kErrNone);
    EXPECT_EQ(out, wide);
    EXPECT_EQ(stdaudio::FilterValueRangeList(nullptr, 16, singles.data(), 48, &out), kErrParam);
    EXPECT_EQ(stdaudio::FilterValueRangeList(wide.data(), 0, singles.data(), 48, &out), kErrParam);
    EXPECT_EQ(stdaudio::FilterValueRangeList(wide.data(), 16, singles.data(), 48, nullptr), kErrParam);
    // Overlaps cut to both ranges, a filter range below what is left skipped.
    const std::vector<SonorelValueRange> two{{8000, 22050}, {44100, 96000}}, cuts{{11025, 48000}, {88200, 192000}};
    out.clear();
    ASSERT_EQ(stdaudio::FilterValueRangeList(two.data(), 32, cuts.data(), 32, &out), kErrNone);
    EXPECT_EQ(out, (std::vector<SonorelValueRange>{{11025, 22050}, {44100, 48000}, {88200, 96000}}));
}

TEST(StdAudioLists, RatesAndTheRateCheck) {
    Globals g;
    // Linear PCM takes any rate: the client's restriction is the list.
    g.clientRestrictedRates = BytesOf({{8000, 32000}, {48000, 48000}});
    Bytes available, applicable;
    const AudioStreamBasicDescription pcm = Described(kSonorelFormatLinearPCM, 44000, 2);
    ASSERT_EQ(stdaudio::BuildRateLists(&g, &available, &applicable, &pcm), kErrNone);
    EXPECT_EQ(RangesOf(available), (std::vector<SonorelValueRange>{{8000, 32000}, {48000, 48000}}));
    EXPECT_EQ(RangesOf(applicable), RangesOf(available));
    Float64 rate = -1;
    EXPECT_FALSE(stdaudio::RateIsValid(&g, pcm, &rate));
    EXPECT_EQ(rate, 48000.0);  // 4000 away, against 12000 to 32000
    AudioStreamBasicDescription fine = pcm;
    fine.mSampleRate = 22050;
    EXPECT_TRUE(stdaudio::RateIsValid(&g, fine, &rate));
    EXPECT_EQ(rate, 22050.0);
    // No built-in rate within the restriction: 0.
    g.clientRestrictedRates = BytesOf({{1, 2}});
    EXPECT_FALSE(stdaudio::RateIsValid(&g, pcm, &rate));
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(stdaudio::BuildRateLists(&g, &available, nullptr, &pcm), kErrParam);
}

// The rates AAC is offered at are those ffmpeg's encoder of the same library lists.
TEST(StdAudioLists, AACRatesAreTheLibrarysEncoders) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ToolRun help = RunCommand("ffmpeg -hide_banner -h encoder=aac 2>/dev/null");
    ASSERT_EQ(help.status, 0);
    const size_t at = help.out.find("Supported sample rates:");
    ASSERT_NE(at, std::string::npos);
    std::istringstream words(help.out.substr(at + 23, help.out.find('\n', at) - at - 23));
    std::vector<Float64> theirs;
    for (double r; words >> r;)
        theirs.push_back(r);
    Globals g;
    Bytes available, applicable;
    const AudioStreamBasicDescription aac = Described(kSonorelFormatMPEG4AAC, 44100, 2);
    ASSERT_EQ(stdaudio::BuildRateLists(&g, &available, &applicable, &aac), kErrNone);
    std::vector<Float64> ours;
    for (const SonorelValueRange& r : RangesOf(available)) {
        EXPECT_EQ(r.mMinimum, r.mMaximum);
        ours.push_back(r.mMinimum);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(RangesOf(applicable), RangesOf(available));
}

TEST(StdAudioLists, LayoutsAndTheLayoutCheck) {
    Globals g;
    // A mono source: the two-channel tags apply (a mono source counts as two), never 5.1's.
    g.inDesc.mChannelsPerFrame = 1;
    Bytes available, applicable;
    ASSERT_EQ(stdaudio::BuildLayoutLists(&g, &available, &applicable, kSonorelFormatLinearPCM), kErrNone);
    const std::vector<UInt32> all = WordsOf(available), fit = WordsOf(applicable);
    // The layouts the format service says linear PCM is encoded in, as they are.
    AudioStreamBasicDescription lpcm{};
    lpcm.mFormatID = kSonorelFormatLinearPCM;
    UInt32 size = 0;
    ASSERT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof lpcm, &lpcm,
                                         &size),
              kErrNone);
    std::vector<UInt32> service(size / 4);
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof lpcm, &lpcm, &size,
                                     service.data()),
              kErrNone);
    EXPECT_EQ(all, service);
    EXPECT_NE(std::find(fit.begin(), fit.end(), 0x00650002u), fit.end());
    EXPECT_LT(fit.size(), all.size());
    for (UInt32 t : fit)
        EXPECT_TRUE((t & 0xFFFF) <= 2 || (t & 0xFFFF0000) == 0x00930000) << std::hex << t;
    // A six-channel layout against a mono-only format: the mono tag, one channel.
    g.inDesc.mChannelsPerFrame = 6;
    std::vector<uint8_t> six(SonorelChannelLayoutSize(1), 0), suggested;
    const AudioChannelLayoutTag fivePointOne = 0x00790006;
    std::memcpy(six.data(), &fivePointOne, 4);
    UInt32 channels = 9;
    const AudioStreamBasicDescription amr = Described(kSonorelFormatAMR, 8000, 6);
    EXPECT_FALSE(stdaudio::ChannelLayoutIsValid(&g, amr, &six, &suggested, &channels));
    ASSERT_EQ(suggested.size(), 32u);
    AudioChannelLayoutTag tag = 0;
    std::memcpy(&tag, suggested.data(), 4);
    EXPECT_EQ(tag, 0x00640001u);
    EXPECT_EQ(channels, 1u);
    // Linear PCM lists one six-channel tag: another six-channel layout is not it, and that tag is
    // suggested.
    const AudioChannelLayoutTag other = UnmarkedAudioLayoutTag(6) == 0x007A0006 ? 0x007B0006 : 0x007A0006;
    std::memcpy(six.data(), &other, 4);
    ASSERT_FALSE(stdaudio::ChannelLayoutIsValid(&g, Described(kSonorelFormatLinearPCM, 44100, 6), &six, &suggested,
                                                &channels));
    std::memcpy(&tag, suggested.data(), 4);
    EXPECT_EQ(tag, UnmarkedAudioLayoutTag(6));
    EXPECT_EQ(channels, 6u);
    // The client's restriction keeps only what it names.
    const std::vector<UInt32> only{UnmarkedAudioLayoutTag(2)};
    g.clientRestrictedLayoutTags = std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(only.data()),
                                                        reinterpret_cast<const uint8_t*>(only.data()) + 4);
    ASSERT_EQ(stdaudio::BuildLayoutLists(&g, &available, &applicable, kSonorelFormatLinearPCM), kErrNone);
    EXPECT_EQ(WordsOf(available), only);
    EXPECT_EQ(stdaudio::BuildLayoutLists(&g, &available, nullptr, 0), kErrParam);
}

TEST(StdAudioLists, LinearPCMIsItsOwnMostCompatibleFormat) {
    Globals g;
    const AudioStreamBasicDescription pcm = Described(kSonorelFormatLinearPCM, 48000, 2);
    AudioStreamBasicDescription out{};
    AudioChannelLayoutTag tag = 9;
    ASSERT_EQ(stdaudio::MostOrLeastCompatibleFormat(&pcm, nullptr, 0, &out, &tag, true), kErrNone);
    EXPECT_EQ(std::memcmp(&out, &pcm, sizeof pcm), 0);
    EXPECT_EQ(tag, UnmarkedAudioLayoutTag(2));  // the format service's one item for it
    EXPECT_EQ(stdaudio::MostOrLeastCompatibleFormat(nullptr, nullptr, 0, &out, &tag, true), kErrParam);
}

}  // namespace
