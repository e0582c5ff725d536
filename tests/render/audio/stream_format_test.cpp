// Stream formats, layout copies and expansion, and crosspoints: the canonical test on
// formats near it, layouts given by tag, bitmap and descriptions expanded and tagged,
// hostile layouts refused, and the gain rows of every labelling rule (panning checked
// against the pan law the coordinates call for).
#include "render/audio/stream_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/sound/channel_layout.h"
#include "tests/render/audio/engine_fixtures.h"

namespace {

using namespace engine_test;

constexpr SonorelChannelLabel L = kSonorelChannelLabel_Left, R = kSonorelChannelLabel_Right,
                            C = kSonorelChannelLabel_Center, LFE = kSonorelChannelLabel_LFEScreen,
                            Ls = kSonorelChannelLabel_LeftSurround, Rs = kSonorelChannelLabel_RightSurround,
                            M = kSonorelChannelLabel_Mono, D = kSonorelChannelLabel_Discrete;
// Numbered discrete labels count from zero: Dn(1) means the second channel, which is why it lands
// in the second column of a gain row below.
constexpr SonorelChannelLabel Dn(UInt32 n) {
    return kSonorelChannelLabel_Discrete_0 + n;
}

TEST(StreamFormat, CanonicalIsFloatInThisMachinesOrderOneFramePerPacketAndPlanarOrMono) {
    // Builds a canonical format and then applies one edit, so a failing case points at the single
    // property it changed. The edit has to come after initialization, which would otherwise
    // overwrite it.
    auto with = [](UInt32 channels, bool interleaved, auto change) {
        AudioStreamBasicDescription f{};
        InitializeCanonicalStreamFormat(channels, 48000, interleaved, &f);
        change(f);
        return f;
    };
    auto same = [](AudioStreamBasicDescription&) {};
    struct Case {
        const char* what;
        AudioStreamBasicDescription format;
        bool canonical;
    };
    // Interleaved mono passes because with one channel its frame is the same 4 bytes as a planar
    // one. Stereo flagged planar with 8 bytes a frame fails, so the flag alone is not enough: the
    // frame size has to agree with it.
    const Case cases[] = {
        {"planar stereo", with(2, false, same), true},
        {"interleaved mono", with(1, true, same), true},
        {"interleaved stereo (8 bytes a frame)", with(2, true, same), false},
        {"interleaved stereo flagged planar but 8 bytes a frame",
         with(2, true, [](auto& f) { f.mFormatFlags |= kSonorelFormatFlagIsNonInterleaved; }), false},
        {"the other byte order",
         with(2, false, [](auto& f) { f.mFormatFlags ^= kSonorelFormatFlagIsBigEndian; }), false},
        {"integer samples", with(2, false, [](auto& f) { f.mFormatFlags &= ~kSonorelFormatFlagIsFloat; }),
         false},
        {"16 bits", with(2, false, [](auto& f) { f.mBitsPerChannel = 16; }), false},
        {"two frames a packet", with(2, false, [](auto& f) { f.mFramesPerPacket = 2; }), false},
        {"another format", with(2, false, [](auto& f) { f.mFormatID = kSonorelFormatULaw; }), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StreamFormatIsCanonical(&c.format), c.canonical) << c.what;
    EXPECT_FALSE(StreamFormatIsCanonical(nullptr));

    // Interleaved stereo holds two 4-byte floats in a frame, hence 8 bytes, and one frame a packet
    // makes the packet the same size.
    const AudioStreamBasicDescription stereo = with(2, true, same);
    EXPECT_EQ(stereo.mBytesPerFrame, 8u);
    EXPECT_EQ(stereo.mBytesPerPacket, 8u);
    EXPECT_EQ(stereo.mFormatFlags, kSonorelFormatFlagsCanonical);
    EXPECT_EQ(with(2, false, same).mFormatFlags, kSonorelFormatFlagsCanonicalNonInterleaved);
    EXPECT_EQ(stereo.mReserved, 0u);
}

TEST(StreamFormat, BytesToFramesAndFormatCopies) {
    struct Case {
        UInt32 channels, bytes;
        VYStatus status;
        UInt32 frames;
    };
    // Frames are bytes divided by 4 times the channel count, rounded down: 4100 / 8 is 512 with 4
    // bytes left over, and that is still no error. Zero channels would mean dividing by zero, so
    // that buffer is refused and the frame count reads 0.
    const Case cases[] = {
        {1, 2048, kErrNone, 512}, {2, 4096, kErrNone, 512}, {2, 4100, kErrNone, 512}, {0, 4096, kErrParam, 0}};
    for (const Case& c : cases) {
        const SonorelBuffer b{c.channels, c.bytes, nullptr};
        UInt32 frames = 0;
        EXPECT_EQ(CanonicalBytesToFrames(&b, &frames), c.status) << c.channels;
        EXPECT_EQ(frames, c.frames) << c.channels;
    }
    AudioStreamBasicDescription a = Canonical(6, 96000), b{};
    EXPECT_EQ(CopyStreamFormat(&a, &b), kErrNone);
    // Comparing raw bytes covers the whole structure, the reserved field included.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(StreamFormat, LayoutSizesAndPlainCopies) {
    EXPECT_EQ(StreamLayoutSize(nullptr), 0u);
    const StreamLayoutPtr stereo = LayoutOf({L, R});
    // A 12-byte header plus two descriptions of 20 bytes gives 52; a layout given by tag has no
    // descriptions and is the header alone.
    EXPECT_EQ(StreamLayoutSize(stereo.get()), 52u);
    EXPECT_EQ(StreamLayoutSize(TagLayout(kSonorelChannelLayoutTag_Stereo).get()), 12u);

    // A bogus non-null pointer, never dereferenced, shows that the failing call itself clears the
    // output.
    AudioChannelLayout* copy = reinterpret_cast<AudioChannelLayout*>(1);
    EXPECT_EQ(CopyStreamLayout(nullptr, &copy), kErrParam);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(CopyStreamLayout(stereo.get(), &copy), kErrNone);
    // The caller owns a copied layout. This holder keeps the first copy alive and frees it even
    // though the raw pointer is reused for the call below.
    StreamLayoutPtr owned(copy);
    EXPECT_EQ(std::memcmp(copy, stereo.get(), 52), 0);

    // A header that claims more descriptions than any stream has channels.
    StreamLayoutPtr huge = LayoutOf({L, R});
    // The count is 214748365, and 20 times that is 4 more than 2^32, so in 32 bits the size with
    // its header comes out as 16. A check on the size alone would accept it, which is why the
    // count has to be refused by itself.
    huge->mNumberChannelDescriptions = 0x0CCCCCCD;  // 12 + 20 x this wraps to a small size
    EXPECT_EQ(CopyStreamLayout(huge.get(), &copy), kErrParam);
    EXPECT_EQ(copy, nullptr);
}

// The tag the format services know for a layout's descriptions (0 when none).
AudioChannelLayoutTag ServicesTag(const AudioChannelLayout* layout) {
    AudioChannelLayoutTag tag = 0;
    UInt32 size = sizeof tag;
    // The layout is passed with its full size, descriptions included, because the lookup works
    // from the labels in them. A failed lookup turns into 0, the value that stands for no tag.
    if (AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, StreamLayoutSize(layout), layout,
                               &size, &tag) != kErrNone)
        return 0;
    return tag;
}

TEST(StreamFormat, ExpandedCopiesCarryDescriptionsAndAKnownTag) {
    struct Case {
        const char* what;
        StreamLayoutPtr layout;
        std::vector<SonorelChannelLabel> labels;  // of the copy
        bool tagIsServices;                     // the copy's tag is what the services name for its labels
        AudioChannelLayoutTag tag;              // otherwise this
    };
    StreamLayoutPtr bitmap = TagLayout(kSonorelChannelLayoutTag_UseChannelBitmap);
    bitmap->mChannelBitmap = 0x7;  // left, right, centre
    // The table shows when a copy gets a tag: one given by tag keeps it, and two or more
    // descriptions are looked up, so plain L, R becomes Stereo. A lone description stays at 0,
    // unlike mono given by tag. The bitmap layout is moved in, so the table owns it from then on.
    Case cases[] = {
        {"stereo by tag",
         TagLayout(kSonorelChannelLayoutTag_Stereo),
         {L, R},
         false,
         kSonorelChannelLayoutTag_Stereo},
        {"mono by tag", TagLayout(kSonorelChannelLayoutTag_Mono), {M}, false, kSonorelChannelLayoutTag_Mono},
        {"left, right, centre by bitmap", std::move(bitmap), {L, R, C}, true, 0},
        {"stereo by descriptions", LayoutOf({L, R}), {L, R}, false, kSonorelChannelLayoutTag_Stereo},
        {"discrete channels: no tag names them, the copy keeps tag 0",
         LayoutOf({Dn(0), Dn(1)}),
         {Dn(0), Dn(1)},
         false,
         0},
        {"one description is not tagged", LayoutOf({C}), {C}, false, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioChannelLayout* copy = nullptr;
        ASSERT_EQ(CopyAndExpandStreamLayout(c.layout.get(), &copy), kErrNone);
        StreamLayoutPtr owned(copy);
        // This has to be fatal: the loop below indexes the copy's descriptions up to the expected
        // count and could read past a shorter copy.
        ASSERT_EQ(copy->mNumberChannelDescriptions, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(copy->mChannelDescriptions[i].mChannelLabel, c.labels[i]) << i;
        if (c.tagIsServices) {
            StreamLayoutPtr plain = LayoutOf(c.labels);
            // Without this check a lookup that failed would give 0, and the comparison below could
            // pass as 0 against 0.
            EXPECT_NE(ServicesTag(plain.get()), 0u);
            EXPECT_EQ(copy->mChannelLayoutTag, ServicesTag(plain.get()));
        } else {
            EXPECT_EQ(copy->mChannelLayoutTag, c.tag);
        }
    }
}

// Expansion reports one error for every kind of bad layout, including the null and oversized ones
// that the plain copy answers with kErrParam.
TEST(StreamFormat, ExpansionRefusesLayoutsThatDoNotValidate) {
    StreamLayoutPtr unknownBits = TagLayout(kSonorelChannelLayoutTag_UseChannelBitmap);
    unknownBits->mChannelBitmap = 0x80000000;
    StreamLayoutPtr tooMany = LayoutOf({L, R});
    tooMany->mNumberChannelDescriptions = 0x0CCCCCCD;
    StreamLayoutPtr empty = LayoutOf({}), unknownTag = TagLayout(0x12340002);
    // The cast gives the null entry a pointer type, so that the list has a single element type.
    for (AudioChannelLayout* layout : {static_cast<AudioChannelLayout*>(nullptr), empty.get(),
                                       unknownBits.get(), unknownTag.get(), tooMany.get()}) {
        // Reset for each layout, so a null afterwards proves that this very call cleared the
        // output.
        AudioChannelLayout* copy = reinterpret_cast<AudioChannelLayout*>(1);
        EXPECT_EQ(CopyAndExpandStreamLayout(layout, &copy), kErrInvalidChannelLayout);
        EXPECT_EQ(copy, nullptr);
    }
}

TEST(StreamFormat, InputChannelCrosspointsFollowTheLabellingRules) {
    auto channel = [](SonorelChannelLabel label) {
        SonorelChannelDescription d{};
        d.mChannelLabel = label;
        return d;
    };
    // Only the azimuth varies; the middle coordinate stays zero and the third is 1. By the cases
    // below, 30 sits exactly on the right speaker and 0 midway between the two.
    auto at = [](float azimuth) {  // a channel placed by spherical coordinates
        SonorelChannelDescription d{};
        d.mChannelLabel = kSonorelChannelLabel_UseCoordinates;
        d.mChannelFlags = kSonorelChannelFlags_SphericalCoordinates;
        d.mCoordinates[0] = azimuth;
        d.mCoordinates[2] = 1;
        return d;
    };
    const float h = kMonoToStereoGain;
    // cos 45° is about 0.7071, and the squares of two such gains add up to 1, so the total power
    // matches that of a single speaker at full gain.
    const float q = static_cast<float>(std::cos(M_PI / 4));  // equal power half way between two speakers
    struct Case {
        const char* what;
        SonorelChannelDescription in;
        std::vector<SonorelChannelLabel> out;
        std::vector<float> row;
    };
    // The order of the rules shows in the rows. Equal labels win first, so centre onto {C, L, C}
    // gives 1 in both C columns and never reaches the mix map. Mono splits only when both L and R
    // exist. A numbered discrete channel picks its output by position whatever the label there,
    // and is silent past the last one.
    const Case cases[] = {
        {"left onto stereo", channel(L), {L, R}, {1, 0}},
        {"right onto stereo", channel(R), {L, R}, {0, 1}},
        {"equal labels, every one", channel(C), {C, L, C}, {1, 0, 1}},
        {"mono onto a pair gets -3 dB on each side", channel(M), {L, R, C}, {h, h, 0}},
        {"mono without a pair: the mix map puts it on the centre", channel(M), {C, Ls, Rs}, {1, 0, 0}},
        {"discrete 1 onto two channels", channel(Dn(1)), {L, R}, {0, 1}},
        {"discrete 3 onto two channels is silent", channel(Dn(3)), {L, R}, {0, 0}},
        {"unnumbered discrete is silent", channel(D), {L, R}, {0, 0}},
        {"unnumbered discrete onto its own label", channel(D), {D, L}, {1, 0}},
        {"centre onto stereo by the mix map", channel(C), {L, R}, {h, h}},
        {"a source on the right speaker", at(30), {L, R}, {0, 1}},
        {"a source in front, between the speakers", at(0), {L, R}, {q, q}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamLayoutPtr out = LayoutOf(c.out);
        // The filler of -9 is no valid gain here, so an output the function failed to write, even
        // one that should be 0, shows up as a mismatch.
        std::vector<float> row(c.out.size(), -9.0f);
        ASSERT_EQ(GenerateInputChannelCrosspoints(&c.in, out.get(), row.data()), kErrNone);
        for (size_t o = 0; o < row.size(); ++o)
            EXPECT_NEAR(row[o], c.row[o], 1e-6) << o;
    }
    // Outputs are matched through their descriptions, so a layout given only by tag is refused
    // even though it means the same speakers; it has to be expanded first.
    const SonorelChannelDescription left = channel(L);
    float row[2];
    EXPECT_EQ(GenerateInputChannelCrosspoints(&left, TagLayout(kSonorelChannelLayoutTag_Stereo).get(), row),
              kErrParam);
    EXPECT_EQ(GenerateInputChannelCrosspoints(&left, nullptr, row), kErrParam);
}

TEST(StreamFormat, BusCrosspointsAreOneRowPerInputChannel) {
    // Stereo onto itself is the identity.
    const StreamLayoutPtr stereo = LayoutOf({L, R});
    std::vector<float> m(4, -1);
    ASSERT_EQ(GenerateInputBusCrosspoints(stereo.get(), stereo.get(), m.data()), kErrNone);
    EXPECT_EQ(m, (std::vector<float>{1, 0, 0, 1}));

    // 5.1 onto L, R, C: rows three wide, the left/right/centre rows by label, the rest as
    // the mix map has them.
    const StreamLayoutPtr five = LayoutOf({L, R, C, LFE, Ls, Rs}), three = LayoutOf({L, R, C});
    // Six inputs by three outputs makes 18 gains, stored row by row: input i onto output o is at i
    // * 3 + o, so index 9 is LFE onto left.
    std::vector<float> matrix(18, -1);
    ASSERT_EQ(GenerateInputBusCrosspoints(five.get(), three.get(), matrix.data()), kErrNone);
    std::vector<float> mixMap(18);
    const AudioMixMapLayouts layouts{five.get(), three.get()};
    // The property size is in bytes: 18 floats of 4 bytes are 72.
    UInt32 size = 18 * 4;
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size,
                                     mixMap.data()),
              kErrNone);
    // The first nine gains are the L, R and C rows. Each finds its own label among the outputs, so
    // they are exact ones and zeros with no mix map involved.
    EXPECT_EQ(std::vector<float>(matrix.begin(), matrix.begin() + 9),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    for (size_t i = 9; i < 18; ++i)
        EXPECT_FLOAT_EQ(matrix[i], mixMap[i]) << i;

    // Each call has one layout given by tag and one with descriptions, so the two arguments are
    // shown to be checked separately.
    EXPECT_EQ(
        GenerateInputBusCrosspoints(TagLayout(kSonorelChannelLayoutTag_Stereo).get(), stereo.get(), m.data()),
        kErrParam);
    EXPECT_EQ(
        GenerateInputBusCrosspoints(stereo.get(), TagLayout(kSonorelChannelLayoutTag_Stereo).get(), m.data()),
        kErrParam);
}

}  // namespace
