// Records and codes of the preview calls (type 'pnot', preview_glue.h).
#pragma once

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/types.h"

// A preview component shows what a file holds inside a file dialog; its subtype is the file type
// it previews.
inline constexpr OSType kPreviewComponentType = FourCC("pnot");
struct EventRecord;  // host/dialogs/dialogs.h
struct FSSpec;       // host/files/file_manager.h
