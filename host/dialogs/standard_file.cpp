#include "host/dialogs/standard_file.h"

#include <algorithm>
#include <string>

#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"

void StandardGetFilePreview(FileFilterProcPtr fileFilter, SInt16 numTypes, const OSType* typeList,
                            StandardFileReply* reply) {
    if (!reply) return;
    *reply = StandardFileReply{};
    std::string path;
    OSType type = 0;
    if (!VYTakeDialogScriptFileChoice(&path, &type)) return;
    if (numTypes > 0 && typeList && std::find(typeList, typeList + numTypes, type) == typeList + numTypes) return;
    FSRef ref{};
    FSSpec spec{};
    Boolean isDirectory = false;
    // A path that names nothing, or a folder, is no file.
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isDirectory) != kErrNone || isDirectory ||
        FSMakeFSSpecFromRef(&ref, &spec) != kErrNone)
        return;
    if (fileFilter && fileFilter(&spec, type)) return;
    reply->sfGood = true;
    reply->sfType = type;
    reply->sfFile = spec;
}
