// The operand unit's shared pieces: parameter reads, text results and the track rule of the
// operand frame, used by the system operands (wired_operands.cpp) and the movie, track and
// panorama operands (wired_movie_operands.cpp).
#pragma once

#include <string>

#include "controller/wired/engine/wired_engine.h"

namespace wired_operands {

// Parameters of the operand's atom ('parm' by index) as a 16-bit, 32-bit or one-byte number, or
// as text without the NUL the fetcher ends it with.
VYStatus Short(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, SInt16* out);
VYStatus Long(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, SInt32* out);
VYStatus Byte(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, UInt8* out);
VYStatus Text(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, SInt32 index, std::string* out);
// A new NUL-terminated handle of the text at *text (nothing without an address).
VYStatus GiveText(const std::string& s, Handle* text);
// The track the operand names, or the running event's (the sender's when a controller forwarded
// the container); kErrTrackNotInMovie without one.
VYStatus OperandTrack(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame,
                      Track* out);

// Movie operands 1024-1045, track operands 2048-2059 and panorama operands 4096-4104.
VYStatus MovieOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code,
                      const WiredOperandFrame* frame, float* value, SInt32 type, Handle* text);
VYStatus TrackOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code,
                      const WiredOperandFrame* frame, float* value, SInt32 type, Handle* text);
// Sprite operands 3072-3108.
VYStatus SpriteOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                       float* value, SInt32 type, Handle* text);
// Text-track operands 6144-6154.
VYStatus TextOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                     float* value, SInt32 type, Handle* text);
// List operands 7168-7174.
VYStatus ListOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                     float* value, SInt32 type, Handle* text);
VYStatus PanoramaOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code,
                         const WiredOperandFrame* frame, float* value);

}  // namespace wired_operands
