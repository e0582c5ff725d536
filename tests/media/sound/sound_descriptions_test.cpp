// Sound descriptions and channel layouts: the description a track plays, the layouts made or
// taken, the checks of added, set and validated descriptions, the preferred chunk size, and
// the copy selectors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/interfaces/generic_glue.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/sound_handler_fixture.h"

namespace {

using namespace sound3;

// Builds sound media straight from description fields, so that a test can use records no ordinary
// file holds. The tests then call the handler's selectors or its inner routines on the resulting
// instance.
class SoundDescriptionsTest : public SoundHandlerTest {
  protected:
    // A media whose samples use each description in turn (one reference of `frames` each).
    ComponentInstance MediaWith(std::initializer_list<SoundDescriptionFields> descriptions,
                                UInt32 frames = 100, VYTimeScale scale = 44100) {
        Media media = NewSoundMedia(scale);
        ComponentInstance mh = GetMediaHandler(media);
        SInt32 offset = 0;
        for (const SoundDescriptionFields& f : descriptions) {
            Handle d = MakeSoundDescription(f);
            TimeValue at = 0;
            // Each reference covers 4 bytes a frame whatever its description says. The offsets
            // only have to follow on from each other, as these tests examine descriptions and not
            // sound.
            EXPECT_EQ(kErrNone, MediaAddSampleReference(mh, offset, frames * 4, 1, d, frames, 0, &at));
            offset += static_cast<SInt32>(frames * 4);
            // Freed straight after the addition, so later lookups read the media's own copy.
            DisposeHandle(d);
        }
        return mh;
    }
    // Indexes start at 1. Tests compare this handle by address and write through it, so it is the
    // media's stored record and must not be disposed of.
    static Handle Description(ComponentInstance mh, UInt32 index) {
        Handle d = nullptr;
        EXPECT_EQ(kErrNone, MediaSTGetSampleDescription(mh, index, &d));
        return d;
    }
};

TEST_F(SoundDescriptionsTest, TheSecondDescriptionPlaysWhenOnlyItHasALayout) {
    // ffmpeg's stereo file, its track given two descriptions: the first without 'chan'.
    Movie movie = OpenMovie(kSoundHandlerData + "multidesc_pcm.mov");
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    Sound3Instance* s = Instance(mh);
    SInt32 count = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleDescriptionCount(mh, &count));
    ASSERT_EQ(2, count);
    // Same handle, not merely equal content: the selection returns the stored record.
    EXPECT_EQ(Description(mh, 2), SelectSampleDescription(s));
    ASSERT_EQ(kErrNone, ExtractSonorelInfo(s));
    EXPECT_EQ(1, s->formatValid);
    EXPECT_EQ(0, s->variableBitRate);
    EXPECT_EQ(8000.0, s->playbackFormat.mSampleRate);
    EXPECT_EQ(2u, s->playbackFormat.mChannelsPerFrame);
    ASSERT_NE(nullptr, s->channelLayout);
    EXPECT_EQ(kSonorelChannelLayoutTag_Stereo, s->channelLayout->mChannelLayoutTag);
    EXPECT_EQ(nullptr, s->magicCookie);
    // While an extraction runs another one waits.
    s->extractInProgress = 1;
    EXPECT_EQ(kErrNotAvailableYet, ExtractSonorelInfo(s));
    s->extractInProgress = 0;
}

TEST_F(SoundDescriptionsTest, UnplayableDescriptionsAreSkippedAndNoneBecomesRawOrTwos) {
    // The flags 0x2E include 0x20, the non-interleaved bit of linear PCM, which is what makes this
    // record unplayable here.
    SoundDescriptionFields nonInterleaved{
        .format = FourCC("lpcm"), .version = 2, .bits = 16, .bytesPerPacket = 2, .formatFlags = 0x2E};
    SoundDescriptionFields none8{.format = FourCC("NONE"), .channels = 1, .bits = 8};
    SoundDescriptionFields none16{.format = FourCC("NONE"), .channels = 1, .bits = 16};
    ComponentInstance mh = MediaWith({none8, none16});
    // Set in place behind the base's checks, the way a stored table can hold it.
    Handle stored = Description(mh, 1);
    Handle bad = MakeSoundDescription(nonInterleaved);
    // The version 2 record is longer than the one it replaces, so the handle grows first. Resizing
    // may move the block, which is why it is dereferenced only afterwards.
    SetHandleSize(stored, GetHandleSize(bad));
    std::memcpy(*stored, *bad, static_cast<size_t>(GetHandleSize(bad)));
    DisposeHandle(bad);
    testing::internal::CaptureStdout();
    Handle chosen = SelectSampleDescription(Instance(mh));
    EXPECT_EQ("Vistrel: Invalid SoundDescription PCM format flags (0x2e)\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(Description(mh, 2), chosen);
    // Offset 4 is the format code. Choosing the record rewrites it in place: 16-bit "NONE" becomes
    // "twos", and below, 8-bit "NONE" becomes "raw ".
    EXPECT_EQ(FourCC("twos"), LoadBE32(*Description(mh, 2) + 4));

    ComponentInstance eight = MediaWith({none8});
    EXPECT_EQ(Description(eight, 1), SelectSampleDescription(Instance(eight)));
    EXPECT_EQ(FourCC("raw "), LoadBE32(*Description(eight, 1) + 4));

    // A rate of 0 cannot even be read on this host: skipped, and the track has no format.
    ComponentInstance zero = MediaWith({none8});
    // Offset 32 holds the sample rate.
    StoreBE32(*Description(zero, 1) + 32, 0);
    EXPECT_EQ(nullptr, SelectSampleDescription(Instance(zero)));
    EXPECT_EQ(kErrNotAvailableYet, ExtractSonorelInfo(Instance(zero)));
}

TEST_F(SoundDescriptionsTest, LayoutsTakenOrMadeFromTheChannelCount) {
    // A made layout is 12 bytes plus 20 for each description, with at least one description: 12 +
    // 20 = 32 for mono and stereo, 12 + 6 x 20 = 132 for six channels. Tag 0 means that the
    // descriptions say what the channels are.
    struct Made {
        UInt16 channels;
        UInt32 size;
        AudioChannelLayoutTag tag;
    } made[] = {{1, 32, kSonorelChannelLayoutTag_Mono}, {2, 32, kSonorelChannelLayoutTag_Stereo}, {6, 132, 0}};
    for (const Made& m : made) {
        SCOPED_TRACE(m.channels);
        ComponentInstance mh = MediaWith({{.channels = m.channels, .rate = 48000}});
        AudioChannelLayout* layout = nullptr;
        UInt32 size = 0;
        ASSERT_EQ(kErrNone,
                  GetOrMakeSoundDescriptionChannelLayout(Instance(mh), Description(mh, 1), &layout, &size));
        ASSERT_NE(nullptr, layout);
        EXPECT_EQ(m.size, size);
        EXPECT_EQ(m.tag, layout->mChannelLayoutTag);
        EXPECT_EQ(0u, layout->mChannelBitmap);
        if (m.channels > 2) {
            ASSERT_EQ(6u, layout->mNumberChannelDescriptions);
            // All six carry the same label, so the made layout gives the number of channels but no
            // positions.
            for (UInt32 i = 0; i < 6; ++i)
                EXPECT_EQ(42u, (&layout->mChannelDescriptions[0])[i].mChannelLabel);
            EXPECT_EQ(kErrNone, ValidateAudioChannelLayout(layout, size));
        }
        // The caller owns the layout it gets, made or taken, and frees it with DisposePtr.
        DisposePtr(reinterpret_cast<Ptr>(layout));
    }
    // A stored layout is taken when it fits the channel count: ffmpeg's 5.1 'chan'.
    ComponentInstance six = SoundHandlerOf(OpenMovie(kSoundData + "pcm_s16le_51.mov"));
    AudioChannelLayout* layout = nullptr;
    UInt32 size = 0;
    ASSERT_EQ(kErrNone,
              GetOrMakeSoundDescriptionChannelLayout(Instance(six), Description(six, 1), &layout, &size));
    EXPECT_EQ(6u, GetAudioChannelCountFromLayout(layout));
    EXPECT_NE(0u, layout->mChannelLayoutTag) << "the stored tag, not a made layout";
    DisposePtr(reinterpret_cast<Ptr>(layout));
    // AC-3 passed through: a pair of labels whatever the description says.
    Instance(six)->ac3PassThrough = 1;
    ASSERT_EQ(kErrNone,
              GetOrMakeSoundDescriptionChannelLayout(Instance(six), Description(six, 1), &layout, &size));
    EXPECT_EQ(52u, size);
    EXPECT_EQ(2u, layout->mNumberChannelDescriptions);
    EXPECT_EQ(0x00020001u, layout->mChannelDescriptions[0].mChannelLabel);
    EXPECT_EQ(0x00020002u, (&layout->mChannelDescriptions[0])[1].mChannelLabel);
    DisposePtr(reinterpret_cast<Ptr>(layout));
    Instance(six)->ac3PassThrough = 0;
}

TEST_F(SoundDescriptionsTest, AddAndSetRefuseWhatCannotPlay) {
    ComponentInstance mh = MediaWith({{}});
    // Adding the first description raised this flag, so it is cleared to let a change by the calls
    // below show.
    Instance(mh)->layoutCheckPending = 0;
    Handle bad = MakeSoundDescription({.format = FourCC("lpcm"), .version = 2, .formatFlags = 0x2E});
    SInt32 index = 0;
    SInt16 dataRef = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kErrNoStereoLayout, MediaSTAddSampleDescription(mh, bad, &index, &dataRef));
    EXPECT_EQ(kErrNoStereoLayout, MediaSTSetSampleDescription(mh, 1, bad));
    const std::string printed = testing::internal::GetCapturedStdout();
    // One line for the add and one for the set: both run the same check.
    EXPECT_EQ(
        "Vistrel: Invalid SoundDescription PCM format flags (0x2e)\n"
        "Vistrel: Invalid SoundDescription PCM format flags (0x2e)\n",
        printed);
    EXPECT_EQ(0, Instance(mh)->layoutCheckPending);
    DisposeHandle(bad);
    Handle good = MakeSoundDescription({.channels = 1});
    EXPECT_EQ(kErrNone, MediaSTAddSampleDescription(mh, good, &index, &dataRef));
    // Index 2 also proves that the refused addition left no entry behind.
    EXPECT_EQ(2, index);
    EXPECT_EQ(1, Instance(mh)->layoutCheckPending);
    DisposeHandle(good);
}

TEST_F(SoundDescriptionsTest, ValidationBySizeVersionAndByteOrder) {
    // The least sizes are 36 bytes for version 0, 52 for version 1 and 72 for version 2, and each
    // is tried one byte short. Version 1 may stop at 48 only for mono "ulaw"; the stereo row and
    // the "twos" row are refused at that size. Version 3 passes at 72, and a negative version
    // fails.
    struct Case {
        SoundDescriptionFields f;
        VYStatus err;
    } cases[] = {
        {{.version = 0}, kErrNone},
        {{.version = 0, .size = 35}, kErrBadSampleDescription},
        {{.version = 1}, kErrNone},
        {{.version = 1, .size = 51}, kErrBadSampleDescription},
        {{.format = FourCC("ulaw"), .version = 1, .channels = 1, .size = 48}, kErrNone},
        {{.format = FourCC("ulaw"), .version = 1, .channels = 2, .size = 48}, kErrBadSampleDescription},
        {{.format = FourCC("twos"), .version = 1, .channels = 1, .size = 48}, kErrBadSampleDescription},
        {{.version = 2}, kErrNone},
        {{.version = 2, .size = 71}, kErrBadSampleDescription},
        {{.version = 3, .size = 72}, kErrNone},
        {{.version = -1}, kErrBadSampleDescription},
    };
    ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("soun"));
    ASSERT_NE(nullptr, mh);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.version << " " << c.f.size);
        Handle d = MakeSoundDescription(c.f);
        // 80 bytes exceed each size in the table, so a refusal comes from the size the record
        // states and not from a short buffer.
        if (c.f.size > 0) SetHandleSize(d, 80);  // the record says less than the bytes there
        const Size n = GetHandleSize(d);
        EXPECT_EQ(c.err, MediaSTSampleDescriptionValidate(mh, *d, static_cast<SInt32>(n), 1));
        // The same record in this machine's order.
        std::vector<uint8_t> swapped(static_cast<size_t>(n));
        std::memcpy(swapped.data(), *d, swapped.size());
        // Only the size, the format, the version and the channel count are swapped; the other
        // fields stay big-endian. The verdict must match the big-endian one.
        const auto swap32 = [&](size_t at) { StoreLE32(swapped.data() + at, LoadBE32(*d + at)); };
        const auto swap16 = [&](size_t at) { StoreLE16(swapped.data() + at, LoadBE16(*d + at)); };
        swap32(0);
        swap32(4);
        swap16(16);
        swap16(24);
        EXPECT_EQ(c.err, MediaSTSampleDescriptionValidate(mh, swapped.data(), static_cast<SInt32>(n), 0));
        DisposeHandle(d);
    }
    CloseComponent(mh);
}

TEST_F(SoundDescriptionsTest, PreferredChunkSizeIsHalfASecondInWholePackets) {
    // 4 bytes and 1 frame a packet at 44100 Hz: (4 x 44100 + 2) / 2 = 88201, raised to 88204.
    ComponentInstance pcm = MediaWith({{.channels = 2, .bits = 16}});
    SInt32 first = -1, size = 0;
    EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(pcm, &first, &size));
    EXPECT_EQ(88204, size);
    EXPECT_EQ(88204, Instance(pcm)->preferredChunkSize);
    // Cached: asked again, the base is not asked and the first value is 0.
    EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(pcm, &first, &size));
    EXPECT_EQ(0, first);
    EXPECT_EQ(88204, size);
    // An addition forgets it (the base asks again while it adds).
    Instance(pcm)->preferredChunkSize = 12345;
    Handle d = MakeSoundDescription({});
    TimeValue at = 0;
    EXPECT_EQ(kErrNone, MediaAddSampleReference(pcm, 0, 40, 1, d, 10, 0, &at));
    DisposeHandle(d);
    EXPECT_NE(12345, Instance(pcm)->preferredChunkSize);

    // Variable bit rate (AAC in an MPEG-4 file): half a second at the mean rate of the media.
    Movie movie = OpenMovie(kSoundData + "aac_stereo.mp4");
    ComponentInstance aac = SoundHandlerOf(movie);
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    SInt64 bytes = 0;
    SInt32 samples = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleCount(aac, &samples));
    ASSERT_EQ(kErrNone, MediaSTGetSizeOfSamples64(aac, 1, static_cast<UInt32>(samples), &bytes));
    // The media's length in frames at 48000 Hz, converted from its own time scale.
    const double frames =
        static_cast<double>(GetMediaDisplayDuration(media)) * 48000 / GetMediaTimeScale(media);
    EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(aac, nullptr, &size));
    // Bytes per second, halved and rounded up. For example, 16000 bytes over 48000 frames give
    // 16000 x 48000 / 96000 = 8000.
    EXPECT_EQ(static_cast<SInt32>(std::ceil(bytes * 48000.0 / (2 * frames))), size);
}

TEST_F(SoundDescriptionsTest, CompareForCopyAndCopySettings) {
    // The same file opened twice gives two separate handlers with equal settings, so that one can
    // be changed alone.
    Movie a = OpenMovie(kMovieData + "pcm.mov");
    Movie b = OpenMovie(kMovieData + "pcm.mov");
    ComponentInstance ha = SoundHandlerOf(a), hb = SoundHandlerOf(b);
    Media mb = GetTrackMedia(GetMovieIndTrack(b, 1));
    UInt8 can = 0;
    EXPECT_EQ(kErrNone, MediaCompareForCopy(ha, &can, mb, hb));
    EXPECT_EQ(1, can);
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(hb, 32));
    EXPECT_EQ(kErrNone, MediaCompareForCopy(ha, &can, mb, hb));
    EXPECT_EQ(0, can) << "balances differ";
    // Copies from the second handler into the first, which then has the balance of 32.
    EXPECT_EQ(kErrNone, MediaCopySettingsFromComponent(ha, hb));
    SInt16 balance = 0;
    EXPECT_EQ(kErrNone, MediaGetSoundBalance(ha, &balance));
    EXPECT_EQ(32, balance);
    EXPECT_EQ(kErrNone, MediaCompareForCopy(ha, &can, mb, hb));
    EXPECT_EQ(1, can);
    // Another format: not copied.
    Movie c = OpenMovie(kSoundData + "pcm_s16le.mov");
    ComponentInstance hc = SoundHandlerOf(c);
    // A mismatch is an answer and not an error: the call succeeds and only the flag says no.
    EXPECT_EQ(kErrNone, MediaCompareForCopy(ha, &can, GetTrackMedia(GetMovieIndTrack(c, 1)), hc));
    EXPECT_EQ(0, can);
}

}  // namespace
