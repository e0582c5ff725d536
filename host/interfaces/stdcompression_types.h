// Records and codes of the standard compression components ('scdi'); their selectors and wrappers are in
// stdcompression_glue.h.
//
// Settings are read and changed item by item with SCGetInfo and SCSetInfo, each item named by a four-char
// info type. The values handed across are the native records below (our own records: native byte order,
// procedures, windows and components pointer-sized); the persisted form of the settings is the atom
// container of SCGetSettingsAsAtomContainer, whose atoms keep their stored big-endian layouts.
//
// The settings state ('ssta'), in every standard compression component, is a handle of records
// {32-bit size counting the 8-byte header, four-char type, data}, ended by a 32-bit 0: the component's
// settings chain. It is never an atom container. Clients hold it as opaque bytes and hand it back
// unchanged; to keep settings across processes, store the atom container instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/bedrock/bkstring.h"
#include "host/core/geometry.h"
#include "host/files/file_manager.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kStandardCompressionType = FourCC("scdi");
inline constexpr OSType kStandardCompressionSubType = FourCC("imag");       // images and sequences
inline constexpr OSType kStandardVideoCompressionSubType = FourCC("vide");  // stands on 'imag'
inline constexpr OSType kStandardCompressionPanelType = FourCC("sgpn");     // as a capture settings panel
inline constexpr OSType kStandardAudioCompressionSubType = FourCC("audi");  // sound, as component properties

// The audio component's property classes.
inline constexpr OSType kStdAudioPropertyClass = FourCC("scda");
inline constexpr OSType kStdAudioTextPropertyClass = FourCC("audi");  // words describing the output
inline constexpr OSType kStdAudioPropertyInfoClass = FourCC("pnfo");  // 'list': the property info list
inline constexpr OSType kStdAudioInputConverterClass = FourCC("inac");
inline constexpr OSType kStdAudioOutputConverterClass = FourCC("otac");
inline constexpr OSType kStdAudioMixerGlobalClass = FourCC("gmix");
inline constexpr OSType kStdAudioMixerInputClass = FourCC("imix");
inline constexpr OSType kStdAudioMixerOutputClass = FourCC("omix");

// The client's input procedure of SCAudioFillBuffer: fills ioData with up to *ioNumberDataPackets
// packets of source audio (in the instance's source description) and sets the count given, 0 at the
// end of the data; packet descriptions for formats whose packets vary. The data stays the client's
// until the procedure is called again.
using SCAudioInputDataProc = VYStatus (*)(ComponentInstance ci, UInt32* ioNumberDataPackets, AudioBufferList* ioData,
                                          SonorelStreamPacketDescription** outDataPacketDescription, void* inRefCon);

// Statuses of the standard compression components.
inline constexpr VYStatus kErrSCNoSettingsItem = -8971;  // an info type not handled, or a chain item not set
inline constexpr VYStatus kSCCancelled = 1;              // a settings dialog ended with Cancel

// Info types.
inline constexpr OSType kSCSpatialSettingsType = FourCC("sptl");
inline constexpr OSType kSCTemporalSettingsType = FourCC("tprl");
inline constexpr OSType kSCDataRateSettingsType = FourCC("drat");
inline constexpr OSType kSCCodecManufacturerType = FourCC("cmfr");
inline constexpr OSType kSCCodecSettingsType = FourCC("cdec");
inline constexpr OSType kSCKeyFrameSimilarityType = FourCC("ksim");
inline constexpr OSType kSCMultiPassSourceOptimisationType = FourCC("mpso");
inline constexpr OSType kSCMaxFrameRateType = FourCC("mfra");
inline constexpr OSType kSCPartialSyncIntervalType = FourCC("psfr");
inline constexpr OSType kSCFrameReorderingType = FourCC("bfra");
inline constexpr OSType kSCMultiPassEncodingType = FourCC("mpes");
inline constexpr OSType kSCDataRateLimitsType = FourCC("hard");
inline constexpr OSType kSCStartEndFlagsType = FourCC("ends");
inline constexpr OSType kSCMultiPassFolderType = FourCC("tmpd");
inline constexpr OSType kSCPixelAspectType = FourCC("pasp");
inline constexpr OSType kSCCleanApertureType = FourCC("clap");
inline constexpr OSType kSCDeinterlaceType = FourCC("dint");
inline constexpr OSType kSCUseEnhancedFieldsType = FourCC("uenf");
inline constexpr OSType kSCImageWidthType = FourCC("iwdt");
inline constexpr OSType kSCImageHeightType = FourCC("ihgt");
inline constexpr OSType kSCPictureWidthType = FourCC("pwdt");
inline constexpr OSType kSCPictureHeightType = FourCC("phgt");
inline constexpr OSType kSCScalingModeType = FourCC("scam");
inline constexpr OSType kSCPreferenceFlagsType = FourCC("pref");
inline constexpr OSType kSCWindowPositionType = FourCC("wndw");
inline constexpr OSType kSCExtendedProcsType = FourCC("xprc");
inline constexpr OSType kSCProgressProcType = FourCC("prog");
inline constexpr OSType kSCCodecFlagsType = FourCC("cflg");
inline constexpr OSType kSCColorTableType = FourCC("clut");
inline constexpr OSType kSCCodecTypeListType = FourCC("ctyl");
inline constexpr OSType kSCSheetInfoType = FourCC("shee");
inline constexpr OSType kSCSequenceIDType = FourCC("sequ");
inline constexpr OSType kSCSettingsStateType = FourCC("ssta");

// Bits of the 'pref' item.
inline constexpr uint32_t kSCForSequencePref = 0x1;            // kept as the instance's forSequence
inline constexpr uint32_t kSCAllowZeroFrameRate = 0x4;
inline constexpr uint32_t kSCAllowZeroKeyFrameRate = 0x8;
inline constexpr uint32_t kSCShowBestDepth = 0x10;
inline constexpr uint32_t kSCUseMovableModal = 0x20;
inline constexpr uint32_t kSCDisableFrameRateItem = 0x40;
inline constexpr uint32_t kSCShowDataRateAsKilobits = 0x80;
inline constexpr uint32_t kSCCompressionSessionItems = 0x100;
inline constexpr uint32_t kSCFrameReorderingFixed = 0x200;
inline constexpr uint32_t kSCMultiPassFixed = 0x400;

// 'sptl': the codec (0 = any compressor of the type) and its depth and quality.
struct SCSpatialSettings {
    CodecType codecType;
    CodecComponent codec;
    int16_t depth;
    CodecQ spatialQuality;
};
// 'tprl'
struct SCTemporalSettings {
    CodecQ temporalQuality;  // 0: no temporal compression
    Fixed frameRate;         // frames per second
    int32_t keyFrameRate;    // frames between key frames; 0: none
};
// 'drat'
struct SCDataRateSettings {
    int32_t dataRate;       // bytes per second; 0: no target
    int32_t frameDuration;  // milliseconds
    CodecQ minSpatialQuality;
    CodecQ minTemporalQuality;
};
// 'hard': count (0 to 2) entries of {data size in bytes, duration in seconds}.
struct SCDataRateLimit {
    uint32_t dataSize;
    float duration;
};
struct SCDataRateLimits {
    uint32_t count;
    SCDataRateLimit entries[2];
};
// 'prog': the procedure 0 means none, kSCDefaultProgressProc the host's default progress display.
using SCProgressProcPtr = VYStatus (*)(int16_t message, Fixed completeness, RefConType refCon);
inline const SCProgressProcPtr kSCDefaultProgressProc = reinterpret_cast<SCProgressProcPtr>(intptr_t{-1});
struct SCProgressProc {
    SCProgressProcPtr proc;
    RefConType refCon;
};
// 'xprc': the client's dialog filter and hook procedures and the custom button's name.
using SCModalHookProcPtr = int16_t (*)(DialogRef dialog, int16_t itemHit, void* params, RefConType refCon);
struct SCExtendedProcs {
    ModalFilterProcPtr filterProc;
    SCModalHookProcPtr hookProc;
    RefConType refCon;
    uint8_t customName[32];  // length-prefixed
};
// 'shee': the host's sheet record: its size, the window kind and the parent window.
struct SCSheetInfo {
    int32_t recordSize;
    int32_t windowKind;
    void* parentWindow;
};

// Sizes of the items, as SCGetInfo and SCSetInfo copy them.
inline constexpr size_t kSCSpatialSettingsSize = sizeof(SCSpatialSettings);
inline constexpr size_t kSCTemporalSettingsSize = sizeof(SCTemporalSettings);
inline constexpr size_t kSCDataRateSettingsSize = sizeof(SCDataRateSettings);
inline constexpr size_t kSCDataRateLimitsSize = sizeof(SCDataRateLimits);
inline constexpr size_t kSCProgressProcSize = sizeof(SCProgressProc);
inline constexpr size_t kSCExtendedProcsSize = sizeof(SCExtendedProcs);
inline constexpr size_t kSCSheetInfoSize = sizeof(SCSheetInfo);
inline constexpr size_t kSCMultiPassFolderSize = sizeof(FSRef);  // the host's file-system reference
static_assert(kSCTemporalSettingsSize == 12 && kSCDataRateSettingsSize == 16 && kSCDataRateLimitsSize == 20);

// Records of operations whose routines are specified with the dialogs, the capture panel and the
// size dialog; only their addresses pass through the selector interface.
// The caller's parameter record of SCGetCompressionExtended (the host's standard compression parameter
// block; in memory, so the codec is pointer-sized).
struct SCParams {
    uint32_t flags;  // the bits of 'pref'
    CodecType codecType;
    CodecComponent codec;  // 0: any compressor of the type
    CodecQ spatialQuality;
    CodecQ temporalQuality;
    int16_t depth;
    Fixed frameRate;
    int32_t keyFrameRate;
    int32_t reserved1;  // in: its low byte starts the frame reordering; out: the frame reordering
    int32_t reserved2;  // in and out: its low byte is the multi-pass record's second byte
};
// The size dialog's record (SCVideoConductSizeDialog): 86 bytes in their stored form, big-endian: ten
// 32-bit unit words (crop left, top, right, bottom, scale height, scale width, matte left, top, right,
// bottom; 1 pixels, 2 percent), ten 32-bit values (crop left, top, right, bottom, scale width, height,
// matte left, top, right, bottom; pixels as integers, percent as 16.16), the matte colour (three 16-bit
// words).
struct SCVideoSizeSettings {
    uint8_t bytes[86];
};
inline constexpr size_t kSCVideoSizeSettingsSize = 86;
struct SGOutputRecord;
struct SGChannelRecord;
using SGChannel = ComponentInstance;
using SeqGrabComponent = ComponentInstance;
struct ICMCompressionSessionOptions;  // the image compression manager's (host/icm/compression_session.h)
