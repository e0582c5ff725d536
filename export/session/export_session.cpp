// The movie export session ('exse'): its selector table, registration and dispatch entry. The
// routines are in the folder's other files (session_internal.h).
#include "export/session/export_session.h"

#include "export/session/session_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/exportsession_glue.h"

namespace {

using namespace exse;

// clang-format off
constexpr SelectorEntry kMovieExportSessionSelectors[] = {
    ROW(ComponentSetComponentProperty, VYMES_SetComponentProperty),
    ROW(ComponentGetComponentProperty, VYMES_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, VYMES_GetComponentPropertyInfo),
    ACCEPT(ComponentTarget),
    ACCEPT(ComponentRegister),
    ROW(ComponentVersion, VYMES_Version),
    CANDO,
    ROW(ComponentClose, VYMES_Close),
    ROW(ComponentOpen, VYMES_Open),
    ROW(VYMovieExportSessionInitializeFromSerializedState, VYMES_InitializeFromSerializedState),
    ROW(VYMovieExportSessionCopySerializedState, VYMES_CopySerializedState),
    ROW(VYMovieExportSessionDoUserDialog, VYMES_DoUserDialog),
    ROW(VYMovieExportSessionPerform, VYMES_Perform),
    ROW(VYMovieExportSessionTask, VYMES_Task),
};
// clang-format on

// Negative selectors -13..-1; one range of 256: 0x0-0x4.
constexpr SelectorRange kMovieExportSessionRanges[] = {{0x05}};
// Joins the rows with the bounds that describe them, so a further session selector needs both its
// row and a wider range. It has to stay constexpr because the dispatch entry takes it as a
// template argument.
constexpr SelectorTable kMovieExportSessionTable{kMovieExportSessionSelectors, 13, kMovieExportSessionRanges};

}  // namespace

VYStatus VYMES_ComponentDispatch(ComponentParameters* params, void* storage) {
    // The table is bound at compile time; the entry itself keeps no state and passes the call's
    // parameters and the instance storage straight on.
    return DispatchFromTable<kMovieExportSessionTable>(params, storage);
}

// With constinit the record is filled in at compile time, so code that runs during static
// initialisation can already read it. The extern declaration in the header gives this const object
// external linkage; without it the name would be local to this file.
constinit const ComponentRegistration kMovieExportSessionRegistration{
    .description = {kMovieExportSessionType, kMovieExportSessionSubType, kVistrelManufacturer, 0, 0},
    .entry = VYMES_ComponentDispatch,
    .name = "Movie Export Session",
    .info = "Exports one movie to one target through a movie exporter, replacing the target safely",
    .version = static_cast<UInt32>(exse::kMovieExportSessionVersion),
    .sourceFolder = "export/session",
};
