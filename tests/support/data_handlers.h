// Helpers for tests that drive the bundle's data handlers: opening one by subtype (and
// name, where several share a subtype), building references and moving bytes in and out
// of handles.
#pragma once

#include <string>
#include <string_view>

#include "host/components/components.h"
#include "host/core/types.h"

// Opens the bundle's 'dhlr' component of that subtype (the one with that name when
// given); null when there is none.
ComponentInstance OpenBundleDataHandler(OSType subType, const char* name = nullptr);

Handle HandleWithBytes(std::string_view bytes);
std::string BytesOfHandle(Handle h);

// One extension atom: size, type, payload.
std::string ExtensionAtom(OSType type, std::string_view payload);
// A length byte and the text.
std::string LengthPrefixed(std::string_view text);

// A handle reference: the handle field, then (when `withName`) the name length and name,
// then the atoms.
Handle MakeHandleDataRef(RefConType handleField, bool withName = false, std::string_view name = {},
                         std::string_view atoms = {});
// A pointer reference: pointer, size, atoms.
Handle MakePointerDataRef(RefConType pointer, SInt32 size, std::string_view atoms = {});
// A null-terminated URL reference.
Handle MakeURLDataRef(std::string_view url);
