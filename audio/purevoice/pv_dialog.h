// The PureVoice compressor's options dialog: the format chosen from the component's list,
// and whether the choice is remembered as the sound preference the components open with.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"

// Runs the dialog (answered by the host's responder) with *format as the current format; on
// OK *format becomes the chosen one. 0, -108 when the dialog cannot be made, -2098 off the
// thread that may run user interface.
VYStatus RunPureVoiceOptionsDialog(ComponentInstance self, OSType* format);
