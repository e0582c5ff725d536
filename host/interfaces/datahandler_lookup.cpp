#include "host/interfaces/datahandler_lookup.h"

#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"

Component GetDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags) {
    ComponentDescription looking{kDataHandlerComponentType, dataRefType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance dh = nullptr;
        if (OpenAComponent(c, &dh) != kErrNone || !dh) continue;
        SInt32 useFlags = 0;
        const VYStatus r = DataHCanUseDataRef(dh, dataRef, &useFlags);
        CloseComponent(dh);
        if (r == kErrNone && (useFlags & flags) == flags) return c;
        if (r == kErrBadComponentSelector && flags == kDataHCanRead) return c;
    }
    return nullptr;
}
