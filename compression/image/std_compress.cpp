// One-shot compression of the standard image compression component (SCCompressImage, SCCompressPicture,
// SCCompressPictureFile), the graphics world that suits its settings (SCNewGWorld), and its settings as
// the options of a compression session (SCCopyCompressionSessionOptions). The host's image compression
// manager compresses; this file decides the settings, codec instance, colour table and progress it is
// handed, and who owns the results.
#include <cstring>

#include "compression/image/std_image_internal.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/icm/picture_compression.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace stdimage {

namespace {

constexpr CodecFlags kCompressAgainFlag = 16;  // 'cflg': the picture calls compress compressed images again
// The temporary-items folders multi-pass files go to: the user's, else the machine's.
constexpr SInt16 kSCUserDomain = -32763;
constexpr SInt16 kSCLocalDomain = -32764;

// Zero and the small negative values are the compression manager's special choices, such as any
// codec or the fastest, and not components that can be opened.
bool NamesOneCompressor(CodecComponent codec) {
    return reinterpret_cast<intptr_t>(codec) > 0;
}

}  // namespace

// A configured instance takes the place of the component, so the compression runs with the
// settings it was given; the calls accept either in the same parameter.
CompressorComponent CodecOrInstance(CodecComponent codec, ComponentInstance configured) {
    return configured ? reinterpret_cast<CompressorComponent>(configured) : codec;
}

// Returns the spatial settings, asking the user only when there are none. Any other result of the
// first SCGetInfo, success or error, goes straight back. The source is the picture if given, else
// the file if not 0, else the pixel map; it supplies both the defaults and the test image.
VYStatus DemandSpatialSettings(StdCGlobals* g, PicHandle picture, int16_t pictureFile, PixMapHandle pixMap,
                               SCSpatialSettings* spatial) {
    VYStatus err = SCGetInfo(g->self, kSCSpatialSettingsType, spatial);
    if (err != kErrSCNoSettingsItem) return err;
    if (picture) err = SCDefaultPictHandleSettings(g->self, picture, 0);
    else if (pictureFile) err = SCDefaultPictFileSettings(g->self, pictureFile, 0);
    else err = SCDefaultPixMapSettings(g->self, pixMap, 0);
    if (err == kErrNone) {
        if (picture) err = SCSetTestImagePictHandle(g->self, picture, nullptr, 0);
        else if (pictureFile) err = SCSetTestImagePictFile(g->self, pictureFile, nullptr, 0);
        else err = SCSetTestImagePixMap(g->self, pixMap, nullptr, 0);
    }
    // If the defaults or the test image fail, the dialog is skipped and the answer is whatever
    // settings exist by now, or the error for having none.
    if (err != kErrNone) return SCGetInfo(g->self, kSCSpatialSettingsType, spatial);
    const VYStatus answer = SCRequestImageSettings(g->self);
    // The test image is the caller's source, so it is let go before returning; otherwise the
    // component would keep referring to an image it does not own.
    SCSetTestImagePixMap(g->self, nullptr, nullptr, 0);
    // Only Cancel ends the call here. Settings are copied out before the reset below, which would
    // otherwise erase them.
    err = answer == kSCCancelled ? kSCCancelled : SCGetInfo(g->self, kSCSpatialSettingsType, spatial);
    // What the dialog chose serves this call only.
    SCSetInfo(g->self, kSCSettingsStateType, nullptr);
    return err;
}

// Opens the compressor and gives it the stored codec settings. Null is not a failure: the caller
// then goes on with the plain component. An instance that is returned belongs to the caller, who
// must close it after compressing.
ComponentInstance ConfigureCodecInstance(StdCGlobals* g, const SCSpatialSettings& spatial) {
    if (!NamesOneCompressor(spatial.codec)) return nullptr;
    Handle settings = nullptr;
    if (SCGetInfo(g->self, kSCCodecSettingsType, &settings) != kErrNone || !settings) return nullptr;
    ComponentInstance codec = OpenComponent(spatial.codec);
    // An instance that refuses the settings is closed at once, so the caller never holds a
    // half-configured one.
    if (codec && ImageCodecSetSettings(codec, settings) != kErrNone) {
        CloseComponent(codec);
        codec = nullptr;
    }
    DisposeHandle(settings);
    return codec;
}

// The record is written into the caller's storage, which must therefore last until the compression
// is over. Null means no progress is to be shown.
ICMProgressProcRecord* ProgressRecordFor(StdCGlobals* g, ICMProgressProcRecord* storage) {
    SCProgressProc progress{};
    SCGetInfo(g->self, kSCProgressProcType, &progress);
    if (!progress.proc) return nullptr;
    // This value is a marker and not a routine to call, so it is replaced by the real default
    // routine.
    if (progress.proc == kSCDefaultProgressProc) {
        *storage = {DefaultProgressProc(), 0};
    } else {
        *storage = {progress.proc, progress.refCon};
    }
    return storage;
}

// Hands out the table only if the depth can show all its colours; the table stays the component's,
// and the caller must not dispose it.
CTabHandle ColourTableFor(StdCGlobals* g, int16_t depth) {
    if (!g->colorTable || !*g->colorTable) return nullptr;
    if (depth == 0) return g->colorTable;
    // The table stores its size as entries minus one. With 256 entries, depth 8 gives 256 colours
    // and the table is used, while depth 4 gives 16 and it is not. Grey depths such as 40 count as
    // 0 colours here, so a table with entries is left out. The 64-bit type keeps the shift and the
    // addition from overflowing.
    const int64_t entries = int64_t{(*g->colorTable)->ctSize} + 1;
    const int64_t colours = depth >= 32 || depth < 0 ? 0 : int64_t{1} << depth;
    return colours >= entries ? g->colorTable : nullptr;
}

// Gives the caller two new handles on success, the description and the data cut to length, and
// none on failure: both outputs are cleared first and set only at the very end.
VYStatus StdCCompressImage(StdCGlobals* g, PixMapHandle src, const Rect* srcRect, ImageDescriptionHandle* desc,
                           Handle* data) {
    if (desc) *desc = nullptr;
    if (data) *data = nullptr;
    if (!src || !*src || !desc || !data) return kErrParam;
    SCSpatialSettings spatial{};
    if (VYStatus err = DemandSpatialSettings(g, nullptr, 0, src, &spatial)) return err;
    const Rect rect = srcRect ? *srcRect : (*src)->bounds;
    int32_t maxSize = 0;
    // Asks for the largest size the result could have, as the buffer cannot grow while the
    // compressor is writing into it.
    if (VYStatus err = GetMaxCompressionSize(src, &rect, spatial.depth, spatial.spatialQuality, spatial.codecType,
                                             spatial.codec, &maxSize))
        return err;
    Handle bytes = NewHandle(maxSize);
    if (!bytes) return MemErrorOr(kErrMemFull);
    Handle description = NewHandleClear(static_cast<Size>(kImageDescriptionFixedSize));
    if (!description) {
        DisposeHandle(bytes);
        return MemErrorOr(kErrMemFull);
    }
    ICMProgressProcRecord progressStorage{};
    ICMProgressProcRecord* progress = ProgressRecordFor(g, &progressStorage);
    ComponentInstance configured = ConfigureCodecInstance(g, spatial);
    // Compression works with a plain pointer into this handle, so the block must not move until it
    // is done.
    HLock(bytes);
    VYStatus err = FCompressImage(src, &rect, spatial.depth, spatial.spatialQuality, spatial.codecType,
                                  CodecOrInstance(spatial.codec, configured), ColourTableFor(g, spatial.depth),
                                  static_cast<CodecFlags>(g->codecFlags), 0, nullptr, progress, description,
                                  *bytes);
    HUnlock(bytes);
    if (configured) CloseComponent(configured);
    if (err == kErrNone) {
        // The description holds its data size in big-endian order. One shorter than the fixed part
        // is not read, and counts as 0 bytes.
        const uint32_t size = GetHandleSize(description) >= static_cast<Size>(kImageDescriptionFixedSize)
                                  ? LoadBE32(*description + kIDDataSize)
                                  : 0;
        // A size above what was allocated cannot be true of this buffer, so the result is refused.
        // Otherwise the handle is cut down: allocated 100000 and used 20000 leaves 20000.
        if (size > static_cast<uint32_t>(maxSize)) err = kErrCodecBadData;
        else err = VYSetHandleSize(bytes, static_cast<Size>(size));
    }
    if (err != kErrNone) {
        DisposeHandle(bytes);
        DisposeHandle(description);
        return err;
    }
    *desc = description;
    *data = bytes;
    return kErrNone;
}

namespace {

// Does the work for pictures and picture files alike. A non-null srcPicture selects the picture
// route, and the file numbers are then not used.
VYStatus CompressPictureFrom(StdCGlobals* g, PicHandle srcPicture, int16_t srcRefNum, PicHandle dstPicture,
                             int16_t dstRefNum) {
    SCSpatialSettings spatial{};
    if (VYStatus err = DemandSpatialSettings(g, srcPicture, srcPicture ? 0 : srcRefNum, nullptr, &spatial))
        return err;
    ICMProgressProcRecord progressStorage{};
    ICMProgressProcRecord* progress = ProgressRecordFor(g, &progressStorage);
    // Opened once the settings are known and closed after the compression, whether or not it
    // succeeded.
    ComponentInstance configured = ConfigureCodecInstance(g, spatial);
    const Boolean again = (g->codecFlags & kCompressAgainFlag) != 0;
    const CompressorComponent codec = CodecOrInstance(spatial.codec, configured);
    const CTabHandle table = ColourTableFor(g, spatial.depth);
    const VYStatus err =
        srcPicture ? FCompressPicture(srcPicture, dstPicture, spatial.depth, table, spatial.spatialQuality, false,
                                      again, progress, spatial.codecType, codec)
                   : FCompressPictureFile(srcRefNum, dstRefNum, spatial.depth, table, spatial.spatialQuality,
                                          false, again, progress, spatial.codecType, codec);
    if (configured) CloseComponent(configured);
    return err;
}

}  // namespace

VYStatus StdCCompressPicture(StdCGlobals* g, PicHandle srcPicture, PicHandle dstPicture) {
    if (!srcPicture || !dstPicture) return kErrParam;
    // Too short for a picture's header: nothing to scan or compress.
    if (!*srcPicture || GetHandleSize(reinterpret_cast<Handle>(srcPicture)) < static_cast<Size>(kPictureHeaderSize))
        return kErrPictureTooShort;
    return CompressPictureFrom(g, srcPicture, 0, dstPicture, 0);
}

VYStatus StdCCompressPictureFile(StdCGlobals* g, int16_t srcRefNum, int16_t dstRefNum) {
    // File number 0 is refused because the shared code reads it as "no file": with no picture
    // either, the settings would be looked for from a pixel map that is null.
    if (!srcRefNum || !dstRefNum) return kErrParam;
    return CompressPictureFrom(g, nullptr, srcRefNum, nullptr, dstRefNum);
}

VYStatus StdCNewGWorld(StdCGlobals* g, GWorldPtr* gworld, Rect* rect, int32_t flags) {
    if (!gworld) return kErrParam;
    *gworld = nullptr;
    SCSpatialSettings spatial{};
    // Unlike the compression calls, this one never asks the user; missing settings are returned as
    // an error.
    if (VYStatus err = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial)) return err;
    Rect bounds{};
    if (rect) {
        bounds = *rect;
    } else {
        // Without a rectangle the frame of the test image is used, and with no test image there is
        // no size to go by.
        if (g->testImageKind == 0) return kErrParam;
        bounds = g->testImageFrame;
    }
    int16_t depth = spatial.depth;
    CTabHandle table = nullptr;
    CTabHandle standard = nullptr;
    if (depth == 0 || depth == 24) {
        depth = 32;
    } else if (depth >= 33 && depth <= 40) {
        // Depths 33 to 40 are greys: 40 takes the standard table of that number and then becomes
        // an 8-bit world.
        standard = GetCTable(depth);
        table = standard;
        depth = static_cast<int16_t>(depth - 32);
    } else if (depth >= 1 && depth <= 8 && g->colorTable && *g->colorTable) {
        const int32_t entries = int32_t{(*g->colorTable)->ctSize} + 1;
        // The component's table is used only where its length suits the depth: more than 16
        // entries at 8 bits, 5 to 16 at 4 bits. A 16-colour table at depth 8 is passed over, and
        // NewGWorld picks its default for the depth.
        if ((depth == 8 && entries > 16) || (depth == 4 && entries >= 5 && entries <= 16)) table = g->colorTable;
    }
    const VYStatus err = NewGWorld(gworld, depth, &bounds, table, nullptr, static_cast<GWorldFlags>(flags));
    // Only the table fetched here is disposed; the component's own may also be in table and has to
    // survive.
    if (standard) DisposeCTable(standard);
    if (err != kErrNone) {
        *gworld = nullptr;
        return err;
    }
    // Settings of 0, 24 and 32 all give a 32-bit world, but only 32 counts a fourth component, the
    // alpha channel.
    if (spatial.depth == 32) (*GetGWorldPixMap(*gworld))->cmpCount = 4;
    return kErrNone;
}

// ---- Compression-session options ----

VYStatus StdCCopyCompressionSessionOptions(StdCGlobals* g, ICMCompressionSessionOptions** out) {
    if (!out || !(g->preferenceFlags & kSCCompressionSessionItems)) return kErrParam;
    ICMCompressionSessionOptionsRef options = nullptr;
    if (VYStatus err = ICMCompressionSessionOptionsCreate(nullptr, &options)) return err;

    // Everything starts at zero and most of the reads below ignore their result, so a setting that
    // is absent looks the same as one that is off.
    SCSpatialSettings spatial{};
    SCTemporalSettings temporal{};
    SCDataRateSettings rate{};
    OSType manufacturer = 0;
    SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCGetInfo(g->self, kSCTemporalSettingsType, &temporal);
    SCGetInfo(g->self, kSCDataRateSettingsType, &rate);
    if (SCGetInfo(g->self, kSCCodecManufacturerType, &manufacturer) == kErrNone && manufacturer) {
        ComponentDescription looking{kImageCompressorComponentType, spatial.codecType, manufacturer, 0, 0};
        // A manufacturer with no matching compressor installed is dropped, so the search below is
        // not tied to one that cannot be found.
        if (!FindNextComponent(nullptr, &looking)) manufacturer = 0;
    } else {
        manufacturer = 0;
    }
    int32_t partialSync = 0;
    uint8_t reordering = 0;
    uint8_t multiPass[2] = {};
    SCDataRateLimits limits{};
    uint8_t ends[2] = {};
    Handle codecSettings = nullptr;
    SCGetInfo(g->self, kSCPartialSyncIntervalType, &partialSync);
    SCGetInfo(g->self, kSCFrameReorderingType, &reordering);
    SCGetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    SCGetInfo(g->self, kSCDataRateLimitsType, &limits);
    SCGetInfo(g->self, kSCStartEndFlagsType, ends);
    if (SCGetInfo(g->self, kSCCodecSettingsType, &codecSettings) != kErrNone) codecSettings = nullptr;

    auto set = [&](OSType id, ByteCount size, const void* value) {
        return ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass, id,
                                                       size, value);
    };
    VYStatus err = kErrNone;
    Component compressor = spatial.codec;
    if (!compressor) compressor = FirstCompressor(spatial.codecType, manufacturer);
    // Finding no compressor is not an error here; the option is simply left out.
    if (compressor) err = set(kVYSessionOptionCompressor, sizeof compressor, &compressor);

    if (err == kErrNone && multiPass[0]) {
        FSRef folder{};
        err = SCGetInfo(g->self, kSCMultiPassFolderType, &folder);
        // With no folder recorded, the user's temporary folder is tried and then the machine's.
        // The one found is stored in the settings, so the next call uses the same folder.
        if (err == kErrSCNoSettingsItem) {
            err = FSFindFolder(kSCUserDomain, kTemporaryFolderType, true, &folder);
            if (err != kErrNone) err = FSFindFolder(kSCLocalDomain, kTemporaryFolderType, true, &folder);
            if (err == kErrNone) err = SCSetInfo(g->self, kSCMultiPassFolderType, &folder);
        }
        ICMMultiPassStorageRef storage = nullptr;
        if (err == kErrNone) err = ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folder, nullptr, 0, &storage);
        if (err == kErrNone) err = set(kVYSessionOptionMultiPassStorage, sizeof storage, &storage);
        // This gives up the function's own reference, also when setting the option failed.
        if (storage) ICMMultiPassStorageRelease(storage);
    }

    const int32_t depth = spatial.depth;
    const uint32_t limitCount = limits.count > 2 ? 2 : limits.count;  // no more than the two stored
    // Temporal quality 0 means every frame stands alone, so neither temporal compression nor the
    // key frame rate is set.
    const bool temporalOn = temporal.temporalQuality != 0;
    if (err == kErrNone && temporalOn) err = ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
    if (err == kErrNone && partialSync)
        err = set(kVYSessionOptionPartialSyncInterval, 4, &partialSync);
    if (err == kErrNone && reordering) err = ICMCompressionSessionOptionsSetAllowFrameReordering(options, true);
    if (err == kErrNone && (g->compressFlags & 1))
        err = ICMCompressionSessionOptionsSetAllowFrameTimeChanges(options, true);
    if (err == kErrNone) err = ICMCompressionSessionOptionsSetDurationsNeeded(options, true);
    if (err == kErrNone && codecSettings)
        err = set(kVYSessionOptionCodecSettings, sizeof codecSettings, &codecSettings);
    if (err == kErrNone) err = set(kVYSessionOptionDepth, 4, &depth);
    if (err == kErrNone) err = set(kVYSessionOptionSpatialQuality, 4, &spatial.spatialQuality);
    if (err == kErrNone && temporalOn)
        err = set(kVYSessionOptionKeyFrameRate, 4, &temporal.keyFrameRate);
    if (err == kErrNone) err = set(kVYSessionOptionDataRate, 4, &rate.dataRate);
    // Each limit takes 8 bytes, a 32-bit count and a float, so two limits are sent as 16.
    if (err == kErrNone && limitCount)
        err = set(kVYSessionOptionRateLimits, limitCount * 8, limits.entries);
    if (err == kErrNone && temporal.frameRate)
        err = set(kVYSessionOptionFrameRate, 4, &temporal.frameRate);
    if (err == kErrNone) {
        // Turned into plain 0 or 1, whatever non-zero value the stored flags have.
        const Boolean flags[2] = {ends[0] != 0, ends[1] != 0};
        err = set(kVYSessionOptionFramesBeyondEnds, 2, flags);
    }
    // The settings handle is needed until the options are filled, and is disposed here on success
    // and failure alike.
    DisposeHandle(codecSettings);
    if (err != kErrNone) {
        // On an error the half-filled options are released and the output is left untouched; on
        // success they pass to the caller, who has to release them.
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    *out = options;
    return kErrNone;
}

}  // namespace stdimage
