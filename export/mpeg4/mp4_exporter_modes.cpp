// The MPEG-4 exporter's file format modes and presets: the mode list with each mode's file
// format configuration, the file-type table, the menus, enable lists and configuration rows of
// every medium, how a mode's defaults reach the instance, the low-complexity choice of the 'M4V '
// mode, and the H.264 data-rate interpolation and track fitting.
#include <mutex>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/mpeg4/mp4_structures.h"
#include "export/utils/export_utils.h"
#include "host/core/fixmath.h"
#include "host/settings/settings.h"

namespace {

constexpr Fixed Fx(SInt32 n) {
    return static_cast<Fixed>(static_cast<UInt32>(n) << 16);
}
constexpr UnsignedFixed UFx(UInt32 n) {
    return n << 16;
}

// ---- Frame-rate lists (frames per second x 100 after "current" and a separator) ----
constexpr SInt32 kNoneRates[] = {0, -1, -1, -1};
constexpr SInt32 kSimpleRates[] = {0, -1, 800, 1000, 1200, 1500, -1, -1};
constexpr SInt32 kGenericRates[] = {0, -1, 800, 1000, 1200, 1500, 2400, 2500, 2997, 3000, -1, -1};
constexpr SInt32 kAdvancedRates[] = {0, -1, 800, 1000, 1200, 1500, 2400, 2500, 2997, 3000, 5994, 6000, -1, -1};
template <size_t N>
constexpr UInt8 Len(const SInt32 (&)[N]) {
    return static_cast<UInt8>(N);
}

constexpr MP4DataRateLimitEntry kSmallLimit[] = {{249600, 2.6f}};
constexpr MP4DataRateLimitEntry kLargeLimit[] = {{1750000, 1.0f}};

constexpr MP4VideoConfiguration ZeroVideo(const SInt32* list, UInt8 length) {
    MP4VideoConfiguration r{};
    r.frameRateList = list;
    r.frameRateListLength = length;
    return r;
}
constexpr MP4VideoConfiguration kNoneVideo = ZeroVideo(kNoneRates, Len(kNoneRates));
constexpr MP4VideoConfiguration kPassVideo = ZeroVideo(kNoneRates, Len(kNoneRates));

struct VideoRowSpec {
    OSType codec;
    UInt32 flags;
    SInt32 width, height;
    OSType scaling;
    UInt32 kbps;
    SInt32 frameRate;
    UInt8 ceiling;
    const SInt32* rates;
    UInt8 rateCount;
    UInt16 keyFrames;
    UInt8 resync, copied, pli, reorder, profile, interpolate;
    const MP4DataRateLimitEntry* limits;
};
constexpr MP4VideoConfiguration Video(const VideoRowSpec& s) {
    MP4VideoConfiguration r{};
    r.codecType = s.codec;
    r.controlFlags = s.flags;
    r.width = Fx(s.width);
    r.height = Fx(s.height);
    r.scalingMode = s.scaling;
    r.dataRate = s.kbps;
    r.frameRate = Fx(s.frameRate);
    r.frameRateList = s.rates;
    r.frameRateListLength = s.rateCount;
    r.maximumFrameRate = s.ceiling;
    r.depth = 24;
    r.keyFrameInterval = s.keyFrames;
    r.dataRateInterpolation = s.interpolate;
    r.resyncMarkers = s.resync;
    r.copiedByte = s.copied;
    r.profileLevelIndication = s.pli;
    r.frameReordering = s.reorder;
    r.h264Profile = s.profile;
    r.dataRateLimitCount = s.limits ? 1 : 0;
    r.dataRateLimits = s.limits;
    return r;
}

constexpr OSType kMP4V = FourCC("mp4v");
constexpr OSType kAVC1 = FourCC("avc1");
constexpr OSType kFit = FourCC("fit ");
constexpr OSType kFitNoEnlarge = FourCC("fitn");

// Rows by menu item: none, 'pro0', 'pro1', 'h264', 'past'.
constexpr MP4VideoConfiguration kGenericVideo[kMP4VideoMenuCount] = {
    kNoneVideo,
    Video({kMP4V, 0x1f, 160, 120, 0, 64, 15, 0, kSimpleRates, Len(kSimpleRates), 24, 1, 1, 0x01, 0, 0, 0, nullptr}),
    Video({kMP4V, 0x1f, 320, 240, 0, 256, 30, 0, kGenericRates, Len(kGenericRates), 24, 1, 1, 0xF3, 0, 0, 0, nullptr}),
    Video({kAVC1, 0x1ef, 320, 240, 0, 256, 30, 0, kAdvancedRates, Len(kAdvancedRates), 24, 1, 1, 0, 1, 2, 0, nullptr}),
    kPassVideo,
};
constexpr MP4VideoConfiguration kISMAVideo[kMP4VideoMenuCount] = {
    kNoneVideo,
    Video({kMP4V, 0xf, 176, 144, 0, 64, 15, 0, kSimpleRates, Len(kSimpleRates), 24, 1, 1, 0x01, 0, 0, 0, nullptr}),
    Video({kMP4V, 0xf, 352, 288, 0, 256, 30, 0, kGenericRates, Len(kGenericRates), 24, 1, 1, 0xF3, 0, 0, 0, nullptr}),
    Video({kAVC1, 0x16f, 320, 240, 0, 900, 30, 0, kGenericRates, Len(kGenericRates), 24, 1, 1, 0, 1, 2, 0, nullptr}),
    kPassVideo,
};
constexpr MP4VideoConfiguration kDeviceH264 =
    Video({kAVC1, 0x20f, 320, 240, kFit, 700, 32767, 1, kGenericRates, Len(kGenericRates), 0, 0, 0, 0, 0, 1, 0, kSmallLimit});
constexpr MP4VideoConfiguration kDeviceLowComplexityH264 =
    Video({kAVC1, 0x20f, 640, 480, kFitNoEnlarge, 0, 30, 1, kGenericRates, Len(kGenericRates), 0, 0, 0, 0, 0, 1, 1, kSmallLimit});
constexpr MP4VideoConfiguration kDeviceVideo[kMP4VideoMenuCount] = {kNoneVideo, kNoneVideo, kNoneVideo,
                                                                    kDeviceH264, kPassVideo};
constexpr MP4VideoConfiguration kDeviceLowComplexityVideo[kMP4VideoMenuCount] = {
    kNoneVideo, kNoneVideo, kNoneVideo, kDeviceLowComplexityH264, kPassVideo};
constexpr MP4VideoConfiguration kHDVideo[kMP4VideoMenuCount] = {
    kNoneVideo, kNoneVideo, kNoneVideo,
    Video({kAVC1, 0x20f, 960, 540, kFitNoEnlarge, 0, 30, 1, kGenericRates, Len(kGenericRates), 0, 0, 0, 0, 1, 2, 1, kLargeLimit}),
    kPassVideo};
constexpr MP4VideoConfiguration kPhoneVideo[kMP4VideoMenuCount] = {
    kNoneVideo, kNoneVideo, kNoneVideo,
    Video({kAVC1, 0x20f, 480, 360, kFitNoEnlarge, 0, 30, 1, kGenericRates, Len(kGenericRates), 0, 0, 0, 0, 0, 1, 1, kSmallLimit}),
    kPassVideo};
constexpr MP4VideoConfiguration kWebVideo[kMP4VideoMenuCount] = {
    kNoneVideo, kNoneVideo, kNoneVideo,
    Video({kAVC1, 0x20f, 1128, 480, kFitNoEnlarge, 0, 30, 1, kGenericRates, Len(kGenericRates), 0, 0, 0, 0, 1, 2, 1, kLargeLimit}),
    kPassVideo};

constexpr MP4VideoConfiguration kNoVideo[kMP4VideoMenuCount] = {kNoneVideo, kNoneVideo, kNoneVideo, kNoneVideo,
                                                                kNoneVideo};

// Thumbnails: none, 'jpeg', 'png ', 'past'.
constexpr MP4VideoConfiguration Thumbnail(OSType codec) {
    MP4VideoConfiguration r = ZeroVideo(kNoneRates, Len(kNoneRates));
    r.codecType = codec;
    r.width = r.height = Fx(160);
    r.depth = 24;
    return r;
}
constexpr MP4VideoConfiguration kThumbnails[kMP4ThumbnailMenuCount] = {kNoneVideo, Thumbnail(FourCC("jpeg")),
                                                                       Thumbnail(FourCC("png ")), kPassVideo};

// ---- Audio ----
constexpr UInt32 kAACRates[] = {8000,  16000, 20000,  24000,  28000,  32000,  40000,  48000,  56000, 64000,
                                80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000};
constexpr UInt8 kAACRatesEnable[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr UInt32 kSampleRates[] = {0, 0xFFFFFFFF, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr UInt8 kSampleRatesAll[] = {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr UInt8 kSampleRatesMusic[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
constexpr UInt8 kMonoStereo[] = {1, 1};

constexpr MP4AudioConfiguration AAC(UInt32 flags, const UInt8* sampleRateEnable) {
    MP4AudioConfiguration r{};
    r.codec = FourCC("mp4a");
    r.controlFlags = flags;
    r.channelEnable = kMonoStereo;
    r.channels = 2;
    r.framesPerPacket = 1;
    r.quality = 64;
    r.dataRate = 128000;
    r.dataRateStep = 1000;
    r.dataRateListLength = static_cast<UInt16>(sizeof(kAACRates) / sizeof(kAACRates[0]));
    r.dataRateList = kAACRates;
    r.dataRateEnable = kAACRatesEnable;
    r.sampleRate = UFx(44100);
    r.secondSampleRate = UFx(44100);
    r.sampleRateListLength = static_cast<UInt8>(sizeof(kSampleRates) / sizeof(kSampleRates[0]));
    r.sampleRateList = kSampleRates;
    r.sampleRateEnable = sampleRateEnable;
    r.variableBitRate = 1;
    return r;
}
constexpr MP4AudioConfiguration PassAudio() {
    MP4AudioConfiguration r{};
    r.codec = FourCC("alac");
    return r;
}
// none, 'celp', 'aac ', 'aacv', (5), 'past', (7).
constexpr MP4AudioConfiguration kAudio[kMP4AudioMenuCount] = {
    {}, {}, AAC(0x1d, kSampleRatesAll), AAC(0x1d, kSampleRatesAll), {}, PassAudio(), {}};
constexpr MP4AudioConfiguration kMusicAudio[kMP4AudioMenuCount] = {
    {}, {}, AAC(0x19, kSampleRatesMusic), AAC(0x19, kSampleRatesMusic), {}, PassAudio(), {}};

// ---- Text, captions, subtitles ----
constexpr MP4TextConfiguration kNoText[kMP4TextMenuCount] = {};
constexpr MP4TextConfiguration kDeviceText[kMP4TextMenuCount] = {
    {}, {}, {FourCC("zvqc"), 7, nullptr, 0x08000100, 0, 0}, {}};
constexpr MP4TrackConfiguration kNoTrack[3] = {};
constexpr MP4TrackConfiguration kDeviceCaptions[kMP4CaptionMenuCount] = {
    {}, {FourCC("c608"), 1, 0, Fx(640), Fx(480), kFitNoEnlarge}, {kMP4ModePassThrough, 1, 0, 0, 0, 0}};
constexpr MP4TrackConfiguration kDeviceSubtitles[kMP4SubtitleMenuCount] = {
    {}, {FourCC("tx3g"), 1, 0, Fx(640), Fx(480), kFitNoEnlarge}, {kMP4ModePassThrough, 1, 0, 0, 0, 0}};

// ---- Enable lists ----
constexpr UInt8 kVideoAll[] = {1, 1, 1, 1, 1};
constexpr UInt8 kVideoISMA[] = {1, 1, 1, 0, 1};
constexpr UInt8 kVideoDevice[] = {1, 0, 0, 1, 0};
constexpr UInt8 kAudioGeneric[] = {1, 0, 1, 0, 0, 0, 1};
constexpr UInt8 kAudioDevice[] = {1, 0, 1, 0, 0, 1, 0};
constexpr UInt8 kAudioMusic[] = {0, 0, 1, 0, 0, 1, 0};
constexpr UInt8 kTextDevice[] = {1, 0, 1, 1};
constexpr UInt8 kThumbnailDevice[] = {1, 1, 1, 0};
constexpr UInt8 kTrackDevice[] = {1, 1, 1};
constexpr UInt8 kSizesGeneric[] = {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
constexpr UInt8 kSizesISMA[] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr UInt8 kSizesDevice[] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr UInt8 kSizesHD[] = {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
constexpr UInt8 kSizesPhone[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

// ---- File format configurations ----
constexpr MP4FileFormatConfiguration Format(OSType brand, OSType conformance, UInt8 systems) {
    return {brand, kMP4ModeGeneric, 1, 0, {0, 0, 0, 0}, 0, -1, {0, 0}, 1450, 100, conformance, systems};
}
constexpr MP4FileFormatConfiguration kFormats[kMP4ModeCount] = {
    Format(kMP4ModeGeneric, kMP4FileTypeMPEG4, 0), Format(kMP4ModeGeneric, kMP4ModeISMA, 1),
    Format(kMP4ModeDevice, kMP4FileTypeMPEG4, 0),  Format(kMP4ModeHD, kMP4FileTypeMPEG4, 0),
    Format(kMP4ModePhone, kMP4FileTypeMPEG4, 0),   Format(kMP4ModeHD, kMP4FileTypeMPEG4, 0),
    Format(kMP4ModeMusic, kMP4FileTypeMPEG4, 0),
};

template <class Row, size_t N, size_t E>
constexpr MP4MediumPresets<Row> Presets(const Row (&rows)[N], const UInt8 (&enable)[E], UInt8 defaultItem) {
    static_assert(N == E);
    return {rows, enable, static_cast<UInt8>(N), defaultItem};
}
template <class Row, size_t N>
constexpr MP4MediumPresets<Row> NoPresets(const Row (&rows)[N]) {
    return {rows, nullptr, static_cast<UInt8>(N), 0};
}

constexpr MP4ImageSize kNoSizes[kMP4ImageSizeMenuCount] = {};

constexpr OSType kFileTypeDevice = FourCC("M4V ");
constexpr OSType kFileTypeMusic = FourCC("M4A ");

#define DEVICE_MEDIA                                                                                      \
    Presets(kDeviceText, kTextDevice, 1), Presets(kThumbnails, kThumbnailDevice, 1),                      \
        Presets(kDeviceCaptions, kTrackDevice, 1), Presets(kDeviceSubtitles, kTrackDevice, 1)

const MP4Mode kModes[kMP4ModeCount] = {
    {kMP4ModeGeneric, kMP4FileTypeMPEG4, &kFormats[0], Presets(kGenericVideo, kVideoAll, 2),
     Presets(kAudio, kAudioGeneric, 3), NoPresets(kNoText), NoPresets(kThumbnails), NoPresets(kNoTrack),
     NoPresets(kNoTrack), Presets(gMP4ImageSizeMenu, kSizesGeneric, 3)},
    {kMP4ModeISMA, kMP4FileTypeMPEG4, &kFormats[1], Presets(kISMAVideo, kVideoISMA, 3),
     Presets(kAudio, kAudioGeneric, 3), NoPresets(kNoText), NoPresets(kThumbnails), NoPresets(kNoTrack),
     NoPresets(kNoTrack), Presets(gMP4ImageSizeMenu, kSizesISMA, 6)},
    {kMP4ModeDevice, kFileTypeDevice, &kFormats[2], Presets(kDeviceVideo, kVideoDevice, 4),
     Presets(kAudio, kAudioDevice, 3), DEVICE_MEDIA, Presets(gMP4ImageSizeMenu, kSizesDevice, 5)},
    {kMP4ModeHD, kFileTypeDevice, &kFormats[3], Presets(kHDVideo, kVideoDevice, 4), Presets(kAudio, kAudioDevice, 3),
     DEVICE_MEDIA, Presets(gMP4ImageSizeMenu, kSizesHD, 9)},
    {kMP4ModePhone, kFileTypeDevice, &kFormats[4], Presets(kPhoneVideo, kVideoDevice, 4),
     Presets(kAudio, kAudioDevice, 3), DEVICE_MEDIA, Presets(gMP4ImageSizeMenu, kSizesPhone, 9)},
    {kMP4ModeWeb, kFileTypeDevice, &kFormats[5], Presets(kWebVideo, kVideoDevice, 4), Presets(kAudio, kAudioDevice, 3),
     DEVICE_MEDIA, Presets(gMP4ImageSizeMenu, kSizesHD, 7)},
    {kMP4ModeMusic, kFileTypeMusic, &kFormats[6], NoPresets(kNoVideo), Presets(kMusicAudio, kAudioMusic, 3),
     DEVICE_MEDIA, NoPresets(kNoSizes)},
};
#undef DEVICE_MEDIA

// The 'M4V ' mode once the low-complexity presets are chosen.
const MP4Mode kLowComplexityDeviceMode = [] {
    MP4Mode m = kModes[2];
    m.video = Presets(kDeviceLowComplexityVideo, kVideoDevice, 4);
    m.imageSize.defaultItem = 7;
    return m;
}();

std::once_flag gLowComplexityOnce;
bool gLowComplexity = false;  // written once inside gLowComplexityOnce, read only after it

const MP4VideoConfiguration kZeroVideoRow = ZeroVideo(kNoneRates, Len(kNoneRates));
const MP4AudioConfiguration kZeroAudioRow{};

template <class Row>
const Row* RowOf(const MP4MediumPresets<Row>& presets, const OSType* menu, SInt32 menuCount, OSType mode) {
    if (!presets.rows) return nullptr;
    const SInt32 item = spitMP4_MenuItem(menu, menuCount, mode);
    if (item < 1 || item > presets.itemCount) return nullptr;
    return &presets.rows[item - 1];
}

// The mode code of a medium's default item (0 without one).
template <class Row>
OSType DefaultModeOf(const MP4MediumPresets<Row>& presets, const OSType* menu, SInt32 menuCount) {
    if (!presets.enable || presets.defaultItem < 1 || presets.defaultItem > menuCount) return 0;
    return menu[presets.defaultItem - 1];
}

bool IsDeviceOrMusicBrand(OSType brand) {
    return spitMP4_IsDeviceBrand(brand) || brand == kMP4ModeMusic;
}

// The mode's default image size (0 x 0 without one).
MP4ImageSize DefaultImageSize(const MP4Mode& mode) {
    const auto& sizes = mode.imageSize;
    if (!sizes.enable || sizes.defaultItem < 1 || sizes.defaultItem > kMP4ImageSizeMenuCount) return {0, 0};
    return gMP4ImageSizeMenu[sizes.defaultItem - 1];
}

}  // namespace

// ---- Tables ----------------------------------------------------------------------------------

const OSType gMP4ModeList[kMP4ModeCount] = {kMP4ModeGeneric, kMP4ModeISMA, kMP4ModeDevice, kMP4ModeHD,
                                            kMP4ModePhone,   kMP4ModeWeb,  kMP4ModeMusic};

namespace {
constexpr UInt8 kModesMPEG4[kMP4ModeCount] = {1, 1, 0, 0, 0, 0, 0};
constexpr UInt8 kModesDevice[kMP4ModeCount] = {0, 0, 1, 1, 1, 0, 0};
}  // namespace

const MP4FileTypeRow gMP4FileTypeTable[3] = {
    {kMP4FileTypeMPEG4, FourCC("mp4 "), 0, 1, {0, 3}, kMP4ModeCount, kModesMPEG4},
    {kFileTypeMusic, FourCC("m4a "), 1, 7, {4, 2}, kMP4ModeCount, kModesDevice},
    {kFileTypeDevice, FourCC("m4v "), 2, 5, {4, 2}, kMP4ModeCount, kModesDevice},
};

const OSType gMP4VideoMenu[kMP4VideoMenuCount] = {0, kMP4VideoModeSimple, kMP4VideoModeAdvancedSimple,
                                                  kMP4VideoModeH264, kMP4ModePassThrough};
const OSType gMP4AudioMenu[kMP4AudioMenuCount] = {0, FourCC("celp"), kMP4AudioModeAAC, FourCC("aacv"), 0,
                                                  kMP4ModePassThrough, 0};
const OSType gMP4TextMenu[kMP4TextMenuCount] = {0, FourCC("tx3g"), FourCC("zvqc"), kMP4ModePassThrough};
const OSType gMP4ThumbnailMenu[kMP4ThumbnailMenuCount] = {0, FourCC("jpeg"), FourCC("png "), kMP4ModePassThrough};
const OSType gMP4CaptionMenu[kMP4CaptionMenuCount] = {0, FourCC("c608"), kMP4ModePassThrough};
const OSType gMP4SubtitleMenu[kMP4SubtitleMenuCount] = {0, FourCC("tx3g"), kMP4ModePassThrough};
const UInt32 gMP4AudioQualityMenu[3] = {32, 64, 96};
const MP4ImageSize gMP4ImageSizeMenu[kMP4ImageSizeMenuCount] = {
    {0, 0},           {0, 0},           {Fx(160), Fx(120)},  {Fx(176), Fx(144)},   {Fx(320), Fx(240)},
    {Fx(352), Fx(288)}, {Fx(640), Fx(480)}, {Fx(768), Fx(576)}, {Fx(1280), Fx(720)}, {Fx(1920), Fx(1080)},
    {0, 0},           {Fx(-1), Fx(-1)},
};

SInt32 spitMP4_MenuItem(const OSType* menu, SInt32 count, OSType code) {
    for (SInt32 i = 0; i < count; ++i)
        if (menu[i] == code) return i + 1;
    return 1;
}

void spitMP4_SelectLowComplexityPreset(Boolean flag) {
    std::call_once(gLowComplexityOnce, [flag] { gLowComplexity = flag != 0; });
}

const MP4Mode& spitMP4_FindMode(OSType mode) {
    for (SInt32 i = 0; i < kMP4ModeCount; ++i) {
        if (gMP4ModeList[i] != mode) continue;
        if (mode != kMP4ModeDevice) return kModes[i];
        // The first reader decides the choice, from the debug key, when no one has yet.
        spitMP4_SelectLowComplexityPreset(VYDebugKeysGetBoolean(nullptr, kSpitMP4LowComplexityKey, true));
        return gLowComplexity ? kLowComplexityDeviceMode : kModes[i];
    }
    return kModes[0];
}

Boolean spitMP4_IsDeviceBrand(OSType brand) {
    return brand == kMP4ModeHD || brand == kMP4ModePhone || brand == kMP4ModeDevice;
}

// ---- Rows of the instance ------------------------------------------------------------------

const MP4VideoConfiguration& spitMP4_CurrentVideoRow(const SpitMP4Globals* g) {
    const MP4VideoConfiguration* r =
        RowOf(spitMP4_FindMode(g->fileFormatMode).video, gMP4VideoMenu, kMP4VideoMenuCount, g->videoMode);
    return r ? *r : kZeroVideoRow;
}

const MP4AudioConfiguration& spitMP4_CurrentAudioRow(const SpitMP4Globals* g) {
    const MP4AudioConfiguration* r =
        RowOf(spitMP4_FindMode(g->fileFormatMode).audio, gMP4AudioMenu, kMP4AudioMenuCount, g->audioMode);
    return r ? *r : kZeroAudioRow;
}

const MP4VideoConfiguration& spitMP4_CurrentThumbnailRow(const SpitMP4Globals* g) {
    const MP4VideoConfiguration* r = RowOf(spitMP4_FindMode(g->fileFormatMode).thumbnail, gMP4ThumbnailMenu,
                                           kMP4ThumbnailMenuCount, g->thumbnailMode);
    return r ? *r : kZeroVideoRow;
}

void spitMP4_ApplyBrandRule(SpitMP4Globals* g) {
    if (g->videoMode == kMP4VideoModeH264 && !spitMP4_IsDeviceBrand(g->brand)) g->brand = kMP4BrandAVC;
}

void spitMP4_ApplyVideoConfiguration(SpitMP4Globals* g) {
    const MP4Mode& mode = spitMP4_FindMode(g->fileFormatMode);
    const MP4VideoConfiguration& row = spitMP4_CurrentVideoRow(g);
    g->compressionPreferences = kSpitMP4CompressionPreferences;
    if (IsDeviceOrMusicBrand(g->brand)) {
        g->videoWidth = row.width;
        g->videoHeight = row.height;
    } else {
        const MP4ImageSize size = DefaultImageSize(mode);
        g->videoWidth = size.width;
        g->videoHeight = size.height;
    }
    g->resyncMarkers = row.resyncMarkers;
    g->frameReordering = row.frameReordering;
    g->h264Profile = row.h264Profile;
    g->copiedVideoByte = row.copiedByte;
    g->videoConfigurationWord = row.configurationWord;
    g->defaultScalingMode = 0;
    g->h264ProfileCode = -1;
    // A mode applied after another starts without the other's interpolation and size class.
    g->dataRateInterpolation = 0;
    g->highDefinition = 0;
    if (spitMP4_IsDeviceBrand(g->brand) && g->videoMode == kMP4VideoModeH264) {
        g->maximumFrameRate = row.maximumFrameRate;
        g->h264ProfileCode = g->brand == kMP4ModeHD ? 7 : g->brand == kMP4ModePhone ? 8 : 6;
        g->h264Level = g->brand == kMP4ModeHD ? 31 : 13;
        if (row.dataRateInterpolation) {
            g->dataRateInterpolation = 1;
            g->h264Level = 0;
        }
        if (g->brand == kMP4ModeHD) {
            g->highDefinition = 1;
            g->opid = 1;
        }
    } else if (g->brand == kMP4ModeMusic &&
               (g->thumbnailMode == FourCC("jpeg") || g->thumbnailMode == FourCC("png "))) {
        g->h264Level = 0;
        g->maximumFrameRate = 1;
    } else {
        g->h264Level = 0;
        g->maximumFrameRate = 0;
    }
    g->mpeg4ProfileLevel = MP4VCheckImageSizeForProfileLevel(row.profileLevelIndication, g->videoWidth >> 16,
                                                             g->videoHeight >> 16, row.frameRate,
                                                             static_cast<SInt32>(row.dataRate), 0);
}

void spitMP4_ApplyAudioConfiguration(SpitMP4Globals* g) {
    const MP4AudioConfiguration& row = spitMP4_CurrentAudioRow(g);
    g->audioModeCodec = mapAudioModeToAudioModeCodec(g->audioMode);
    g->audioCodec = row.codec;
    g->channels = row.channels;
    g->dataRate = row.dataRate;
    g->framesPerPacket = row.framesPerPacket;
    g->sampleRate = row.sampleRate;
    g->secondSampleRate = row.secondSampleRate;
    g->renderQuality = row.quality;
    g->variableBitRate = row.variableBitRate;
    g->silenceDetection = row.silenceDetection;
}

void spitMP4_ApplyTextConfiguration(SpitMP4Globals* g) {
    const MP4TextConfiguration* row =
        RowOf(spitMP4_FindMode(g->fileFormatMode).text, gMP4TextMenu, kMP4TextMenuCount, g->textMode);
    const MP4TextConfiguration zero{};
    if (!row) row = &zero;
    g->textEncoding = row->textEncoding;
    g->textFlag = row->flag;
    g->textConfigurationWord = row->configurationWord;
}

void spitMP4_ApplyThumbnailConfiguration(SpitMP4Globals* g) {
    const MP4Mode& mode = spitMP4_FindMode(g->fileFormatMode);
    const MP4VideoConfiguration& row = spitMP4_CurrentThumbnailRow(g);
    if (g->brand == kMP4ModeMusic) {
        g->thumbnailWidth = row.width;
        g->thumbnailHeight = row.height;
    } else {
        const MP4ImageSize size = DefaultImageSize(mode);
        g->thumbnailWidth = size.width;
        g->thumbnailHeight = size.height;
    }
    g->thumbnailConfigurationWord = row.configurationWord;
}

namespace {
void ApplyTrackRow(const MP4TrackConfiguration* row, UInt32* flags, OSType* scaling, Fixed* width, Fixed* height,
                   UInt32* word) {
    const MP4TrackConfiguration zero{};
    if (!row) row = &zero;
    *flags = row->flags;
    *scaling = row->scalingMode;
    *width = row->width;
    *height = row->height;
    *word = row->configurationWord;
}
}  // namespace

void spitMP4_ApplyCaptionConfiguration(SpitMP4Globals* g) {
    ApplyTrackRow(RowOf(spitMP4_FindMode(g->fileFormatMode).caption, gMP4CaptionMenu, kMP4CaptionMenuCount,
                        g->captionMode),
                  &g->captionFlags, &g->captionScalingMode, &g->captionWidth, &g->captionHeight,
                  &g->captionConfigurationWord);
}

void spitMP4_ApplySubtitleConfiguration(SpitMP4Globals* g) {
    ApplyTrackRow(RowOf(spitMP4_FindMode(g->fileFormatMode).subtitle, gMP4SubtitleMenu, kMP4SubtitleMenuCount,
                        g->subtitleMode),
                  &g->subtitleFlags, &g->subtitleScalingMode, &g->subtitleWidth, &g->subtitleHeight,
                  &g->subtitleConfigurationWord);
}

void spitMP4_ApplyStreamingConfiguration(SpitMP4Globals* g) {
    const MP4FileFormatConfiguration& f = *spitMP4_FindMode(g->fileFormatMode).format;
    g->streamingType = f.flags[1] ? (f.flags[3] ? 3 : 2) : 1;
    g->packetSize = f.packetSize;
    g->packetDuration = f.packetDuration;
    g->conformance = f.conformance;
}

void spitMP4_ApplyFileFormatDefaults(SpitMP4Globals* g, OSType modeCode) {
    // 1. The mode (an unknown one counts as the first) and its file format configuration.
    SInt32 slot = 0;
    for (SInt32 i = 0; i < kMP4ModeCount; ++i)
        if (gMP4ModeList[i] == modeCode) slot = i;
    const OSType modeName = gMP4ModeList[slot];
    const MP4Mode& mode = spitMP4_FindMode(modeName);
    const MP4FileFormatConfiguration& f = *mode.format;
    g->fileFormatMode = modeName;
    g->fileType = mode.fileType;
    for (const MP4FileTypeRow& row : gMP4FileTypeTable)
        if (row.fileType == mode.fileType) g->fileTypeIndex = row.index;
    g->brand = f.majorBrand;
    g->secondBrand = f.secondBrand;
    g->configurationWord1 = f.word1;
    g->movieTimeScale = f.movieTimeScale;
    spitMP4_ApplyStreamingConfiguration(g);
    g->systemsTracks = f.systemsTracks;
    g->finishingBytes[0] = f.finishingByte;
    g->finishingBytes[1] = f.flags[0];
    g->finishingBytes[2] = f.flags[2];
    g->finishingWords[0] = f.finishingWords[0];
    g->finishingWords[1] = f.finishingWords[1];
    g->byteAfterSystems = 0;
    g->exportThroughTemporaryFile = 1;

    // 2. Each medium's default mode; captions and subtitles keep theirs.
    g->videoMode = DefaultModeOf(mode.video, gMP4VideoMenu, kMP4VideoMenuCount);
    g->audioMode = DefaultModeOf(mode.audio, gMP4AudioMenu, kMP4AudioMenuCount);
    g->audioModeCodec = mapAudioModeToAudioModeCodec(g->audioMode);
    g->textMode = DefaultModeOf(mode.text, gMP4TextMenu, kMP4TextMenuCount);
    g->thumbnailMode = DefaultModeOf(mode.thumbnail, gMP4ThumbnailMenu, kMP4ThumbnailMenuCount);

    // 3. H.264 outside the device brands is branded 'avc1'.
    spitMP4_ApplyBrandRule(g);
    // 4. The 'M4V ' brand's low-complexity choice (made on the first lookup of its rows).
    if (g->brand == kMP4ModeDevice)
        spitMP4_SelectLowComplexityPreset(VYDebugKeysGetBoolean(nullptr, kSpitMP4LowComplexityKey, true));
    // 5. The rows.
    spitMP4_ApplyVideoConfiguration(g);
    spitMP4_ApplyAudioConfiguration(g);
    spitMP4_ApplyTextConfiguration(g);
    spitMP4_ApplyThumbnailConfiguration(g);
}

// ---- Format checks, data rates and fitting --------------------------------------------------

namespace {
template <class Row>
Boolean IsEnabled(const Row* rows, SInt32 rowCount, const UInt8* enable, SInt32 enableCount, OSType format,
                  OSType Row::*codec) {
    if (!rows || !enable) return 0;
    for (SInt32 i = 0; i < rowCount; ++i) {
        if (rows[i].*codec != format) continue;
        // The first and last items (none, pass-through) are never a format of their own.
        if (i == 0 || i == rowCount - 1 || i >= enableCount) return 0;
        return enable[i];
    }
    return 0;
}
}  // namespace

Boolean spitMP4_IsFormatEnabled(const MP4VideoConfiguration* rows, SInt32 rowCount, const UInt8* enable,
                                SInt32 enableCount, OSType format) {
    return IsEnabled(rows, rowCount, enable, enableCount, format, &MP4VideoConfiguration::codecType);
}

Boolean spitMP4_IsAudioFormatEnabled(const MP4AudioConfiguration* rows, SInt32 rowCount, const UInt8* enable,
                                     SInt32 enableCount, OSType format) {
    return IsEnabled(rows, rowCount, enable, enableCount, format, &MP4AudioConfiguration::codec);
}

Boolean spitMP4_IsTrackFormatEnabled(const MP4TrackConfiguration* rows, SInt32 rowCount, const UInt8* enable,
                                     SInt32 enableCount, OSType format) {
    return IsEnabled(rows, rowCount, enable, enableCount, format, &MP4TrackConfiguration::code);
}

SInt32 spitMP4_InterpolateDataRateForDimensions(const SpitMP4Globals* g, SInt32 width, SInt32 height) {
    // Macroblocks, in 64 bits so that no size read from a source wraps.
    const SInt64 mb = ((SInt64(width) + 15) / 16) * ((SInt64(height) + 15) / 16);
    SInt64 rate = 0;
    if (g->brand == kMP4ModeHD && g->fileFormatMode == kMP4ModeWeb) {
        if (mb <= 300) return 96000;
        if (mb > 1620) return 162500;
        rate = mb * 133 / 330 * 1000 + 648000;
    } else if (g->brand == kMP4ModeHD) {
        if (mb <= 300) return 96000;
        if (mb <= 2385)
            rate = mb * 372 / 215 * 1000 + 249000;
        else if (mb > 3600)
            return 625000;
        else
            rate = mb * 200 / 201 * 1000 + 1418000;
    } else if (g->brand == kMP4ModePhone) {
        if (mb <= 300) return 87500;
        if (mb > 660) return 112500;
        rate = (mb * 8) / 15 * 1000 + 540000;
    } else {
        if (mb <= 300) return 87500;
        if (mb > 600) return 187500;
        rate = (mb * 8) / 3 * 1000 - 100000;
    }
    return static_cast<SInt32>(rate >> 3);
}

void spitMP4_FitTrackDimensions(OSType scalingMode, SInt32 sourceWidth, SInt32 sourceHeight, SInt32 width,
                                SInt32 height, SInt32* outWidth, SInt32* outHeight) {
    SInt32 w = width, h = height;
    if (scalingMode == FourCC("fitn")) {
        if (sourceWidth <= width && sourceHeight <= height) {
            w = sourceWidth;
            h = sourceHeight;
        } else {
            ISOUtils_CalculateFitWithinDimensions(sourceWidth, sourceHeight, width, height, &w, &h);
        }
    } else if (scalingMode == FourCC("fit ")) {
        if (sourceWidth != 0 && sourceHeight != 0)
            ISOUtils_CalculateFitWithinDimensions(sourceWidth, sourceHeight, width, height, &w, &h);
    }
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
}
