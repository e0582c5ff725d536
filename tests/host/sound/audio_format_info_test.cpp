// The audio format service's questions about formats: the encoders it lists are those the host
// registers, AAC's rates those ffmpeg lists for the same library encoder, descriptions
// completed from fixtures' configurations as ffprobe reports them, the format list of AC-3's
// 'dac3', the layout of an 'esds', names; hostile specifiers.
#include "host/sound/audio_format_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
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

// Value-initialised, so a field the caller doesn't name stays 0. The completion tests lean on
// that: a zero field is one the service has to fill from a cookie or from the format's own rules.
AudioStreamBasicDescription Format(SonorelFormatID id, Float64 rate = 0, UInt32 channels = 0, UInt32 bits = 0) {
    AudioStreamBasicDescription f{};
    f.mFormatID = id;
    f.mSampleRate = rate;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

// Asks for the size first, then for the data, and takes the element count as size / sizeof(T). The
// second resize uses the size the data call wrote back, so an answer shorter than announced is not
// padded with zeros. An answer of no items comes back as an empty vector, provided both calls
// succeed. Checks are EXPECT because gtest's ASSERT macros need a function returning void.
template <class T>
std::vector<T> List(UInt32 id, UInt32 specSize, const void* spec) {
    UInt32 size = 0;
    EXPECT_EQ(AudioFormatGetPropertyInfo(id, specSize, spec, &size), kErrNone);
    std::vector<T> out(size / sizeof(T));
    EXPECT_EQ(AudioFormatGetProperty(id, specSize, spec, &size, out.data()), kErrNone);
    out.resize(size / sizeof(T));
    return out;
}

// Builds a sound description from the fixture and reads its codec cookie in two steps, size then
// bytes. A description without the property gives an empty vector instead of a failure, so a
// caller that needs the bytes has to check for that. The handle belongs to this function and is
// disposed on both paths, after the bytes are copied out.
std::vector<uint8_t> CookieOf(const std::string& fixture) {
    const SoundFixture fx = LoadSoundFixture(fixture);
    Handle d = fx.NewDescriptionHandle();
    UInt32 size = 0;
    std::vector<uint8_t> cookie;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie,
                                          &size, nullptr) == kErrNone) {
        cookie.resize(size);
        VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie, size,
                                      cookie.data(), nullptr);
    }
    DisposeHandle(d);
    return cookie;
}

// Compares two views of the encoders: the property's list and a walk over the registered
// components. Registration comes first so that both views are taken from the same set. The
// comparison is by order too, so the list has to follow the component search order.
TEST(SonorelFormatInfo, TheEncodersListedAreTheRegisteredOnes) {
    VYRegisterHostAudioDecoders();
    const std::vector<UInt32> ids = List<UInt32>(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], kSonorelFormatLinearPCM);
    std::vector<UInt32> registered;
    // Only the type is given; the zero fields match any component, so the walk meets encoders of
    // different subtypes. The subtype is what the format list reports as its ID.
    const ComponentDescription looking{kAudioEncoderComponentType, 0, 0, 0, 0};
    // A null component starts the search, and passing the last result continues after it until
    // null comes back.
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
        registered.push_back(d.componentSubType);
    }
    // Linear PCM leads the list without standing in the component walk, hence the comparison from
    // the second item on. The check for an empty list above keeps begin() + 1 within range.
    EXPECT_EQ(std::vector<UInt32>(ids.begin() + 1, ids.end()), registered);
    // The equality above would also hold if an encoder were absent from both sides, so these
    // formats are looked for by name.
    for (SonorelFormatID f : {kSonorelFormatULaw, kSonorelFormatALaw, kSonorelFormatIMA4, kSonorelFormatMPEG4AAC,
                            kSonorelFormatLossless, kSonorelFormatFLAC})
        EXPECT_NE(std::find(ids.begin(), ids.end(), f), ids.end());
}

// The rates 'aesr' gives for AAC are those `ffmpeg -h encoder=aac` lists for the same encoder.
TEST(SonorelFormatInfo, AACRatesAreFfmpegsList) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // Error output is discarded, so the search below sees only what ffmpeg prints on standard
    // output.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -h encoder=aac 2>/dev/null");
    ASSERT_EQ(run.status, 0);
    const std::string key = "Supported sample rates:";
    const size_t at = run.out.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // Cuts out the text between the key and the end of its line, so numbers on later lines of the
    // help can't join the list. Extraction then stops at the first word that isn't a number.
    std::istringstream line(std::string(run.out.begin() + static_cast<ptrdiff_t>(at + key.size()),
                                        run.out.begin() + static_cast<ptrdiff_t>(end)));
    std::vector<double> expected;
    for (double r; line >> r;)
        expected.push_back(r);
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());
    const UInt32 aac = kSonorelFormatMPEG4AAC;
    std::vector<double> got;
    // Separate rates are given as ranges whose ends coincide, so a single value stands for the
    // range once that is checked. The comparison below covers order as well as values.
    for (const SonorelValueRange& r : List<SonorelValueRange>(kSonorelFormatProperty_AvailableEncodeSampleRates, sizeof aac, &aac)) {
        EXPECT_EQ(r.mMinimum, r.mMaximum);
        got.push_back(r.mMinimum);
    }
    EXPECT_EQ(got, expected);
    // Mu-law has no list of separate rates: one range answers, and it has to reach at least from
    // 8000 to 192000.
    const UInt32 ulaw = kSonorelFormatULaw;
    const std::vector<SonorelValueRange> any =
        List<SonorelValueRange>(kSonorelFormatProperty_AvailableEncodeSampleRates, sizeof ulaw, &ulaw);
    ASSERT_EQ(any.size(), 1u);
    EXPECT_LE(any[0].mMinimum, 8000);
    EXPECT_GE(any[0].mMaximum, 192000);
}

// Descriptions completed from the fixtures' configurations, field by field against ffprobe.
TEST(SonorelFormatInfo, DescriptionsCompleteFromTheirConfigurations) {
    struct Case {
        const char* fixture;
        SonorelFormatID format;
        // Zero means that the table expects no particular number, as for FLAC; the result must
        // still be above zero.
        UInt32 framesPerPacket;
    };
    static constexpr Case kCases[] = {
        {"aac_stereo.mp4", kSonorelFormatMPEG4AAC, 1024},
        {"aac_51.mp4", kSonorelFormatMPEG4AAC, 1024},
        {"alac.mov", kSonorelFormatLossless, 4096},
        {"flac.mp4", kSonorelFormatFLAC, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.fixture);
        const SoundFixture fx = LoadSoundFixture(k.fixture);
        const std::vector<uint8_t> cookie = CookieOf(k.fixture);
        ASSERT_FALSE(cookie.empty());
        // Only the format ID is set, so the rate, channel count and packet length checked below
        // can't be values the test put in itself.
        AudioStreamBasicDescription f = Format(k.format);
        ASSERT_EQ(FillOutBasicDescriptionFieldsCompletely(&f, cookie.data(), static_cast<UInt32>(cookie.size())), kErrNone);
        // The report holds the sample rate as a string and the channel count as a number, hence
        // the two ways of reading them.
        EXPECT_EQ(f.mSampleRate, std::stod(fx.report["stream"]["sample_rate"].asString()));
        EXPECT_EQ(f.mChannelsPerFrame, static_cast<UInt32>(fx.report["stream"]["channels"].asInt()));
        if (k.framesPerPacket) {
            EXPECT_EQ(f.mFramesPerPacket, k.framesPerPacket);
        }
        EXPECT_GT(f.mFramesPerPacket, 0u);
        // Zero bytes per packet is how a description says that packets vary in size. The property
        // asked next has to agree and answer 1.
        EXPECT_EQ(f.mBytesPerPacket, 0u);
        UInt32 vbr = 0, size = sizeof vbr;
        ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatIsVBR, sizeof f, &f, &size, &vbr), kErrNone);
        EXPECT_EQ(vbr, 1u);
    }
    // The fixed formats.
    struct Fixed {
        AudioStreamBasicDescription in;
        UInt32 framesPerPacket, bytesPerPacket;
    };
    // Packet sizes follow from the channel count. Stereo mu-law: 1 byte x 2 = 2. Stereo IMA4: 34
    // bytes x 2 = 68 for 64 frames. Stereo 24-bit PCM: 3 bytes x 2 = 6 for one frame.
    const Fixed kFixed[] = {
        {Format(kSonorelFormatULaw, 8000, 2), 1, 2},
        {Format(kSonorelFormatIMA4, 22050, 2), 64, 68},
        {Format(kSonorelFormatLinearPCM, 44100, 2, 24), 1, 6},
    };
    for (const Fixed& k : kFixed) {
        AudioStreamBasicDescription f = k.in;
        // These formats need no configuration, so a null cookie of size 0 is valid input here.
        ASSERT_EQ(FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0), kErrNone);
        EXPECT_EQ(f.mFramesPerPacket, k.framesPerPacket);
        EXPECT_EQ(f.mBytesPerPacket, k.bytesPerPacket);
        // Starts at 9 because the expected answer is 0: a call that succeeded without writing
        // would otherwise pass.
        UInt32 framed = 9, size = sizeof framed;
        ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatIsExternallyFramed, sizeof f, &f, &size, &framed),
                  kErrNone);
        EXPECT_EQ(framed, 0u);
    }
}

TEST(SonorelFormatInfo, LayoutsOfConfigurations) {
    // An 'esds' of 5.1 AAC names its layout (centre first, as the stream codes it).
    const std::vector<uint8_t> esds = CookieOf("aac_51.mp4");
    UInt32 size = 0;
    ASSERT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_ChannelLayoutFromESDS, static_cast<UInt32>(esds.size()),
                                         esds.data(), &size),
              kErrNone);
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_ChannelLayoutFromESDS, static_cast<UInt32>(esds.size()),
                                     esds.data(), &size, bytes.data()),
              kErrNone);
    // A layout tag carries the layout's number in its upper 16 bits and the channel count in its
    // lower 16, here layout 124 with 6 channels.
    EXPECT_EQ(reinterpret_cast<const AudioChannelLayout*>(bytes.data())->mChannelLayoutTag, (124u << 16) | 6);

    // AC-3: one item from its 'dac3' (48 kHz, 3/2 with LFE), none with the test hook.
    const uint8_t dac3[11] = {0, 0, 0, 11, 'd', 'a', 'c', '3', 0x10, 0x3D, 0xE0};
    // The record points at the box bytes instead of holding them, so the array must live as long
    // as the record is used.
    SonorelFormatInfo info{Format(kSonorelFormatAC3), dac3, sizeof dac3};
    std::vector<SonorelFormatListItem> items = List<SonorelFormatListItem>(kSonorelFormatProperty_FormatList, sizeof info, &info);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mASBD.mSampleRate, 48000);
    EXPECT_EQ(items[0].mASBD.mChannelsPerFrame, 6u);
    EXPECT_EQ(items[0].mASBD.mFramesPerPacket, 1536u);
    EXPECT_EQ(items[0].mChannelLayoutTag, (121u << 16) | 6);
    // The switch outlasts the call, so it is turned off straight after the query and before the
    // result is checked. Left on, it would empty the lists the loop below depends on. An empty
    // list is still a success with size 0, not an error.
    VYSetAC3FormatListEmptyForTesting(true);
    items = List<SonorelFormatListItem>(kSonorelFormatProperty_FormatList, sizeof info, &info);
    VYSetAC3FormatListEmptyForTesting(false);
    EXPECT_TRUE(items.empty());

    // Every coding mode's layout names the channels the decoder hands out, in its order (the layouts
    // ffprobe reports of ffmpeg's AC-3 streams: "2.1" L R LFE, "4.0" L R C Cs); plain layouts of the
    // channel count would put a centre where the LFE or a surround is.
    struct Mode {
        UInt32 acmod;
        bool lfe;
        AudioChannelLayoutTag tag;
    };
    // Without LFE, modes 0 to 7 have 2, 1, 2, 3, 3, 4, 4 and 5 channels; LFE adds one. The count
    // alone doesn't settle the tag: modes 3 and 4 both have three channels but expect layouts 113
    // and 131.
    const Mode modes[] = {
        {0, false, (101u << 16) | 2}, {0, true, (133u << 16) | 3},  {1, false, (100u << 16) | 1},
        {1, true, (149u << 16) | 2},  {2, false, (101u << 16) | 2}, {2, true, (133u << 16) | 3},
        {3, false, (113u << 16) | 3}, {3, true, (136u << 16) | 4},  {4, false, (131u << 16) | 3},
        {4, true, (134u << 16) | 4},  {5, false, (115u << 16) | 4}, {5, true, (137u << 16) | 5},
        {6, false, (108u << 16) | 4}, {6, true, (135u << 16) | 5},  {7, false, (117u << 16) | 5},
        {7, true, (121u << 16) | 6},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::to_string(m.acmod) + (m.lfe ? " with LFE" : ""));
        // Only the mode and LFE bits change between rows; the two top bits stay 0. Mode 2 with LFE
        // gives 0x100000 + 0x1000 + 0x400 + 0x140 = 0x101540, stored high byte first as 10 15 40.
        const UInt32 bits = (8u << 17) | (m.acmod << 11) | (m.lfe ? 1u << 10 : 0) | (10u << 5);
        const uint8_t box[11] = {
            0, 0, 0, 11, 'd', 'a', 'c', '3', uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
        SonorelFormatInfo mode{Format(kSonorelFormatAC3), box, sizeof box};
        items = List<SonorelFormatListItem>(kSonorelFormatProperty_FormatList, sizeof mode, &mode);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].mChannelLayoutTag, m.tag);
        // The description and the tag are separate fields of the item, and the tag's lower 16 bits
        // have to agree with the description's channel count.
        EXPECT_EQ(items[0].mASBD.mChannelsPerFrame, m.tag & 0xFFFF);
    }

    // What encoders take: AAC's channel counts and layouts; any count for mu-law.
    const AudioStreamBasicDescription aac = Format(kSonorelFormatMPEG4AAC);
    // Seven is not among the counts. The seven remaining counts go with the seven layout tags
    // below, where stereo stands at index 1 just as 2 does here.
    EXPECT_EQ(List<UInt32>(kSonorelFormatProperty_AvailableEncodeNumberChannels, sizeof aac, &aac),
              (std::vector<UInt32>{1, 2, 3, 4, 5, 6, 8}));
    const std::vector<AudioChannelLayoutTag> tags =
        List<AudioChannelLayoutTag>(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof aac, &aac);
    ASSERT_EQ(tags.size(), 7u);
    EXPECT_EQ(tags[1], kSonorelChannelLayoutTag_Stereo);
    const AudioStreamBasicDescription ulaw = Format(kSonorelFormatULaw);
    // All bits set is the answer for an encoder that takes any number of channels, in place of a
    // list of counts.
    EXPECT_EQ(List<UInt32>(kSonorelFormatProperty_AvailableEncodeNumberChannels, sizeof ulaw, &ulaw),
              std::vector<UInt32>{0xFFFFFFFF});
    EXPECT_EQ(List<AudioChannelLayoutTag>(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof ulaw, &ulaw)
                  .size(),
              8u);
    // A mono-only encoder lists the mono layout alone.
    const AudioStreamBasicDescription amr = Format(kSonorelFormatAMR);
    EXPECT_EQ(List<AudioChannelLayoutTag>(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof amr, &amr),
              std::vector<AudioChannelLayoutTag>{UnmarkedAudioLayoutTag(1)});
}

// Copies the text out and leaves the reference alone, so the caller still has to release it. The
// buffer takes 63 bytes of UTF-8 and the terminator, enough for the short names compared here.
std::string Text(BKStringRef s) {
    char buffer[64] = {};
    BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8);
    return buffer;
}

// The name properties hand back a string reference that the caller owns, so each successful query
// is followed by a release once the text is read.
TEST(SonorelFormatInfo, Names) {
    const AudioStreamBasicDescription ima = Format(kSonorelFormatIMA4);
    BKStringRef name = nullptr;
    UInt32 size = sizeof name;
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatName, sizeof ima, &ima, &size, &name), kErrNone);
    EXPECT_EQ(Text(name), "IMA 4:1");
    BKRelease(name);
    const AudioStreamBasicDescription unknown = Format(FourCC("zzzz"));
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatName, sizeof unknown, &unknown, &size, &name),
              kSonorelFormatUnsupportedDataFormatError);
    AudioChannelLayout stereo{};
    stereo.mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
    // The size is both input and output, so it is set again after the refused call instead of
    // relying on what that call left in it.
    size = sizeof name;
    // A layout given by tag needs no channel descriptions, so the specifier is just the header,
    // the size for zero descriptions.
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_ChannelLayoutName, SonorelChannelLayoutSize(0), &stereo, &size,
                                     &name),
              kErrNone);
    EXPECT_EQ(Text(name), "Stereo");
    BKRelease(name);
    UInt32 channels = 0;
    size = sizeof channels;
    ASSERT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout, SonorelChannelLayoutSize(0), &stereo,
                                     &size, &channels),
              kErrNone);
    EXPECT_EQ(channels, 2u);
}

TEST(SonorelFormatInfo, HostileSpecifiersAreRefused) {
    AudioStreamBasicDescription f = Format(kSonorelFormatULaw, 8000, 1);
    // FormatInfo works on the description in the output buffer itself, with no specifier. One byte
    // too few must be refused, since filling in the fields would run past the room the caller
    // declared.
    UInt32 size = sizeof f - 1;
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatInfo, 0, nullptr, &size, &f), kErrParam);
    size = sizeof f;
    // The buffer is now the right size, so the refusal can only come from the specifier: 12 bytes
    // claimed behind a null pointer.
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatInfo, 12, nullptr, &size, &f), kErrParam);
    UInt32 value = 0;
    size = sizeof value;
    // Here the specifier is the description, cut 4 bytes short, while the output size is right.
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_FormatIsVBR, sizeof f - 4, &f, &size, &value), kErrParam);
    // A layout that claims more descriptions than its bytes hold.
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    // The size passed is that of the plain structure, so trusting the count of 100 would mean
    // reading far beyond it.
    layout.mNumberChannelDescriptions = 100;
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout, sizeof layout, &layout, &size,
                                     &value),
              kErrParam);
    // A cookie size without a cookie; a 'dac3' whose size passes its bytes; a damaged 'esds'.
    SonorelFormatInfo info{Format(kSonorelFormatAC3), nullptr, 11};
    EXPECT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_FormatList, sizeof info, &info, &size), kErrParam);
    // The box claims 99 bytes while 11 are supplied. The error differs from the one for the null
    // cookie above: there the arguments contradict each other, here the arguments are consistent
    // and the data is bad.
    const uint8_t dac3[11] = {0, 0, 0, 99, 'd', 'a', 'c', '3', 0x10, 0x3D, 0xE0};
    info.mMagicCookie = dac3;
    EXPECT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_FormatList, sizeof info, &info, &size),
              kSonorelFormatUnsupportedDataFormatError);
    const uint8_t esds[1] = {0x12};  // neither an 'esds' nor a whole AudioSpecificConfig
    EXPECT_EQ(AudioFormatGetPropertyInfo(kSonorelFormatProperty_ChannelLayoutFromESDS, sizeof esds, esds, &size), kErrParam);
    // Room for fewer items than the answer.
    const UInt32 aac = kSonorelFormatMPEG4AAC;
    // There is room for one range, while AAC has several rates. The call has to fail with a size
    // mismatch instead of returning a shortened list as if it were whole.
    SonorelValueRange one{};
    size = sizeof one;
    EXPECT_EQ(AudioFormatGetProperty(kSonorelFormatProperty_AvailableEncodeSampleRates, sizeof aac, &aac, &size, &one),
              kErrPropertySizeMismatch);
}

}  // namespace
