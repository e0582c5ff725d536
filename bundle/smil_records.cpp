/*
 * Turns a SMIL file into a text dump in one call. The path is resolved to an alias for the parser,
 * the parsed file is combined with the caller's system test values, and the dumper writes the
 * result. Everything allocated on the way is freed before returning.
 */
#include "bundle/smil_records.h"

#include <algorithm>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/memory/memory.h"
#include "smil/importer/smil_dump.h"
#include "smil/importer/smil_parser.h"

VYStatus VistrelDumpSMILFile(const char* path, const VistrelSMILTests& tests, bool json, std::string* dump,
                             std::string* errorText, SInt32* errorLine) {
    if (!path || !dump) return kErrParam;
    FSRef ref{};
    FSSpec spec{};
    Boolean folder = false;
    if (VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, &folder)) return err;
    if (folder) return kErrParam;
    if (VYStatus err = FSMakeFSSpecFromRef(&ref, &spec)) return err;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(&spec, &alias)) return err;
    smil::SMILFile* file = nullptr;
    smil::SMILParseError error{};
    const VYStatus err = smil::SMILParser_ReadFile(alias, FourCC("alis"), 0, 0x7FFFFFFF,
                                                   &file, false, nullptr, &error);
    // Freed before the status is looked at, so success and failure both release it.
    DisposeHandle(alias);
    if (err) {
        // The error text is a Pascal string: its first byte is the length.
        if (errorText) errorText->assign(reinterpret_cast<const char*>(error.text + 1), error.text[0]);
        if (errorLine) *errorLine = error.line;
        return err;
    }
    // The MIME types as the build context holds them: zero-terminated, ended by an empty one.
    std::string packed;
    // Empty items are dropped, since an empty string would end the packed list early: "a,,b"
    // becomes a, zero, b, zero, and then the final zero.
    for (size_t at = 0; at < tests.mimeTypes.size();) {
        const size_t comma = std::min(tests.mimeTypes.find(',', at), tests.mimeTypes.size());
        if (comma > at) packed += tests.mimeTypes.substr(at, comma - at) + '\0';
        at = comma + 1;
    }
    packed += '\0';
    Handle types = NewHandle(static_cast<Size>(packed.size()));
    if (!types) {
        smil::SMILParse_DisposeSMILFile(file);
        return kErrMemFull;
    }
    BlockMoveData(packed.data(), *types, static_cast<Size>(packed.size()));
    // The context only borrows the language string and the handle, so the handle is disposed of
    // after the dump.
    const smil::SMILBuildContext context{tests.availableBitrate, tests.userLanguage.c_str(), types, nullptr};
    *dump = smil::DumpSMILFile(file, &context, json);
    DisposeHandle(types);
    smil::SMILParse_DisposeSMILFile(file);
    return kErrNone;
}
