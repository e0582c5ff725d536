// The legacy-codec filter of the standard compression components, which the export dialog also calls
// directly: legacy codecs are offered only when the user turned them on in the framework preferences
// ('legc'), or when they are the codec the current settings select.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"

// Whether the user has turned on legacy codecs (the framework preference 'legc', ID 1, a non-zero
// 32-bit value; any failure reads as no).
Boolean StdCmp_AreLegacyCodecsEnabled();
// Whether a codec marks itself as legacy: bit 0 of the 32-bit word at byte 4 of its public 'thui'
// resource, ID 1 (no resource, or one too short for that word, reads as no).
Boolean StdCmp_IsLegacyCodec(Component component);
// Whether a codec is left out of the lists shown for a standard compression instance: a legacy codec
// that is not the one the instance's settings select (type, subtype and, when one is recorded,
// manufacturer).
Boolean StdCmp_IsLegacyCodecToFilter(ComponentInstance scInstance, Component component, OSType componentType);
