// Component properties of the sample-based media handlers: what a host asks of a track through
// its media handler (load settings, times, geometry, sound and image settings, user-data
// strings, object identity and the base's own options), the listeners of sound-setting
// changes, and the media's property atom container.
//
// Values travel in the caller's buffer in this machine's order; object values ('bkst', 'bkdr',
// 'bkdt', 'bkty', 'hndl', 'opaq') as one pointer, so their size is a pointer's. The property
// list ('pnfo'/'list') is stored data: 20-byte big-endian records.
#pragma once

#include <span>

#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "media/stmedia/stmedia_globals.h"

// -11 .. -15. Each out pointer of the info call may be null.
VYStatus STMediaGetComponentPropertyInfo(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                ComponentPropertyID propID, ComponentValueType* outType,
                                                ByteCount* outSize, UInt32* outFlags);
VYStatus STMediaGetComponentProperty(STMediaGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, void* value,
                                            ByteCount* outSizeUsed);
VYStatus STMediaSetComponentProperty(STMediaGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus STMediaAddComponentPropertyListener(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                    ComponentPropertyID propID,
                                                    ComponentPropertyListenerProc proc, void* refcon);
VYStatus STMediaRemoveComponentPropertyListener(STMediaGlobals* g, ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentPropertyListenerProc proc, void* refcon);

// 0x4d, 0x4e: the property atom container the media keeps (in its 'code' media-information
// atom). Get answers a copy the caller disposes (null when there is none); set keeps a copy.
VYStatus STMediaGetPropertyAtom(STMediaGlobals* g, Handle* atoms);
VYStatus STMediaSetPropertyAtom(STMediaGlobals* g, Handle atoms);

// At close: the property list, the interface dictionary and the listener collection.
void STMediaReleaseProperties(STMediaGlobals* g);

// The base's string lists: track-name templates and the fallback media name.
inline constexpr SInt16 kSTMediaNameStringList = -18576;  // 1, 4: track names; 3: 'mp4v' format
inline constexpr SInt16 kSTMediaTypeStringList = 2;       // 2: a media name with the type at 2..5

// Entry points kept for hosts that look them up by name; each answers -1.
VYStatus STMediaExecuteVYiMessage();
VYStatus STMediaGetMessageRefCons();
VYStatus STMediaGetExecuteRoutine();
VYStatus STMediaGetSuperclass();
VYStatus STMediaLoadPropertiesAndDefaults();
VYStatus STMediaGetMessageDispatchTable();
VYStatus STMediaLoadResourceData();
VYStatus STMediaGetVYiResourceID();
