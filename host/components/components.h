// The component manager: the registry of components, their open instances, and the
// call path from a caller to a component's dispatch entry.
//
// A component is registered with a description (type, subtype, manufacturer, flags,
// flags mask), a dispatch entry, name and info strings, a version and its resources.
// Callers find it by description, open an instance and make calls on the instance:
// each call is a parameter block (ComponentParameters) holding a signed 16-bit
// selector and the call's parameters, handed to the entry together with the
// instance's storage (the component's own record, registered in its Open).
//
// `Component` and `ComponentInstance` are opaque: they are checked identifiers, not
// addresses, so a call on a closed or foreign instance is refused with
// kErrBadComponentInstance instead of touching freed memory. Both fit in 32 bits.
//
// The parameter block here differs from the framework's 32-bit block on purpose: every
// parameter occupies one pointer-sized slot (RefConType), and the slots are in the
// call's natural order (params[0] is the first parameter after the instance). The
// 32-bit block packed 2- and 4-byte values last-parameter-first. paramSize counts
// the bytes of the slots in use. Only the host builds blocks (CallComponent below)
// and only the host unpacks them (host/components/dispatch.h), so no component sees the layout.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "host/components/component_selectors.h"
#include "host/core/types.h"

struct ComponentRecord;
struct ComponentInstanceRecord;
using Component = ComponentRecord*;
using ComponentInstance = ComponentInstanceRecord*;

struct ComponentDescription {
    OSType componentType;          // 0 = any, when searching
    OSType componentSubType;       // 0 = any
    OSType componentManufacturer;  // 0 = any
    UInt32 componentFlags;
    UInt32 componentFlagsMask;  // when searching: the flags bits that must match
};

// The standard selectors every component may answer (kComponentOpenSelect and the rest).

// Most parameters any call carries.
inline constexpr size_t kComponentMaxParameters = 24;

struct ComponentParameters {
    UInt8 flags;                                 // 0; reserved
    UInt8 paramSize;                             // bytes of params[] in use: count * sizeof(RefConType)
    SInt16 what;                                 // the selector
    RefConType params[kComponentMaxParameters];  // natural order, one slot each

    size_t ParameterCount() const { return paramSize / sizeof(RefConType); }
};
static_assert(kComponentMaxParameters * sizeof(RefConType) <= 255, "paramSize must fit its byte");

// A component's dispatch entry: the block and the instance storage (null until the
// component's Open registers one).
using ComponentRoutineProcPtr = VYStatus (*)(ComponentParameters* params, void* storage);

// ---------------------------------------------------------------------------------
// Parameter slots. A value of any integer, enum or pointer type, or any trivially
// copyable value no wider than a slot, travels in one slot. Signed integers are
// sign-extended, so a 16-bit -1 reads back as -1 at any width.

template <class T>
inline constexpr bool kFitsComponentSlot = std::is_integral_v<T> || std::is_enum_v<T> ||
                                           std::is_pointer_v<T> || std::is_null_pointer_v<T> ||
                                           (std::is_trivially_copyable_v<T> &&
                                            sizeof(T) <= sizeof(RefConType));

template <class T>
inline RefConType ToComponentSlot(T value) {
    static_assert(kFitsComponentSlot<T>, "this type does not fit a parameter slot; pass a pointer to it");
    if constexpr (std::is_null_pointer_v<T>) {
        return 0;
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<RefConType>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return ToComponentSlot(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return static_cast<RefConType>(static_cast<intptr_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<RefConType>(value);
    } else {
        RefConType slot = 0;
        std::memcpy(&slot, &value, sizeof(T));
        return slot;
    }
}

template <class T>
inline T FromComponentSlot(RefConType slot) {
    static_assert(kFitsComponentSlot<T>, "this type does not fit a parameter slot; pass a pointer to it");
    if constexpr (std::is_null_pointer_v<T>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(FromComponentSlot<std::underlying_type_t<T>>(slot));
    } else if constexpr (std::is_same_v<T, bool>) {
        return slot != 0;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(slot);
    } else {
        T value;
        std::memcpy(&value, &slot, sizeof(T));
        return value;
    }
}

// ---------------------------------------------------------------------------------
// Registration.

// A resource kept with a component ('sent', 'snfo', 'cdci', ...). Public resources
// are the ones GetComponentPublicResource hands out without opening the component.
struct ComponentResourceSpec {
    OSType type;
    SInt16 id;
    const void* data;  // stored bytes, copied at registration
    size_t size;
    bool isPublic = false;
};

// A numbered list of strings, read with GetComponentIndString (1-based).
struct ComponentStringListSpec {
    SInt16 id;
    std::span<const char* const> strings;
};

struct ComponentRegistration {
    ComponentDescription description;
    ComponentRoutineProcPtr entry;
    const char* name;  // may be null
    const char* info;  // may be null
    UInt32 version;    // as the listing reports it; GetComponentVersion asks the component
    std::span<const ComponentResourceSpec> resources = {};
    std::span<const ComponentStringListSpec> stringLists = {};
    const char* sourceFolder = nullptr;  // the component's folder in the source tree, for listings
};

// Component flags the component manager reads at registration.
inline constexpr UInt32 kComponentWantsRegisterMessage = 0x80000000;  // ask it with Register (-5)

// Returns the new component, or null (MemError-style status in *err when given):
// kErrParam for a null entry. A component whose flags ask for it is opened once and asked
// with its Register call (-5); any answer but 0 drops it again: null, with *err kErrNone.
Component RegisterComponentWithEntry(const ComponentRegistration& registration, VYStatus* err = nullptr);
// Refused with kErrParam while instances are open; kErrNoComponent for an unknown one.
VYStatus UnregisterComponent(Component component);

// ---------------------------------------------------------------------------------
// Finding and describing components. Zero type, subtype and manufacturer fields of
// `looking` match anything; flags match when equal under looking's flags mask. A
// null `looking` matches every component. Order is registration order.
Component FindNextComponent(Component previous, const ComponentDescription* looking);
long CountComponents(const ComponentDescription* looking);
// Changes with every registration and removal: a caller that keeps what it found can tell when to
// look again.
SInt32 GetComponentListModSeed();
// Makes the component the first that searches find among the components of its type and, as the
// flags add, its subtype (kSetDefaultComponentSubType) and manufacturer: FindNextComponent and the
// default opens meet it before them from then on. kErrNoComponent for an unknown one.
inline constexpr SInt16 kSetDefaultComponentManufacturer = 1;
inline constexpr SInt16 kSetDefaultComponentSubType = 2;
VYStatus SetDefaultComponent(Component component, SInt16 flags);

// Fills any of the outputs given: the description, and the name and info as
// length-prefixed strings in the handles (resized to fit). The icon handle, when
// given, is emptied: components carry no icons here.
VYStatus GetComponentInfo(Component component, ComponentDescription* description, Handle name, Handle info,
                       Handle icon);
VYStatus GetComponentInfo(ComponentInstance instance, ComponentDescription* description, Handle name,
                       Handle info, Handle icon);

RefConType GetComponentRefcon(Component component);
void SetComponentRefcon(Component component, RefConType refcon);
RefConType GetComponentRefcon(ComponentInstance instance);
void SetComponentRefcon(ComponentInstance instance, RefConType refcon);
long CountComponentInstances(Component component);
long CountComponentInstances(ComponentInstance instance);

// The version the component was registered with (0 for an unknown component).
UInt32 GetComponentRegisteredVersion(Component component);
// The source folder it was registered with ("" when none was given or it is unknown).
std::string GetComponentSourceFolder(Component component);

// The component an instance was opened from (null for an invalid instance).
Component GetComponentOfInstance(ComponentInstance instance);

// Resources. Each returns a new handle the caller disposes; kErrResNotFound when
// the component has no such resource.
VYStatus GetComponentResource(Component component, OSType type, SInt16 id, Handle* resource);
VYStatus GetComponentResource(ComponentInstance instance, OSType type, SInt16 id, Handle* resource);
// The registered public resource; when there is none, the component is opened and
// asked through selector -10 if it answers that selector.
VYStatus GetComponentPublicResource(Component component, OSType type, SInt16 id, Handle* resource);
// The public resources of every component matching `looking`, gathered in a new atom
// container (host/atoms/atom_container.h) the caller disposes: one 'comp' atom per
// component that has the resource, in search order, whose atom ID is the component
// and whose one child (type `type`, ID `id`) holds the resource's bytes. For a
// component without that resource, `missing` (when given) may supply one: it returns
// kErrNone and a handle the host copies and disposes; any other status skips the
// component. Components are not opened for this. `flags` is accepted and not used.
using GetMissingComponentResourceProcPtr = VYStatus (*)(Component component, OSType type, SInt16 id,
                                                     void* refCon, Handle* resource);
VYStatus GetComponentPublicResourceList(OSType type, SInt16 id, SInt32 flags,
                                     const ComponentDescription* looking,
                                     GetMissingComponentResourceProcPtr missing, void* refCon,
                                     Handle* atomContainer);

// The component's resources (every registered one, public or not, and its string lists as 'STR#'
// resources) as a read-only resource file of their own, which becomes the current resource file:
// Get1Resource and the other resource calls find them there. The caller keeps the file it was
// using (CurResFile) and makes it current again after CloseComponentResFile. kResFileNotOpened for
// an unknown component.
SInt16 OpenComponentResFile(Component component);
SInt16 OpenComponentResFile(ComponentInstance instance);
VYStatus CloseComponentResFile(SInt16 refNum);
// The same for an instance, as a status: kErrResNotFound (and *refNum kResFileNotOpened) when the
// file cannot be opened.
VYStatus OpenAComponentResFile(ComponentInstance instance, SInt16* refNum);

// String `index` (1-based) of list `listID` as a length-prefixed string; an empty
// string and kErrResNotFound when the list or the index does not exist.
VYStatus GetComponentIndString(Component component, StringPtr string, SInt16 listID, SInt16 index);
VYStatus GetComponentIndString(ComponentInstance instance, StringPtr string, SInt16 listID, SInt16 index);
// The same for callers that have not opened the component: every string list is public.
VYStatus GetComponentPublicIndString(Component component, StringPtr string, SInt16 listID, SInt16 index);

// ---------------------------------------------------------------------------------
// Instances.

// Opens an instance: the instance exists (and is counted) before the component's
// Open runs. When Open fails, the component's Close is called with whatever storage
// Open registered, the instance is discarded and Open's status is returned; so an
// Open that frees its record on failure must first clear the storage.
VYStatus OpenAComponent(Component component, ComponentInstance* instance);
ComponentInstance OpenComponent(Component component);  // null on failure
// The first component of that type and subtype (any manufacturer); kErrNoComponent
// when there is none.
VYStatus OpenADefaultComponent(OSType type, OSType subType, ComponentInstance* instance);
ComponentInstance OpenDefaultComponent(OSType type, OSType subType);
// Calls the component's Close and discards the instance, whatever Close returns.
// A null instance passes (kErrNone).
VYStatus CloseComponent(ComponentInstance instance);

void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);
void SetComponentInstanceError(ComponentInstance instance, VYStatus error);
VYStatus GetComponentInstanceError(ComponentInstance instance);
bool IsValidComponentInstance(ComponentInstance instance);

// Live instances of all components together, for leak checks.
size_t LiveComponentInstanceCount();

// ---------------------------------------------------------------------------------
// Calls.

// Hands a block to the instance's dispatch entry with its storage.
// kErrBadComponentInstance for an invalid instance, kErrParam for a null block. An
// exception escaping the component becomes a status here (kErrMemFull for failed
// allocations, kErrParam otherwise).
VYStatus CallComponentDispatch(ComponentInstance instance, ComponentParameters* params);
// Passes a received block on unchanged (selector, parameters) to another instance.
VYStatus DelegateComponentCall(ComponentParameters* originalParams, ComponentInstance instance);

// Builds the block and calls the component: the helper behind every one-line
// wrapper in host/interfaces/.
template <class... Args>
inline VYStatus CallComponent(ComponentInstance instance, SInt16 selector, Args... args) {
    static_assert(sizeof...(Args) <= kComponentMaxParameters, "too many parameters for one call");
    ComponentParameters block;
    block.flags = 0;
    block.paramSize = static_cast<UInt8>(sizeof...(Args) * sizeof(RefConType));
    block.what = selector;
    size_t slot = 0;
    ((block.params[slot++] = ToComponentSlot(args)), ...);
    (void)slot;
    return CallComponentDispatch(instance, &block);
}

// The standard calls.
VYStatus CallComponentCanDo(ComponentInstance instance, SInt16 selector);  // 1 = can do
VYStatus CallComponentTarget(ComponentInstance instance, ComponentInstance target);
VYStatus ComponentSetTarget(ComponentInstance instance, ComponentInstance target);  // same call
long GetComponentVersion(ComponentInstance instance);
