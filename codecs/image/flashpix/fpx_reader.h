// The flat interface the two FlashPix components use to reach the reader: spoolers over an importer's data
// or a decompressor's, the root storage and the image view opened over a spooler, the view's calls, the two
// private image-description extensions ('indx', the image index; 'fpxt', the spatial info, both big-endian),
// and the conversions of the spatial orientation and the region of interest into the host's matrix and
// rectangle. Ownership of an opened file runs view -> root storage -> compound-file storage -> header ->
// spooler: deleting the view releases all of it.
#pragma once

#include <cstdint>

#include "codecs/image/flashpix/fpx_image_view.h"
#include "codecs/image/flashpix/fpx_spoolers.h"
#include "host/core/geometry.h"
#include "host/icm/image_description.h"

inline constexpr UInt32 kVYFPXGripSpoolerCache = 7680;
inline constexpr UInt32 kVYFPXImdcSpoolerCache = 10240;
inline constexpr OSType kVYFPXIndexExtension = 0x696E6478;    // 'indx'
inline constexpr OSType kVYFPXSpatialExtension = 0x66707874;  // 'fpxt'
inline constexpr OSType kVYFPXCodecType = 0x66706978;         // 'fpix', the descriptions of FlashPix files

VYStatus FPXShlb_GripSpooler_Init(UInt32 cacheSize, ComponentInstance importer, TBasicSpooler** out);
VYStatus FPXShlb_ImdcSpooler_Init(Ptr data, UInt32 dataSize, UInt32 cacheSize, ICMDataProcRecord dataProc,
                                  TBasicSpooler** out);
VYStatus FPXShlb_ImdcSpooler_Reset(TBasicSpooler* spooler, Ptr data, UInt32 dataSize, ICMDataProcRecord dataProc);
// The root storage over the spooler; on failure everything, the spooler included, is released once and both
// *spooler and *root are null.
VYStatus FPXShlb_OpenRootFPxStorageBySpooler(TBasicSpooler** spooler, TFPX_OLEStorage** root);
Boolean FPXShlb_OLEStorage_Stat(TFPX_OLEStorage* storage, STATSTG* stat);
// The image view over the spooler (which the view owns from then on, also on failure: *spooler is nulled).
VYStatus FPXShlb_OpenImageViewBySpooler(TBasicSpooler** spooler, TImageViewObject** view);

VYStatus FPXShlb_ImageView_GetOverview(TImageViewObject* view, FPXOverview* overview);
VYStatus FPXShlb_ImageView_ReadWholeImageSimple(TImageViewObject* view, Rect tileRect, UInt32 resolution,
                                                double strength, FPXDrawPlace* dp);
VYStatus FPXShlb_ImageView_ResetStorage(TImageViewObject* view);
VYStatus FPXShlb_ImageView_GetImageInfo(TImageViewObject* view, FPXImageInfo* info);
VYStatus FPXShlb_ImageView_DisposeImageInfo(TImageViewObject* view, FPXImageInfo* info);
// The profile in a new handle (null on every failure).
VYStatus FPXShlb_ImageView_GetImageObjectICCProfile(TImageViewObject* view, Handle* profile, int* size);

VYStatus FPXShlb_SetImageIndexToImageDescExt(UInt32 index, ImageDescriptionHandle desc);
VYStatus FPXShlb_GetImageIndexFromImageDescExt(ImageDescriptionHandle desc, UInt32* index);
VYStatus FPXShlb_SetFPXSpatialInfoToImageDescExt(FPXOverview overview, ImageDescriptionHandle desc);
// An extension shorter than the 196 bytes is refused (kErrParam), the record unchanged.
VYStatus FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(ImageDescriptionHandle desc, FPXOverview* overview);

// The matrix that draws the image by its spatial orientation (identity for a singular one).
void FPXShlb_AffineMatrixToVYMatrix(const float m[16], UInt32 width, UInt32 height, MatrixRecord* out);
// The region of interest (in image heights) in pixels of an image `height` high, clamped to 16 bits.
void FPXShlb_ROIToRect(const float roi[4], UInt32 width, Rect* rect, UInt32 height);
