// A system library that a host service loads when it is first needed, not when the process starts:
// loading a library with its own dependencies costs every process that never uses the service.
#pragma once

#include <cstddef>
#include <vector>

struct VYLibraryFunction {
    const char* name;
    void** slot;
};

// Opens the libraries (by their file names; each stays loaded) and fills every slot with the function
// of that name, looked up in them in turn. False when a library cannot be opened or lacks a function,
// said in the system log with the library's or the function's name (the slots are then not to be used).
bool VYLoadSystemLibrary(const char* const* libraries, size_t libraryCount,
                         const VYLibraryFunction* functions, size_t functionCount);

// Says on standard error that a library the host needs cannot be loaded, and stops the process.
[[noreturn]] void VYSystemLibraryMissing(const char* library);

// A table of a library's functions, each a member under the function's own name:
//   #define ZLIB(X) X(inflate) X(inflateEnd)
//   struct ZlibTable { ZLIB(VY_LIBRARY_MEMBER) };
// and its rows for VYLoadSystemLibrary: { ZLIB(VY_LIBRARY_ROW) } with the table named t.
// (A name the library's header defines as a macro for the exported one is looked up as that one.)
#define VY_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define VY_LIBRARY_TEXT(name) #name
#define VY_LIBRARY_ROW(name) {VY_LIBRARY_TEXT(name), reinterpret_cast<void**>(&t.name)},

// The table of a library the host depends on (as it did when the library was linked at start), loaded
// on the first call from any thread; a process whose library is missing stops there, saying which.
template <class Table>
const Table& VYRequiredLibrary(const char* library, std::vector<VYLibraryFunction> (*rows)(Table& t)) {
    static Table table;
    static const bool loaded = [&] {
        const std::vector<VYLibraryFunction> f = rows(table);
        return VYLoadSystemLibrary(&library, 1, f.data(), f.size());
    }();
    if (!loaded) VYSystemLibraryMissing(library);
    return table;
}
