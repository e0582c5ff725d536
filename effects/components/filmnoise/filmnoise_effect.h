// The film noise: one source made to look like old film. Each frame copies the source through a colour
// treatment (none, sepia, black and white, faded, oversaturated), then draws random dust specks, hairs
// and vertical scratches that live over many frames and wander sideways. Every random number comes from
// the host's Random, so a run repeats from a given seed. 16-bit (5-5-5) and 32-bit (ARGB) destinations.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kFilmNoiseEffectType = FourCC("vfno");
inline constexpr UInt32 kFilmNoiseEffectVersion = 0x00030013;
inline constexpr SInt16 kFilmNoiseCodecInfoID = -19081;
inline constexpr SInt16 kFilmNoiseParameterID = -18888;
inline constexpr int32_t kVYFilmNoiseScratches = 25;
// The ranges the parameters are held to: densities, and sizes, lengths, widths and durations.
inline constexpr int32_t kVYFilmNoiseMaxDensity = 100;
inline constexpr int32_t kVYFilmNoiseMaxExtent = 1000;

extern const ComponentRegistration kFilmNoiseEffectRegistration;
VYStatus FilmNoise(ComponentParameters* params, void* storage);

struct FilmNoiseScratch {
    uint8_t grey;
    int32_t x;
    int32_t life;
    int32_t rows;
    int32_t width;
    int32_t slantSteps;
    int16_t slantDirection;
};

struct FilmNoiseSettings {
    bool dustOn;
    int32_t dustDensity, dustSize;
    bool scratchesOn;
    int32_t scratchDensity, scratchCount, scratchDuration, scratchWidth;
    FilmNoiseScratch scratches[kVYFilmNoiseScratches];
    bool hairsOn;
    int32_t hairDensity, hairLength;
    int32_t colourMode;
    Fixed matrix[6];
};

struct FilmNoiseGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;
    FilmNoiseSettings settings;
};

// RandomRange(n): 0 for n <= 0, else (|r| x n) / 32767 of one draw of the host's Random, as 16 bits.
int32_t FilmNoiseRandomRange(int32_t n);
// The settings from the parameter values (held to their ranges) and the colour matrix of modes 2, 4, 5.
void FilmNoiseSet(FilmNoiseSettings* s, int32_t dustDensity, int32_t dustSize, int32_t scratchDensity,
                  int32_t scratchDuration, int32_t scratchWidth, int32_t hairLength, int32_t hairDensity,
                  int32_t colourMode);
// The passes over width x height pixels of `bytes` (2 or 4).
void FilmNoiseDraw(FilmNoiseSettings* s, int bytes, const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                   int32_t destinationRowBytes, int32_t width, int32_t height);
