// The media-link importer component ('eat ' 'vylk'): its selector table, MIME list and
// registration. The routines are in eat_embed_import.cpp.
#include "misc/medialink/eat_embed.h"

#include <array>
#include <string>

#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/movies/movie_import.h"
#include "misc/medialink/eat_embed_routines.h"

namespace {

using namespace misc;

// Pairs each selector with the routine that serves it. EatEmbedComponentDispatch works from this
// table, so a new routine needs a row here as well as its definition.
constexpr SelectorEntry kEatEmbedSelectors[] = {
    ROW(ComponentVersion, EatEmbedVersion),
    CANDO,
    ROW(ComponentClose, EatEmbedClose),
    ROW(ComponentOpen, EatEmbedOpen),
    ROW(MovieImportHandle, EatEmbedHandle),
    ROW(MovieImportFile, EatEmbedFile),
    ROW(MovieImportDataRef, EatEmbedDataRef),
    ROW(MovieImportGetMIMETypeList, EatEmbedGetMIMETypeList),
    ROW(MovieImportIdle, EatEmbedIdle),
    ROW(MovieImportGetLoadState, EatEmbedGetLoadState),
};
constexpr SelectorRange kEatEmbedRanges[] = {{0x1a}};
constexpr SelectorTable kEatEmbedTable{kEatEmbedSelectors, 4, kEatEmbedRanges};

// The MIME types the importer claims: an atom container of one 'mime' atom per type.
constexpr const char* kMIMETypes[] = {kVYMediaLinkMIMEType};
// 12 leading bytes, a 20-byte root header, then a 20-byte header plus the text for each type. The
// one type here has 32 characters, so the list is 12 + 20 + 20 + 32 = 84 bytes.
constexpr size_t MIMEListSize() {
    size_t n = 12 + 20;
    for (const char* m : kMIMETypes) n += 20 + std::char_traits<char>::length(m);
    return n;
}
// Built at compile time, with each number stored big-endian. Bytes not written stay zero from the
// initialiser.
constexpr std::array<UInt8, MIMEListSize()> MakeMIMEList() {
    std::array<UInt8, MIMEListSize()> b{};
    auto be32 = [&b](size_t at, UInt32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UInt8>(v >> (24 - 8 * i));
    };
    // The root's size leaves out the 12 leading bytes: 84 - 12 = 72.
    be32(12, static_cast<UInt32>(MIMEListSize() - 12));
    be32(16, FourCC("sean"));
    be32(20, 1);
    // Only the low byte of the child count is written, so this layout holds at most 255 types.
    b[27] = static_cast<UInt8>(std::size(kMIMETypes));  // children
    size_t at = 32;
    UInt32 id = 1;
    // Children start at offset 32, right after the root header. The single atom is 52 bytes with
    // id 1, its text starts at 52, and at ends at 84, the array's size. The text has no
    // terminating zero.
    for (const char* m : kMIMETypes) {
        const size_t n = std::char_traits<char>::length(m);
        be32(at, static_cast<UInt32>(20 + n));
        be32(at + 4, FourCC("mime"));
        be32(at + 8, id++);
        for (size_t i = 0; i < n; ++i) b[at + 20 + i] = static_cast<UInt8>(m[i]);
        at += 20 + n;
    }
    return b;
}
// A namespace-scope constant, so the pointer kept in kEatEmbedResources stays valid for the whole
// run.
constexpr auto kMIMEList = MakeMIMEList();

// EatEmbedGetMIMETypeList looks this resource up by the same type and ID, so both places must
// change together.
constexpr ComponentResourceSpec kEatEmbedResources[] = {
    {FourCC("mime"), kVYMediaLinkImportMIMEResourceID, kMIMEList.data(), kMIMEList.size(), true},
};

}  // namespace

VYStatus EatEmbedComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kEatEmbedTable>(params, storage);
}

constinit const ComponentRegistration kMediaLinkImporterRegistration{
    {kMovieImportType, misc::kVYMediaLinkSubType, kVistrelManufacturer, kVYMovieImportMakesOwnMovie, 0},
    EatEmbedComponentDispatch,
    "Media Link Importer",
    "Opens the movie a media-link file names, with the file's presentation settings",
    misc::kVYMediaLinkImporterVersion,
    kEatEmbedResources,
    {},
    "misc/medialink",
};
