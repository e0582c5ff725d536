// The canonical form, descriptions fit for movies, the printers, layout expansion and the
// duplicate test.
#include "host/sound/audio_description_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/sound/channel_layout.h"

namespace {

// Sizes follow from the arguments, so a row of a test table needs bits, channels and flags alone.
// A non-interleaved frame counts one channel's sample: 16-bit stereo gives 2 bytes, against 4 when
// interleaved.
AudioStreamBasicDescription Integer(UInt32 bits, UInt32 channels, SonorelFormatFlags flags) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = 44100;
    d.mFormatID = kSonorelFormatLinearPCM;
    d.mFormatFlags = flags;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = bits;
    d.mFramesPerPacket = 1;
    // The rounding to whole bytes comes before the multiplication: 20 bits make (20 + 7) / 8 = 3
    // bytes, and six channels 18. Multiplying first would give 120 bits, or 15 bytes.
    d.mBytesPerFrame = d.mBytesPerPacket = (flags & kSonorelFormatFlagIsNonInterleaved) ? (bits + 7) / 8
                                                                                    : (bits + 7) / 8 * channels;
    return d;
}

TEST(AudioDescriptionHelpers, CanonicalFormsAndMovieSafeDescriptions) {
    AudioStreamBasicDescription d{};
    // The standard audio component's first source: 128 channels at 384 kHz.
    ASSERT_EQ(StreamBasicDescriptionSetCanonical(&d, 384000.0, 128), kErrNone);
    EXPECT_EQ(d.mFormatFlags, kSonorelFormatFlagsCanonical);
    // 128 channels of 4-byte samples, interleaved.
    EXPECT_EQ(d.mBytesPerFrame, 512u);
    EXPECT_TRUE(StreamBasicDescriptionIsCanonical(d));
    ASSERT_EQ(StreamBasicDescriptionSetCanonical(&d, 48000.0, 6, false), kErrNone);
    // With the last argument false the channels lie in separate buffers, so the frame is one
    // 4-byte sample although there are six channels.
    EXPECT_EQ(d.mBytesPerFrame, 4u);
    EXPECT_TRUE(StreamBasicDescriptionIsCanonical(d));
    // Six interleaved samples would take these 24 bytes, but the flags still say non-interleaved.
    // The check has to weigh sizes as well as flags.
    d.mBytesPerFrame = 24;  // sizes out of step with the flags
    EXPECT_FALSE(StreamBasicDescriptionIsCanonical(d));
    EXPECT_FALSE(StreamBasicDescriptionIsCanonical(Integer(16, 2, kSonorelFormatFlagIsSignedInteger)));
    // A rate of zero and a channel count of zero are both refused.
    EXPECT_EQ(StreamBasicDescriptionSetCanonical(&d, 0, 2), kErrParam);
    EXPECT_EQ(StreamBasicDescriptionSetCanonical(&d, 44100, 0), kErrParam);

    struct Case {
        const char* what;
        AudioStreamBasicDescription in;
        SonorelFormatFlags flags;
        UInt32 bytesPerFrame;
    };
    constexpr SonorelFormatFlags kSI = kSonorelFormatFlagIsSignedInteger, kNI = kSonorelFormatFlagIsNonInterleaved,
                               kP = kSonorelFormatFlagIsPacked, kH = kSonorelFormatFlagIsAlignedHigh;
    // The first row loses its non-interleaved flag, so its frame grows from 2 to 2 * 2 = 4 bytes.
    // In the second, 20 bits leave part of their 3 bytes unused, so the high alignment stays. In
    // the third, 24 bits fill 3 bytes, alignment has nothing left to say, and packed takes its
    // place.
    const Case kCases[] = {
        {"non-interleaved 16-bit stereo", Integer(16, 2, kSI | kNI), kSI | kP, 4},
        {"20 bits high in 3 bytes, six channels", Integer(20, 6, kSI | kH), kSI | kH, 18},
        {"24 bits flagged high", Integer(24, 2, kSI | kH), kSI | kP, 6},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        // The call rewrites its argument in place, so it works on a copy of the table's row.
        AudioStreamBasicDescription m = k.in;
        ASSERT_EQ(StreamBasicDescriptionSetMovieSafe(&m), kErrNone);
        EXPECT_EQ(m.mFormatFlags, k.flags);
        EXPECT_EQ(m.mBytesPerFrame, k.bytesPerFrame);
        EXPECT_EQ(m.mBytesPerPacket, k.bytesPerFrame);
    }
    // A compressed description has no PCM sizes to correct and must come back byte for byte as it
    // went in.
    AudioStreamBasicDescription aac{};
    aac.mFormatID = kSonorelFormatMPEG4AAC;
    aac.mSampleRate = 44100;
    aac.mChannelsPerFrame = 2;
    aac.mFramesPerPacket = 1024;
    AudioStreamBasicDescription same = aac;
    ASSERT_EQ(StreamBasicDescriptionSetMovieSafe(&same), kErrNone);
    EXPECT_EQ(std::memcmp(&same, &aac, sizeof aac), 0);
    // PCM of zero bits has no sample size to derive a frame from, hence the refusal.
    AudioStreamBasicDescription none = Integer(0, 2, kSI);
    EXPECT_EQ(StreamBasicDescriptionSetMovieSafe(&none), kErrParam);
}

TEST(AudioDescriptionHelpers, Printers) {
    EXPECT_EQ(StreamBasicDescriptionText(Integer(16, 2, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian |
                                                             kSonorelFormatFlagIsPacked)),
              "44100.000 Hz, 'lpcm', flags 0xE (big-endian signed packed), 4 bytes/packet, 1 frames/packet, "
              "4 bytes/frame, 2 channels/frame, 16 bits/channel");
    // With no flags set the text has no bracketed names after 0x0, and fields left unset print as
    // 0.
    AudioStreamBasicDescription ulaw{};
    ulaw.mSampleRate = 8000;
    ulaw.mFormatID = kSonorelFormatULaw;
    ulaw.mChannelsPerFrame = 1;
    EXPECT_EQ(StreamBasicDescriptionText(ulaw),
              "8000.000 Hz, 'ulaw', flags 0x0, 0 bytes/packet, 0 frames/packet, 0 bytes/frame, 1 channels/frame, "
              "0 bits/channel");
    // A layout ends in as many descriptions as its count says, so its storage is a byte vector
    // sized for that count. The vector's zeros supply the flags and coordinates not set below.
    std::vector<uint8_t> bytes(SonorelChannelLayoutSize(2));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = 2;
    layout->mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Left;
    layout->mChannelDescriptions[1].mChannelLabel = kSonorelChannelLabel_UseCoordinates;
    layout->mChannelDescriptions[1].mCoordinates[0] = 0.5f;
    // The prefix goes before the description lines but not before the first line, which a caller
    // may put behind a label.
    EXPECT_EQ(AudioChannelLayoutText(layout, static_cast<UInt32>(bytes.size()), "\t\t"),
              "tag 0x00000000, bitmap 0x0, 2 channels, 2 descriptions\n"
              "\t\t0: label 1, flags 0x0, coordinates 0 0 0\n"
              "\t\t1: label 100, flags 0x0, coordinates 0.5 0 0\n");
    // The buffer does hold both descriptions; the size passed in, not the buffer's real length, is
    // what the printer must go by.
    EXPECT_EQ(AudioChannelLayoutText(layout, 20, ""), "(not a layout)\n");  // shorter than its descriptions
    std::vector<uint8_t> cookie(18);
    // Multiples of 17 give bytes of two equal hex digits up to 15 * 17 = 0xff; then 16 * 17 = 272
    // wraps to 0x10 and 17 * 17 = 289 to 0x21, which mark the second line of the dump.
    for (size_t i = 0; i < cookie.size(); ++i)
        cookie[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(MagicCookieText(cookie.data(), 18),
              "18 bytes\n\t0000: 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n\t0010: 10 21\n");
    // The printers write the same after their label.
    char* text = nullptr;
    size_t size = 0;
    // A memory stream lets a printer that writes to a FILE be compared as a string.
    FILE* f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    PrintMagicCookie(f, "StdAudio inMagicCookie:", cookie.data(), 2);
    // The stream's pointer and size are settled by the close, so it must come before the text is
    // read.
    std::fclose(f);
    EXPECT_STREQ(text, "StdAudio inMagicCookie: 2 bytes\n\t0000: 00 11\n");
    // The stream's buffer belongs to the caller, even after the close.
    std::free(text);
}

// Builds a layout from labels alone. The tag stays at the vector's zero, which is how the
// printer's test shows the tag for channel descriptions; coordinates stay at 0 0 0.
std::vector<uint8_t> Described(std::initializer_list<SonorelChannelLabel> labels) {
    std::vector<uint8_t> bytes(SonorelChannelLayoutSize(static_cast<UInt32>(labels.size())));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mNumberChannelDescriptions = static_cast<UInt32>(labels.size());
    UInt32 i = 0;
    for (SonorelChannelLabel l : labels)
        layout->mChannelDescriptions[i++].mChannelLabel = l;
    return bytes;
}

// A layout of the header alone, with a description count of zero: the channels come from the tag
// or, for the bitmap tag, from the bits.
std::vector<uint8_t> Tagged(AudioChannelLayoutTag tag, SonorelChannelBitmap bitmap = 0) {
    std::vector<uint8_t> bytes(SonorelChannelLayoutSize(0));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mChannelLayoutTag = tag;
    layout->mChannelBitmap = bitmap;
    return bytes;
}

TEST(AudioDescriptionHelpers, ExpansionAndDuplicates) {
    struct Case {
        const char* what;
        std::vector<uint8_t> layout;
        std::vector<SonorelChannelLabel> expanded;  // empty: kept as it is
        bool duplicates;
    };
    // In the bitmap 0x7 the three lowest bits stand for one channel each. The later rows settle
    // what counts as a repeat: a label that names a place does, Unknown does not, and speakers
    // given by coordinates do here because both sit at 0 0 0.
    const Case kCases[] = {
        {"stereo by tag", Tagged(kSonorelChannelLayoutTag_Stereo), {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right},
         false},
        {"a bitmap of left, right and centre", Tagged(kSonorelChannelLayoutTag_UseChannelBitmap, 0x7),
         {kSonorelChannelLabel_Left, kSonorelChannelLabel_Right, kSonorelChannelLabel_Center}, false},
        {"left twice", Described({kSonorelChannelLabel_Left, kSonorelChannelLabel_Left}),
         {kSonorelChannelLabel_Left, kSonorelChannelLabel_Left}, true},
        {"unknown channels twice are no repeat", Described({kSonorelChannelLabel_Unknown, kSonorelChannelLabel_Unknown}),
         {kSonorelChannelLabel_Unknown, kSonorelChannelLabel_Unknown}, false},
        {"the same discrete channel twice", Described({kSonorelChannelLabel_Discrete_0, kSonorelChannelLabel_Discrete_0}),
         {kSonorelChannelLabel_Discrete_0, kSonorelChannelLabel_Discrete_0}, true},
        {"two speakers at one place", Described({kSonorelChannelLabel_UseCoordinates, kSonorelChannelLabel_UseCoordinates}),
         {kSonorelChannelLabel_UseCoordinates, kSonorelChannelLabel_UseCoordinates}, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        const auto* layout = reinterpret_cast<const AudioChannelLayout*>(k.layout.data());
        const UInt32 size = static_cast<UInt32>(k.layout.size());
        std::vector<uint8_t> out;
        ASSERT_EQ(AudioChannelLayoutExpandIfPossible(layout, size, out), kErrNone);
        const auto* expanded = reinterpret_cast<const AudioChannelLayout*>(out.data());
        // An assertion that stops the test, since the loop below reads as many descriptions as the
        // row expects.
        ASSERT_EQ(out.size(), SonorelChannelLayoutSize(static_cast<UInt32>(k.expanded.size())));
        EXPECT_EQ(expanded->mChannelLayoutTag, kSonorelChannelLayoutTag_UseChannelDescriptions);
        for (size_t i = 0; i < k.expanded.size(); ++i)
            EXPECT_EQ(expanded->mChannelDescriptions[i].mChannelLabel, k.expanded[i]) << i;
        EXPECT_TRUE(AudioChannelLayoutsAreEquivalent(layout, expanded));
        // The question is put to the layout as given, not to its expansion, so the tag and bitmap
        // forms are answered too.
        EXPECT_EQ(AudioChannelLayoutContainsDuplicateDescriptions(layout, size), k.duplicates);
    }
    // Two speakers placed apart by coordinates are two channels.
    std::vector<uint8_t> apart = Described({kSonorelChannelLabel_UseCoordinates, kSonorelChannelLabel_UseCoordinates});
    // The first speaker stays at 0, so one differing coordinate is enough to tell two equal labels
    // apart.
    reinterpret_cast<AudioChannelLayout*>(apart.data())->mChannelDescriptions[1].mCoordinates[0] = 30.0f;
    EXPECT_FALSE(AudioChannelLayoutContainsDuplicateDescriptions(reinterpret_cast<const AudioChannelLayout*>(apart.data()),
                                                                 static_cast<UInt32>(apart.size())));
    // A layout whose count passes its bytes is refused, never read past.
    std::vector<uint8_t> shortLayout = Described({kSonorelChannelLabel_Left, kSonorelChannelLabel_Left});
    std::vector<uint8_t> out;
    const auto* bad = reinterpret_cast<const AudioChannelLayout*>(shortLayout.data());
    // Twenty bytes reach past the header but not to the end of two descriptions. Expansion reports
    // an error, while the duplicate test can answer just yes or no and says no.
    EXPECT_EQ(AudioChannelLayoutExpandIfPossible(bad, 20, out), kErrParam);
    EXPECT_FALSE(AudioChannelLayoutContainsDuplicateDescriptions(bad, 20));
    EXPECT_EQ(AudioChannelLayoutExpandIfPossible(nullptr, 0, out), kErrParam);
}

}  // namespace
