// The resource data handler ('dhlr'/'rsrc'): its selector table, registration and dispatch
// entry; the routines are in resource_routines.cpp.
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/memory/memory_routines.h"
#include "host/components/dispatch.h"

namespace {

// Maps data handler calls to the resource routines; the dispatch entry looks selectors up here,
// and the registration hands that entry to the host. The ACCEPT rows name no routine because no
// read is left pending between calls: reads load the resource on demand, and ResourceScheduleData
// runs its completion before it returns. DataHTask and DataHFinishData thus have no queue to
// serve.
constexpr SelectorEntry kResourceSelectors[] = {
    ROW(ComponentVersion, ResourceVersion),
    CANDO,
    ROW(ComponentClose, ResourceClose),
    ROW(ComponentOpen, ResourceOpen),
    ROW(DataHGetData, ResourceGetData),
    ROW(DataHOpenForRead, ResourceOpenForRead),
    ACCEPT(DataHCloseForRead),
    ROW(DataHSetDataRef, ResourceSetDataRef),
    ROW(DataHGetDataRef, ResourceGetDataRef),
    ROW(DataHCompareDataRef, ResourceCompareDataRef),
    ACCEPT(DataHTask),
    ROW(DataHScheduleData, ResourceScheduleData),
    ACCEPT(DataHFinishData),
    ACCEPT(DataHFlushCache),
    ROW(DataHGetFileSize, ResourceGetFileSize),
    ROW(DataHCanUseDataRef, ResourceCanUseDataRef),
    ROW(DataHSetIdleManager, ResourceSetIdleManager),
};
// Starts one past the selector of the table's last row, so a row for a later selector must move
// this start too.
constexpr SelectorRange kResourceRanges[] = {{kDataHSetIdleManagerSelect + 1, kSelectorRefuse}};
constexpr SelectorTable kResourceTable{kResourceSelectors, 6, kResourceRanges};

}  // namespace

constinit const ComponentRegistration kResourceDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kResourceDataRefType, kVistrelManufacturer, 0, 0},
    .entry = ResourceDataHandlerComponentDispatch,
    .name = "Resource Data Handler",
    .info = "Serves one resource of a resource file",
    .version = kResourceDataHandlerVersion,
    .sourceFolder = "datahandlers/memory",
};

// The table is a template argument, so it must stay constexpr.
VYStatus ResourceDataHandlerComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kResourceTable>(params, storage);
}
