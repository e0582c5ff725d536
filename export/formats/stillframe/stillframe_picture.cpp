// The picture frame exporter's routines: one frame of the movie as a picture file (512 zero bytes,
// then the picture), recompressed with the standard image compression settings once settings were
// made.
#include <array>
#include <cstring>
#include <span>

#include "export/formats/stillframe/stillframe_internal.h"
#include "host/components/component_kit.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"

namespace stillframe {

namespace {

constexpr UInt16 kRecompressFlags = 0x0010;

// The component is opened on first use and kept in the instance until SpitPictureClose, so
// settings given in one call still apply to a later export. Routines that use g->compression call
// this first.
VYStatus OpenCompression(SpitPictureInstance* g) {
    if (g->compression) return kErrNone;
    return OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &g->compression);
}

// The span points into the picture's own handle and copies nothing, so the picture must not be
// disposed or resized while the span is in use.
std::span<const UInt8> Bytes(PicHandle picture) {
    return {reinterpret_cast<const UInt8*>(*picture), static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(picture)))};
}

}  // namespace

VYStatus SpitPictureOpen(SpitPictureInstance*, ComponentInstance self) {
    SpitPictureInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// A null instance is no error. The compression component is closed before the globals go, because
// its reference lives in them.
VYStatus SpitPictureClose(SpitPictureInstance* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->compression);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitPictureVersion(SpitPictureInstance*) {
    return static_cast<VYStatus>(kStillFrameVersion);
}

// The handle receives the bare picture, without the 512-byte file header and without
// recompression, even when settings were made. It is resized to the picture's exact length, so its
// former contents are replaced.
VYStatus SpitPictureToHandle(SpitPictureInstance*, Handle data, Movie movie, Track track, TimeValue start,
                             TimeValue duration) {
    if (!data) return kErrParam;
    VYStatus err = kErrNone;
    PicHandle picture = FramePicture(movie, track, start, duration, &err);
    if (!picture) return err;
    const std::span<const UInt8> bytes = Bytes(picture);
    err = VYSetHandleSize(data, static_cast<Size>(bytes.size()));
    if (!err && !bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
    KillPicture(picture);
    return err;
}

VYStatus SpitPictureToDataRef(SpitPictureInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                              TimeValue start, TimeValue duration) {
    // The component is opened even when no settings were made, so a failure to open it ends the
    // export before a frame is made or the file touched.
    if (VYStatus err = OpenCompression(g)) return err;
    VYStatus err = kErrNone;
    PicHandle picture = FramePicture(movie, track, start, duration, &err);
    if (!picture) return err;
    PicHandle compressed = nullptr;
    if (g->settingsMade) {
        // These flags are set just before the recompression and take the place of the codec flags
        // in the component's settings.
        UInt16 flags = kRecompressFlags;
        err = SCSetInfo(g->compression, kSCCodecFlagsType, &flags);
        if (!err) {
            // SCCompressPicture puts its result into a handle the caller supplies, so an empty one
            // is enough to begin with.
            compressed = reinterpret_cast<PicHandle>(NewHandle(0));
            if (!compressed) err = MemErrorOr(kErrMemFull);
        }
        if (!err) err = SCCompressPicture(g->compression, picture, compressed);
    }
    // A failed recompression skips the writing, so the target file is not touched. Otherwise a
    // picture of 4000 bytes gives a file of 512 + 4000 = 4512 bytes.
    if (!err) {
        static constexpr std::array<UInt8, kPictureFileHeaderSize> kHeader{};
        const std::span<const UInt8> pieces[] = {kHeader, Bytes(compressed ? compressed : picture)};
        err = WriteFile(dataRef, dataRefType, pieces);
    }
    // Both pictures are released after WriteFile has returned, because its pieces point into one
    // of them.
    if (compressed) KillPicture(compressed);
    KillPicture(picture);
    return err;
}

VYStatus SpitPictureToFile(SpitPictureInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                           TimeValue duration) {
    return ExportToFileThroughAlias(g->self, file, movie, track, start, duration);
}

VYStatus SpitPictureValidate(SpitPictureInstance*, Movie movie, Track track, Boolean* valid) {
    return ValidateFrame(movie, track, valid);
}

VYStatus SpitPictureGetSettingsAsAtomContainer(SpitPictureInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = OpenCompression(g)) return err;
    return CompressionSettings(g->compression, settings);
}

VYStatus SpitPictureSetSettingsFromAtomContainer(SpitPictureInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = OpenCompression(g)) return err;
    if (VYStatus err = SCSetSettingsFromAtomContainer(g->compression, settings)) return err;
    // The flag is set once the component has accepted the settings; from then on
    // SpitPictureToDataRef recompresses the frame.
    g->settingsMade = true;
    return kErrNone;
}

VYStatus SpitPictureDoUserDialog(SpitPictureInstance* g, Movie movie, Track track, TimeValue start,
                                 TimeValue duration, Boolean* canceled) {
    if (canceled) *canceled = false;
    if (VYStatus err = OpenCompression(g)) return err;
    const VYStatus err = RequestStillFrameSettings(g->compression, movie, track, start, duration,
                                                   &g->settingsMade, nullptr, nullptr);
    // An error of any kind, not just the user's cancel, is reported as canceled as well as
    // returned.
    if (err && canceled) *canceled = true;
    return err;
}

VYStatus SpitPictureGetFileNameExtension(SpitPictureInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = FourCC("pct ");
    return kErrNone;
}

VYStatus SpitPictureGetShortFileTypeString(SpitPictureInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kStillFrameStringList, kPictureShortTypeIndex);
}

}  // namespace stillframe
