// The standard file chooser without a screen: StandardGetFilePreview is answered by the calling
// thread's dialog script (host/dialogs/dialog_script.h), whose next step, when it is
// "choose PATH [TYPE]", is the person's choice; any other next step (or no script) is Cancel.
#pragma once

#include "host/core/types.h"
#include "host/files/file_manager.h"

// What the chooser answers (a native record of this host).
struct StandardFileReply {
    Boolean sfGood;       // a file was chosen
    Boolean sfReplacing;  // always false here
    OSType sfType;        // the chosen file's type
    FSSpec sfFile;
    SInt16 sfScript;
    SInt16 sfFlags;
    Boolean sfIsFolder, sfIsVolume;
};

// A filter sees each file the chooser would offer: true hides it.
using FileFilterProcPtr = Boolean (*)(const FSSpec* file, OSType fileType);

// Lets the person choose a file. With numTypes above 0 only files of those types are offered: a
// choice of another type, or one the filter hides, is no choice (Cancel). A choice naming no file is
// Cancel too. numTypes -1 (or 0) offers every type.
void StandardGetFilePreview(FileFilterProcPtr fileFilter, SInt16 numTypes, const OSType* typeList,
                            StandardFileReply* reply);
