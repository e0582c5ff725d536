// Utilities the standard movie exporter, the export engine and the format exporters share:
// data-handler calls that try the 64-bit form first and fall back to the 32-bit one by a fixed
// rule, time-scale and four-char helpers, the true size of an image description, fitting a size
// into a box, the default scaling mode of an aperture mode, the media keys (debug keys) that switch
// the export paths, and the conversion of data-rate limits between rates and sizes.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_types.h"

// Data-handler file capabilities (customDataHFileCapabilities), one bit per optional operation.
inline constexpr UInt8 kDataHCanUseTemporaryDataRef = 0x01;
inline constexpr UInt8 kDataHCanCreateFile = 0x02;
inline constexpr UInt8 kDataHCanDeleteFile = 0x04;
inline constexpr UInt8 kDataHCanRenameFile = 0x08;
inline constexpr UInt8 kDataHCanExchangeFiles = 0x10;
inline constexpr UInt8 kDataHCanMoveFile = 0x20;

// The media keys are read with these lookup flags, without a section.
inline constexpr UInt32 kExportMediaKeyLookupFlags = 0xa98a;

inline constexpr VYStatus kErrImageDescriptionSize = -2041;

// DataHWrite64 at the offset; after any failure, when the offset fits in 32 bits, DataHWrite at its
// low word (and its status), else kErrValueTooLargeFor32. Statuses are 16-bit codes.
VYStatus rDataHWrite(DataHandler dh, Ptr data, const wide* offset, SInt32 size);
// DataHGetFileSize64; only when that selector is missing (kErrBadComponentSelector), DataHGetFileSize
// into the low word with the high word 0.
VYStatus rGetFileSize64(DataHandler dh, wide* size);
// DataHScheduleData64; only when that selector is missing, DataHScheduleData at the low word, or
// kErrNeedsForkCall for an offset past 32 bits.
VYStatus ISOUtils_rScheduleData64(DataHandler dh, Ptr placeToPutData, const wide* offset, SInt32 dataSize,
                               RefConType refCon, DataHSchedulePtr scheduleRecord, DataHCompletionUPP completion);
// The kDataHCan* bits of the optional operations the handler says it can do.
UInt8 customDataHFileCapabilities(DataHandler dh);

// The data handler GetDataHandler names for the reference and lookup flags, opened with its
// reference set (a file still to be made is not resolved yet, which is no failure); null and
// *err on failure. The caller closes it.
DataHandler ExportOpenDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags, VYStatus* err);

// A new data reference of a temporary file beside the reference (DataHUseTemporaryDataRef with
// tempFlags, on the handler GetDataHandler names for the reference, type and flags), owned by the
// caller; *tempDataRef is null on any failure. kErrBadComponentSelector when the handler lacks one
// of the `selectorCount` selectors; kErrCantFindHandler when there is no handler. The handler is
// closed on every path.
VYStatus ISOUtils_GetTempDataRef(Handle dataRef, OSType dataRefType, SInt32 handlerFlags, SInt16 selectorCount,
                              const SInt16* selectors, SInt32 tempFlags, Handle* tempDataRef);
// The classic sound-resource exporter ('spt1'/'snd '/'soun' with component flag 8), opened; null
// when there is none or it cannot be opened. The caller closes it.
void openSoundExporter(ComponentInstance* instance);
// Whether an audio encoder ('aenc') of the subtype is installed, of any manufacturer.
Boolean checkIfSoundEncoderAvailable(OSType subtype);

// `value` in `scale` converted to `newScale` through ConvertTimeScale (low word of the result).
SInt32 convertTimeScales(SInt32 value, VYTimeScale scale, VYTimeScale newScale);
SInt32 doConvertTimeScale(SInt32 value, VYTimeScale scale, VYTimeScale newScale);
// Erases the whole port bounds of an offscreen world, made current for the erase; the previous
// current port and device are restored. A null world does nothing.
void eraseGWorld(GWorldPtr gworld);
// 1-based position of the first `type` among `count` codes; 0 when absent or count <= 0.
SInt32 ISOUtils_GetOSTypeIndex(const OSType* types, SInt32 count, OSType type);

// The declared and the true size of a stored image description (the fixed 86 bytes plus the chain
// of extension atoms, the last counted whole even when it runs past the declared size), and whether
// it has extensions. kErrImageDescriptionSize for a handle under 86 bytes or a declared size under
// 86 or past the handle. Outputs are written only on success.
VYStatus ISOUtils_TrueImageDescriptionSize(Handle imageDescription, UInt32* declaredSize, UInt32* trueSize,
                                        Boolean* hasExtensions);

// Sound descriptions between file order and the host's order. The host keeps descriptions in their
// stored big-endian form and reads them through its big-endian accessors, so both leave the handle
// as it is; callers still call them where a description crosses from a file into memory and back.
void EndianSoundDescription_BtoN(Handle soundDescription);
void EndianSoundDescription_NtoB(Handle soundDescription);

// 'sc2c' for 'clea', 'sp2p' for 'clas', 'prod' and 'enco', else 0.
OSType ISOUtils_GetDefaultScalingModeBasedOnApertureMode(OSType apertureMode);
// Fits width x height into the box in 32-bit integer arithmetic: limited by the box's height, the
// width is made even; else by its width. A zero source side gives the box itself.
void ISOUtils_CalculateFitWithinDimensions(SInt32 width, SInt32 height, SInt32 boxWidth, SInt32 boxHeight,
                                           SInt32* outWidth, SInt32* outHeight);
// 'aac ', 'amr ', 'Qclp' for the audio modes 'aac ', 'amr ', 'qclp'; else 0.
OSType mapAudioModeToAudioModeCodec(OSType mode);

// Media keys (debug keys without a section).
Boolean ISOUtils_CheckForceCompositingMediaKeyEnabled();          // "VideoExportForceCompositing", false
Boolean ISOUtils_CheckThroughVisualContextMediaKeyDisabled();     // "VideoExportThroughVisualContext" false
Boolean ISOUtils_CheckCompressWithSequenceMediaKeyEnabled();      // "VideoExportCompressWithSequence", false
Boolean ISOUtils_SupportNoSourceSamplePassMediaKeyEnabled();      // "VideoExportSupportNoSourceSamplePass", true
Boolean ISOUtils_SupportSourceSampleSkippingMediaKeyEnabled();    // "VideoExportSupportSourceSampleSkipping", false
Boolean ISOUtils_CheckSourceWithSoundMgrMediaKeyEnabled();        // classic path, else "AudioExportSourceWithSoundMgr"
// The process property 'wplx'/'snda' has bit 0x2 set.
Boolean ISOUtils_CheckAudioArchitectureUseClassicExport();

// Data-rate limits as the video settings hold them ('hard', 20 bytes, native order): a count, then
// that many pairs of a limit and a duration in seconds. Each limit becomes limit x duration (ToSize)
// or limit / duration (ToRate), in single precision, truncated toward 0 and held to the 32-bit range
// (a zero duration gives the largest value for a positive limit, the smallest otherwise). A count of
// 0 or less changes nothing; a count past the record's two pairs converts the two.
struct DataRateLimit {
    SInt32 dataSize;
    float seconds;
};
inline constexpr SInt32 kMaxDataRateLimits = 2;
struct DataRateLimits {
    SInt32 count;
    DataRateLimit limits[kMaxDataRateLimits];
};
static_assert(sizeof(DataRateLimits) == 20);
void translateDataRateLimitToSize(DataRateLimits* limits);
void translateDataRateLimitToRate(DataRateLimits* limits);

// Whether data-rate limits are converted for this process (the video engine to sizes, the source
// property procedures back to rates): when the compatibility fix kDataRateLimitFix is not in force,
// or when the main bundle is one of the products of kDataRateLimitProducts (host settings, none by
// default) at a version "2.0" or "2.0.*". Decided once, on the first call, and kept for the process.
inline constexpr char kDataRateLimitFix[] = "4120863";
inline constexpr char kDataRateLimitProducts[] = "DataRateLimitConversion";
Boolean checkIfDataRateLimitNeedsConversion();
// The same decision made afresh from the current settings, not kept.
Boolean decideIfDataRateLimitNeedsConversion();

// MovieExportToFile through MovieExportToDataRef: an alias of the file ('alis'), then the exporter's
// own export to that reference. A file still to be made has an alias all the same (the host answers
// kErrFileNotFound beside it), so the export goes on and the exporter's data handler creates it.
VYStatus ExportToFileThroughAlias(ComponentInstance self, const FSSpec* file, Movie movie, Track track,
                                  TimeValue start, TimeValue duration);
