// Helpers over stream descriptions, layouts and configurations: the host's canonical form of
// linear PCM (32-bit float of this machine's order, packed; interleaved or not), descriptions
// made fit for movies, and printers for debugging output.
#pragma once

#include <cstdio>
#include <string>

#include "host/core/audio_format.h"
#include "host/core/status.h"

// The canonical description of the rate and channel count (any count from 1; kErrParam for 0
// channels or a rate that is not a positive number).
VYStatus StreamBasicDescriptionSetCanonical(AudioStreamBasicDescription* description, Float64 rate, UInt32 channels,
                                            bool interleaved = true);
// Whether the description is canonical, interleaved or not, with its sizes in step.
bool StreamBasicDescriptionIsCanonical(const AudioStreamBasicDescription& description);
// Linear PCM as a movie stores it: interleaved frames of whole bytes (bits that fill their
// bytes packed); other formats unchanged. kErrParam for PCM of no channels or bits, or above 64.
VYStatus StreamBasicDescriptionSetMovieSafe(AudioStreamBasicDescription* description);
// Whether a movie stores the description as it stands: any format but linear PCM, and linear PCM that
// StreamBasicDescriptionSetMovieSafe leaves unchanged.
bool StreamBasicDescriptionIsMovieSafe(const AudioStreamBasicDescription& description);

// One line of a description: rate, format, flags (named for linear PCM) and sizes.
std::string StreamBasicDescriptionText(const AudioStreamBasicDescription& description);
// A layout's header line and a line per description, each after `prefix`.
std::string AudioChannelLayoutText(const AudioChannelLayout* layout, UInt32 size, const char* prefix);
// A configuration's size and its bytes in hex, sixteen a line.
std::string MagicCookieText(const void* cookie, UInt32 size);
// The same after a label, to `to` (standard error for debugging).
void PrintStreamBasicDescriptionWithFormat(FILE* to, const char* label, const AudioStreamBasicDescription* description);
void PrintAudioChannelLayout(FILE* to, const char* label, const char* prefix, const AudioChannelLayout* layout,
                             UInt32 size);
void PrintMagicCookie(FILE* to, const char* label, const void* cookie, UInt32 size);
