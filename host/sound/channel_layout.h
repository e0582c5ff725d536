// Channel layouts and the audio format services over them: validation, channel
// counts, equivalence, expansion of a layout tag or bitmap into channel descriptions,
// the tag of a described layout, and the gain tables a mixer needs (panning by
// coordinates, the mix map between two layouts, balance and fade).
//
// Layout tags and labels are those 'chan' atoms carry; a tag's high 16 bits name the
// layout and its low 16 bits give the channel count.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

// Most channels a layout (or a stream) may have.
inline constexpr UInt32 kMaxAudioChannels = 64;

// Statuses of the format services.
inline constexpr VYStatus kSonorelFormatUnsupportedDataFormatError = FourCC("fmt?");

// 0 when the layout of `size` bytes is well formed: the size covers the declared
// descriptions, a bitmap layout has a bitmap of known bits, a tag is known or counts
// its channels, and there are 1..64 channels. kErrParam otherwise (also for null).
VYStatus ValidateAudioChannelLayout(const AudioChannelLayout* layout, UInt32 size);
// The channel count a layout describes (0 for null or an unknown tag).
UInt32 GetAudioChannelCountFromLayout(const AudioChannelLayout* layout);
// Same channels in the same order, however each layout is given (tag, bitmap or
// descriptions). Null layouts are equivalent only to each other.
bool AudioChannelLayoutsAreEquivalent(const AudioChannelLayout* a, const AudioChannelLayout* b);
// The byte size a layout's header says it has: 12 + 20 x descriptions (0 for null).
UInt32 SonorelChannelLayoutByteSize(const AudioChannelLayout* layout);
// The layout as channel descriptions, when its tag or bitmap names its channels; a tag that
// names none is kept as it is. kErrParam for a layout that is not well formed.
VYStatus AudioChannelLayoutExpandIfPossible(const AudioChannelLayout* layout, UInt32 size, std::vector<uint8_t>& out);
// Whether two of its channels are one: the same label (unknown and unused channels excepted),
// or, placed by coordinates, the same flags and place. False for a layout not well formed.
bool AudioChannelLayoutContainsDuplicateDescriptions(const AudioChannelLayout* layout, UInt32 size);

// Property IDs of AudioFormatGetProperty(Info).
inline constexpr UInt32 kSonorelFormatProperty_ChannelLayoutForTag = FourCC("cmpl");     // specifier: tag
inline constexpr UInt32 kSonorelFormatProperty_ChannelLayoutForBitmap = FourCC("cmpb");  // specifier: bitmap
inline constexpr UInt32 kSonorelFormatProperty_TagForChannelLayout = FourCC("cmpt");     // specifier: layout
inline constexpr UInt32 kSonorelFormatProperty_PanningMatrix = FourCC("panm");           // AudioPanningInfo
inline constexpr UInt32 kSonorelFormatProperty_MatrixMixMap = FourCC("mmap");            // two layout pointers
inline constexpr UInt32 kSonorelFormatProperty_BalanceFade = FourCC("balf");             // AudioBalanceFade

// Panning modes of 'panm'.
inline constexpr UInt32 kVYPanModeField = 3;
inline constexpr UInt32 kVYPanModeByCoordinates = 4;

// 'panm' specifier: a source at the given coordinates (rectangular x right, y front,
// z up; or spherical azimuth degrees clockwise from front, elevation, distance) panned
// onto the output layout's speakers; the result is one gain per output channel.
struct AudioPanningInfo {
    UInt32 mPanningMode;
    SonorelChannelFlags mCoordinateFlags;
    Float32 mCoordinates[3];
    Float32 mGainScale;
    const AudioChannelLayout* mOutputChannelMap;
};

// 'balf' specifier: balance -1 (left) .. 1 (right), fade -1 (back) .. 1 (front); the
// result is one gain per channel of the layout.
inline constexpr UInt32 kVYBalanceFadeLinear = 0;      // linear: the far side falls to 0
inline constexpr UInt32 kVYBalanceFadeEqualPower = 1;  // cosine: -3 dB half way
struct AudioBalanceFade {
    Float32 mLeftRightBalance;
    Float32 mBackFrontFade;
    UInt32 mType;
    const AudioChannelLayout* mChannelLayout;
};

// 'mmap' specifier: the gains from every input channel (rows) to every output channel.
struct AudioMixMapLayouts {
    const AudioChannelLayout* mInput;
    const AudioChannelLayout* mOutput;
};

// The size the property's value has for this specifier. kErrParam for a specifier of
// the wrong size or content, kErrPropertyNotSupported for an unknown ID.
VYStatus AudioFormatGetPropertyInfo(UInt32 propertyID, UInt32 specifierSize, const void* specifier,
                                    UInt32* outPropertyDataSize);
// Fills `value`; *ioSize must be at least the size GetPropertyInfo reports and comes
// back as the bytes written. 'cmpt' answers kSonorelFormatUnsupportedDataFormatError
// when no tag names those channels.
VYStatus AudioFormatGetProperty(UInt32 propertyID, UInt32 specifierSize, const void* specifier,
                                UInt32* ioSize, void* value);

// The layout of sound whose channels nothing names: mono, stereo, and from three channels on
// the WAVE order of that count (L R C; quadraphonic; L R C Ls Rs; 5.1, 6.1 and 7.1 with LFE
// fourth), discrete channels in order beyond eight.
AudioChannelLayoutTag UnmarkedAudioLayoutTag(UInt32 channels);
