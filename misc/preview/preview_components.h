// The preview components ('pnot'): they show a file's preview data in a rectangle of the current
// port, and make preview data (a small picture) for a file.
//  - the picture preview ('pnot' 'PICT'): shows a picture handle fitted into the rectangle; makes a
//    thumbnail of a picture file;
//  - the PICS preview ('pnot' 'PICS'): shows the first picture of the resource file an alias names,
//    through the picture preview;
//  - the movie preview ('pnot' 'MooV'): shows a movie (a 'moov' handle, or an 'alis' alias of its
//    file) playable under a controller until it is closed; makes a thumbnail of a movie file's
//    poster, or a reference to the movie the file holds;
//  - the image-file preview ('pnot' under each still file type a graphics importer reads, but
//    'PICT'): makes a thumbnail of the image drawn through the file's graphics importer.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"

namespace misc {

inline constexpr OSType kVYPicturePreviewSubType = FourCC("PICT");
inline constexpr OSType kVYPICSPreviewSubType = FourCC("PICS");
inline constexpr OSType kVYMoviePreviewSubType = FourCC("MooV");
inline constexpr UInt32 kVYPicturePreviewVersion = 0x00020015;
inline constexpr UInt32 kVYMoviePreviewVersion = 0x00020016;
inline constexpr UInt32 kVYPICSPreviewVersion = 0x00020015;
inline constexpr UInt32 kVYImagePreviewVersion = 0x00020012;
inline constexpr OSType kVYPreviewPictureType = FourCC("PICT");
inline constexpr OSType kVYPreviewAliasType = FourCC("alis");
// The side of the box image-file thumbnails are fitted into, and the margin kept inside it.
inline constexpr SInt16 kVYImagePreviewBox = 80;
inline constexpr SInt16 kVYPreviewMargin = 2;

// Fits a frame into a target rectangle as the picture preview draws it: moved onto the target's
// top-left corner, centred, then shrunk (aspect kept) so that it ends `margin` inside the target's
// right and bottom edges when it overshot them. 16-bit coordinates; halving by arithmetic shift;
// products made in 32 bits. False for a frame of no width or height (nothing to draw).
bool VYFitPreviewFrame(const Rect& frame, const Rect& target, SInt16 margin, Rect* out);

// What a movie preview keeps (for the host and tests): the controller and movie of the movie shown,
// and whether it entered the movie toolbox. Nulls for an instance of another component.
struct MoviePreviewState {
    ComponentInstance controller = nullptr;
    Movie movie = nullptr;
    bool moviesEntered = false;
};
MoviePreviewState MoviePreviewGetState(ComponentInstance preview);

}  // namespace misc

extern const ComponentRegistration kPicturePreviewRegistration;
extern const ComponentRegistration kMoviePreviewRegistration;
extern const ComponentRegistration kPICSPreviewRegistration;
// One per still file type a graphics importer reads, but 'PICT'.
extern const ComponentRegistration kImagePreviewRegistrations[12];
VYStatus PictPreviewComponentDispatch(ComponentParameters* params, void* storage);
VYStatus MoviePreviewComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PICSPreviewComponentDispatch(ComponentParameters* params, void* storage);
VYStatus VistrelImagePreviewComponentDispatch(ComponentParameters* params, void* storage);
