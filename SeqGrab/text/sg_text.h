// The sequence grabber's text channel ('sgch'/'text'/'brnk'): it polls a closed-caption decoder
// ('tdig', host/interfaces/closedcaption_glue.h) on every grabber idle, shows the caption in its
// preview rectangle, hands each caption to the grabber as a text sample while recording, and builds
// the movie's text track from the grabber's frame references. It answers the calls of
// host/interfaces/sgchannel_glue.h and sgtext_glue.h.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

inline constexpr UInt32 kSGTextChannelVersion = 0x00020012;
// The channel's string list: index 1 is the font captions are drawn in.
inline constexpr SInt16 kSGTextFontNameStrings = -19193;
// SGIdle's answer when no decoder could be opened.
inline constexpr VYStatus kErrSGNoCaptionDecoder = -3002;

extern const ComponentRegistration kSGTextChannelRegistration;

// The text settings panel ('sgpn'/'text'/'ttxt'): colours, font, size and line breaks of the captions.
inline constexpr UInt32 kSGTextPanelVersion = 0x00010011;
extern const ComponentRegistration kSGTextPanelRegistration;
VYStatus SGTextPanelComponentDispatch(ComponentParameters* params, void* storage);

VYStatus SGTextComponentDispatch(ComponentParameters* params, void* storage);
