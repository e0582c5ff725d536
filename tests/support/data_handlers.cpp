/*
 * Finds a bundle data handler by walking the component list, and builds the references such
 * handlers take. Each reference builder lays its bytes out in a string and passes them to
 * HandleWithBytes, which copies them into a new handle that the caller has to dispose. Atoms go
 * last in a reference, so the results of several ExtensionAtom calls can be joined and passed as
 * one `atoms` argument.
 */
#include "tests/support/data_handlers.h"

#include <cstring>

#include "bundle/bundle.h"
#include "datahandlers/memory/data_ref_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

ComponentInstance OpenBundleDataHandler(OSType subType, const char* name) {
    if (VistrelInitialize() != kErrNone) return nullptr;
    ComponentDescription looking{FourCC("dhlr"), subType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        if (name) {
            Handle h = NewHandle(0);
            GetComponentInfo(c, nullptr, h, nullptr, nullptr);
            // The name arrives as a length byte and its text, so the bytes 4 'c' 'l' 'i' 'p' give
            // "clip". An empty handle reads as "", which matches only an empty `name`.
            const std::string found =
                GetHandleSize(h) > 0 ? std::string(*h + 1, static_cast<size_t>(**h)) : "";
            DisposeHandle(h);
            if (found != name) continue;
        }
        return OpenComponent(c);
    }
    return nullptr;
}

Handle HandleWithBytes(std::string_view bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

std::string BytesOfHandle(Handle h) {
    if (!h || !*h) return {};
    return std::string(*h, static_cast<size_t>(GetHandleSize(h)));
}

std::string ExtensionAtom(OSType type, std::string_view payload) {
    std::string atom(8, '\0');
    // The size counts the 8 header bytes too: a 9-byte payload stores 17.
    StoreBE32(atom.data(), static_cast<uint32_t>(payload.size() + 8));
    StoreBE32(atom.data() + 4, type);
    atom.append(payload);
    return atom;
}

std::string LengthPrefixed(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
    return out;
}

Handle MakeHandleDataRef(RefConType handleField, bool withName, std::string_view name,
                         std::string_view atoms) {
    std::string bytes(kRefAddressSize, '\0');
    StoreRefAddress(bytes.data(), handleField);
    if (withName) bytes += LengthPrefixed(name);
    bytes.append(atoms);
    return HandleWithBytes(bytes);
}

Handle MakePointerDataRef(RefConType pointer, SInt32 size, std::string_view atoms) {
    std::string bytes(kPointerRefAtomsOffset, '\0');
    StoreRefAddress(bytes.data(), pointer);
    StoreBE32(bytes.data() + kPointerRefSizeOffset, static_cast<uint32_t>(size));
    bytes.append(atoms);
    return HandleWithBytes(bytes);
}

Handle MakeURLDataRef(std::string_view url) {
    std::string text(url);
    // The view may not end in a zero, so the copy supplies one, and the extra byte in the length
    // takes it into the handle.
    return HandleWithBytes(std::string_view(text.c_str(), text.size() + 1));
}
