// Channel layouts and the format services: validation, counts and equivalence across
// tag, bitmap and description forms; expansion and tag lookup; the mix map against
// ffmpeg's default 5.1 downmix; panning; balance and fade; compression information.
#include "host/sound/channel_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "tests/support/json_lite.h"
#include "tests/support/sound_fixture.h"

namespace {

// A layout owned by the test, in any of its three forms.
struct Layout {
    // The structure ends in a run of descriptions whose length varies, so it is kept in a byte
    // buffer of the computed size. Copying a Layout copies the buffer, and a pointer from get() is
    // good only while that particular object lives and its buffer is not resized.
    std::vector<uint8_t> bytes;
    static Layout Tag(AudioChannelLayoutTag tag) { return Make(tag, 0, {}); }
    static Layout Bitmap(SonorelChannelBitmap bitmap) {
        return Make(kSonorelChannelLayoutTag_UseChannelBitmap, bitmap, {});
    }
    // Tag 0 selects the form in which the descriptions, not a tag or bitmap, name the channels.
    static Layout Labels(std::vector<SonorelChannelLabel> labels) { return Make(0, 0, labels); }
    static Layout Make(AudioChannelLayoutTag tag, SonorelChannelBitmap bitmap,
                       const std::vector<SonorelChannelLabel>& labels) {
        Layout l;
        // Filling with zeros gives flags and coordinates a fixed value, so two layouts built from
        // the same labels don't differ in fields the test never set.
        l.bytes.assign(SonorelChannelLayoutSize(static_cast<UInt32>(labels.size())), 0);
        auto* p = l.get();
        p->mChannelLayoutTag = tag;
        p->mChannelBitmap = bitmap;
        p->mNumberChannelDescriptions = static_cast<UInt32>(labels.size());
        for (size_t i = 0; i < labels.size(); ++i)
            p->mChannelDescriptions[i].mChannelLabel = labels[i];
        return l;
    }
    AudioChannelLayout* get() { return reinterpret_cast<AudioChannelLayout*>(bytes.data()); }
    UInt32 size() const { return static_cast<UInt32>(bytes.size()); }
};

constexpr AudioChannelLayoutTag kTag51A = (121u << 16) | 6, kTag51C = (123u << 16) | 6,
                                kTag71C = (128u << 16) | 8, kTag30 = (113u << 16) | 3,
                                kTagQuad = (108u << 16) | 4;

// Validation and counting are checked side by side because they answer separately: the count takes
// no size and can return a number for a layout that validation refuses.
TEST(ChannelLayouts, ValidateAndCount) {
    struct Case {
        const char* name;
        Layout layout;
        UInt32 sizeCut;  // bytes removed from the end
        VYStatus valid;
        UInt32 channels;
    };
    Layout tooMany = Layout::Labels({1, 2});
    // Storage was made for two descriptions, and only the header's count is raised. Validation
    // must notice that three don't fit, while the count function simply reports the 3.
    tooMany.get()->mNumberChannelDescriptions = 3;
    std::vector<SonorelChannelLabel> many(65, kSonorelChannelLabel_Discrete_0);
    // Counts come from the form in use. Bitmap 0x3F has six bits set, so 6 channels; the unknown
    // bit 30 is invalid yet still counts as 1. An unknown tag counts as 0, although its lower half
    // says 2. The discrete tag takes its count, 12, from the lower half.
    const std::vector<Case> cases = {
        {"mono tag", Layout::Tag(kSonorelChannelLayoutTag_Mono), 0, kErrNone, 1},
        {"5.1 tag", Layout::Tag(kTag51A), 0, kErrNone, 6},
        {"bitmap 5.1", Layout::Bitmap(0x3F), 0, kErrNone, 6},
        {"bitmap of unknown bits", Layout::Bitmap(1u << 30), 0, kErrParam, 1},
        {"empty bitmap", Layout::Bitmap(0), 0, kErrParam, 0},
        {"descriptions", Layout::Labels({1, 2, 3}), 0, kErrNone, 3},
        {"no descriptions", Layout::Labels({}), 0, kErrParam, 0},
        {"count beyond the size", tooMany, 0, kErrParam, 3},
        {"size cut into a description", Layout::Labels({1, 2}), 1, kErrParam, 2},
        {"65 channels", Layout::Labels(many), 0, kErrParam, 65},
        {"unknown tag", Layout::Tag((250u << 16) | 2), 0, kErrParam, 0},
        {"discrete in order", Layout::Tag(kSonorelChannelLayoutTag_DiscreteInOrder | 12), 0, kErrNone, 12},
        {"header cut", Layout::Tag(kSonorelChannelLayoutTag_Stereo), 1, kErrParam, 2},
    };
    // The cases are copied because get() is not const. The cut shortens only the size that is
    // passed; the buffer stays whole, so the count below can still read it.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidateAudioChannelLayout(c.layout.get(), c.layout.size() - c.sizeCut), c.valid);
        EXPECT_EQ(GetAudioChannelCountFromLayout(c.layout.get()), c.channels);
    }
    EXPECT_EQ(ValidateAudioChannelLayout(nullptr, 32), kErrParam);
}

// Equivalence means the same channels in the same order, whatever form names them.
TEST(ChannelLayouts, EquivalenceAcrossForms) {
    struct Case {
        const char* name;
        Layout a, b;
        bool equivalent;
    };
    // Bit n of a bitmap stands for label n + 1. So 3 gives labels 1 and 2, the stereo pair, and 4
    // gives label 3, the centre. That one differs from mono although both have a single channel.
    const std::vector<Case> cases = {
        {"stereo tag and bitmap", Layout::Tag(kSonorelChannelLayoutTag_Stereo), Layout::Bitmap(3), true},
        {"stereo tag and labels", Layout::Tag(kSonorelChannelLayoutTag_Stereo), Layout::Labels({1, 2}), true},
        {"swapped channels", Layout::Labels({2, 1}), Layout::Labels({1, 2}), false},
        {"5.1 bitmap and 5.1 A", Layout::Bitmap(0x3F), Layout::Tag(kTag51A), true},
        {"5.1 A and 5.1 C (other order)", Layout::Tag(kTag51A), Layout::Tag(kTag51C), false},
        {"mono and centre", Layout::Tag(kSonorelChannelLayoutTag_Mono), Layout::Bitmap(4), false},
        {"different counts", Layout::Tag(kSonorelChannelLayoutTag_Stereo), Layout::Tag(kTag30), false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioChannelLayoutsAreEquivalent(c.a.get(), c.b.get()), c.equivalent);
        // The answer must not depend on which layout comes first, and the two sides often use
        // different forms.
        EXPECT_EQ(AudioChannelLayoutsAreEquivalent(c.b.get(), c.a.get()), c.equivalent);
    }
    // Both labels say that the position is in the coordinates, so labels alone can't tell these
    // apart. The copy has its own buffer, and changing one coordinate from 0 to 1 leaves the first
    // layout as it was.
    Layout coordinates = Layout::Labels({kSonorelChannelLabel_UseCoordinates});
    Layout moved = coordinates;
    moved.get()->mChannelDescriptions[0].mCoordinates[0] = 1;
    EXPECT_FALSE(AudioChannelLayoutsAreEquivalent(coordinates.get(), moved.get()));
    // Two nulls count as equal, while a null and a layout don't.
    EXPECT_TRUE(AudioChannelLayoutsAreEquivalent(nullptr, nullptr));
    EXPECT_FALSE(AudioChannelLayoutsAreEquivalent(coordinates.get(), nullptr));
}

// Serves both expansions, since a tag and a bitmap are each a 4-byte specifier. The labels are
// copied out before the byte buffer goes away. The tag is returned only when the caller passes
// somewhere to put it.
std::vector<SonorelChannelLabel> Expanded(UInt32 property, UInt32 specifier,
                                        AudioChannelLayoutTag* tag = nullptr) {
    UInt32 size = 0;
    EXPECT_EQ(AudioFormatGetPropertyInfo(property, 4, &specifier, &size), kErrNone);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(AudioFormatGetProperty(property, 4, &specifier, &size, bytes.data()), kErrNone);
    auto* l = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
    if (tag) *tag = l->mChannelLayoutTag;
    std::vector<SonorelChannelLabel> labels;
    for (UInt32 i = 0; i < l->mNumberChannelDescriptions; ++i)
        labels.push_back(l->mChannelDescriptions[i].mChannelLabel);
    return labels;
}

TEST(ChannelLayouts, ExpansionAndTagLookupAsFfmpegWritesThem) {
    // The tags ffmpeg's 'chan' atoms carry for its layouts, and their channels in order.
    struct Case {
        AudioChannelLayoutTag tag;
        std::vector<SonorelChannelLabel> labels;
    };
    // Labels run in channel order. Quad goes from 2 straight to 5 because it has no centre or LFE,
    // and 7.1 C ends in 33 and 34, the rear surrounds.
    const std::vector<Case> cases = {
        {kSonorelChannelLayoutTag_Mono, {kSonorelChannelLabel_Mono}},
        {kSonorelChannelLayoutTag_Stereo, {1, 2}},
        {kTag30, {1, 2, 3}},
        {kTagQuad, {1, 2, 5, 6}},
        {kTag51A, {1, 2, 3, 4, 5, 6}},
        {(125u << 16) | 7, {1, 2, 3, 4, 5, 6, 9}},
        {kTag71C, {1, 2, 3, 4, 5, 6, 33, 34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        AudioChannelLayoutTag kept = 0;
        EXPECT_EQ(Expanded(kSonorelFormatProperty_ChannelLayoutForTag, c.tag, &kept), c.labels);
        // Expanding adds the descriptions but keeps the tag, so the result still names its layout.
        EXPECT_EQ(kept, c.tag);
        // The way back: a layout built from the labels alone has to lead to the tag the labels
        // came from. No two rows may therefore share the same sequence of labels.
        Layout described = Layout::Labels(c.labels);
        AudioChannelLayoutTag found = 0;
        UInt32 size = sizeof found;
        EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, described.size(),
                                         described.get(), &size, &found),
                  kErrNone);
        EXPECT_EQ(found, c.tag);
    }
    EXPECT_EQ(Expanded(kSonorelFormatProperty_ChannelLayoutForBitmap, 0x3F),
              (std::vector<SonorelChannelLabel>{1, 2, 3, 4, 5, 6}));
    // Centre before left is a well-formed layout, but no tag stands for that order. The lookup
    // must say so instead of returning the tag of the nearest match.
    Layout odd = Layout::Labels({3, 1});
    AudioChannelLayoutTag tag;
    UInt32 size = sizeof tag;
    EXPECT_EQ(
        AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, odd.size(), odd.get(), &size, &tag),
        kSonorelFormatUnsupportedDataFormatError);
    const UInt32 unknown = (250u << 16) | 2;
    // An unknown tag is a bad argument to a known property, while the unknown property below has
    // an error of its own.
    EXPECT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_ChannelLayoutForTag, 4, &unknown, &size),
              kErrParam);
    EXPECT_EQ(AudioFormatGetPropertyInfo(FourCC("zzzz"), 4, &unknown, &size), kErrPropertyNotSupported);
}

// The layouts are taken by value, so the pointers in the specifier stay good through both calls.
// The gains come back row by row, one row for an input channel and one column for an output
// channel.
std::vector<float> MixMap(Layout in, Layout out) {
    const AudioMixMapLayouts spec{in.get(), out.get()};
    UInt32 size = 0;
    EXPECT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof spec, &spec, &size),
              kErrNone);
    // Starts at -1, a gain none of the label cases expects, so an entry the call leaves unwritten
    // shows up as a mismatch.
    std::vector<float> gains(size / 4, -1.0f);
    EXPECT_EQ(
        AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof spec, &spec, &size, gains.data()),
        kErrNone);
    return gains;
}

TEST(ChannelLayouts, MixMapMatchesFfmpegsDefaultDownmix) {
    const JsonValue ref = ReadJsonFile(SoundFixturePath("downmix.json"));
    // ffmpeg's 5.1 is the bitmap form (back surrounds), 5.1(side) the 5.1 A tag (the
    // labels its 'chan' atoms give both).
    const std::pair<const char*, Layout> inputs[] = {{"5.1", Layout::Bitmap(0x3F)},
                                                     {"5.1(side)", Layout::Tag(kTag51A)}};
    for (const auto& [name, layout] : inputs) {
        SCOPED_TRACE(name);
        const std::vector<float> gains = MixMap(layout, Layout::Tag(kSonorelChannelLayoutTag_Stereo));
        // Six inputs by two outputs make 12 gains. This has to stop the test on failure because
        // the loop below indexes all 12. Centre, for instance, is input 2, with its left and right
        // gains at 4 and 5.
        ASSERT_EQ(gains.size(), 12u);
        for (size_t in = 0; in < 6; ++in)
            for (size_t out = 0; out < 2; ++out)
                EXPECT_NEAR(gains[in * 2 + out], ref[name][in][out].asDouble(), 1e-4) << in << "->" << out;
    }
}

TEST(ChannelLayouts, MixMapByLabel) {
    struct Case {
        const char* name;
        Layout in, out;
        std::vector<float> gains;
    };
    // One over the square root of two. A channel split over two speakers at this gain keeps its
    // power, as 0.5 + 0.5 = 1.
    const float h = 0.707107f;
    // Rows are inputs. Stereo onto 5.1 is two rows of six: left goes to the first output, right to
    // the second, and the rest stay 0. The centre is not split when the output has a centre of its
    // own. A channel without a place in the output gets a row of zeros, and the call still
    // succeeds.
    const std::vector<Case> cases = {
        {"stereo onto itself",
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         {1, 0, 0, 1}},
        {"mono onto stereo",
         Layout::Tag(kSonorelChannelLayoutTag_Mono),
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         {h, h}},
        {"stereo onto mono",
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         Layout::Tag(kSonorelChannelLayoutTag_Mono),
         {h, h}},
        {"stereo onto 5.1",
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         Layout::Tag(kTag51A),
         {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"centre onto 3.0 keeps the centre", Layout::Labels({3}), Layout::Tag(kTag30), {0, 0, 1}},
        {"LFE is dropped",
         Layout::Labels({kSonorelChannelLabel_LFEScreen}),
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         {0, 0}},
        {"rear surrounds onto stereo",
         Layout::Labels({33, 34}),
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         {h, 0, 0, h}},
        {"discrete channels have no place",
         Layout::Labels({kSonorelChannelLabel_Discrete_0 + 1}),
         Layout::Tag(kSonorelChannelLayoutTag_Stereo),
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> gains = MixMap(c.in, c.out);
        // Both vectors are indexed together below, so a wrong size has to end the test here.
        ASSERT_EQ(gains.size(), c.gains.size());
        for (size_t i = 0; i < gains.size(); ++i)
            EXPECT_NEAR(gains[i], c.gains[i], 1e-6) << i;
    }
}

// Returns one gain for each channel of the layout, in the layout's order.
std::vector<float> BalanceFade(Layout layout, float balance, float fade, UInt32 type) {
    const AudioBalanceFade spec{balance, fade, type, layout.get()};
    UInt32 size = 0;
    EXPECT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_BalanceFade, sizeof spec, &spec, &size), kErrNone);
    std::vector<float> gains(size / 4);
    EXPECT_EQ(
        AudioFormatGetProperty(kSonorelFormatProperty_BalanceFade, sizeof spec, &spec, &size, gains.data()),
        kErrNone);
    return gains;
}

TEST(ChannelLayouts, BalanceAndFade) {
    for (UInt32 type : {kVYBalanceFadeLinear, kVYBalanceFadeEqualPower}) {
        SCOPED_TRACE(type);
        // With both controls in the middle the gains must be exactly 1, without a tolerance, so
        // that neutral settings leave the samples unchanged under either law.
        for (float g : BalanceFade(Layout::Tag(kTag71C), 0.0f, 0.0f, type))
            EXPECT_EQ(g, 1.0f);  // exactly, on every channel
        // Channel order is left, right, centre, LFE, left surround, right surround. Full balance
        // to the right silences channels 0 and 4 and leaves the centre and LFE alone. Full fade to
        // the front silences just the two surrounds, channels 4 and 5.
        const std::vector<float> right = BalanceFade(Layout::Tag(kTag51A), 1.0f, 0.0f, type);
        EXPECT_EQ(right, (std::vector<float>{0, 1, 1, 1, 0, 1}));
        const std::vector<float> front = BalanceFade(Layout::Tag(kTag51A), 0.0f, 1.0f, type);
        EXPECT_EQ(front, (std::vector<float>{1, 1, 1, 1, 0, 0}));
    }
    // Balance -0.5 leans left, so the right channel drops. The linear law gives 1 - 0.5 = 0.5; the
    // equal-power law gives 0.707107, whose square is 0.5. The favoured side stays at exactly 1
    // and is not raised to make up for the loss.
    const std::vector<float> linear = BalanceFade(Layout::Tag(kSonorelChannelLayoutTag_Stereo), -0.5f, 0, 0);
    EXPECT_NEAR(linear[1], 0.5f, 1e-6);
    const std::vector<float> power = BalanceFade(Layout::Tag(kSonorelChannelLayoutTag_Stereo), -0.5f, 0, 1);
    EXPECT_NEAR(power[1], 0.707107f, 1e-6);
    EXPECT_EQ(power[0], 1.0f);
}

TEST(ChannelLayouts, PanningOntoSpeakers) {
    Layout stereo = Layout::Tag(kSonorelChannelLayoutTag_Stereo);
    // Pans one source by its azimuth in spherical coordinates. The size of 8 is the two floats for
    // stereo, given directly without asking for the property's size first.
    auto pan = [&](float azimuth) {
        AudioPanningInfo info{kVYPanModeByCoordinates,
                              kSonorelChannelFlags_SphericalCoordinates,
                              {azimuth, 0, 1},
                              1.0f,
                              stereo.get()};
        UInt32 size = 8;
        std::vector<float> g(2);
        EXPECT_EQ(
            AudioFormatGetProperty(kSonorelFormatProperty_PanningMatrix, sizeof info, &info, &size, g.data()),
            kErrNone);
        return g;
    };
    // The stereo speakers stand at -30 and 30 degrees. A source at a speaker's own angle goes to
    // that speaker alone, and one halfway between gets 0.707107 on both, so the power stays 1.
    EXPECT_EQ(pan(-30), (std::vector<float>{1, 0}));
    EXPECT_EQ(pan(30), (std::vector<float>{0, 1}));
    const std::vector<float> centre = pan(0);
    EXPECT_NEAR(centre[0], 0.707107f, 1e-5);
    EXPECT_NEAR(centre[1], 0.707107f, 1e-5);
}

TEST(CompressionInformation, RecordsByFormat) {
    struct Case {
        OSType format;
        SInt16 channels, sampleSize;
        VYStatus status;
        SInt16 id;
        UInt16 samplesPerPacket, bytesPerPacket, bytesPerFrame, bytesPerSample;
    };
    // Bytes per frame is bytes per packet times channels: 34 x 2 = 68 for stereo IMA4. Bytes per
    // sample follows the requested size, 16 bits giving 2, except where the format fixes its own
    // width, as with 3 for Int24 and 8 for Float64. MPEG-4 audio has no fixed packet, so its
    // packet and frame fields are 0.
    const Case cases[] = {
        {kSoundFormatTwos, 2, 16, kErrNone, 0, 1, 2, 4, 2},
        {kSoundFormatRaw, 1, 8, kErrNone, 0, 1, 1, 1, 1},
        {0, 1, 8, kErrNone, 0, 1, 1, 1, 1},  // no format is 'raw '
        {kSoundFormatInt24, 2, 16, kErrNone, 0, 1, 3, 6, 3},
        {kSoundFormatFloat64, 1, 16, kErrNone, 0, 1, 8, 8, 8},
        {kSonorelFormatULaw, 2, 16, kErrNone, -1, 1, 1, 2, 2},
        {kSonorelFormatIMA4, 2, 16, kErrNone, -1, 64, 34, 68, 2},
        {kSoundFormat3to1, 2, 8, kErrNone, 3, 6, 2, 4, 1},
        {kSoundFormat6to1, 2, 8, kErrNone, 4, 6, 1, 2, 1},
        {kSoundFormatMPEG4Audio, 2, 16, kErrNone, -2, 0, 0, 0, 2},
        {FourCC("zzzz"), 2, 16, kErrSoundInvalidCompression, 0, 0, 0, 0, 0},
        {kSoundFormatTwos, 0, 16, kErrParam, 0, 0, 0, 0, 0},
        {kSoundFormatTwos, 65, 16, kErrParam, 0, 0, 0, 0, 0},
        {kSoundFormatTwos, 2, 12, kErrParam, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.format));
        CompressionInfo info{};
        ASSERT_EQ(GetCompressionInfo(kSoundUseDefaultCompression, c.format, c.channels, c.sampleSize, &info),
                  c.status);
        // Rows that expect an error end here, so what the record holds after a failure is not
        // checked.
        if (c.status) continue;
        EXPECT_EQ(info.recordSize, 20);
        EXPECT_EQ(info.compressionID, c.id);
        EXPECT_EQ(info.samplesPerPacket, c.samplesPerPacket);
        EXPECT_EQ(info.bytesPerPacket, c.bytesPerPacket);
        EXPECT_EQ(info.bytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(info.bytesPerSample, c.bytesPerSample);
    }
    CompressionInfo info;
    // The arguments are otherwise valid, so the refusal comes from the compression ID: 0 is not
    // accepted in place of the default constant. The next call changes only the record pointer, to
    // null.
    EXPECT_EQ(GetCompressionInfo(0, kSoundFormatTwos, 2, 16, &info), kErrParam);
    EXPECT_EQ(GetCompressionInfo(kSoundUseDefaultCompression, kSoundFormatTwos, 2, 16, nullptr), kErrParam);
}

}  // namespace
