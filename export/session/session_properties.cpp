// The session's life (Open, Close, Version, Task) and its component properties of class 'exse'.
#include <cstring>
#include <new>

#include "export/session/session_internal.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"

namespace exse {

namespace {

// The value handed out is the caller's to release.
constexpr UInt32 kFlagCallerReleases = 0x20;
// With these bit values, 8 is get-now, 4 get-later, 2 set-now and 1 set-later, so 10 is 8 + 2:
// readable and writable at once.
constexpr UInt32 kGetSet = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;           // 10
// For a property that can be set but has nothing to hand out yet. Once a value is stored, Describe
// moves the property to kGetSet.
constexpr UInt32 kLaterSet = kComponentPropertyFlagCanGetLater | kComponentPropertyFlagCanSetNow;       // 6
constexpr UInt32 kLaterLater = kComponentPropertyFlagCanGetLater | kComponentPropertyFlagCanSetLater;   // 5

// One answer of Describe, built afresh on each query because the flags depend on what the session
// holds at that moment.
struct Info {
    OSType type;
    ByteCount size;
    UInt32 flags;
};

// The row of the property for this session's state; false for an ID not in the table.
bool Describe(const VYMESInstance* g, ComponentPropertyID id, Info* info) {
    const bool haveExporter = g->exporter != nullptr;
    switch (id) {
        case kMovieExportSessionPropertyMovie:
            *info = {FourCC("moov"), sizeof(Movie), g->movie ? kGetSet : kLaterSet};
            return true;
        case kMovieExportSessionPropertyExporter:
            *info = {FourCC("cnst"), sizeof(ComponentInstance), haveExporter ? kGetSet : kLaterSet};
            return true;
        case kMovieExportSessionPropertySearchFlags:
        case kMovieExportSessionPropertySearchMask:
            *info = {FourCC("ui32"), sizeof(UInt32), kGetSet};
            return true;
        case kMovieExportSessionPropertyStartTime:
        case kMovieExportSessionPropertyDuration:
            *info = {FourCC("time"), sizeof(TimeValue), kGetSet};
            return true;
        case kMovieExportSessionPropertyOnlyTrack:
            *info = {FourCC("trak"), sizeof(Track), g->onlyTrack ? kGetSet : kLaterSet};
            return true;
        // The flags are 38 (6 + 32) while no target is held and 42 (10 + 32) once one is. The
        // release bit is there because the getter hands out a duplicate handle.
        case kMovieExportSessionPropertyTarget:
            *info = {FourCC("drrr"), sizeof(VYMovieExportSessionTarget),
                     (g->targetDataRef ? kGetSet : kLaterSet) | kFlagCallerReleases};
            return true;
        // Settings live in the exporter, not in the session, so without an exporter they can be
        // neither read nor written yet.
        case kMovieExportSessionPropertySettings:
            *info = {FourCC("hndl"), sizeof(VYAtomContainer), haveExporter ? kGetSet : kLaterLater};
            return true;
        case kMovieExportSessionPropertyLocation:
            *info = {FourCC("fsrf"), sizeof(FSRef), g->defaultLocation ? kGetSet : kLaterSet};
            return true;
        case kMovieExportSessionPropertyFileName:
            *info = {FourCC("cfst"), sizeof(BKStringRef), kGetSet};
            return true;
        // No set bit in either state, so a set call is turned away as read-only.
        case kMovieExportSessionPropertyExtension:
            *info = {FourCC("code"), sizeof(OSType),
                     haveExporter ? kComponentPropertyFlagCanGetNow : kComponentPropertyFlagCanGetLater};
            return true;
        default:
            return false;
    }
}

// Copies bytes instead of casting, because the caller's buffer need not be aligned for T. The
// caller must already have checked that at least sizeof(T) bytes are there.
template <class T>
T Read(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The counterpart of Read. Only the bytes are copied, so any duplicate or retain the receiver is
// owed has to be made before this call.
template <class T>
void Write(void* value, const T& v) {
    std::memcpy(value, &v, sizeof v);
}

}  // namespace

// The globals argument is ignored because this call creates them. Fields not set here, such as
// ownsExporter and targetDataRef, keep what NewComponentGlobals left in them, and VYMES_Close
// relies on those.
VYStatus VYMES_Open(VYMESInstance*, ComponentInstance self) {
    VYMESInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->flags = kMovieExportSessionDefaultFlags;
    g->duration = -1;
    return kErrNone;
}

VYStatus VYMES_Close(VYMESInstance* g, ComponentInstance self) {
    // Without globals there is nothing to free, and closing still succeeds.
    if (!g) return kErrNone;
    DisposeHandle(g->targetDataRef);
    // An exporter supplied through the property stays open, since setting it clears ownsExporter.
    // One for which IsSaveMode holds is never passed to CloseComponent.
    if (g->ownsExporter && !IsSaveMode(g->exporter)) CloseComponent(g->exporter);
    BKRelease(g->defaultName);
    delete g->defaultLocation;
    // Must come last, because every release above reads its pointer out of g.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VYMES_Version(VYMESInstance*) {
    return kMovieExportSessionVersion;
}

VYStatus VYMES_Task(VYMESInstance*, SInt32) {
    return kErrParam;
}

VYStatus VYMES_GetComponentPropertyInfo(VYMESInstance* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                        ComponentValueType* type, ByteCount* size, UInt32* flags) {
    Info info{};
    // The class is tested first, so an ID that happens to match under another class never reaches
    // the table.
    if (propClass != kMovieExportSessionPropertyClass || !Describe(g, propID, &info)) return kErrPropertyNotSupported;
    // Each output is optional; VYMES_SetComponentProperty, for one, passes null for the type.
    if (type) *type = info.type;
    if (size) *size = info.size;
    if (flags) *flags = info.flags;
    return kErrNone;
}

VYStatus VYMES_GetComponentProperty(VYMESInstance* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                    ByteCount size, void* value, ByteCount* sizeUsed) {
    Info info{};
    if (propClass != kMovieExportSessionPropertyClass || !Describe(g, propID, &info)) return kErrPropertyNotSupported;
    // A larger buffer is accepted: 16 bytes offered for a UInt32 get 4 written, and sizeUsed
    // reports 4. Size is tested before the pointer, so a null value with too small a size reports
    // the mismatch.
    if (size < info.size) return kErrPropertySizeMismatch;
    // The cases below lean on this flag test: the target, the location and the exporter behind the
    // settings are non-null whenever get-now is set.
    if (!value || !(info.flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    switch (propID) {
        case kMovieExportSessionPropertyMovie:
            Write(value, g->movie);
            break;
        case kMovieExportSessionPropertyExporter:
            Write(value, g->exporter);
            break;
        case kMovieExportSessionPropertySearchFlags:
            Write(value, g->searchFlags);
            break;
        case kMovieExportSessionPropertySearchMask:
            Write(value, g->searchFlagsMask);
            break;
        case kMovieExportSessionPropertyStartTime:
            Write(value, g->startTime);
            break;
        case kMovieExportSessionPropertyDuration:
            Write(value, g->duration);
            break;
        case kMovieExportSessionPropertyOnlyTrack:
            Write(value, g->onlyTrack);
            break;
        case kMovieExportSessionPropertyTarget: {
            // The caller gets its own duplicate, so disposing of it cannot disturb the session's
            // handle.
            Handle copy = nullptr;
            if (VYrHandToHand(g->targetDataRef, &copy) != kErrNone || !copy) return kErrMemFull;
            Write(value, VYMovieExportSessionTarget{g->targetDataRefType, copy});
            break;
        }
        case kMovieExportSessionPropertySettings: {
            // Stays null when the exporter is in save mode; the call then succeeds and writes a
            // null container.
            VYAtomContainer settings = nullptr;
            if (!IsSaveMode(g->exporter)) MovieExportGetSettingsAsAtomContainer(g->exporter, &settings);
            Write(value, settings);
            break;
        }
        case kMovieExportSessionPropertyLocation:
            std::memcpy(value, g->defaultLocation, sizeof(FSRef));
            break;
        case kMovieExportSessionPropertyFileName:
            // The extra retain gives the caller a reference of its own, which outlives a later
            // change of name or the closing of the session.
            Write(value, static_cast<BKStringRef>(BKRetain(g->defaultName)));
            break;
        default:  // 'eext': declared, but nothing gives it a value
            return kErrPropertyNotSupported;
    }
    if (sizeUsed) *sizeUsed = info.size;
    return kErrNone;
}

VYStatus VYMES_SetComponentProperty(VYMESInstance* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                    ByteCount size, const void* value) {
    UInt32 flags = 0;
    ByteCount expected = 0;
    // Asks through the component instance rather than calling Describe, so size and flags come
    // from the same answer any client would see.
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &expected, &flags)) return err;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    // A value shorter than the property would be read past its end.
    if (!value || size < expected) return kErrInvalidChannelLayout;
    switch (propID) {
        case kMovieExportSessionPropertyMovie:
            g->movie = Read<Movie>(value);
            return kErrNone;
        case kMovieExportSessionPropertyExporter: {
            const ComponentInstance exporter = Read<ComponentInstance>(value);
            // The old exporter is closed only if the session opened it and it is really being
            // replaced. Setting the same instance again leaves it open but still ends the
            // session's ownership below.
            if (exporter != g->exporter && g->ownsExporter && !IsSaveMode(g->exporter)) CloseComponent(g->exporter);
            g->exporter = exporter;
            g->ownsExporter = false;
            return kErrNone;
        }
        case kMovieExportSessionPropertySearchFlags:
            g->searchFlags = Read<UInt32>(value);
            return kErrNone;
        case kMovieExportSessionPropertySearchMask:
            g->searchFlagsMask = Read<UInt32>(value);
            return kErrNone;
        case kMovieExportSessionPropertyStartTime:
            g->startTime = Read<TimeValue>(value);
            return kErrNone;
        case kMovieExportSessionPropertyDuration:
            g->duration = Read<TimeValue>(value);
            return kErrNone;
        case kMovieExportSessionPropertyOnlyTrack:
            g->onlyTrack = Read<Track>(value);
            return kErrNone;
        case kMovieExportSessionPropertyTarget: {
            const auto target = Read<VYMovieExportSessionTarget>(value);
            Handle copy = nullptr;
            // The duplicate is made before the old handle goes, so running out of memory leaves
            // the former target intact. A null dataRef skips the copy and clears the target, while
            // its type is still stored.
            if (target.dataRef && (VYrHandToHand(target.dataRef, &copy) != kErrNone || !copy)) return kErrMemFull;
            DisposeHandle(g->targetDataRef);
            g->targetDataRef = copy;
            g->targetDataRefType = target.dataRefType;
            return kErrNone;
        }
        case kMovieExportSessionPropertySettings:
            // The set-now flag has already established that an exporter is present; save mode is
            // the remaining case that cannot take settings.
            if (IsSaveMode(g->exporter)) return kErrPropertyReadOnly;
            return MovieExportSetSettingsFromAtomContainer(g->exporter, Read<VYAtomContainer>(value));
        case kMovieExportSessionPropertyLocation:
            // The record is allocated on the first set and reused afterwards. A failed allocation
            // becomes kErrMemFull instead of an exception.
            if (!g->defaultLocation) {
                g->defaultLocation = new (std::nothrow) FSRef{};
                if (!g->defaultLocation) return kErrMemFull;
            }
            std::memcpy(g->defaultLocation, value, sizeof(FSRef));
            // Forces a terminator into the last byte, so a path that fills the whole array loses
            // its final byte rather than running on.
            g->defaultLocation->path[sizeof g->defaultLocation->path - 1] = 0;
            return kErrNone;
        case kMovieExportSessionPropertyFileName: {
            const BKStringRef name = Read<BKStringRef>(value);
            // Copying before the release keeps the old name if memory runs out, and lets a caller
            // pass the very string the session holds. A null name clears it.
            BKStringRef copy = name ? BKStringCreateCopy(nullptr, name) : nullptr;
            if (name && !copy) return kErrMemFull;
            BKRelease(g->defaultName);
            g->defaultName = copy;
            return kErrNone;
        }
        // A backstop: the extension is the one row of the table without a case here, and the
        // set-now test has already returned for it.
        default:
            return kErrPropertyReadOnly;
    }
}

}  // namespace exse
