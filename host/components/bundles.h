// Component bundles: a shared library of components registers itself under its identifier with the
// address of one of its own symbols, and code that needs the bundle's executable (to look its own entry
// points up by name with the dynamic loader) finds it by that identifier.
#pragma once

#include <cstddef>

#include "host/core/types.h"

// The identifier of the main component bundle (a setting of the build).
inline constexpr char kVYMainBundleIdentifier[] = "vistrel.components";

// anchor: the address of any symbol of the bundle's executable. Registering an identifier again replaces
// the anchor. kErrParam for a null or empty identifier or a null anchor.
VYStatus VYRegisterBundle(const char* identifier, const void* anchor);
// Whether a bundle is registered under the identifier.
bool VYBundleIsRegistered(const char* identifier);
// The file-system path of the bundle's executable, zero-terminated, into path (capacity bytes).
// kErrFileNotFound when no bundle is registered under the identifier or the loader cannot tell the file;
// kErrParam when the path does not fit.
VYStatus VYBundleGetExecutablePath(const char* identifier, char* path, size_t capacity);

// A function of a registered bundle by name: one registered for it with VYRegisterBundleFunction
// (the functions of a bundle that lives in this process, as tests give), else the bundle's
// executable's exported symbol. Null when the bundle is not registered or has no such function.
void* VYBundleGetFunctionPointerForName(const char* identifier, const char* name);
// kErrParam for a null or empty identifier or name, or a null function.
VYStatus VYRegisterBundleFunction(const char* identifier, const char* name, void* function);
