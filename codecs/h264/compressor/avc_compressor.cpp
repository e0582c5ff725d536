// The H.264 compressor: selector table, codec information, registration, settings and properties, and
// the compression-sequence path over the encoder library.
#include "codecs/h264/compressor/avc_compressor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codecs/common/codec_info_resource.h"
#include "codecs/common/codec_settings.h"
#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace h264;

constexpr OSType kClassH264 = FourCC("h264");
constexpr OSType kClassAVC1 = FourCC("avc1");
constexpr OSType kLong = FourCC("long");
constexpr OSType kSettingsRoot = FourCC("sean");
constexpr OSType k2vuy = FourCC("2vuy");
// The library's frame-type hint that asks for an IDR picture.
constexpr uint32_t kIDRRequest = 1;
// A difference frame's similarity (any non-zero value marks it as not a key frame).
constexpr Fixed kDifferenceSimilarity = 128 << 16;

// The option text's tokens, split on white space (no quoting, no expansion).
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// The scenario letter of the parser's "-101" option for a usage number, 0 for none.
char UsageLetter(int32_t usage) {
    switch (usage) {
        case 1: return kConferencingScenarioLetter;
        case 2: return 'b';
        case 3: return 'c';
        case 4: return 's';
        case 5: return 'm';
        default: return 0;
    }
}

bool ValidProfile(int32_t profile) {
    switch (profile) {
        case 0: case 66: case 77: case 88: case 100: return true;
        default: return false;
    }
}

bool ValidUsage(int32_t usage) {
    return usage == -1 || (usage >= 0 && usage <= 5);
}

// One row of 32-bit ARGB pixels (an even count) into '2vuy' groups, by the host's integer BT.601
// video-range conversion: Y' per pixel, Cb and Cr from each pair's sums.
void ARGBRowTo2vuy(const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x + 1 < width; x += 2, src += 8, dst += 4) {
        const int r0 = src[1], g0 = src[2], b0 = src[3], r1 = src[5], g1 = src[6], b1 = src[7];
        dst[0] = static_cast<uint8_t>((-37 * (r0 + r1) - 74 * (g0 + g1) + 112 * (b0 + b1) + 65536) >> 9);
        dst[1] = static_cast<uint8_t>((65 * r0 + 129 * g0 + 25 * b0 + 4096) >> 8);
        dst[2] = static_cast<uint8_t>((112 * (r0 + r1) - 94 * (g0 + g1) - 18 * (b0 + b1) + 65536) >> 9);
        dst[3] = static_cast<uint8_t>((65 * r1 + 129 * g1 + 25 * b1 + 4096) >> 8);
    }
}

void ReleaseSequence(AVCCompressorGlobals* g) {
    JVTLibCompDispose(g->encoder);
    g->encoder = nullptr;
    if (g->coded) DisposePtr(reinterpret_cast<Ptr>(g->coded));
    g->coded = nullptr;
    if (g->picture) DisposePtr(reinterpret_cast<Ptr>(g->picture));
    g->picture = nullptr;
    g->codedCapacity = 0;
    g->width = g->height = 0;
}

VYStatus LibraryStatus(int status) {
    if (status == 0) return kErrNone;
    if (status == -108) return kErrMemFull;
    if (status == -50 || status == -1) return kErrParam;
    return static_cast<VYStatus>(status < 0 ? status : kErrCodecBadData);
}

VYStatus AVC_COpen(AVCCompressorGlobals*, ComponentInstance self) {
    if (GetComponentInstanceStorage(self) != nullptr) return kErrNone;
    AVCCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    return kErrNone;
}

VYStatus AVC_CClose(AVCCompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        ReleaseSequence(g);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus AVC_CVersion(AVCCompressorGlobals*) {
    return static_cast<VYStatus>(kAVCCompressorVersion);
}

VYStatus AVC_CTarget(AVCCompressorGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus AVC_CGetCodecInfo(AVCCompressorGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return GetCodecInfoResource(g->self, kAVCCompressorInfoID, info);
}

VYStatus AVC_CGetCompressionTime(AVCCompressorGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*,
                                 CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (temporalQuality != nullptr) *temporalQuality = kCodecNormalQuality;
    return kErrNone;
}

bool SizeOf(const Rect* rect, int32_t* width, int32_t* height) {
    if (rect == nullptr) return false;
    *width = static_cast<int32_t>(rect->right) - rect->left;
    *height = static_cast<int32_t>(rect->bottom) - rect->top;
    return *width >= 16 && *height >= 16 && *width <= 8192 && *height <= 8192 && *width % 2 == 0 &&
           *height % 2 == 0;
}

// The largest access unit of an encoder made for the picture (one is made and disposed to ask it).
VYStatus AVC_CGetMaxCompressionSize(AVCCompressorGlobals* g, PixMapHandle, const Rect* rect, int16_t, CodecQ quality,
                                    int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    int32_t width = 0, height = 0;
    if (!SizeOf(rect, &width, &height)) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    JVTLibCompParams params{};
    if (VYStatus err = AVCCompressorParams(*g, width, height, quality, &params)) return err;
    JVTLibCompGlobalsStruct* probe = nullptr;
    const int status = JVTLibCompNew(1, &params, &probe);
    const uint32_t most = status == 0 && probe != nullptr ? JVTLibCompGetMaxAccessUnitSize(probe) : 0;
    JVTLibCompDispose(probe);
    if (status != 0) return LibraryStatus(status);
    if (most == 0 || most > 0x7FFFFFFF) return kErrCodecBadData;
    *size = static_cast<int32_t>(most);
    return kErrNone;
}

VYStatus AVC_CBusy(AVCCompressorGlobals*, ImageSequence) {
    return 0;
}

// The 'avcC' record of the encoder's SPS and PPS (fetched in start-code form) into the description.
VYStatus AddConfiguration(JVTLibCompGlobalsStruct* encoder, ImageDescriptionHandle desc) {
    std::vector<uint8_t> sps(kAVCMaxSpsBytes * 2), pps(kAVCPpsBufferBytes);
    uint32_t spsSize = static_cast<uint32_t>(sps.size()), ppsSize = static_cast<uint32_t>(pps.size());
    if (int status = JVTLibCompEncodeSPS(encoder, kJVTLayoutStartCode, &spsSize, sps.data()))
        return LibraryStatus(status);
    if (int status = JVTLibCompEncodePPS(encoder, kJVTLayoutStartCode, &ppsSize, pps.data()))
        return LibraryStatus(status);
    std::vector<uint8_t> record(11 + spsSize + ppsSize + 16);
    int32_t length = 0;
    if (JVTLibCompEncodeAVCDecoderConfigurationRecord(kJVTLayoutStartCode, sps.data(), static_cast<int32_t>(spsSize),
                                                      pps.data(), static_cast<int32_t>(ppsSize), kJVTLayoutLength4,
                                                      record.data(), &length) != 0 ||
        length <= 0 || static_cast<size_t>(length) > record.size())
        return kErrCodecBadData;
    return SetDataToImageDescExt(record.data(), length, FourCC("avcC"), true, desc);
}

VYStatus AVC_CPreCompress(AVCCompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const Rect rect{0, 0, f.height, f.width};
    int32_t width = 0, height = 0;
    if (!SizeOf(&rect, &width, &height)) return kErrCodecUnsupportedSampling;
    CodecCapabilities* caps = p->capabilities;
    // The library reads '2vuy' in place; other sources come as 32-bit ARGB and are converted here.
    if (p->srcPixMap.pixelFormat == k2vuy)
        p->wantedSourcePixelType = k2vuy;
    else
        caps->wantedPixelSize = 32;
    caps->flags = 0;
    caps->bandMin = caps->bandInc = static_cast<int16_t>(height);
    caps->extendWidth = caps->extendHeight = 0;
    caps->time = 0;

    std::lock_guard<std::mutex> hold(g->lock);
    ReleaseSequence(g);
    JVTLibCompParams params{};
    if (VYStatus err = AVCCompressorParams(*g, width, height, p->spatialQuality, &params)) return err;
    if (int status = JVTLibCompNew(0, &params, &g->encoder)) {
        ReleaseSequence(g);
        return LibraryStatus(status);
    }
    g->width = width;
    g->height = height;
    g->frameNumber = 0;
    g->codedCapacity = JVTLibCompGetMaxAccessUnitSize(g->encoder);
    g->coded = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->codedCapacity)));
    g->pictureRowBytes = width * 2;
    g->picture = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(g->pictureRowBytes) * height));
    if (g->coded == nullptr || g->picture == nullptr) {
        ReleaseSequence(g);
        return kErrMemFull;
    }
    if (VYStatus err = AddConfiguration(g->encoder, p->imageDescription)) {
        ReleaseSequence(g);
        return err;
    }
    return kErrNone;
}

VYStatus AVC_CBandCompress(AVCCompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->data == nullptr || p->bufferSize < 0) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->encoder == nullptr) return kErrParam;
    const PixMap& pm = p->srcPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int32_t width = static_cast<int32_t>(pm.bounds.right) - pm.bounds.left;
    const int32_t height = static_cast<int32_t>(pm.bounds.bottom) - pm.bounds.top;
    // The source must be the picture the sequence was made for, in full: the library reads it all.
    const bool yuv = pm.pixelFormat == k2vuy;
    if (pm.baseAddr == nullptr || width != g->width || height != g->height || (!yuv && pm.pixelSize != 32) ||
        rowBytes < width * (yuv ? 2 : 4))
        return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc != nullptr) progress.progressProc(0, 0, progress.progressRefCon);
    JVTLibCompPixelData pixels{};
    if (yuv) {
        pixels.baseAddress = reinterpret_cast<uint8_t*>(pm.baseAddr);
        pixels.rowBytes = rowBytes;
    } else {
        const auto* source = reinterpret_cast<const uint8_t*>(pm.baseAddr);
        for (int32_t y = 0; y < height; ++y)
            ARGBRowTo2vuy(source + static_cast<ptrdiff_t>(rowBytes) * y,
                          g->picture + static_cast<ptrdiff_t>(g->pictureRowBytes) * y, width);
        pixels.baseAddress = g->picture;
        pixels.rowBytes = g->pictureRowBytes;
    }
    pixels.pixelFormat = kPixelFormat2vuy;
    pixels.width = width;
    pixels.height = height;
    pixels.duration = 1;
    pixels.timeScale = 30;
    pixels.displayIndex = g->frameNumber;
    JVTLibCompDataRateParams control{};
    JVTLibCompDataRateParametersDefault(&control);
    control.frameNumber = g->frameNumber;
    // A key frame: the sequence's own (no temporal quality) or one the caller forces.
    const bool key = p->temporalQuality == 0 || (p->callerFlags & 0x80) != 0;
    control.frameTypeHint = key ? kIDRRequest : 0;
    uint32_t size = g->codedCapacity, metaSize = 0, pending = 0, idr = 0;
    FrameMetaData meta{};
    const int status = JVTLibCompEncodeFrame(g->encoder, &control, &pixels, kJVTLayoutLength4, &size, g->coded,
                                             &metaSize, &meta, nullptr, &pending, &idr, 0);
    VYStatus err = LibraryStatus(status);
    if (err == kErrNone && (size == 0 || size > g->codedCapacity)) err = kErrCodecBadData;
    if (err == kErrNone && size > static_cast<uint32_t>(p->bufferSize)) err = kErrParam;
    if (err == kErrNone) {
        std::memcpy(p->data, g->coded, size);
        ++g->frameNumber;
        p->similarity = idr != 0 ? 0 : kDifferenceSimilarity;
        if (ImageDescriptionValidate(p->imageDescription) == kErrNone)
            StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(size));
    }
    if (progress.progressProc != nullptr) progress.progressProc(2, 0, progress.progressRefCon);
    return err;
}

// --- Settings ----------------------------------------------------------------------------------------

// A container whose root atom lies within the handle (a cut one would read as holding nothing).
bool IsSettingsContainer(Handle settings) {
    const Size size = GetHandleSize(settings);
    if (size < static_cast<Size>(kAtomContainerHeaderSize + 20)) return false;
    const auto* bytes = reinterpret_cast<const UInt8*>(*settings);
    const uint32_t root = LoadBE32(bytes + kAtomContainerHeaderSize);
    return LoadBE32(bytes + kAtomContainerHeaderSize + 4) == kSettingsRoot && root >= 20 &&
           root <= static_cast<uint64_t>(size) - kAtomContainerHeaderSize;
}

// A 4-byte setting of the container: absent leaves *value; any other size is refused.
VYStatus ReadLong(Handle settings, OSType type, int32_t* value) {
    VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
    if (atom == 0) return kErrNone;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(settings, atom, &size, &data) != kErrNone || size != 4 || data == nullptr) return kErrParam;
    *value = static_cast<int32_t>(LoadBE32(reinterpret_cast<const UInt8*>(data)));
    return kErrNone;
}

VYStatus AVC_CGetSettings(AVCCompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    std::string options;
    int32_t profile = 0, usage = -1;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        options = g->options;
        profile = g->profile;
        usage = g->usage;
    }
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    uint8_t prof[4], usag[4];
    StoreBE32(prof, static_cast<uint32_t>(profile));
    StoreBE32(usag, static_cast<uint32_t>(usage));
    if (err == kErrNone && !options.empty())
        err = VYInsertChild(container, kParentAtomIsContainer, kAVCSettingOptions, 1, 0,
                            static_cast<int32_t>(options.size()), options.data(), nullptr);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kAVCSettingProfile, 1, 0, 4, prof, nullptr);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kAVCSettingUsage, 1, 0, 4, usag, nullptr);
    if (container == nullptr) return err;
    return HandOverSettings(container, settings, err);
}

// An empty handle restores the defaults. Every value is checked (the option text by a trial parse)
// before any is taken: a refused container leaves the instance as it was.
VYStatus AVC_CSetSettings(AVCCompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    std::string options;
    int32_t profile = 0, usage = -1;
    if (GetHandleSize(settings) != 0) {
        if (!IsSettingsContainer(settings) || VYValidateAtomContainer(settings) != kErrNone) return kErrParam;
        VYLockContainer(settings);
        VYStatus err = kErrNone;
        if (VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, kAVCSettingOptions, 1, nullptr)) {
            int32_t size = 0;
            Ptr data = nullptr;
            if (VYGetAtomDataPtr(settings, atom, &size, &data) != kErrNone || size < 0 ||
                static_cast<size_t>(size) > kAVCMostOptionBytes || (size > 0 && data == nullptr))
                err = kErrParam;
            else if (size > 0)
                options.assign(data, static_cast<size_t>(size));
        }
        if (err == kErrNone) err = ReadLong(settings, kAVCSettingProfile, &profile);
        if (err == kErrNone) err = ReadLong(settings, kAVCSettingUsage, &usage);
        VYUnlockContainer(settings);
        if (err != kErrNone) return err;
    }
    if (options.find('\0') != std::string::npos || !ValidProfile(profile) || !ValidUsage(usage)) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    AVCCompressorGlobals trial;
    trial.options = options;
    trial.profile = profile;
    trial.usage = usage;
    JVTLibCompParams params{};
    if (AVCCompressorParams(trial, 176, 144, kCodecNormalQuality, &params) != kErrNone) return kErrParam;
    g->options = std::move(options);
    g->profile = profile;
    g->usage = usage;
    return kErrNone;
}

VYStatus AVC_CGetSettingsAsText(AVCCompressorGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    std::string lines;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        lines = "Profile: " + (g->profile == 0 ? std::string("automatic") : std::to_string(g->profile)) + "\r";
        if (g->usage != -1) lines += "Usage: " + std::to_string(g->usage) + "\r";
        if (!g->options.empty()) lines += "Options: " + g->options + "\r";
    }
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(lines.data(), &h, static_cast<int32_t>(lines.size()))) return err;
    *text = h;
    return kErrNone;
}

// --- Properties --------------------------------------------------------------------------------------

bool OurClass(ComponentPropertyClass c) {
    return c == kClassH264 || c == kClassAVC1;
}

bool OurProperty(ComponentPropertyID id) {
    return id == kAVCSettingProfile || id == kAVCSettingUsage;
}

VYStatus AVC_CGetComponentPropertyInfo(AVCCompressorGlobals*, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                       UInt32* flags) {
    if (!OurClass(propClass) || !OurProperty(propID)) return kErrPropertyNotSupported;
    if (type != nullptr) *type = kLong;
    if (size != nullptr) *size = 4;
    if (flags != nullptr)
        *flags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanGetLater |
                 kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater;
    return kErrNone;
}

VYStatus AVC_CGetComponentProperty(AVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount bufferSize, void* value,
                                   ByteCount* sizeUsed) {
    if (!OurClass(propClass) || !OurProperty(propID)) return kErrPropertyNotSupported;
    if (value == nullptr) return kErrParam;
    if (bufferSize < 4) return kErrPropertySizeMismatch;
    int32_t v = 0;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        v = propID == kAVCSettingProfile ? g->profile : g->usage;
    }
    std::memcpy(value, &v, 4);
    if (sizeUsed != nullptr) *sizeUsed = 4;
    return kErrNone;
}

VYStatus AVC_CSetComponentProperty(AVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount size, const void* value) {
    if (!OurClass(propClass) || !OurProperty(propID)) return kErrPropertyNotSupported;
    if (value == nullptr) return kErrParam;
    if (size != 4) return kErrPropertySizeMismatch;
    int32_t v = 0;
    std::memcpy(&v, value, 4);
    if (propID == kAVCSettingProfile ? !ValidProfile(v) : !ValidUsage(v)) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    (propID == kAVCSettingProfile ? g->profile : g->usage) = v;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kAVCCSelectors[] = {
    ROW(ComponentSetComponentProperty, AVC_CSetComponentProperty),
    ROW(ComponentGetComponentProperty, AVC_CGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, AVC_CGetComponentPropertyInfo),
    ROW(ComponentTarget, AVC_CTarget),
    ROW(ComponentVersion, AVC_CVersion),
    CANDO,
    ROW(ComponentClose, AVC_CClose),
    ROW(ComponentOpen, AVC_COpen),
    ROW(ImageCodecGetCodecInfo, AVC_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, AVC_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, AVC_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, AVC_CPreCompress),
    ROW(ImageCodecBandCompress, AVC_CBandCompress),
    ROW(ImageCodecBusy, AVC_CBusy),
    ROW(ImageCodecGetSettings, AVC_CGetSettings),
    ROW(ImageCodecSetSettings, AVC_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, AVC_CGetSettingsAsText),
};
// clang-format on
// -15..-1, range 0 (0x00-0x42), range 1 empty, range 2 (0x200-0x20E); everything else is refused.
constexpr SelectorRange kAVCCRanges[] = {{0x43, kSelectorRefuse}, {0}, {0x0F, kSelectorRefuse}};
constexpr SelectorTable kAVCCTable{kAVCCSelectors, 15, kAVCCRanges};

constexpr std::array<UInt8, 72> CodecInfoRecord() {
    CodecInfoBytes r("H.264");
    r.Be16(kCodecInfoVersion, 1);
    r.Be16(kCodecInfoRevisionLevel, 1);
    r.Be32(kCodecInfoVendor, FourCC("brnk"));
    // 32-bit sources, frames coded against the ones before them (key frames and temporal quality apply).
    r.Be32(kCodecInfoCompressFlags, 0x00000020 | 0x00000400);
    r.Be32(kCodecInfoFormatFlags, 0x00000020);  // 24-bit images
    r.bytes[kCodecInfoCompressionAccuracy] = 100;
    r.Be16(kCodecInfoCompressionSpeed, 20);
    r.Be16(kCodecInfoMinimumHeight, 16);
    r.Be16(kCodecInfoMinimumWidth, 16);
    return r.bytes;
}

constexpr auto kAVCCompressorInfo = CodecInfoRecord();
constexpr ComponentResourceSpec kAVCCompressorResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kAVCCompressorInfo.data(), kAVCCompressorInfo.size(), true},
    {kCodecInfoResourceType, kAVCCompressorInfoID, kAVCCompressorInfo.data(), kAVCCompressorInfo.size(), false},
};

}  // namespace

VYStatus AVCCompressorParams(const AVCCompressorGlobals& g, int32_t width, int32_t height, CodecQ quality,
                             JVTLibCompParams* p) {
    if (JVTLibCompParametersDefault(p) != 0) return kErrParam;
    p->width = static_cast<int16_t>(width);
    p->height = static_cast<int16_t>(height);
    p->codedHeight = static_cast<uint16_t>(height);
    p->frameRate = 30.0f;
    p->spatialQuality = static_cast<uint16_t>(std::min<CodecQ>(quality, kCodecMaxQuality));
    // The caller decides key frames (through the frame-type hint).
    p->idrFramePeriod = p->iFramePeriod = 1u << 30;
    // No rate unless the text asks for one.
    p->bitRate = 0;
    p->rateControlMode = 0;
    // The picture size comes first, as the parser's one positional pair; any other positional token of
    // the text is then refused.
    std::vector<std::string> tokens{std::to_string(width), std::to_string(height)};
    for (std::string& t : Tokens(g.options)) tokens.push_back(std::move(t));
    const char letter = UsageLetter(g.usage);
    if (letter != 0) {
        tokens.emplace_back("-101");
        tokens.emplace_back(1, letter);
    }
    std::vector<const char*> argv;
    argv.reserve(tokens.size() + 1);
    for (const std::string& t : tokens) argv.push_back(t.c_str());
    argv.push_back(nullptr);
    JVTLibCompFlags flags{};
    if (JVTLibCompParseArgs(0, 0, 0, static_cast<int>(tokens.size()), argv.data(), p, &flags) != 0) return kErrParam;
    // Names the parser takes from the text would point into it: the component has no files.
    p->inputName = p->outputName = nullptr;
    p->multipassExclusive = nullptr;
    p->option114 = nullptr;
    if (g.profile != 0) p->profileRequest = static_cast<uint8_t>(g.profile);
    if (p->bitRate == 0) {
        // Without a rate, constant quality from the spatial quality asked for (or the text's).
        if (flags.given[kFlag110] == 0) {
            p->spatialQuality = static_cast<uint16_t>(std::min<CodecQ>(quality, kCodecMaxQuality));
            flags.given[kFlag110] = 1;
        }
        JVTLibCompSetConstantQuality(p, &flags, ConstantQualityFormula::kSinglePass);
    }
    // One access unit out for each frame in: no B pictures, no look-ahead, one pass.
    p->numBFrames = p->numBPictures = 0;
    p->numHierarchyLevels = 0;
    p->lookAheadFrames = 0;
    p->motionSceneDetection = 0;  // these need the look-ahead
    p->temporalMasking = 0;
    p->sceneCutIdrInsertion = 0;
    p->precompPipeDepth = 1;
    p->variableFramePattern = 0;
    p->multipassPasses = 0;
    p->fieldCoding = 0;
    p->width = static_cast<int16_t>(width);
    p->height = static_cast<int16_t>(height);
    p->codedHeight = static_cast<uint16_t>(height);
    return kErrNone;
}

constinit const ComponentRegistration kAVCCompressorRegistration{
    .description = {kImageCompressorComponentType, kAVCCompressorSubType, kVistrelManufacturer, 0, 0},
    .entry = AVC_CComponentDispatch,
    .name = "H.264",
    .info = "Compresses H.264 video",
    .version = kAVCCompressorVersion,
    .resources = kAVCCompressorResources,
    .sourceFolder = "codecs/h264/compressor",
};

VYStatus AVC_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kAVCCTable, &AVCCompressorGlobals::base>(params, storage);
}
