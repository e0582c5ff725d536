// What the BMP and picture exporters share: the frame they take, the file they write, Validate.
//
// The file is made when missing (a reference to a file not yet there could not be opened for
// writing) and cut after what was written, so an older, longer file keeps no tail of its own.
#include <cstring>

#include "export/formats/stillframe/stillframe_internal.h"
#include "export/utils/source_readable.h"
#include "host/components/component_kit.h"
#include "host/files/aliases.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace stillframe {

namespace {

constexpr OSType kCreator = FourCC("ZVRP");

// Compares the low 16 bits alone, so the upper half of the error may vary. Callers use it to tell
// a call that the data handler does not implement from one that failed.
bool BadSelector(VYStatus err) {
    return (static_cast<UInt32>(err) & 0xFFFF) == 0x8002;
}

}  // namespace

// Returns a picture the caller must kill, or null with *err set to a nonzero error.
PicHandle FramePicture(Movie movie, Track track, TimeValue start, TimeValue duration, VYStatus* err) {
    const TimeValue now = GetMovieTime(movie, nullptr);
    // Summed in 64 bits, since start plus duration can pass the 32-bit range.
    const SInt64 end = static_cast<SInt64>(start) + duration;
    // The range must be readable, as every export's: a frame of a movie cut short is not its frame.
    if ((*err = ExportSourceReadable(movie, track, FourCC("vide"), end))) return nullptr;
    // The movie's current time wins if it lies in the range, both ends included; otherwise the
    // start is used. With start 600 and duration 300, a current time of 700 gives 700, and 1000
    // gives 600.
    const TimeValue t = now >= start && now <= end ? now : start;
    PicHandle picture = track ? GetTrackPict(track, t) : GetMoviePict(movie, t);
    *err = picture ? kErrNone : GetMoviesError();
    // Null without a recorded error still has to fail, because callers return err as it stands.
    if (!picture && !*err) *err = kErrParam;
    return picture;
}

// Writes the pieces back to back from offset 0. The order is fixed: set the reference, create,
// open, write, cut, flush, close.
VYStatus WriteFile(Handle dataRef, OSType dataRefType, std::span<const std::span<const UInt8>> pieces) {
    if (!dataRef || !dataRefType) return kErrParam;
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    if (!c) return kErrCantFindHandler;
    OwnedComponentInstance dh;
    if (VYStatus err = OpenAComponent(c, dh.out())) return err;
    VYStatus err = DataHSetDataRef(dh.get(), dataRef);
    // A reference that cannot be resolved yet is expected when the file does not exist; the create
    // step below makes it.
    if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    if (!err) {
        err = DataHCreateFileWithFlags(dh.get(), kCreator, false, 1);
        // Handlers without the newer call get the older one. A duplicate name from either means
        // the file is already there, which is fine.
        if (BadSelector(err)) err = DataHCreateFile(dh.get(), kCreator, false);
        if (err == kErrDuplicateName) err = kErrNone;
    }
    if (err) return err;
    if ((err = DataHOpenForWrite(dh.get()))) return err;
    SInt64 at = 0;
    for (std::span<const UInt8> piece : pieces) {
        if (piece.empty()) continue;
        // Offsets and sizes are passed as signed 32-bit values. Testing by subtraction avoids
        // overflow: at 0x7FFFFFF0 a piece of 15 bytes still fits, while 16 bytes is refused.
        if (piece.size() > 0x7FFFFFFF || at > 0x7FFFFFFF - static_cast<SInt64>(piece.size())) {
            err = kErrValueTooLargeFor32;
            break;
        }
        if ((err = DataHWrite(dh.get(), const_cast<Ptr>(reinterpret_cast<const char*>(piece.data())),
                              static_cast<SInt32>(at), static_cast<SInt32>(piece.size()), nullptr, 0)))
            break;
        at += static_cast<SInt64>(piece.size());
    }
    if (!err) {
        const VYStatus cut = DataHSetFileSize(dh.get(), static_cast<SInt32>(at));
        // A handler that cannot set the size is tolerated, as is one that cannot flush below.
        if (!BadSelector(cut)) err = cut;
    }
    if (!err) {
        err = DataHFlushData(dh.get());
        if (BadSelector(err)) err = kErrNone;
    }
    // Closed even after a failed write. The earlier error takes precedence over the one from
    // closing.
    const VYStatus closed = DataHCloseForWrite(dh.get());
    return err ? err : closed;
}

// The verdict goes into *valid; an unsuitable movie or track is not an error in the return value.
VYStatus ValidateFrame(Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrParam;
    if (track) {
        Fixed width = 0, height = 0;
        GetTrackDimensions(track, &width, &height);
        *valid = width != 0 && height != 0;
    } else {
        Rect box{};
        GetMovieBox(movie, &box);
        *valid = box.right > box.left && box.bottom > box.top;
    }
    return kErrNone;
}

VYStatus CompressionSettings(ComponentInstance compression, VYAtomContainer* settings) {
    SInt32 flags = 0;
    if (VYStatus err = SCGetInfo(compression, kSCPreferenceFlagsType, &flags)) return err;
    // Bit 0 is cleared and written back before the container is made, so the change also stays in
    // the component afterwards.
    flags &= ~1;
    if (VYStatus err = SCSetInfo(compression, kSCPreferenceFlagsType, &flags)) return err;
    return SCGetSettingsAsAtomContainer(compression, settings);
}

// Shows the settings dialog with the frame as its test image. If no frame can be taken, the dialog
// still opens, just without the image and the defaults.
VYStatus RequestStillFrameSettings(ComponentInstance compression, Movie movie, Track track, TimeValue start,
                                   TimeValue duration, Boolean* settingsMade,
                                   VYStatus (*confirmed)(void* refCon), void* refCon) {
    PicHandle picture = nullptr;
    if (movie) {
        VYStatus err = kErrNone;
        picture = FramePicture(movie, track, start, duration, &err);
        if (picture) {
            Rect frame{};
            VYGetPictureFrame(picture, &frame);
            SCSetTestImagePictHandle(compression, picture, &frame, 2);
            // Defaults are derived from the picture just until settings exist; later dialogs keep
            // what was chosen.
            if (!*settingsMade) SCDefaultPictHandleSettings(compression, picture, 0);
        }
    }
    VYStatus err = SCRequestImageSettings(compression);
    if (!err) {
        *settingsMade = true;
        // settingsMade is already true here and stays so even if the callback fails.
        if (confirmed) err = confirmed(refCon);
    }
    if (picture) {
        // The component is made to let go of the picture before it is killed; the other order
        // would leave it referring to freed memory.
        SCSetTestImagePictHandle(compression, nullptr, nullptr, 0);
        KillPicture(picture);
    }
    return err;
}

}  // namespace stillframe
