// The parameter dialog's own drawing and its picture and image items: separators, static texts standing for
// disabled fields, lines and colour swatches, image wells, pictures drawn from plain memory, pictures and
// atom files stored into an image item's value, and dragging text, pictures and files onto the dialog.
#pragma once

#include <cstdint>

#include "effects/dialog/parameter_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/drag.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"

// Dialogs being built or running, so that their drawing procedures (which are given the dialog and an item)
// find their records. Registered at creation, forgotten at dismissal.
void VYParamRegisterDialogRecord(VYParameterDialogRecord* record);
void VYParamForgetDialogRecord(VYParameterDialogRecord* record);
VYParameterDialogRecord* VYParamRecordOfDialog(DialogRef dialog);

// A separator's rectangle: one pixel across its smaller side.
Rect VYParamSeparatorRect(const Rect& box);
// A picture's frame fitted into a rectangle: scaled by the smaller of the height and width ratios (16.16),
// rounded, and centred.
Rect VYParamFitRect(const Rect& frame, const Rect& into);

// Drawing procedures.
void GrayLineUserItem(DialogRef dialog, SInt16 item);
void BlackLineUserItem(DialogRef dialog, SInt16 item);
void StaticTextUserItem(DialogRef dialog, SInt16 item);
void RectUserItem(DialogRef dialog, SInt16 item);
void ImageUserItem(DialogRef dialog, SInt16 item);

// A picture held in plain memory drawn into the port: its first 10 bytes as the picture's header, the rest
// read from the memory (a read past the end: PWError -39, nothing more drawn). Data shorter than a header
// draws nothing (kErrParam).
VYStatus drawPictureFromPtr(const void* data, Size size, const Rect* rect, CGrafPtr port);
namespace paramdialog {
// Its picture reader (the picture decompressor has one of the same name for its own ports).
void penwrightPtrGetPicProc(void* destination, int16_t count);
}  // namespace paramdialog

// Themed image wells (the image item's dialog item an image well control). A fitted copy of the picture
// (its header's frame scaled into the well's rectangle and centred, drawn into a 32-bit world and recorded
// as a copy of it with transfer mode 64) becomes the well's content, a picture handle (131), and the content
// it replaces is disposed. Data no longer than a picture's header, or a failed recording, change nothing.
void DataToPictureControl(SInt16 item, const uint8_t* data, Size size, DialogRef dialog);
// The well of an image item filled with the item's picture (VYParamItemPicture), when the dialog's image
// items are image wells; its content disposed at teardown.
void VYParamFillImageWell(VYParameterDialogRecord* record, DialogRef dialog, SInt16 item);
void VYParamDisposeImageWell(DialogRef dialog, SInt16 item);

// The picture of an image item's value (picture items: the 'user' data; atom items: the 'PICT' child of the
// parameter's atom inside it), when it is longer than a picture's header; false otherwise.
bool VYParamItemPicture(VYParameterDialogRecord* record, SInt16 item, const uint8_t** data, Size* size);

// Whether the item is an image item whose image flag (bit 0 of its range) equals flag; *type (when given)
// receives the type of the atom files and flavours it accepts.
bool ItemIsImageWithFlags(VYParameterDialogRecord* record, SInt16 item, UInt32 flag, OSType* type);

// A file's image (through a graphics importer) or the given picture (which the call then owns) stored as a
// picture item's value; the item is redrawn. Nothing without the item's 'user' atom.
VYStatus StorePictureFromFileIntoAtom(const FSSpec* file, PicHandle picture, DialogRef dialog,
                                      VYAtomContainer description, SInt16 item);
// An atom tree (given, or the first top-level atom of fileAtomType in the file, whose data are read as an
// atom container) stored as an atom item's value: the tree under the parameter's atom. Nothing without the
// item's 'user' atom; kErrParam without the parameter's 'type' record; kErrEOF for a file without the
// atom (or whose atoms' sizes are below 8 or pass its end).
VYStatus StoreAtomsFromFileIntoAtom(const FSSpec* file, VYAtomContainer atoms, DialogRef dialog,
                                    VYAtomContainer description, SInt16 item, OSType fileAtomType);

// The drag handlers (refCon: the dialog record), installed when the host has drag services and the dialog
// takes drops, removed at teardown.
VYStatus DefaultTrackingHandler(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag);
VYStatus DefaultReceiveHandler(WindowRef window, void* refCon, DragRef drag);
void VYParamInstallDragHandlers(VYParameterDialogRecord* record);
void VYParamRemoveDragHandlers(VYParameterDialogRecord* record);
