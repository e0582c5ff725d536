// The BMP frame exporter's routines: one frame of the movie drawn at the chosen depth (32 bits, or
// 1-, 4- or 8-bit grey) and compressed by the BMP compressor into a whole BMP file.
#include <cstring>
#include <new>
#include <span>

#include "export/formats/stillframe/stillframe_internal.h"
#include "host/components/component_kit.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace stillframe {

namespace {

// Used three ways that must agree: the type list given to the settings component, the compressor
// lookup, and the codec type passed to FCompressImage.
constexpr OSType kBMPCodecType = FourCC("WRLE");
constexpr OSType kCompressorType = FourCC("imco");
// Passed both to the size query and to the compression, so the buffer bound is computed for the
// quality really used.
constexpr CodecQ kQuality = 0x400;
constexpr GWorldFlags kOffscreenFlags = 0x1000;

// The compression instance, opened when missing and limited to the BMP compressor.
VYStatus OpenCompression(SpitBMPInstance* g) {
    // Later calls reuse the open instance, which is what carries the user's settings from one call
    // to the next.
    if (g->compression) return kErrNone;
    if (VYStatus err = OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &g->compression))
        return err;
    OwnedHandle types(NewHandle(sizeof(OSType)));
    if (!types.get()) return MemErrorOr(kErrMemFull);
    std::memcpy(*types.get(), &kBMPCodecType, sizeof(OSType));
    // The item passed is a handle to an array of types, so SCSetInfo gets the address of a Handle
    // variable, not of the type itself. The array here holds one entry.
    Handle list = types.get();
    return SCSetInfo(g->compression, kSCCodecTypeListType, &list);
}

// Copies the depth out of the component's spatial settings into g. SpitBMPToHandle looks at
// g->depth and never asks the component, so this has to run after each change of settings.
VYStatus ReadDepth(SpitBMPInstance* g) {
    SCSpatialSettings spatial{};
    if (VYStatus err = SCGetInfo(g->compression, kSCSpatialSettingsType, &spatial)) return err;
    g->depth = spatial.depth;
    return kErrNone;
}

}  // namespace

// The storage parameter is unnamed because the globals are created here. self is kept for the file
// export and the string lookup, which need the instance.
VYStatus SpitBMPOpen(SpitBMPInstance*, ComponentInstance self) {
    SpitBMPInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus SpitBMPClose(SpitBMPInstance* g, ComponentInstance self) {
    // Without globals there is nothing to release, as when the open failed before making them.
    if (!g) return kErrNone;
    CloseComponent(g->compression);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitBMPVersion(SpitBMPInstance*) {
    return static_cast<VYStatus>(kStillFrameVersion);
}

// Fills data with a complete BMP. The frame is taken as a picture, drawn into an offscreen world
// of the chosen depth, and compressed from that world's pixels. After the world is requested,
// failures are carried in err and fall through to the cleanup at the end instead of returning
// early.
VYStatus SpitBMPToHandle(SpitBMPInstance* g, Handle data, Movie movie, Track track, TimeValue start,
                         TimeValue duration) {
    if (!data) return kErrParam;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    VYStatus err = kErrNone;
    PicHandle picture = FramePicture(movie, track, start, duration, &err);
    if (!picture) return err;

    // A depth of 0 means none was chosen and gives 32.
    SInt32 depth = g->depth ? g->depth : 32;
    CTabHandle table = nullptr;
    if (depth == 33 || depth == 36 || depth == 40) {
        // The table is fetched while depth still holds the grey value, because that value is its
        // ID; afterwards 32 is taken off to get real bits per pixel. For example, 40 loads table
        // 40 and then makes an 8-bit world.
        table = GetCTable(static_cast<int16_t>(depth));
        depth -= 32;
    }
    Rect frame{};
    VYGetPictureFrame(picture, &frame);
    // The picture's frame may not start at the origin, so only its size is kept: top 10, left 20,
    // bottom 250, right 340 gives bounds 0, 0, 240, 320.
    const Rect bounds{0, 0, static_cast<int16_t>(frame.bottom - frame.top), static_cast<int16_t>(frame.right - frame.left)};
    GWorldPtr world = nullptr;
    ComponentInstance compressor = nullptr;
    ImageDescriptionHandle desc = nullptr;
    err = NewGWorld(&world, static_cast<int16_t>(depth), &bounds, table, nullptr, kOffscreenFlags);
    if (!err) {
        SetGWorld(world, nullptr);
        // Cleared first so that areas the picture does not paint hold a defined background.
        EraseRect(&bounds);
        DrawPicture(picture, &bounds);
        SetGWorld(savedPort, savedDevice);
        ComponentDescription looking{kCompressorType, kBMPCodecType, kVistrelManufacturer, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        err = c ? OpenAComponent(c, &compressor) : kErrNoCodec;
    }
    // Set on the same instance that is handed to FCompressImage below; the setting belongs to that
    // instance, not to the codec type.
    if (!err) err = BMPCompressorSetEmitHeader(compressor, true);
    PixMapHandle pm = world ? GetGWorldPixMap(world) : nullptr;
    int32_t maxSize = 0;
    if (!err)
        err = ImageCodecGetMaxCompressionSize(compressor, pm, &bounds, static_cast<int16_t>(depth), kQuality, &maxSize);
    // Grown to the worst case before compressing, then cut to the real size afterwards.
    if (!err) err = VYSetHandleSize(data, maxSize);
    if (!err) {
        // Starts empty; the compressor fills it in, and the compressed size is read back from it.
        desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
        if (!desc) err = MemErrorOr(kErrMemFull);
    }
    if (!err) {
        // The compressor gets the raw pointer *data, so the block must not move until it is done.
        HLock(data);
        err = FCompressImage(pm, &bounds, static_cast<int16_t>(depth), kQuality, kBMPCodecType,
                             reinterpret_cast<CompressorComponent>(compressor), nullptr, 0,
                             maxSize, nullptr, nullptr, desc, *data);
        HUnlock(data);
    }
    if (!err) {
        ImageDescriptionFields f{};
        err = GetImageDescriptionFields(desc, &f);
        // A size outside the buffer is refused. With maxSize 1000, a reported 1200 would otherwise
        // stretch the handle over bytes that were never compressed.
        if (!err && (f.dataSize < 0 || f.dataSize > maxSize)) err = kErrParam;
        if (!err) err = VYSetHandleSize(data, f.dataSize);
    }
    // Reached by success and failure alike. The caller's port is put back before the world is
    // disposed, so the current port never refers to a dead world.
    SetGWorld(savedPort, savedDevice);
    CloseComponent(compressor);
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeCTable(table);
    KillPicture(picture);
    return err;
}

VYStatus SpitBMPToDataRef(SpitBMPInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration) {
    // The whole image is built in memory before the target is touched, so a failed render leaves
    // an existing file as it was.
    OwnedHandle data(NewHandle(0));
    if (!data.get()) return MemErrorOr(kErrMemFull);
    if (VYStatus err = SpitBMPToHandle(g, data.get(), movie, track, start, duration)) return err;
    const std::span<const UInt8> piece{reinterpret_cast<const UInt8*>(*data.get()),
                                       static_cast<size_t>(GetHandleSize(data.get()))};
    // WriteFile takes a list of pieces; the BMP is a list of one.
    return WriteFile(dataRef, dataRefType, std::span(&piece, 1));
}

VYStatus SpitBMPToFile(SpitBMPInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

VYStatus SpitBMPValidate(SpitBMPInstance*, Movie movie, Track track, Boolean* valid) {
    return ValidateFrame(movie, track, valid);
}

VYStatus SpitBMPGetSettingsAsAtomContainer(SpitBMPInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    // Settings may be asked for before any dialog was shown, so the component is opened on demand.
    if (VYStatus err = OpenCompression(g)) return err;
    return CompressionSettings(g->compression, settings);
}

VYStatus SpitBMPSetSettingsFromAtomContainer(SpitBMPInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = OpenCompression(g)) return err;
    if (VYStatus err = SCSetSettingsFromAtomContainer(g->compression, settings)) return err;
    if (VYStatus err = ReadDepth(g)) return err;
    // Set last, so a refused container does not count as settings made. Once true, the dialog no
    // longer replaces the settings with defaults derived from the picture.
    g->settingsMade = true;
    return kErrNone;
}

VYStatus SpitBMPDoUserDialog(SpitBMPInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                             Boolean* canceled) {
    if (canceled) *canceled = false;
    if (!VYUserInterfaceAllowed()) {
        // The caller sees both the error and canceled set, so code that checks just one of them
        // still stops.
        if (canceled) *canceled = true;
        return kErrDialogsNotAllowed;
    }
    if (VYStatus err = OpenCompression(g)) return err;
    const VYStatus err = RequestStillFrameSettings(
        g->compression, movie, track, start, duration, &g->settingsMade,
        [](void* refCon) { return ReadDepth(static_cast<SpitBMPInstance*>(refCon)); }, g);
    // Any failure is reported as canceled too, not just the user's own cancel.
    if (err && canceled) *canceled = true;
    return err;
}

VYStatus SpitBMPGetFileNameExtension(SpitBMPInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = FourCC("bmp ");
    return kErrNone;
}

VYStatus SpitBMPGetShortFileTypeString(SpitBMPInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kStillFrameStringList, kBMPShortTypeIndex);
}

}  // namespace stillframe
