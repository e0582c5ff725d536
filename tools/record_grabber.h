// vistrel record OUT.mov: a recording through the sequence grabber (a text channel over the virtual
// caption decoder, or the channels of saved settings), its settings saved and loaded, and still
// pictures of the channels.
#pragma once

class ToolArgs;

// The recording forms of vistrel record (OUT.mov --duration, --save-settings, --load-settings,
// --grab-picture); the exit status.
int VistrelRecordWithGrabber(ToolArgs& args);
