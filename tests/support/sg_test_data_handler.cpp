#include "tests/support/sg_test_data_handler.h"

#include <cstring>
#include <new>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

namespace {

struct TestDHGlobals {
    std::string path;
    SInt16 ref = 0;
};

SGTestDataHandlerScript gScript;

VYStatus TD_Open(TestDHGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) TestDHGlobals;
    if (!g) return kErrMemFull;
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}
VYStatus TD_Close(TestDHGlobals* g, ComponentInstance) {
    if (g && g->ref) KQClose(g->ref);
    delete g;
    return kErrNone;
}
VYStatus TD_Version(TestDHGlobals*) {
    return 0x00010000;
}
VYStatus TD_SetDataRef(TestDHGlobals* g, Handle dataRef) {
    if (!dataRef) return kErrParam;
    g->path.assign(*dataRef, strnlen(*dataRef, static_cast<size_t>(GetHandleSize(dataRef))));
    return kErrNone;
}
VYStatus TD_CanUseDataRef(TestDHGlobals*, Handle, SInt32* flags) {
    if (flags) *flags = kDataHCanStreamingWrite;
    return kErrNone;
}
VYStatus TD_CreateFile(TestDHGlobals* g, OSType, Boolean deleteExisting) {
    SInt16 ref = 0;
    VYStatus err = KQOpenPath(g->path.c_str(), kKQPermReadWrite, &ref, kKQOpenCreate);
    if (!err && deleteExisting) err = KQSetEOF64(ref, 0);
    if (ref) KQClose(ref);
    return err;
}
VYStatus TD_OpenForWrite(TestDHGlobals* g) {
    if (g->ref) return kErrNone;
    return KQOpenPath(g->path.c_str(), kKQPermReadWrite, &g->ref);
}
VYStatus TD_CloseForWrite(TestDHGlobals* g) {
    if (g->ref) KQClose(g->ref);
    g->ref = 0;
    return kErrNone;
}
VYStatus TD_GetFileSize64(TestDHGlobals* g, wide* size) {
    SInt64 eof = 0;
    if (VYStatus err = KQGetEOF64(g->ref, &eof)) return err;
    *size = Int64ToWide(eof);
    return kErrNone;
}
VYStatus TD_SetFileSize64(TestDHGlobals* g, const wide* size) {
    return KQSetEOF64(g->ref, WideToInt64(*size));
}
VYStatus TD_Write64(TestDHGlobals* g, Ptr data, const wide* offset, SInt32 size, DataHCompletionUPP completion,
                    RefConType refCon) {
    const SInt64 at = WideToInt64(*offset);
    UInt32 count = static_cast<UInt32>(size);
    VYStatus err = KQWrite64(g->ref, &count, data, &at, nullptr);
    if (completion) {
        if (++gScript.asyncWrites == gScript.failAsyncWrite) err = gScript.failure;
        completion(data, refCon, err);
        return kErrNone;
    }
    return err;
}
VYStatus TD_GetPreferredBlockSize(TestDHGlobals*, SInt32* size) {
    *size = 512;
    return kErrNone;
}
VYStatus TD_GetFreeSpace64(TestDHGlobals*, wide* freeSize) {
    *freeSize = Int64ToWide(int64_t{64} << 20);
    return kErrNone;
}
VYStatus TD_FlushData(TestDHGlobals*) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTestDHSelectors[] = {
    ROW(ComponentVersion, TD_Version),
    CANDO,
    ROW(ComponentClose, TD_Close),
    ROW(ComponentOpen, TD_Open),
    ROW(DataHFlushData, TD_FlushData),
    ROW(DataHOpenForWrite, TD_OpenForWrite),
    ROW(DataHCloseForWrite, TD_CloseForWrite),
    ROW(DataHSetDataRef, TD_SetDataRef),
    ROW(DataHCanUseDataRef, TD_CanUseDataRef),
    ROW(DataHCreateFile, TD_CreateFile),
    ROW(DataHGetPreferredBlockSize, TD_GetPreferredBlockSize),
    ROW(DataHWrite64, TD_Write64),
    ROW(DataHGetFileSize64, TD_GetFileSize64),
    ROW(DataHSetFileSize64, TD_SetFileSize64),
    ROW(DataHGetFreeSpace64, TD_GetFreeSpace64),
};
// clang-format on
constexpr SelectorRange kTestDHRanges[] = {{256, kSelectorRefuse}};
constexpr SelectorTable kTestDHTable{kTestDHSelectors, 4, kTestDHRanges};

VYStatus TestDHDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTestDHTable>(p, storage);
}

}  // namespace

SGTestDataHandlerScript& SGTestDataHandlerScriptOf() {
    return gScript;
}

Handle SGTestDataRef(const std::string& path) {
    Handle h = NewHandleClear(static_cast<Size>(path.size() + 1));
    if (h) std::memcpy(*h, path.data(), path.size());
    return h;
}

RegisteredSGTestDataHandler::RegisteredSGTestDataHandler() {
    const ComponentRegistration r{{kDataHandlerComponentType, kSGTestDataRefType, FourCC("test"), 0, 0},
                                  TestDHDispatch,
                                  "Grabber test data handler",
                                  "",
                                  1};
    component = RegisterComponentWithEntry(r);
}

RegisteredSGTestDataHandler::~RegisteredSGTestDataHandler() {
    if (component) UnregisterComponent(component);
}
