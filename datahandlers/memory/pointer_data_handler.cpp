// The pointer data handler ('dhlr'/'ptr ', and 'dhlr'/'null' for no data): its selector
// table, registrations and dispatch entry; the routines are in pointer_routines.cpp.
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/memory/memory_routines.h"
#include "host/components/dispatch.h"

namespace {

// Maps the selectors of data handler calls to the pointer routines. Two registrations, for 'ptr '
// and for 'null', lead to the same dispatch entry and so to this one table. The routines therefore
// have to tell the two apart themselves, by the dataRefType in their globals. Rows without a
// routine name need no code in pointer_routines.cpp.
constexpr SelectorEntry kPointerSelectors[] = {
    ROW(ComponentVersion, PointerVersion),
    CANDO,
    ROW(ComponentClose, PointerClose),
    ROW(ComponentOpen, PointerOpen),
    ROW(DataHGetData, PointerGetData),
    ACCEPT(DataHOpenForRead),
    ACCEPT(DataHCloseForRead),
    ROW(DataHSetDataRef, PointerSetDataRef),
    ROW(DataHGetDataRef, PointerGetDataRef),
    ROW(DataHCompareDataRef, PointerCompareDataRef),
    ACCEPT(DataHTask),
    ROW(DataHScheduleData, PointerScheduleData),
    ACCEPT(DataHFinishData),
    ACCEPT(DataHFlushCache),
    ROW(DataHGetFileSize, PointerGetFileSize),
    ROW(DataHCanUseDataRef, PointerCanUseDataRef),
    ROW(DataHGetFreeSpace, PointerGetFreeSpace),
    ROW(DataHGetFileName, PointerGetFileName),
    ROW(DataHGetOrvaneOSFileType, PointerGetOrvaneOSFileType),
    ROW(DataHGetMIMEType, PointerGetMIMEType),
    ROW(DataHGetInfoFlags, PointerGetInfoFlags),
    ROW(DataHSetDataRefExtension, PointerSetDataRefExtension),
    ROW(DataHGetDataRefExtension, PointerGetDataRefExtension),
    ROW(DataHSetIdleManager, PointerSetIdleManager),
};
// The range begins right after the DataHSetIdleManager selector, the last one with a row above; a
// row added for a later selector has to be weighed against it.
constexpr SelectorRange kPointerRanges[] = {{kDataHSetIdleManagerSelect + 1, kSelectorRefuse}};
constexpr SelectorTable kPointerTable{kPointerSelectors, 6, kPointerRanges};

}  // namespace

// constinit has the record filled in at compile time, so it does not depend on the order in which
// other files initialise their globals.
constinit const ComponentRegistration kPointerDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kPointerDataRefType, kVistrelManufacturer, 0, 0},
    .entry = PointerDataHandlerComponentDispatch,
    .name = "Pointer Data Handler",
    .info = "Serves movie data at a pointer",
    .version = kPointerDataHandlerVersion,
    .sourceFolder = "datahandlers/memory",
};

constinit const ComponentRegistration kNullDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kNullDataRefType, kVistrelManufacturer, 0, 0},
    .entry = PointerDataHandlerComponentDispatch,
    .name = "Null Data Handler",
    .info = "Serves no data",
    .version = kPointerDataHandlerVersion,
    .sourceFolder = "datahandlers/memory",
};

VYStatus PointerDataHandlerComponentDispatch(ComponentParameters* params, void* storage) {
    // The table is a template argument, so it has to remain a constant expression.
    return DispatchFromTable<kPointerTable>(params, storage);
}
