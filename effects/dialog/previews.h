// The parameter dialog's live preview: the effect rendered by a decompression sequence of its own from
// sample pictures (or the application's pictures of each source), 120 frames that animate while the dialog
// runs, discarded on every change of a value; one frame drawn for the application (action 13); and the
// watching of a picture's drawing that tells whether it is one compressed image.
#pragma once

#include <cstdint>

#include "effects/dialog/parameter_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/timebase/timebase.h"

inline constexpr int kVYPreviewSlots = 10;
inline constexpr SInt32 kVYPreviewFrames = 120;  // frames of the preview's animation, at a time scale of 120
inline constexpr SInt32 kVYPreviewLastFrame = kVYPreviewFrames - 1;
inline constexpr UInt32 kVYPreviewStillTicks = 216000;  // a still effect is drawn again after an hour
inline constexpr SInt16 kVYPreviewPictureA = -18911, kVYPreviewPictureB = -18910;
inline constexpr int32_t kVYPreviewOutputAnimates = 0x10000000;  // output flag: the frame changes with time

struct VYParamPreviewRecord {
    Handle extracted[kVYPreviewSlots];  // a source's data: its picture's compressed image, or its pixels packed
    GWorldPtr worlds[kVYPreviewSlots];  // a source's rendered picture (none for a compressed image)
    ImageDescriptionHandle sourceDescriptions[kVYPreviewSlots];
    ImageDescriptionHandle effectDescription;
    ImageSequence sequence;
    VYAtomContainer effect;  // the preview parameters with the 'src ' atoms
    TimeBase timeBase;
    SInt32 frame;
    UInt32 nextDraw;
    SInt32 sourceCount;   // the effect's sources (0: a generator)
    SInt32 pictureCount;  // slots with a picture: the sources, or 2 for a generator
    Rect previewRect;     // where the frames go in the destination
    CGrafPtr port;
};

// A rectangle scaled by the smaller of the bounds' height and width ratios (16.16) and centred in them.
void ScaleRectangleWithAspect(Rect* rect, const Rect* bounds);

// Action 5: 0 removes the preview item, -1 refreshes it, below -1 discards and goes on with the absolute
// value, a positive item becomes the preview item and is drawn.
VYStatus SetDialogPreview(DialogRef dialog, VYParameterDialogRecord* record, SInt32 item);
void PreviewUserItem(DialogRef dialog, SInt16 item);
// A set-up preview discarded and redrawn; then the edit callout.
void ResetPreview(DialogRef dialog, VYParameterDialogRecord* record);
// The set-up preview (if any) discarded with its parameters; the record keeps its frame number.
void VYDiscardPreview(VYParameterDialogRecord* record);

// Action 13's request: a port and a fraction (16.16) of the effect.
struct VYParamPreviewRequest {
    CGrafPtr port;
    Fixed fraction;
};
VYStatus GetDialogPreview(DialogRef dialog, VYParameterDialogRecord* record, const VYParamPreviewRequest* request);

// The preview parameters: the 'what' atom and every default, then the dialog's values (a new container).
VYStatus VYMakePreviewParameters(DialogRef dialog, VYParameterDialogRecord* record, VYAtomContainer* parameters);
// A preview of the parameters (which the record then owns) into the port's rectangle.
VYStatus CreatePreviewRecord(CGrafPtr destination, VYParameterDialogRecord* record, const Rect* previewRect,
                             VYAtomContainer parameters, bool window, VYParamPreviewRecord** result);
VYStatus DrawOnePreview(VYParameterDialogRecord* record, CGrafPtr port, VYParamPreviewRecord* preview, bool force);
void DisposePreviewRecord(VYParamPreviewRecord* preview);
// The event filter's idle step: the set-up preview's next frame when its time has come.
void VYIdlePreview(VYParameterDialogRecord* record);

// Picture watching: the picture drawn into a scratch port whose procedures only look. The first compressed
// image's description and data are kept (the caller disposes them); a second compressed image, a pixel
// image, or any drawing that changes a pixel sets otherDrawing. The state is the calling thread's.
struct VYPictureWatch {
    Handle description = nullptr;
    Handle data = nullptr;
    bool otherDrawing = false;
    bool Direct() const { return description && data && !otherDrawing; }
};
VYStatus VYWatchPicture(PicHandle picture, VYPictureWatch* watch);
void VYDisposePictureWatch(VYPictureWatch* watch);
