// The host's text movie importer ('eat '/'TEXT'/'text'): a provider of text settings, not an importer
// (its imports answer kErrInvalidTrack). It keeps a text style (font number, face, size, colour), a
// background colour, a justification, display flags and a default text box, and hands them out as a
// settings container (one 'text' atom ID 1, below), as a text sample description in the text media
// handler's layout (media type 'text'), and through a settings dialog of its own resources (-19040:
// the font, size, box width and height as numbers, centred text as a check box; Cancel answers
// kErrUserCanceled and keeps the settings).
//
// The 'text' atom, big-endian, 34 bytes: font (i16), face (u8), 0 (u8), size (i16), text colour
// (3 x u16), background colour (3 x u16), justification (i32), display flags (u32), box (top, left,
// bottom, right, i16). Settings from a container read that atom when it is whole and leave the rest.
#pragma once

#include "host/core/types.h"

inline constexpr size_t kVYTextImportSettingsSize = 34;
inline constexpr SInt16 kVYTextImportDialogID = -19040;

// Registers the component (once; later calls answer the first status).
VYStatus VYRegisterHostTextImporter();
