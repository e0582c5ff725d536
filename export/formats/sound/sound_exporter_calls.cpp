/*
 * Answers questions about sound file types and stores a finished sound in a resource file. The two
 * lookups switch on the file type and treat an unlisted one as an empty answer, not an error.
 * Storing runs its closing steps even when it is handed an earlier failure.
 */
#include "export/formats/sound/sound_exporter_calls.h"

#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace soundexport {

VYStatus SoundFileNameExtension(OSType fileType, OSType* extension) {
    if (!extension) return kErrParam;
    switch (fileType) {
        case kFileTypeAIFF: *extension = FourCC("aif "); break;
        case kFileTypeWAVE: *extension = FourCC("wav "); break;
        case kFileTypeULAW: *extension = FourCC("au  "); break;
        case kFileTypeSfil: *extension = FourCC("sfil"); break;
        default: *extension = 0;
    }
    return kErrNone;
}

VYStatus SoundShortFileTypeString(ComponentInstance self, OSType fileType, SInt16 stringList, StringPtr typeString) {
    if (!typeString) return kErrParam;
    SInt16 index = 0;
    switch (fileType) {
        case kFileTypeSfil: index = 1; break;
        case kFileTypeWAVE: index = 2; break;
        case kFileTypeAIFF: index = 3; break;
        case kFileTypeULAW: index = 4; break;
        default: break;
    }
    typeString[0] = 0;
    if (!index) return kErrNone;
    return GetComponentIndString(self, typeString, stringList, index);
}

VYStatus StoreSoundResource(SInt16 file, SInt16 previous, AliasHandle alias, Handle sound, VYStatus err) {
    if (!err) {
        Str255 name{};
        if (GetAliasInfo(alias, kAliasInfoTargetName, name) != kErrNone || name[0] == 0) {
            name[0] = 1;
            name[1] = '?';
        }
        UseResFile(file);
        AddResource(sound, FourCC("snd "), 128, name);
        // ResError reports on the latest resource call, so it is read here, before writing starts.
        err = ResError();
        if (!err) {
            WriteResource(sound);
            UpdateResFile(file);
            err = ResError();
        }
    }
    // Closing the current resource file makes another one current, so `previous` is selected only
    // afterwards.
    CloseResFile(file);
    UseResFile(previous);
    if (err) DisposeHandle(sound);
    return err;
}

}  // namespace soundexport
