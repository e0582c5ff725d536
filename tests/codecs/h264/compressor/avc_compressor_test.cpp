// The H.264 compressor component: its parameter record over the encoder's defaults and option text, its
// properties and settings (the profile and usage a settings maker sets, then the container it asks for),
// the refusals of hostile settings, and movies that `vistrel encode --codec avc1` writes, which ffmpeg
// decodes strictly to pictures close to the source, one sample a frame with key frames where asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/compressor/avc_compressor.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/params.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/h264_component.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

struct Opened {
    ComponentInstance ci = nullptr;
    Opened() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci), kErrNone);
    }
    ~Opened() {
        if (ci) CloseComponent(ci);
    }
};

TEST(AVCCompressor, ParametersMakeAnEncoder) {
    struct Case {
        const char* options;
        int32_t profile, usage;
        CodecQ quality;
        int wantQp;  // the I picture's QP, or -1 for a rate
        uint8_t wantProfile;
    };
    const Case cases[] = {
        {"", 0, -1, kCodecNormalQuality, 26, 77},
        {"", 0, -1, kCodecMaxQuality, 7, 77},
        {"", 0, -1, 0x7FFF, 7, 77},  // above the largest quality: capped
        {"", 100, -1, kCodecNormalQuality, 26, 100},
        {"-20 300000 -30 2", 66, -1, kCodecNormalQuality, -1, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        AVCCompressorGlobals g;
        g.options = c.options;
        g.profile = c.profile;
        g.usage = c.usage;
        JVTLibCompParams p{};
        ASSERT_EQ(AVCCompressorParams(g, 176, 144, c.quality, &p), kErrNone);
        EXPECT_EQ(p.numBFrames, 0);
        EXPECT_EQ(p.lookAheadFrames, 0);
        if (c.wantQp >= 0) {
            EXPECT_EQ(p.bitRate, 0u);
            EXPECT_EQ(p.pictureQp[1], c.wantQp);
        } else {
            EXPECT_EQ(p.bitRate, 300000u);
            EXPECT_EQ(p.rateControlMode, 2);
        }
        JVTLibCompGlobalsStruct* h = nullptr;
        EXPECT_EQ(JVTLibCompNew(1, &p, &h), 0);
        EXPECT_EQ(p.profileLevel.profileIdc, c.wantProfile);
        JVTLibCompDispose(h);
    }
}

// ---- Properties and settings ----

Handle Container(const std::string* options, int64_t profile, int64_t usage, int32_t profileSize = 4) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    uint8_t bytes[8] = {};
    if (options != nullptr) {
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kAVCSettingOptions, 1, 0,
                                static_cast<int32_t>(options->size()), options->data(), nullptr),
                  kErrNone);
    }
    if (profile >= 0) {
        StoreBE32(bytes, static_cast<uint32_t>(profile));
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kAVCSettingProfile, 1, 0, profileSize, bytes, nullptr),
                  kErrNone);
    }
    if (usage != -2) {
        StoreBE32(bytes, static_cast<uint32_t>(usage));
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kAVCSettingUsage, 1, 0, 4, bytes, nullptr), kErrNone);
    }
    return reinterpret_cast<Handle>(c);
}

struct Read {
    std::string options;
    int32_t profile = -99, usage = -99;
};

Read ReadSettings(ComponentInstance ci) {
    Read r;
    Handle h = NewHandle(0);
    EXPECT_EQ(ImageCodecGetSettings(ci, h), kErrNone);
    uint8_t bytes[4];
    if (VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, kAVCSettingProfile, 1, nullptr))
        if (VYCopyAtomDataToPtr(h, a, false, 4, bytes, nullptr) == kErrNone)
            r.profile = static_cast<int32_t>(LoadBE32(bytes));
    if (VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, kAVCSettingUsage, 1, nullptr))
        if (VYCopyAtomDataToPtr(h, a, false, 4, bytes, nullptr) == kErrNone)
            r.usage = static_cast<int32_t>(LoadBE32(bytes));
    if (VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, kAVCSettingOptions, 1, nullptr)) {
        int32_t size = 0;
        Ptr data = nullptr;
        VYLockContainer(h);
        if (VYGetAtomDataPtr(h, a, &size, &data) == kErrNone && size > 0) r.options.assign(data, size);
        VYUnlockContainer(h);
    }
    DisposeHandle(h);
    return r;
}

TEST(AVCCompressor, AnswersItsSelectors) {
    Opened c;
    ASSERT_NE(c.ci, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(GetComponentVersion(c.ci)), kAVCCompressorVersion);
    for (int16_t sel : {kImageCodecPreCompressSelect, kImageCodecBandCompressSelect, kImageCodecGetSettingsSelect,
                        kImageCodecSetSettingsSelect, kImageCodecGetSettingsAsTextSelect,
                        kComponentGetComponentPropertySelect, kComponentSetComponentPropertySelect,
                        kVYImageCodecPrepareToCompressFramesSelect, kVYImageCodecEncodeFrameSelect,
                        kVYImageCodecCompleteFramesSelect, kVYImageCodecBeginPassSelect, kVYImageCodecEndPassSelect,
                        kVYImageCodecProcessBetweenPassesSelect})
        EXPECT_EQ(CallComponentCanDo(c.ci, sel), 1) << sel;
    for (int16_t sel : {kImageCodecDrawBandSelect, kImageCodecBeginPassSelect})
        EXPECT_EQ(CallComponentCanDo(c.ci, sel), 0) << sel;
    CodecInfo info{};
    ASSERT_EQ(ImageCodecGetCodecInfo(c.ci, &info), kErrNone);
    EXPECT_EQ(info.bytes[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), 5), "H.264");
    EXPECT_NE(CodecInfoCompressFlags(info) & 0x400u, 0u);       // temporal compression
    EXPECT_NE(CodecInfoCompressFlags(info) & 0x00080000u, 0u);  // frame reordering
    EXPECT_NE(CodecInfoCompressFlags(info) & 0x00100000u, 0u);  // several passes
    int32_t size = 0;
    const Rect rect{0, 0, 48, 64};
    ASSERT_EQ(ImageCodecGetMaxCompressionSize(c.ci, nullptr, &rect, 24, kCodecNormalQuality, &size), kErrNone);
    EXPECT_GT(size, 64 * 48);
    // An odd side is coded one longer (and cropped); no picture, or one past 8192, is refused.
    const Rect odd{0, 0, 47, 63};
    EXPECT_EQ(ImageCodecGetMaxCompressionSize(c.ci, nullptr, &odd, 24, kCodecNormalQuality, &size), kErrNone);
    EXPECT_GT(size, 64 * 48);
    for (const Rect& bad : {Rect{0, 0, 0, 64}, Rect{0, 0, 48, 0}, Rect{0, 0, 48, 8193}})
        EXPECT_EQ(ImageCodecGetMaxCompressionSize(c.ci, nullptr, &bad, 24, kCodecNormalQuality, &size),
                  kErrParam);
}

// What a settings maker does: profile and usage as properties, then the settings the compressor gives.
TEST(AVCCompressor, PropertiesThenSettings) {
    Opened c;
    ASSERT_NE(c.ci, nullptr);
    for (OSType cls : {FourCC("h264"), FourCC("avc1")}) {
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        ASSERT_EQ(VYGetComponentPropertyInfo(c.ci, cls, kAVCSettingProfile, &type, &size, &flags), kErrNone);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(flags & (kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow),
                  kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow);
        EXPECT_EQ(VYGetComponentPropertyInfo(c.ci, cls, FourCC("nclc"), &type, &size, &flags),
                  kErrPropertyNotSupported);
    }
    EXPECT_EQ(VYGetComponentPropertyInfo(c.ci, FourCC("mp4v"), kAVCSettingProfile, nullptr, nullptr, nullptr),
              kErrPropertyNotSupported);
    const int32_t profile = 100, usage = 4;
    ASSERT_EQ(VYSetComponentProperty(c.ci, FourCC("h264"), kAVCSettingProfile, 4, &profile), kErrNone);
    ASSERT_EQ(VYSetComponentProperty(c.ci, FourCC("h264"), kAVCSettingUsage, 4, &usage), kErrNone);
    const int32_t bad = 12345;
    EXPECT_EQ(VYSetComponentProperty(c.ci, FourCC("h264"), kAVCSettingProfile, 4, &bad), kErrParam);
    EXPECT_EQ(VYSetComponentProperty(c.ci, FourCC("h264"), kAVCSettingProfile, 2, &profile),
              kErrPropertySizeMismatch);
    EXPECT_EQ(VYSetComponentProperty(c.ci, FourCC("h264"), FourCC("wdth"), 4, &profile),
              kErrPropertyNotSupported);
    int32_t back = 0;
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(c.ci, FourCC("avc1"), kAVCSettingProfile, 4, &back, &used), kErrNone);
    EXPECT_EQ(back, 100);
    EXPECT_EQ(used, 4u);
    const Read r = ReadSettings(c.ci);
    EXPECT_EQ(r.profile, 100);
    EXPECT_EQ(r.usage, 4);
    EXPECT_TRUE(r.options.empty());
    // The container round-trips into another instance.
    Handle h = NewHandle(0);
    ASSERT_EQ(ImageCodecGetSettings(c.ci, h), kErrNone);
    Opened other;
    ASSERT_EQ(ImageCodecSetSettings(other.ci, h), kErrNone);
    const Read again = ReadSettings(other.ci);
    EXPECT_EQ(again.profile, 100);
    EXPECT_EQ(again.usage, 4);
    DisposeHandle(h);
}

TEST(AVCCompressor, SettingsAreCheckedBeforeAnyIsTaken) {
    Opened c;
    ASSERT_NE(c.ci, nullptr);
    const std::string good = "-152 1\t-20 400000 -30 2";
    Handle start = Container(&good, 100, 2);
    ASSERT_EQ(ImageCodecSetSettings(c.ci, start), kErrNone);
    DisposeHandle(start);
    Handle text = nullptr;
    ASSERT_EQ(ImageCodecGetSettingsAsText(c.ci, &text), kErrNone);
    ASSERT_NE(text, nullptr);
    const std::string shown(*text, static_cast<size_t>(GetHandleSize(text)));
    EXPECT_NE(shown.find("100"), std::string::npos);
    EXPECT_NE(shown.find("-20 400000"), std::string::npos);
    DisposeHandle(text);

    const std::string unknownOption = "-99999 3", positional = "-152 1 extra", missingValue = "-20",
                      shellish = "$(touch /tmp/avc1_never) -152 1", huge(kAVCMostOptionBytes + 1, ' '),
                      nul = std::string("-152 1\0", 7);
    struct Case {
        const char* what;
        Handle settings;
    };
    const Case cases[] = {
        {"an unknown option", Container(&unknownOption, -1, -2)},
        {"a stray positional token", Container(&positional, -1, -2)},
        {"an option without its value", Container(&missingValue, -1, -2)},
        {"a shell expression", Container(&shellish, -1, -2)},
        {"a text above 4 KiB", Container(&huge, -1, -2)},
        {"a text with a null", Container(&nul, -1, -2)},
        {"an unknown profile", Container(nullptr, 42, -2)},
        {"a profile of 2 bytes", Container(nullptr, 66, -2, 2)},
        {"an unknown usage", Container(nullptr, -1, 99)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(ImageCodecSetSettings(c.ci, k.settings), kErrParam);
        DisposeHandle(k.settings);
        const Read r = ReadSettings(c.ci);
        EXPECT_EQ(r.options, good);
        EXPECT_EQ(r.profile, 100);
        EXPECT_EQ(r.usage, 2);
    }
    // Not a container at all, and a container cut short.
    Handle junk = NewHandle(40);
    std::memset(*junk, 0x7F, 40);
    EXPECT_EQ(ImageCodecSetSettings(c.ci, junk), kErrParam);
    DisposeHandle(junk);
    Handle cut = Container(&good, 100, 2);
    SetHandleSize(cut, GetHandleSize(cut) - 6);
    EXPECT_NE(ImageCodecSetSettings(c.ci, cut), kErrNone);
    DisposeHandle(cut);
    EXPECT_EQ(ReadSettings(c.ci).options, good);
    EXPECT_EQ(access("/tmp/avc1_never", F_OK), -1);
    // An empty handle restores the defaults.
    Handle empty = NewHandle(0);
    ASSERT_EQ(ImageCodecSetSettings(c.ci, empty), kErrNone);
    DisposeHandle(empty);
    const Read r = ReadSettings(c.ci);
    EXPECT_TRUE(r.options.empty());
    EXPECT_EQ(r.profile, 0);
    EXPECT_EQ(r.usage, -1);
}

// ---- Compression sequences ----

// The NAL unit types of a sample of 4-byte lengths, in order (empty when a length runs past it).
std::vector<int> UnitTypes(const std::vector<uint8_t>& sample) {
    std::vector<int> types;
    for (size_t at = 0; at < sample.size();) {
        if (sample.size() - at < 5) return {};
        const uint32_t length = LoadBE32(&sample[at]);
        if (length == 0 || length > sample.size() - at - 4) return {};
        types.push_back(sample[at + 4] & 0x1F);
        at += 4 + length;
    }
    return types;
}

// A 64 x 48 ARGB picture: a gradient with a square that moves and a little noise.
void DrawPicture(std::vector<uint8_t>* px, int n) {
    uint32_t noise = 0x9E3779B9u + static_cast<uint32_t>(n);
    const int sx = (3 + 3 * n) % 48, sy = (2 + 2 * n) % 32;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* at = &(*px)[(static_cast<size_t>(y) * 64 + x) * 4];
            const bool square = x >= sx && x < sx + 16 && y >= sy && y < sy + 16;
            at[0] = 255;
            at[1] = static_cast<uint8_t>(square ? 220 : (x * 3 + y * 2) % 180 + 30 + (noise >> 30));
            at[2] = static_cast<uint8_t>(90 + y);
            at[3] = static_cast<uint8_t>(200 - x);
        }
}

// A compression sequence hands each frame in and takes its data back at once: one access unit a frame,
// IDR pictures at the key frame rate and where the caller asks (0x80), and a decoder that starts at any
// of them gives the pictures a decode of the whole sequence gives from there on.
TEST(AVCCompressorSequences, OneAccessUnitAFrameEachKeyDecodingAlone) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    constexpr int kFrames = 10;
    std::vector<uint8_t> pixels(64 * 48 * 4);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 48, 64};
    ASSERT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), 64 * 4),
              kErrNone);
    int32_t most = 0;
    ASSERT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, 24, kCodecNormalQuality, kAVCCompressorSubType,
                                    AnyCodec(), &most),
              kErrNone);
    ASSERT_GT(most, 0);
    std::vector<uint8_t> data(static_cast<size_t>(most));

    // A still: one IDR access unit.
    DrawPicture(&pixels, 0);
    Handle still = NewHandle(0);
    ASSERT_EQ(FCompressImage(GetGWorldPixMap(world), nullptr, 24, kCodecNormalQuality, kAVCCompressorSubType,
                             AnyCodec(), nullptr, 0, most, nullptr, nullptr,
                             reinterpret_cast<ImageDescriptionHandle>(still), reinterpret_cast<Ptr>(data.data())),
              kErrNone);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(still), &f), kErrNone);
    ASSERT_GT(f.dataSize, 0);
    ASSERT_LE(f.dataSize, most);
    const std::vector<int> stillTypes = UnitTypes({data.begin(), data.begin() + f.dataSize});
    EXPECT_EQ(std::count(stillTypes.begin(), stillTypes.end(), 5), 1);
    EXPECT_EQ(std::count(stillTypes.begin(), stillTypes.end(), 1), 0);
    DisposeHandle(still);

    Handle desc = NewHandle(0);
    ImageSequence seq = 0;
    ASSERT_EQ(CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, 24, kAVCCompressorSubType,
                                    AnyCodec(), kCodecNormalQuality, kCodecNormalQuality, 4, nullptr,
                                    kCodecFlagUpdatePrevious, reinterpret_cast<ImageDescriptionHandle>(desc)),
              kErrNone);
    std::vector<std::vector<uint8_t>> samples;
    std::vector<size_t> keys;
    for (int k = 0; k < kFrames; ++k) {
        DrawPicture(&pixels, k);
        int32_t size = most;
        uint8_t similarity = 0;
        const CodecFlags flags = kCodecFlagUpdatePrevious | (k == 6 ? kCodecFlagForceKeyFrame : 0);
        ASSERT_EQ(CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, flags,
                                        reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr),
                  kErrNone)
            << k;
        ASSERT_GT(size, 0) << k;
        ASSERT_LE(size, most) << k;
        samples.emplace_back(data.begin(), data.begin() + size);
        // One picture's slices (one slice a picture here), IDR or not.
        const std::vector<int> types = UnitTypes(samples.back());
        const auto idr = std::count(types.begin(), types.end(), 5), other = std::count(types.begin(), types.end(), 1);
        EXPECT_EQ(idr + other, 1) << k;
        if (idr == 1) keys.push_back(static_cast<size_t>(k));
    }
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    // Every fourth frame counted from the last key frame, and the one asked for.
    EXPECT_EQ(keys, (std::vector<size_t>{0, 4, 6}));
    const std::vector<uint8_t> description(reinterpret_cast<uint8_t*>(*desc),
                                           reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    DisposeHandle(desc);

    vistrel::test::DecodedMovie whole;
    ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(description, samples, {}, k32ARGBPixelFormat, &whole),
              kErrNone);
    ASSERT_EQ(whole.frames.size(), static_cast<size_t>(kFrames));
    for (const size_t key : keys) {
        SCOPED_TRACE(key);
        vistrel::test::DecodedMovie alone;
        ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(
                      description, {samples.begin() + static_cast<ptrdiff_t>(key), samples.end()}, {},
                      k32ARGBPixelFormat, &alone),
                  kErrNone);
        ASSERT_EQ(alone.frames.size(), kFrames - key);
        for (size_t i = 0; i < alone.frames.size(); ++i) EXPECT_EQ(alone.frames[i], whole.frames[key + i]) << i;
    }
}

// ---- Movies through the tool, against ffmpeg ----

struct Movie {
    ScopedTempDir dir;
    std::string src = dir.Join("src.mov");
    bool Make(const std::string& size, int frames) {
        return RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=" + size + ":rate=10 -frames:v " +
                          std::to_string(frames) + " -c:v rawvideo -pix_fmt rgb24 " + ShellQuoted(src) +
                          " 2>&1")
                   .status == 0;
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The three planes' PSNR ffmpeg measures between our movie and its source.
std::vector<double> Psnr(const std::string& ours, const std::string& src) {
    const ToolRun r = RunCommand("ffmpeg -nostdin -i " + ShellQuoted(ours) + " -i " + ShellQuoted(src) +
                                 " -lavfi '[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr' -f null - 2>&1");
    std::vector<double> out;
    for (const char* plane : {" y:", " u:", " v:"}) {
        const size_t at = r.out.rfind(plane);
        out.push_back(at == std::string::npos ? 0.0 : std::atof(r.out.c_str() + at + 3));
    }
    return out;
}

TEST(AVCCompressorMovies, EncodedMoviesDecodeStrictlyInFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    struct Case {
        const char* what;
        const char* size;
        const char* options;
        const char* profile;
        std::vector<int> keys;  // the key frames' indexes
    };
    const Case cases[] = {
        {"intra frames", "176x144", "--keyint 1", "Main", {0, 1, 2, 3, 4, 5}},
        {"key frames every 4 with B pictures", "64x48", "--temporal-quality 512 --key-frame-rate 4", "Main",
         {0, 4}},
        {"key frames every 4 in display order", "64x48", "--keyint 4 --no-reorder", "Main", {0, 4}},
        {"high profile at high quality", "96x64", "--temporal-quality 512 --quality 1000 --setting prof=100",
         "High", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Movie m;
        ASSERT_TRUE(m.Make(c.size, 6));
        const std::string ours = m.dir.Join("ours.mov");
        const ToolRun enc = RunVistrel("encode " + ShellQuoted(m.src) + " " + ShellQuoted(ours) +
                                           " --codec avc1 " + c.options,
                                       true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=codec_name,profile,width,height,nb_frames -of "
                                         "default=noprint_wrappers=1 " + ShellQuoted(ours));
        const std::string w = std::string(c.size).substr(0, std::string(c.size).find('x'));
        const std::string h = std::string(c.size).substr(std::string(c.size).find('x') + 1);
        EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("profile=" + std::string(c.profile) + "\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("width=" + w + "\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("height=" + h + "\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("nb_frames=6"), std::string::npos) << probe.out;
        // Key flags where asked (in display order), and nowhere else.
        std::vector<std::pair<long, bool>> shown;  // pts, key
        for (const std::string& line :
             Lines(RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,flags -of csv=p=0 " +
                              ShellQuoted(ours))
                       .out))
            shown.emplace_back(std::atol(line.c_str()), line.find(",K") != std::string::npos);
        ASSERT_EQ(shown.size(), 6u);
        std::sort(shown.begin(), shown.end());
        for (size_t i = 0; i < shown.size(); ++i) {
            const bool key = std::find(c.keys.begin(), c.keys.end(), static_cast<int>(i)) != c.keys.end();
            EXPECT_EQ(shown[i].second, key) << i;
        }
        // ffmpeg decodes every unit without a word, to our own decoder's pictures.
        const ToolRun strict = RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " + ShellQuoted(ours) +
                                          " -pix_fmt yuv420p -f framemd5 - 2>&1");
        ASSERT_EQ(strict.status, 0) << strict.out;
        const std::vector<std::string> theirs = FrameMd5Hashes(strict.out);
        const ToolRun mine = RunVistrel("decode " + ShellQuoted(ours) + " --depth y420 --framemd5");
        ASSERT_EQ(mine.status, 0);
        EXPECT_EQ(theirs.size(), 6u);
        EXPECT_EQ(FrameMd5Hashes(mine.out), theirs);
        // Close to the source (chroma is converted twice and subsampled twice on our side).
        const std::vector<double> psnr = Psnr(ours, m.src);
        EXPECT_GT(psnr[0], 36.0);
        EXPECT_GT(psnr[1], 25.0);
        EXPECT_GT(psnr[2], 25.0);
    }
}

// A testsrc2 movie of the size in a raw format ffmpeg writes ('2vuy' as uyvy422, 32-bit sources as
// rgb24), of `frames` frames; a filter (such as a crop) may follow the format.
bool MakeRaw(const std::string& path, const std::string& size, int frames, bool yuv,
             const std::string& filter = "") {
    const std::string format = yuv ? "uyvy422" : "rgb24";
    return RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + size +
                      ":rate=10 -frames:v " + std::to_string(frames) + " -vf format=" + format + filter +
                      " -c:v rawvideo -pix_fmt " + format + (yuv ? " -tag:v 2vuy " : " ") +
                      ShellQuoted(path) + " 2>&1")
               .status == 0;
}

// The last "key:value" figure of ffmpeg's psnr summary.
double PsnrFigure(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(" " + key + ":");
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + key.size() + 2);
}

// Y'CbCr sources are handed to the compressor as they are, and 32-bit ones converted with the matrix of
// the picture's size (BT.601 at SD sizes, BT.709 above 576 lines), which the stream then names: the
// first against the source's own planes, the second in RGB after ffmpeg converts the decoded pictures
// as the stream says (ffmpeg takes an untagged HD stream for BT.601, as some players do). A '2vuy'
// source's matrix is its own: that stream says nothing.
TEST(AVCCompressorMovies, SourcesKeepTheirColoursAtSDAndHD) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    const struct {
        const char* size;
        bool yuv;
        const char* space;  // ffprobe's color_space
        double least;       // dB: Y' against the source's own for '2vuy', the worst of R, G and B for RGB
    } cases[] = {
        {"320x240", true, "unknown", 55.0},
        {"1280x720", true, "unknown", 55.0},
        {"320x240", false, "smpte170m", 35.0},
        {"1280x720", false, "bt709", 38.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + (c.yuv ? " 2vuy" : " rgb"));
        ScopedTempDir dir;
        const std::string src = dir.Join("src.mov"), ours = dir.Join("ours.mov");
        ASSERT_TRUE(MakeRaw(src, c.size, 2, c.yuv));
        const ToolRun enc = RunVistrel(
            "encode " + ShellQuoted(src) + " " + ShellQuoted(ours) + " --codec avc1 --quality 1023", true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of "
                                         "csv=p=0 " +
                                         ShellQuoted(ours));
        EXPECT_EQ(probe.out, std::string(c.space) + "\n");
        const std::string graph = c.yuv ? "[0:v]format=yuv422p[a];[1:v]format=yuv422p[b];[a][b]psnr"
                                        : "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr";
        const ToolRun r = RunCommand("ffmpeg -nostdin -i " + ShellQuoted(ours) + " -i " + ShellQuoted(src) +
                                     " -lavfi '" + graph + "' -f null - 2>&1");
        if (c.yuv) {
            EXPECT_GT(PsnrFigure(r.out, "y"), c.least) << r.out;
        } else {
            for (const char* plane : {"r", "g", "b"})
                EXPECT_GT(PsnrFigure(r.out, plane), c.least) << plane << r.out;
        }
    }
}

// Sides no whole number of macroblocks, odd ones too, are coded with the frame crop: ffprobe reads the
// source's own size, ffmpeg decodes without a word, near the source.
TEST(AVCCompressorMovies, OddSizesKeepTheirSize) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    const struct {
        const char* crop;
        int width, height;
    } cases[] = {{"33:17:0:0", 33, 17}, {"1:1:5:5", 1, 1}, {"30:18:0:0", 30, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crop);
        ScopedTempDir dir;
        const std::string src = dir.Join("src.mov"), ours = dir.Join("ours.mov");
        ASSERT_TRUE(MakeRaw(src, "48x32", 3, false, std::string(",crop=") + c.crop));
        const ToolRun enc =
            RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(ours) + " --codec avc1", true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun probe = RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
            "csv=p=0 " +
            ShellQuoted(ours));
        EXPECT_EQ(probe.out, std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
        const ToolRun strict = RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " +
                                          ShellQuoted(ours) + " -f null - 2>&1");
        EXPECT_EQ(strict.status, 0);
        EXPECT_EQ(strict.out, "");
        const ToolRun mine = RunVistrel("decode " + ShellQuoted(ours) + " --framemd5");
        ASSERT_EQ(mine.status, 0);
        EXPECT_EQ(FrameMd5Hashes(mine.out).size(), 3u);
        if (c.width * c.height > 1) {
            const ToolRun r =
                RunCommand("ffmpeg -nostdin -i " + ShellQuoted(ours) + " -i " + ShellQuoted(src) +
                           " -lavfi '[0:v]format=gray[a];[1:v]format=gray[b];[a][b]psnr' -f null - 2>&1");
            EXPECT_GT(PsnrFigure(r.out, "average"), 35.0) << r.out;
        }
    }
}

// --passes N writes the movie whatever the compressor would plan after N passes: the last one allowed
// outputs the frames.
TEST(AVCCompressorMovies, PassesWriteAFile) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov");
    ASSERT_TRUE(MakeRaw(src, "160x96", 12, true));
    for (int passes : {2, 3, 4}) {
        SCOPED_TRACE(passes);
        const std::string ours = dir.Join("ours" + std::to_string(passes) + ".mov");
        const ToolRun enc =
            RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(ours) +
                           " --codec avc1 --bitrate 200000 --passes " + std::to_string(passes),
                       true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun probe = RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of "
            "csv=p=0 " +
            ShellQuoted(ours));
        EXPECT_EQ(probe.out, "12\n");
        const ToolRun strict = RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " +
                                          ShellQuoted(ours) + " -f null - 2>&1");
        EXPECT_EQ(strict.status, 0);
        EXPECT_EQ(strict.out, "");
    }
}

// One pass at a rate meets it over a movie of 10 frames a second: the compressor is told the frame
// rate and the number of frames. Told neither, it budgeted the first frames at 30 a second, and its
// controller, not knowing the length, never spent what it had saved: 0.69 of the rate. Two passes
// meet it closer: the output pass corrects its course as it codes, where the plan from the analysis
// pass alone (whose reduced effort codes larger) came to 0.969 of the rate.
TEST(AVCCompressorMovies, ReleaseOnlyOneAndTwoPassesMeetTheRate) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov");
    ASSERT_TRUE(MakeRaw(src, "640x360", 100, true, ",noise=alls=4:allf=t"));
    const struct {
        const char* passes;
        double band;
    } cases[] = {{"", 0.05}, {" --passes 2", 0.02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passes);
        const std::string ours = dir.Join("ours.mov");
        const ToolRun enc = RunVistrel(
            "encode " + ShellQuoted(src) + " " + ShellQuoted(ours) + " --codec avc1 --bitrate 400000" + c.passes, true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun sizes = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                                         ShellQuoted(ours));
        ASSERT_EQ(sizes.status, 0);
        std::istringstream lines(sizes.out);
        double bits = 0;
        int frames = 0;
        for (std::string line; std::getline(lines, line); ++frames)
            bits += 8.0 * std::atof(line.c_str());
        EXPECT_EQ(frames, 100);
        EXPECT_NEAR(bits / 10.0 / 400000, 1.0, c.band);  // 100 frames: 10 seconds
    }
}

// The option text through --setting opts=: a text that looks like a number is still the text; values
// out of range are refused, and what is taken decodes in ffmpeg to our decoder's pictures.
TEST(AVCCompressorMovies, OptionTextsThroughTheSetting) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov");
    ASSERT_TRUE(MakeRaw(src, "96x64", 4, true));
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"-95", true},
        {"-151 1", true},
        {"-93 -153 100 -152 1", true},
        {"-24 3 100 -100", false},
        {"-153 200", false},
        {"-151 1 -153 66", false},
        {"-69 -8 -8 -8 -8", false},
        {"-93", false},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.text);
        const std::string ours = dir.Join("ours" + std::to_string(k) + ".mov");
        const ToolRun enc =
            RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(ours) + " --codec avc1 --setting " +
                           ShellQuoted(std::string("opts=") + c.text),
                       true);
        if (!c.taken) {
            EXPECT_EQ(enc.status, 1);
            EXPECT_NE(enc.out.find("-50"), std::string::npos) << enc.out;
            EXPECT_EQ(enc.out.find("has no setting"), std::string::npos) << enc.out;
            continue;
        }
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun strict = RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " +
                                          ShellQuoted(ours) + " -pix_fmt yuv420p -f framemd5 - 2>&1");
        ASSERT_EQ(strict.status, 0) << strict.out;
        const ToolRun mine = RunVistrel("decode " + ShellQuoted(ours) + " --depth y420 --framemd5");
        ASSERT_EQ(mine.status, 0);
        EXPECT_EQ(FrameMd5Hashes(mine.out), FrameMd5Hashes(strict.out));
        EXPECT_EQ(FrameMd5Hashes(mine.out).size(), 4u);
    }
}

// The standard movie exporter's default settings are H.264 ones: with the compressor they export, with
// B pictures, the track showing the media from its first display time.
TEST(AVCCompressorMovies, StandardExporterDefaultsExport) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    Movie m;
    ASSERT_TRUE(m.Make("96x64", 5));
    const std::string out = m.dir.Join("exported.mov");
    const ToolRun exp = RunVistrel("export " + ShellQuoted(m.src) + " " + ShellQuoted(out), true);
    ASSERT_EQ(exp.status, 0) << exp.out;
    const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                     "stream=codec_name,nb_frames,has_b_frames -of default=noprint_wrappers=1 " +
                                     ShellQuoted(out));
    EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_frames=5"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("has_b_frames=1"), std::string::npos) << probe.out;
    // Every frame shown once from 0, none discarded by the edit.
    std::vector<long> shown;
    for (const std::string& line :
         Lines(RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,flags -of csv=p=0 " +
                          ShellQuoted(out))
                   .out)) {
        shown.push_back(std::atol(line.c_str()));
        EXPECT_EQ(line.find('D'), std::string::npos) << line;
    }
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_FALSE(std::is_sorted(shown.begin(), shown.end()));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown.front(), 0);
    const ToolRun strict =
        RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " + ShellQuoted(out) + " -f null - 2>&1");
    EXPECT_EQ(strict.status, 0);
    EXPECT_EQ(strict.out, "");
}

}  // namespace
