/*
 * Wraps host calls for data handlers, components, time scales, image descriptions and data-rate
 * limits behind small functions for the export code. Results go back through status codes and
 * output pointers, and the only value kept between calls is the data-rate decision in
 * checkIfDataRateLimitNeedsConversion. The 64-bit handler calls come first and their 32-bit forms
 * serve as fallback, but the condition for falling back differs between writing and the other two.
 * ISOUtils_GetTempDataRef closes the handler it opens, while ExportOpenDataHandler and
 * openSoundExporter leave the open instance with the caller.
 */
#include "export/utils/export_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/timerecord.h"
#include "host/files/aliases.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Keeps the low 16 bits and extends their sign, so a status that arrives as 65535 compares equal
// to -1.
VYStatus As16(VYStatus r) { return static_cast<SInt16>(r); }

Boolean MediaKey(const char* key, Boolean defaultValue) {
    return VYDebugKeysGetBoolean(nullptr, key, defaultValue, kExportMediaKeyLookupFlags);
}

// A single-precision result truncated toward 0 and held to the signed 32-bit range.
SInt32 HeldToInt32(float v) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return std::numeric_limits<SInt32>::min();
    // The bound is 2^31 because float cannot hold 2147483647 exactly. -2^31 itself fits the result
    // type, so the lower test is strict.
    if (v >= 2147483648.0f) return std::numeric_limits<SInt32>::max();
    if (v < -2147483648.0f) return std::numeric_limits<SInt32>::min();
    return static_cast<SInt32>(v);
}

// Rewrites each limit in place through f(limit, seconds) and leaves the count and the durations
// alone. The limit passes through a float, so values above 2^24 may be rounded: 16777217 enters f
// as 16777216.
template <typename F>
void TranslateLimits(DataRateLimits* limits, F f) {
    if (!limits || limits->count <= 0) return;
    const SInt32 n = std::min(limits->count, kMaxDataRateLimits);
    for (SInt32 i = 0; i < n; ++i)
        limits->limits[i].dataSize = HeldToInt32(f(static_cast<float>(limits->limits[i].dataSize),
                                                   limits->limits[i].seconds));
}

}  // namespace

VYStatus rDataHWrite(DataHandler dh, Ptr data, const wide* offset, SInt32 size) {
    if (!offset) return kErrParam;
    const VYStatus err = As16(DataHWrite64(dh, data, offset, size, nullptr, 0));
    if (err == kErrNone) return kErrNone;
    // The status of the 64-bit attempt is dropped from here on; the caller sees either this code
    // or the result of the 32-bit write.
    if (offset->hi != 0) return kErrValueTooLargeFor32;
    return As16(DataHWrite(dh, data, static_cast<SInt32>(offset->lo), size, nullptr, 0));
}

VYStatus rGetFileSize64(DataHandler dh, wide* size) {
    if (!size) return kErrParam;
    VYStatus err = DataHGetFileSize64(dh, size);
    // Success and real failures both return here, so an I/O error is not hidden by a second query.
    if (err != kErrBadComponentSelector) return err;
    SInt32 low = 0;
    err = DataHGetFileSize(dh, &low);
    size->hi = 0;
    // Going through uint32_t keeps a size with its top bit set as a plain low word, to match the
    // high word of 0.
    size->lo = static_cast<uint32_t>(low);
    return err;
}

VYStatus ISOUtils_rScheduleData64(DataHandler dh, Ptr placeToPutData, const wide* offset, SInt32 dataSize,
                               RefConType refCon, DataHSchedulePtr scheduleRecord, DataHCompletionUPP completion) {
    if (!offset) return kErrParam;
    const VYStatus err = DataHScheduleData64(dh, placeToPutData, offset, dataSize, refCon, scheduleRecord, completion);
    // Only a missing selector goes on to the 32-bit call. Any other result is final, so a request
    // the handler has already accepted or refused is not scheduled a second time.
    if (err != kErrBadComponentSelector) return err;
    if (offset->hi != 0) return kErrNeedsForkCall;
    return DataHScheduleData(dh, placeToPutData, static_cast<SInt32>(offset->lo), dataSize, refCon, scheduleRecord,
                             completion);
}

UInt8 customDataHFileCapabilities(DataHandler dh) {
    static constexpr struct {
        SInt16 selector;
        UInt8 bit;
    } kOperations[] = {
        {kDataHUseTemporaryDataRefSelect, kDataHCanUseTemporaryDataRef}, {kDataHCreateFileSelect, kDataHCanCreateFile},
        {kDataHDeleteFileSelect, kDataHCanDeleteFile},     {kDataHRenameFileSelect, kDataHCanRenameFile},
        {kDataHExchangeFilesSelect, kDataHCanExchangeFiles}, {kDataHMoveFileSelect, kDataHCanMoveFile},
    };
    UInt8 mask = 0;
    // Each supported selector adds its own bit: a handler that can only create and delete files
    // gives 0x02 | 0x04 = 0x06.
    for (const auto& op : kOperations)
        if (CallComponentCanDo(dh, op.selector) > 0) mask |= op.bit;
    return mask;
}

DataHandler ExportOpenDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags, VYStatus* err) {
    *err = kErrNone;
    Component c = GetDataHandler(dataRef, dataRefType, flags);
    if (!c) {
        *err = kErrCantFindHandler;
        return nullptr;
    }
    DataHandler dh = nullptr;
    // A failed open leaves nothing to close; from here on each failure must close the instance
    // before returning null.
    if ((*err = OpenAComponent(c, &dh))) return nullptr;
    *err = DataHSetDataRef(dh, dataRef);
    if (*err == kErrCouldNotResolveDataRef) *err = kErrNone;
    if (*err) {
        CloseComponent(dh);
        return nullptr;
    }
    return dh;
}

VYStatus ISOUtils_GetTempDataRef(Handle dataRef, OSType dataRefType, SInt32 handlerFlags, SInt16 selectorCount,
                              const SInt16* selectors, SInt32 tempFlags, Handle* tempDataRef) {
    if (!tempDataRef) return kErrParam;
    *tempDataRef = nullptr;
    if (selectorCount > 0 && !selectors) return kErrParam;
    Component c = GetDataHandler(dataRef, dataRefType, handlerFlags);
    if (!c) return kErrCantFindHandler;
    DataHandler dh = nullptr;
    VYStatus err = OpenAComponent(c, &dh);
    if (err != kErrNone) return err;
    // Stops at the first selector the handler lacks. Each later step runs only while err is still
    // kErrNone, so the first failure is the one returned and control still reaches CloseComponent.
    for (SInt16 i = 0; i < selectorCount && err == kErrNone; ++i)
        if (CallComponentCanDo(dh, selectors[i]) <= 0) err = kErrBadComponentSelector;
    if (err == kErrNone) err = DataHSetDataRef(dh, dataRef);
    if (err == kErrNone) err = DataHUseTemporaryDataRef(dh, tempFlags);
    if (err == kErrNone) {
        Handle temp = nullptr;
        err = DataHGetDataRef(dh, &temp);
        // The caller's pointer is set only on success; a handle that came back beside an error is
        // disposed of here, since nobody else would own it.
        if (err == kErrNone) *tempDataRef = temp;
        else DisposeHandle(temp);
    }
    CloseComponent(dh);
    return err;
}

void openSoundExporter(ComponentInstance* instance) {
    if (!instance) return;
    *instance = nullptr;
    const ComponentDescription looking{FourCC("spt1"), FourCC("snd "), FourCC("soun"), 8, 8};
    if (Component c = FindNextComponent(nullptr, &looking)) {
        ComponentInstance ci = nullptr;
        // The instance is published only after a successful open, so the caller can test for null
        // alone.
        if (OpenAComponent(c, &ci) == kErrNone) *instance = ci;
    }
}

Boolean checkIfSoundEncoderAvailable(OSType subtype) {
    const ComponentDescription looking{FourCC("aenc"), subtype, 0, 0, 0};
    return FindNextComponent(nullptr, &looking) != nullptr;
}

// The null base marks the record as a duration, so only the unit changes: 300 at scale 600 becomes
// 500 at scale 1000.
SInt32 convertTimeScales(SInt32 value, VYTimeScale scale, VYTimeScale newScale) {
    TimeRecord t{};
    t.value.hi = 0;
    t.value.lo = static_cast<uint32_t>(value);
    t.scale = scale;
    t.base = nullptr;
    ConvertTimeScale(&t, newScale);
    return static_cast<SInt32>(t.value.lo);
}

SInt32 doConvertTimeScale(SInt32 value, VYTimeScale scale, VYTimeScale newScale) {
    return convertTimeScales(value, scale, newScale);
}

void eraseGWorld(GWorldPtr gworld) {
    if (!gworld) return;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // EraseRect draws into the current port, so the offscreen world must be made current first.
    // The old port and device are saved before that switch, or they could not be put back.
    GetGWorld(&port, &device);
    SetGWorld(gworld, nullptr);
    Rect bounds{};
    GetPortBounds(gworld, &bounds);
    EraseRect(&bounds);
    SetGWorld(port, device);
}

SInt32 ISOUtils_GetOSTypeIndex(const OSType* types, SInt32 count, OSType type) {
    if (!types || count <= 0) return 0;
    // Counting from 1 leaves 0 free to mean "not found": the second code in the list gives 2.
    for (SInt32 i = 0; i < count; ++i)
        if (types[i] == type) return i + 1;
    return 0;
}

VYStatus ISOUtils_TrueImageDescriptionSize(Handle imageDescription, UInt32* declaredSize, UInt32* trueSize,
                                        Boolean* hasExtensions) {
    const Size handleSize = GetHandleSize(imageDescription);
    // MemError reports on the latest memory call, so it must be read directly after GetHandleSize.
    if (VYStatus err = MemError(); err != kErrNone) return err;
    if (!imageDescription || !*imageDescription || handleSize < Size(kImageDescriptionFixedSize))
        return kErrImageDescriptionSize;
    const auto* d = reinterpret_cast<const uint8_t*>(*imageDescription);
    const UInt32 declared = LoadBE32(d);
    if (declared > uint64_t(handleSize) || declared < kImageDescriptionFixedSize) return kErrImageDescriptionSize;
    uint64_t position = kImageDescriptionFixedSize;
    Boolean extensions = 0;
    // Eight bytes are one atom header, its size and type. The flag says only that there is room
    // for one, and stays set even if the first atom size read is 0.
    if (declared >= kImageDescriptionFixedSize + 8) {
        extensions = 1;
        // Atom sizes are read only inside the declared size; a chain that would step past 32 bits ends.
        while (position + 4 <= declared) {
            // With 110 bytes declared, an atom of 16 at 86 moves the position to 102 and the next
            // one is read; an atom of 40 moves it to 126, which ends the walk and is returned as
            // the true size. With 98 declared and an atom of 8, the walk ends at 94, so the last
            // four bytes are not counted. A size of 0 or less stops the chain, which also
            // guarantees that the loop advances.
            const SInt32 atomSize = LoadBES32(d + position);
            if (atomSize <= 0) break;
            position += uint32_t(atomSize);
            if (position + 8 > declared) break;
        }
        // The position is 64-bit, so a huge last atom shows up here instead of wrapping into a
        // small size.
        if (position > 0xFFFFFFFFu) return kErrImageDescriptionSize;
    }
    if (declaredSize) *declaredSize = declared;
    if (trueSize) *trueSize = static_cast<UInt32>(position);
    if (hasExtensions) *hasExtensions = extensions;
    return kErrNone;
}

void EndianSoundDescription_BtoN(Handle) {}
void EndianSoundDescription_NtoB(Handle) {}

OSType ISOUtils_GetDefaultScalingModeBasedOnApertureMode(OSType apertureMode) {
    if (apertureMode == FourCC("clea")) return FourCC("sc2c");
    if (apertureMode == FourCC("clas") || apertureMode == FourCC("prod") || apertureMode == FourCC("enco"))
        return FourCC("sp2p");
    return 0;
}

// Compares the source height with the height the box's shape would allow at the source width.
// 1920x1080 into 640x480: 1080 is not above 1440, so the width limits and the result is 640x360.
// 1084x1920 into the same box: 1920 is above 813, so the height limits, and the width of 271 is
// made even, giving 270x480. The test of boxWidth guards the division; a box width of 0 gives 0x0.
void ISOUtils_CalculateFitWithinDimensions(SInt32 width, SInt32 height, SInt32 boxWidth, SInt32 boxHeight,
                                           SInt32* outWidth, SInt32* outHeight) {
    if (!outWidth || !outHeight) return;
    if (width == 0 || height == 0) {
        *outWidth = boxWidth;
        *outHeight = boxHeight;
        return;
    }
    // 64-bit products, so sizes of any 32-bit value do not wrap before the division.
    if (boxWidth != 0 && int64_t(height) > int64_t(width) * boxHeight / boxWidth) {
        *outHeight = boxHeight;
        *outWidth = static_cast<SInt32>(int64_t(width) * boxHeight / height) & ~1;
    } else {
        *outWidth = boxWidth;
        *outHeight = static_cast<SInt32>(int64_t(boxWidth) * height / width);
    }
}

OSType mapAudioModeToAudioModeCodec(OSType mode) {
    if (mode == FourCC("aac ")) return FourCC("aac ");
    if (mode == FourCC("amr ")) return FourCC("amr ");
    // Four-char codes are case-sensitive: the mode begins with a small q, the codec with a capital
    // Q.
    if (mode == FourCC("qclp")) return FourCC("Qclp");
    return 0;
}

Boolean ISOUtils_CheckForceCompositingMediaKeyEnabled() { return MediaKey("VideoExportForceCompositing", false); }
// The key is phrased positively and defaults to true, so this answers true only when the key is
// set to false.
Boolean ISOUtils_CheckThroughVisualContextMediaKeyDisabled() {
    return !MediaKey("VideoExportThroughVisualContext", true);
}
Boolean ISOUtils_CheckCompressWithSequenceMediaKeyEnabled() {
    return MediaKey("VideoExportCompressWithSequence", false);
}
Boolean ISOUtils_SupportNoSourceSamplePassMediaKeyEnabled() {
    return MediaKey("VideoExportSupportNoSourceSamplePass", true);
}
Boolean ISOUtils_SupportSourceSampleSkippingMediaKeyEnabled() {
    return MediaKey("VideoExportSupportSourceSampleSkipping", false);
}
// The classic path settles the answer by itself; the key is read only without it.
Boolean ISOUtils_CheckSourceWithSoundMgrMediaKeyEnabled() {
    return ISOUtils_CheckAudioArchitectureUseClassicExport() || MediaKey("AudioExportSourceWithSoundMgr", false);
}

Boolean ISOUtils_CheckAudioArchitectureUseClassicExport() {
    UInt32 value = 0, actual = 0;
    // A property that cannot be read counts as the bit not being set.
    if (VYGetProcessProperty(FourCC("wplx"), FourCC("snda"), sizeof value, &actual, &value) != kErrNone) return false;
    return (value & 0x2) != 0;
}

// A limit of 10 over 0.33 seconds becomes 3, and translateDataRateLimitToRate turns that 3 into 9:
// both directions truncate, so a round trip can lose a little.
void translateDataRateLimitToSize(DataRateLimits* limits) {
    TranslateLimits(limits, [](float limit, float seconds) { return limit * seconds; });
}

void translateDataRateLimitToRate(DataRateLimits* limits) {
    TranslateLimits(limits, [](float limit, float seconds) {
        // The infinities are held to the ends of the 32-bit range by HeldToInt32. Handling zero
        // here also keeps 0 / 0 from producing NaN; a limit of 0 takes the negative branch.
        if (seconds == 0.0f) return limit > 0 ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity();
        return limit / seconds;
    });
}

Boolean decideIfDataRateLimitNeedsConversion() {
    if (!VYCheckCompatibilityFix(kDataRateLimitFix)) return true;
    const std::string identifier = VYGetMainBundleIdentifier();
    if (identifier.empty()) return false;
    const std::vector<std::string> products = VYGetProductIdentifiers(kDataRateLimitProducts);
    if (std::find(products.begin(), products.end(), identifier) == products.end()) return false;
    const std::string version = VYGetMainBundleVersion();
    // The dot in the prefix matters: "2.0.1" matches, while "2.01" and "2.1" do not.
    return version == "2.0" || version.starts_with("2.0.");
}

Boolean checkIfDataRateLimitNeedsConversion() {
    // A function-local static is initialized once even if several threads arrive together; later
    // changes of the settings are not seen through this function.
    static const Boolean answer = decideIfDataRateLimitNeedsConversion();
    return answer;
}

VYStatus ExportToFileThroughAlias(ComponentInstance self, const FSSpec* file, Movie movie, Track track,
                                  TimeValue start, TimeValue duration) {
    if (!file) return kErrParam;
    AliasHandle alias = nullptr;
    VYStatus err = NewAliasMinimal(file, &alias);
    // The error is forgiven only when an alias really came back; without one it stays and the
    // export is skipped.
    if (err == kErrFileNotFound && alias) err = kErrNone;
    if (!err) err = MovieExportToDataRef(self, reinterpret_cast<Handle>(alias), FourCC("alis"), movie, track, start,
                                         duration);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}
