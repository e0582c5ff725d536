// The classic-sound movie exporter's component: its selector table, Open and Close, the small
// movie-export selectors and its component properties (class 'spit').
#include "export/classicsound/classic_movie.h"

#include <cstring>

#include "export/classicsound/classic_movie_internal.h"
#include "export/engine/output_track.h"
#include "export/spit/spit_dialog_resources.h"
#include "export/utils/export_utils.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace classicmovie {

namespace {

// Answers the component calls made to this movie exporter: the dispatch function at the end hands
// each call to a handler through a selector table. Open creates the instance record that the other
// handlers work on and Close releases it. Component properties are driven by one table that says
// for each id how its value is stored, and the info, get and set handlers all look ids up there.
// Get and set first ask for the property's size and flags through the instance, so they depend on
// the self that Open stores.
constexpr OSType kMovieFileExtension = FourCC("mov ");
constexpr UInt32 kGetNow = kComponentPropertyFlagCanGetNow;                                    // 8
constexpr UInt32 kGetSetNow = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;  // 10

// kFixed reads a constant and refuses writes, kByte is a plain byte of the instance, kSwitch is a
// byte that takes a default when first read, and kStorage is a procedure with its reference
// constant.
enum class Kind { kFixed, kByte, kSwitch, kStorage };

// One row of the property table. field and byDefault are null for the kinds that do not use them,
// so code must look at kind before following either.
struct Property {
    OSType id;
    Kind kind;
    UInt8 fixedValue;                           // kFixed
    UInt8 SpitMovieSoundMgrInstance::*field;    // kByte, kSwitch
    Boolean (*byDefault)();                     // kSwitch
};

// Passes the check's answer on unchanged: when the key is reported disabled, the 'vgwr' switch
// defaults to on.
Boolean ThroughOffscreenByDefault() {
    return ISOUtils_CheckThroughVisualContextMediaKeyDisabled();
}

const Property kProperties[] = {
    // The fixed sound choices of this exporter, reported to clients that ask.
    {FourCC("smec"), Kind::kFixed, 1, nullptr, nullptr},
    {FourCC("smsc"), Kind::kFixed, 1, nullptr, nullptr},
    {FourCC("smss"), Kind::kFixed, 0, nullptr, nullptr},
    {FourCC("opid"), Kind::kByte, 0, &SpitMovieSoundMgrInstance::opid, nullptr},
    {FourCC("dint"), Kind::kByte, 0, &SpitMovieSoundMgrInstance::deinterlace, nullptr},
    {FourCC("paof"), Kind::kByte, 0, &SpitMovieSoundMgrInstance::preallocate, nullptr},
    {FourCC("nssp"), Kind::kSwitch, 0, &SpitMovieSoundMgrInstance::noSourceSamplePass,
     ISOUtils_SupportNoSourceSamplePassMediaKeyEnabled},
    {FourCC("skip"), Kind::kSwitch, 0, &SpitMovieSoundMgrInstance::sourceSampleSkipping,
     ISOUtils_SupportSourceSampleSkippingMediaKeyEnabled},
    {FourCC("vcom"), Kind::kSwitch, 0, &SpitMovieSoundMgrInstance::forceCompositing,
     ISOUtils_CheckForceCompositingMediaKeyEnabled},
    {FourCC("vgwr"), Kind::kSwitch, 0, &SpitMovieSoundMgrInstance::renderThroughOffscreen, ThroughOffscreenByDefault},
    {FourCC("vseq"), Kind::kSwitch, 0, &SpitMovieSoundMgrInstance::compressWithSequence,
     ISOUtils_CheckCompressWithSequenceMediaKeyEnabled},
    {FourCC("stgr"), Kind::kStorage, 0, nullptr, nullptr},
};

// Null for another property class or an unknown id. The result points into the constant table, so
// it stays valid and is not to be freed.
const Property* FindProperty(ComponentPropertyClass propClass, ComponentPropertyID id) {
    if (propClass != kMovieExportPropertyClass) return nullptr;
    for (const Property& p : kProperties)
        if (p.id == id) return &p;
    return nullptr;
}

// Narrows the lookup to switches, whose rows have both field and byDefault set, so ReadSwitch can
// follow them without a further test.
const Property* SwitchProperty(OSType id) {
    const Property* p = FindProperty(kMovieExportPropertyClass, id);
    return p && p->kind == Kind::kSwitch ? p : nullptr;
}

}  // namespace

// Gives the switch's value, settling it on first use; an id that is not a switch reads as 0.
UInt8 ReadSwitch(SpitMovieSoundMgrInstance* g, OSType id) {
    const Property* p = SwitchProperty(id);
    if (!p) return 0;
    UInt8& state = g->*(p->field);
    // A zero byte means not settled yet. The default is then stored together with kSwitchKnown, so
    // a default of off is no longer zero and is not asked for again. From then on the instance
    // keeps its answer even if the underlying setting changes.
    if (!state) state = static_cast<UInt8>(kSwitchKnown | (p->byDefault() ? 1 : 0));
    // The mask keeps the low seven bits, where the value itself is held.
    return static_cast<UInt8>(state & 0x7F);
}

// Each output pointer may be null, and the instance is not used. The size given here is the least
// that get and set accept, and the flags decide whether a set is allowed.
VYStatus SpitMovieSoundMgrGetComponentPropertyInfo(SpitMovieSoundMgrInstance*, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ComponentValueType* type,
                                                   ByteCount* size, UInt32* flags) {
    const Property* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    if (type) *type = p->kind == Kind::kStorage ? FourCC("opaq") : FourCC("bool");
    if (size) *size = p->kind == Kind::kStorage ? sizeof(StorageNotification) : 1;
    if (flags) *flags = p->kind == Kind::kFixed ? kGetNow : kGetSetNow;
    return kErrNone;
}

// Checks run in a fixed order: the id, then the size, then readability and the pointer. A null
// value with size 0 is therefore a size mismatch, while a null value with enough size is
// kErrParam.
VYStatus SpitMovieSoundMgrGetComponentProperty(SpitMovieSoundMgrInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, void* value,
                                               ByteCount* sizeUsed) {
    ByteCount propertySize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propertySize, &flags))
        return err;
    // A larger buffer is fine; only the property's own bytes are written, and sizeUsed tells how
    // many.
    if (size < propertySize) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanGetNow) || !value) return kErrParam;
    const Property* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    switch (p->kind) {
        case Kind::kFixed:
            *static_cast<UInt8*>(value) = p->fixedValue;
            break;
        case Kind::kByte:
            *static_cast<UInt8*>(value) = g->*(p->field);
            break;
        case Kind::kSwitch:
            *static_cast<UInt8*>(value) = ReadSwitch(g, p->id);
            break;
        case Kind::kStorage: {
            const StorageNotification n{g->storageProc, g->storageRefCon};
            // Copying bytes asks no particular alignment of the caller's buffer.
            std::memcpy(value, &n, sizeof n);
            break;
        }
    }
    if (sizeUsed) *sizeUsed = propertySize;
    return kErrNone;
}

// The flags are tested before the value, so writing a fixed property gives kErrPropertyReadOnly
// even with a null pointer. Unlike the getter, a null value here is a size mismatch.
VYStatus SpitMovieSoundMgrSetComponentProperty(SpitMovieSoundMgrInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, const void* value) {
    ByteCount propertySize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propertySize, &flags))
        return err;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    // A value shorter than its property is refused rather than read past.
    if (!value || size < propertySize) return kErrPropertySizeMismatch;
    const Property* p = FindProperty(propClass, propID);
    if (!p) return kErrPropertyNotSupported;
    // Reading one byte ahead of the switch is sound because the size was checked and the smallest
    // property is 1 byte long. The storage case ignores it and copies the full record.
    const UInt8 byte = *static_cast<const UInt8*>(value);
    switch (p->kind) {
        case Kind::kFixed:
            return kErrPropertyReadOnly;
        case Kind::kByte:
            g->*(p->field) = byte;
            break;
        case Kind::kSwitch:
            // The marker is stored even with a zero byte, so an explicit off is not mistaken for
            // an unsettled switch and replaced by the default. A byte of 0x81 is cut to 0x01
            // first.
            g->*(p->field) = static_cast<UInt8>(kSwitchKnown | (byte & 0x7F));
            break;
        case Kind::kStorage: {
            StorageNotification n{};
            // Both members are replaced together, so a caller who wants to change one must supply
            // the other as well. A null procedure is stored like any other.
            std::memcpy(&n, value, sizeof n);
            g->storageProc = n.proc;
            g->storageRefCon = n.refCon;
            break;
        }
    }
    return kErrNone;
}

namespace {

// The first parameter is unnamed because the instance record does not exist until
// NewComponentGlobals makes it. Fields not set here, the switches among them, are left as that
// call made them.
VYStatus Open(SpitMovieSoundMgrInstance*, ComponentInstance self) {
    SpitMovieSoundMgrInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // The handle starts at zero length and is what Close later empties of output tracks and
    // disposes of.
    if (!(g->sources = NewHandle(0))) return MemErrorOr(kErrMemFull);
    g->soundEnabled = true;
    g->videoEnabled = true;
    g->fastStart = true;
    g->saveType = 1;
    g->useDerivedSize = 1;
    g->compressionPreferences = kDefaultCompressionPreferences;
    SInt32 appearance = 0;
    // Needs both a successful Gestalt call and bit 0 of the answer: 3 counts as available, 2 does
    // not.
    g->appearanceAvailable = Gestalt(FourCC("appr"), &appearance) == kErrNone && (appearance & 1) != 0;
    const ComponentDescription hinter{kMovieExportType, kMovieExportMovieSubType, FourCC("hint"), 0, 0};
    // Passing null starts the search from the first component. Only the component found is
    // remembered and no instance is opened, so Close has nothing to release for it.
    g->hintExporter = FindNextComponent(nullptr, &hinter);
    return kErrNone;
}

// A null g means there is no instance record, so there is nothing to release and the close
// succeeds.
VYStatus Close(SpitMovieSoundMgrInstance* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // The tracks are emptied while the handle that lists them still exists; disposing of it first
    // would leave nothing to walk.
    if (g->sources) NuEmptyOutputTracks(g->sources);
    if (g->videoComponent) CloseComponent(g->videoComponent);
    DisposeHandle(g->videoSettings);
    DisposeHandle(g->soundSettings);
    DisposeHandle(g->dialogVideoSettings);
    DisposeHandle(g->dialogSoundSettings);
    VYDisposeAtomContainer(g->dialogImageFilter);
    VYDisposeAtomContainer(g->imageFilter);
    VYDisposeAtomContainer(g->filterDialogSettings);
    VYDisposeAtomContainer(g->effectsList);
    VYDisposeAtomContainer(g->hintSettings);
    DisposeHandle(g->sources);
    // Goes last, because every line above reads its handle out of g.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(SpitMovieSoundMgrInstance*) {
    // The version number travels in the status result, so a non-zero value here is not an error.
    return kVersion;
}

VYStatus GetFileNameExtension(SpitMovieSoundMgrInstance*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kMovieFileExtension;
    return kErrNone;
}

VYStatus GetShortFileTypeString(SpitMovieSoundMgrInstance* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    // The text comes from this component's own string list, found through g->self, so it depends
    // on the lists named in the registration below.
    return GetComponentIndString(g->self, typeString, kStringList, kShortTypeString);
}

VYStatus GetSourceMediaType(SpitMovieSoundMgrInstance*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;  // any media
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentSetComponentProperty, SpitMovieSoundMgrSetComponentProperty),
    ROW(ComponentGetComponentProperty, SpitMovieSoundMgrGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SpitMovieSoundMgrGetComponentPropertyInfo),
    // -10 to -5: in the table, not implemented.
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x00, 0x80 (to a handle), 0x82, 0x83, 0x85 and 0x87: in the table, not implemented.
    ROW(MovieExportToFile, SpitMovieSoundMgrToFile),
    ROW(MovieExportSetProgressProc, SpitMovieSoundMgrSetProgressProc),
    ROW(MovieExportDoUserDialog, SpitMovieSoundMgrDoUserDialog),
    ROW(MovieExportToDataRef, SpitMovieSoundMgrToDataRef),
    ROW(MovieExportFromProceduresToDataRef, SpitMovieSoundMgrFromProceduresToDataRef),
    ROW(MovieExportAddDataSource, SpitMovieSoundMgrAddDataSource),
    ROW(MovieExportValidate, SpitMovieSoundMgrValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitMovieSoundMgrGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitMovieSoundMgrSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, GetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, GetShortFileTypeString),
    ROW(MovieExportGetSourceMediaType, GetSourceMediaType),
    ROW(MovieExportSetGetMoviePropertyProc, SpitMovieSoundMgrSetGetMoviePropertyProc),
    ROW(MovieExportNewGetDataAndPropertiesProcs, SpitMovieSoundMgrNewGetDataAndPropertiesProcs),
    ROW(MovieExportDisposeGetDataAndPropertiesProcs, SpitMovieSoundMgrDisposeGetDataAndPropertiesProcs),
};
// clang-format on

// Negative selectors -13..-1; ranges of 128: 0x00, 0x80-0x91, 0x100-0x101.
constexpr SelectorRange kRanges[] = {{0x01}, {0x12}, {0x02}};
// The 13 covers the negative selectors, and each range then gives a count from its base: 0x12 is
// 18 selectors from 0x80, so the last is 0x91. A selector added past the end of a range needs that
// count raised too.
constexpr SelectorTable kTable{kSelectors, 13, kRanges, 128};

// Strings are found by position, so the empty entries must stay to keep "Movie" in seventh place.
constexpr const char* kStrings[] = {"", "", "", "", "", "", "Movie"};
// The dialogs' strings are the standard exporter's.
constexpr ComponentStringListSpec kStringLists[] = {
    {kStringList, kStrings},
    {spit::kSpitMovieDialogStrings, spit::kSpitMovieDialogStringsText},
    {spit::kSpitSizeFormatNames, spit::kSpitSizeFormatNamesText},
    {spit::kSpitSizeNoteStrings, spit::kSpitSizeNoteText},
};

}  // namespace

}  // namespace classicmovie

// The table is a template argument, which is why it has to be constexpr: the dispatcher is built
// for this one table at compile time.
VYStatus SpitMovieSoundMgrComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<classicmovie::kTable>(params, storage);
}

// constinit makes the compiler reject any initialiser that would need to run at start-up, so the
// record is complete before other static objects are constructed. The entry point and the string
// lists meet only here, and the dialog resources are shared with the standard exporter.
constinit const ComponentRegistration kSpitMovieSoundMgrRegistration{
    .description = {kClassicMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer,
                    0x10 | kMovieExportHasDialog | kMovieExportFromProcedures | kMovieExportValidatesMovies |
                        kMovieExportMustGetSourceMediaType,
                    0},
    .entry = SpitMovieSoundMgrComponentDispatch,
    .name = "Movie",
    .info = "Exports movies as movie files, their sound through the classic sound path",
    .version = static_cast<UInt32>(classicmovie::kVersion),
    .resources = spit::kSpitMovieDialogResources,
    .stringLists = classicmovie::kStringLists,
    .sourceFolder = "export/classicsound",
};
