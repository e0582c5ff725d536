// The FLC exporter's records and routines: the component (flc_component.cpp), the file writer
// (flc_writer.cpp), the frame rate as text and the dialog model (flc_dialog.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/movieexport_types.h"

namespace spitflc {

inline constexpr UInt32 kSpitFLCVersion = 0x0003001E;
inline constexpr OSType kSpitFLCSubType = FourCC("flc ");
inline constexpr OSType kFLCFileType = FourCC("FLI ");
inline constexpr OSType kFLCExtension = FourCC("flc ");
inline constexpr SInt16 kFLCPaletteID = -19183;      // 'clut': the component's stored palette
inline constexpr SInt16 kFLCStringList = -19174;     // short file type string: entry 12
inline constexpr SInt16 kFLCShortTypeIndex = 12;
inline constexpr SInt16 kFLCFrameRateList = -19173;  // the dialog's menu of common frame rates
inline constexpr SInt16 kFLCDialogID = -19172;
inline constexpr SInt16 kFLCFramesMenuID = -19172;  // the frame-rate menu, filled from -19173

// Items of the dialog.
inline constexpr SInt16 kFLCItemOK = 1, kFLCItemCancel = 2, kFLCItemPaletteTitle = 3, kFLCItemFromMovie = 4,
                        kFLCItemStored = 5, kFLCItemSystem = 6, kFLCItemPaletteBox = 7, kFLCItemRateTitle = 8,
                        kFLCItemRate = 10, kFLCItemRateMenu = 11, kFLCItemRateBox = 12;

// Colour-table choices.
inline constexpr SInt32 kPaletteFromMovie = 1;
inline constexpr SInt32 kPaletteStored = 2;
inline constexpr SInt32 kPaletteSystem = 3;
inline constexpr Fixed kFrameRateNotSet = -1;
// An export that would need a 65536th frame, which the file's 16-bit frame count cannot hold.
inline constexpr VYStatus kErrFLCTooManyFrames = kErrParam;

struct SpitFLCDataSource;

struct SpitFLCInstance {
    ComponentInstance self;
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    ComponentInstance standardExporter;  // the helper that hands out source procedures
    SpitFLCDataSource* sources;          // newest first
    SInt32 sourceCount;
    SInt32 colorTableChoice;             // kPaletteFromMovie, kPaletteStored or kPaletteSystem
    Fixed frameRate;                     // frames per second; kFrameRateNotSet until chosen
    Movie sourceMovie;                   // 'pfsm'
    Boolean themedDrawing;
};

struct SpitFLCDataSource {
    OSType trackType;
    SInt32 trackID;
    SourcePropertyProc getPropertyProc;
    SourceDataProc getDataProc;
    void* refCon;
    VYTimeScale timeScale;
    TimeValue nextTime;               // requested time plus the last frame's duration
    Fixed width, height;              // 0: taken from the first frame's description
    Handle streamBuffer;              // the current frame's encoded chunk data
    SInt32 lastSeed;
    Handle description;               // copy of the source image description
    ImageSequence sequence;
    GWorldPtr offscreen;
    Ptr previousFrame;                // height x row bytes of the offscreen image
    Ptr encodeBuffer;
    size_t encodeBufferSize;
    Boolean paletteWritten;
    Boolean nextFrameIsFull;          // the next frame is a byte-run frame, not a delta
    SpitFLCDataSource* next;
};

// Writer (flc_writer.cpp).
VYStatus SpitFLCFromProceduresToDataRef(SpitFLCInstance* g, Handle dataRef, OSType dataRefType);
void cleanUpVideoCompressionStuff(SpitFLCDataSource* source);
void resetSource(SpitFLCDataSource* source);
// The component's stored palette ('clut' -19183, in its stored big-endian form): a 6 x 6 x 6 colour
// cube, then a ramp of 40 greys; entry 0 is black.
inline constexpr size_t kStoredPaletteSize = 8 + 256 * 8;
consteval std::array<UInt8, kStoredPaletteSize> MakeStoredPalette() {
    std::array<UInt8, kStoredPaletteSize> b{};
    b[7] = 255;  // entries minus one
    for (int i = 0; i < 256; ++i) {
        const int r = i < 216 ? (i / 36) * 51 : 6 + (i - 216) * 6;
        const int g = i < 216 ? ((i / 6) % 6) * 51 : r;
        const int bl = i < 216 ? (i % 6) * 51 : r;
        const size_t at = 8 + static_cast<size_t>(i) * 8;
        b[at + 1] = static_cast<UInt8>(i);
        b[at + 2] = b[at + 3] = static_cast<UInt8>(r);
        b[at + 4] = b[at + 5] = static_cast<UInt8>(g);
        b[at + 6] = b[at + 7] = static_cast<UInt8>(bl);
    }
    return b;
}
inline constexpr std::array<UInt8, kStoredPaletteSize> kStoredPalette = MakeStoredPalette();

// The settings dialog (flc_dialog.cpp).
VYStatus SpitFLCDoUserDialog(SpitFLCInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                             Boolean* cancelled);
// The frame-rate menu rebuilt from the string list and the typed rate.
void AdjustFramesMenu(DialogRef dialog);
Boolean spitFLCDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit);

// Frame rate as text and back (flc_rate_text.cpp).
std::string FLCFrameRateText(Fixed rate);
// False for an invalid text.
bool FLCFrameRateFromText(const std::string& text, Fixed* rate);

}  // namespace spitflc
