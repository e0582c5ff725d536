// The media-link exporter component ('spit' 'vylk'): its selector table and registration. The
// routines are in spit_embed_export.cpp.
#include "misc/medialink/spit_embed.h"

#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/spit_embed_routines.h"

namespace {

using namespace misc;

constexpr SelectorEntry kSpitEmbedSelectors[] = {
    ROW(ComponentVersion, SpitEmbedVersion),
    CANDO,
    ROW(ComponentClose, SpitEmbedClose),
    ROW(ComponentOpen, SpitEmbedOpen),
    ROW(MovieExportToFile, SpitEmbedToFile),
    ROW(MovieExportToDataRef, SpitEmbedToDataRef),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitEmbedGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitEmbedSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitEmbedGetFileNameExtension),
};
constexpr SelectorRange kSpitEmbedRanges[] = {{0x00}, {0x0f}};
constexpr SelectorTable kSpitEmbedTable{kSpitEmbedSelectors, 4, kSpitEmbedRanges, 128};

}  // namespace

VYStatus SpitEmbedComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpitEmbedTable>(params, storage);
}

constinit const ComponentRegistration kMediaLinkExporterRegistration{
    {kMovieExportType, misc::kVYMediaLinkSubType, kVistrelManufacturer, 0, 0},
    SpitEmbedComponentDispatch,
    "Media Link",
    "Writes a media-link file naming the movie with its presentation settings",
    misc::kVYMediaLinkExporterVersion,
    {},
    {},
    "misc/medialink",
};
