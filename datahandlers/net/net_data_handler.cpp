// The network data handler ('dhlr'/'url '): its selector table, registration and dispatch entry;
// the routines are in net_routines.cpp.
#include "datahandlers/net/net_data_handler.h"

#include "datahandlers/net/net_routines.h"
#include "host/components/dispatch.h"

namespace {

// Routes data handler calls to routines that share one URL transfer, kept in NetGlobals. A client
// sets the reference, opens for reading, which starts the transfer, and then reads; a read before
// the open gets kErrParam. Scheduled reads still short of bytes stay queued until DataHTask
// delivers them or DataHFinishData waits for them or drops them. DataHCloseForRead needs a routine
// too, since it disposes of the transfer and clears that queue.
constexpr SelectorEntry kNetSelectors[] = {
    ROW(ComponentVersion, NetVersion),
    CANDO,
    ROW(ComponentClose, NetClose),
    ROW(ComponentOpen, NetOpen),
    ROW(DataHGetData, NetGetData),
    ROW(DataHOpenForRead, NetOpenForRead),
    ROW(DataHCloseForRead, NetCloseForRead),
    ROW(DataHSetDataRef, NetSetDataRef),
    ROW(DataHGetDataRef, NetGetDataRef),
    ROW(DataHCompareDataRef, NetCompareDataRef),
    ROW(DataHTask, NetTask),
    ROW(DataHScheduleData, NetScheduleData),
    ROW(DataHFinishData, NetFinishData),
    ACCEPT(DataHFlushCache),
    ROW(DataHGetFileSize, NetGetFileSize),
    ROW(DataHCanUseDataRef, NetCanUseDataRef),
    ROW(DataHGetAvailableFileSize, NetGetAvailableFileSize),
    ROW(DataHSetDataRefWithAnchor, NetSetDataRefWithAnchor),
    ROW(DataHScheduleData64, NetScheduleData64),
    ROW(DataHGetFileSize64, NetGetFileSize64),
    ROW(DataHGetDataRefAsType, NetGetDataRefAsType),
    ROW(DataHGetDataRefExtension, NetGetDataRefExtension),
    ROW(DataHSetIdleManager, NetSetIdleManager),
};
constexpr SelectorRange kNetRanges[] = {{kDataHSetIdleManagerSelect + 1, kSelectorRefuse}};
constexpr SelectorTable kNetTable{kNetSelectors, 6, kNetRanges};

}  // namespace

// constinit makes the compiler reject an initializer that would need code at startup, so the
// record is complete before any dynamic initialization reads it.
constinit const ComponentRegistration kNetDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kURLDataRefType, kVistrelManufacturer, 0, 0},
    .entry = NetDataHandlerComponentDispatch,
    .name = "Network Data Handler",
    .info = "Serves the bytes of http, https and ftp URLs under the network policy",
    .version = kNetDataHandlerVersion,
    .sourceFolder = "datahandlers/net",
};

VYStatus NetDataHandlerComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kNetTable>(params, storage);
}
