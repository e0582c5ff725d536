/*
 * Probes the registered data handlers in turn, opening each just long enough to ask about the
 * reference, and takes the first that fits. OpenADataHandler then opens the chosen component
 * afresh, since the probing instance is already closed, and gives it the reference, the time base
 * and its access in that order. Each step runs only while err is kErrNone, so a failure in any of
 * them reaches the one close at the end.
 */
#include "host/interfaces/datahandler_lookup.h"

#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"

Component GetDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags) {
    ComponentDescription looking{kDataHandlerComponentType, dataRefType, 0, 0, 0};
    const SInt32 wanted = flags & ~kDataHLookUpModifier;  // a modifier, not a capability asked for
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance dh = nullptr;
        if (OpenAComponent(c, &dh) != kErrNone || !dh) continue;
        SInt32 useFlags = 0;
        const VYStatus r = DataHCanUseDataRef(dh, dataRef, &useFlags);
        CloseComponent(dh);
        // With flags 0x109, wanted is 9: an answer of 9 fits, an answer of 1 does not.
        if (r == kErrNone && (useFlags & wanted) == wanted) return c;
        // The test is for equality, so a request with further bits, or with none, passes such a
        // handler over.
        if (r == kErrBadComponentSelector && wanted == kDataHCanRead) return c;
    }
    return nullptr;
}

VYStatus OpenADataHandler(Handle dataRef, OSType dataRefType, Handle anchorDataRef, OSType /*anchorDataRefType*/,
                       TimeBase timeBase, SInt32 flags, ComponentInstance* dataHandler) {
    if (!dataHandler) return kErrParam;
    *dataHandler = nullptr;
    Component c = GetDataHandler(dataRef, dataRefType, flags);
    if (!c) return kErrNoDataHandler;
    ComponentInstance dh = nullptr;
    VYStatus err = OpenAComponent(c, &dh);
    if (err != kErrNone) return err;
    err = anchorDataRef ? DataHSetDataRefWithAnchor(dh, anchorDataRef, dataRefType, dataRef)
                        : DataHSetDataRef(dh, dataRef);
    if (err == kErrNone && timeBase) {
        err = DataHSetTimeBase(dh, timeBase);
        if (err == kErrBadComponentSelector) err = kErrNone;
    }
    if (err == kErrNone && (flags & kDataHCanRead)) err = DataHOpenForRead(dh);
    if (err == kErrNone && (flags & kDataHCanWrite)) err = DataHOpenForWrite(dh);
    if (err != kErrNone) {
        CloseComponent(dh);
        return err;
    }
    *dataHandler = dh;
    return kErrNone;
}
