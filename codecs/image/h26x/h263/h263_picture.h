// The H.263 picture header record, one per instance (the `picture` of InstanceGlobals).
#pragma once

#include <cstdint>

#include "host/core/status.h"

struct PictureHeader {
    int32_t temporalReference;  // TR: 8 bits in the stream
    int8_t sourceFormat;        // 1 sub-QCIF, 2 QCIF, 3 CIF; 7 the extended picture type
    int8_t pictureType;         // plain header 0 INTRA, 1 INTER; extended: the 3-bit code
    uint8_t unrestrictedMV;
    uint8_t arithmeticCoding;
    uint8_t advancedPrediction;
    uint8_t vectorPredictFlag;  // not in the stream: the plain decoder predicts as advanced prediction
    uint8_t pbFrames;
    uint8_t extraInsertion;  // 1 when PEI was 1
    uint8_t spare;           // the last PSPARE byte
    uint8_t cpm;
    uint8_t psbi;
    int8_t quant;  // PQUANT
    uint8_t trb;
    uint8_t dbquant;
    int32_t extended;  // 1 for a header with source format 7
    int32_t extendedSourceFormat;
    int32_t fullUpdate;
    int32_t advancedIntra;
    int32_t deblocking;
    int32_t modifiedQuant;
};

inline constexpr int8_t kH263PictureIntra = 0;
inline constexpr int8_t kH263PictureInter = 1;

VYStatus H263PICT_Init(PictureHeader** slot, int32_t sourceFormat);
VYStatus H263PICT_Kill(PictureHeader** slot);
// Resets the record for a new picture; null does nothing.
VYStatus H263PICT_Setup(PictureHeader* header, int8_t sourceFormat);

struct Stream;
struct SacState;

inline constexpr uint32_t kH263PictureStartCode = 0x000020;  // 22 bits
inline constexpr int8_t kH263ExtendedFormat = 7;

// Writes the header through a Stream in writer mode; the plain header's PQUANT is held to 1..31
// (and stored back).
void H263PICT_encPictureHeader(PictureHeader* header, Stream* s);
void H263PICT_encPlusHeader(PictureHeader* header, Stream* s);
// Finds the picture start code from the current position and reads the header: 0, or -1 when no
// start code is found or the header is malformed.
int32_t H263PICT_decPictureLayer(PictureHeader* header, Stream* s, void* unused);
// 0, or 2 when the extended source format is above 3.
int32_t H263PICT_decPlusHeader(PictureHeader* header, Stream* s);

// The syntax-based arithmetic decoder (Annex E). A cumulative frequency table starts with its
// total and falls to 0.
int32_t SD_Reset(Stream* s, SacState* sac);
int32_t SD_GrabStartCode(Stream* s, SacState* sac);
int32_t SD_Gobble(const int32_t* cumulative, Stream* s, SacState* sac);
