// The colour-profile effect: table, resources, registration, the parameter list, Begin's profiles and
// world, the match or the hand-over to a recording port.
#include "effects/components/colourprofile/colourprofile_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/text_utils.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/graphics/profile_comment.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Draws one source through a colour world that Begin prepares and RenderFrame applies. Begin drops
// the world and both profiles when the frame number changes, and SetUp then reads the parameter
// atoms, opens the named profiles and builds the world from them, so Begin has to run before
// RenderFrame. The open profiles, the world and the cached port live in the globals until the next
// frame number or Close. Apart from drawing, BuildList answers both parameter-list requests by
// having ColourProfileCompleteList patch the stored resource with the names of the installed
// profiles.
constexpr Fixed kColourProfileSpeed = 10 << 16;
constexpr VYStatus kErrResourceNotFound = -192;

VYStatus Open(ColourProfileGlobals*, ComponentInstance self) {
    SInt32 version = 0, attributes = 0;
    // The colour-management checks come before the globals are allocated, so a refusal here leaves
    // nothing to free. Version 0x200 is the lowest accepted, and bit 0 of the attributes must be
    // set as well.
    if (Gestalt(FourCC("cmtc"), &version) != kErrNone || version < 0x200 ||
        Gestalt(FourCC("cmta"), &attributes) != kErrNone || (attributes & 1) == 0)
        return kErrNoColourManagement;
    ColourProfileGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    // Until Target names another instance, the source is converted by this component itself.
    g->conversionTarget = self;
    return SourceFrameOpen(&g->frame);
}

void DropProfiles(ColourProfileGlobals* g) {
    if (g->sourceProfile != nullptr) CMCloseProfile(g->sourceProfile);
    if (g->destinationProfile != nullptr) CMCloseProfile(g->destinationProfile);
    if (g->world != nullptr) CWDisposeColorWorld(g->world);
    // Null is the mark for "not open" that SetUp, IsThisTheProfile and Begin test. Leaving an old
    // reference here would make them skip opening a new profile and would close the old one twice.
    g->sourceProfile = g->destinationProfile = nullptr;
    g->world = nullptr;
}

VYStatus Close(ColourProfileGlobals* g, ComponentInstance self) {
    // Open can fail before it has any globals, so a close without them counts as done.
    if (g == nullptr) return kErrNone;
    DropProfiles(g);
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

VYStatus CanDo(ColourProfileGlobals* g, SInt16 selector);

VYStatus Version(ColourProfileGlobals*) {
    return static_cast<VYStatus>(kColourProfileEffectVersion);
}

VYStatus Target(ColourProfileGlobals* g, ComponentInstance target) {
    EffectTarget(g, target);
    // Read back from the globals after EffectTarget has stored the target there. Begin passes this
    // instance to SourceFrameBeginFilter.
    g->conversionTarget = g->target;
    return kErrNone;
}

VYStatus GetCodecInfo(ColourProfileGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kColourProfileCodecInfoID, info);
}

VYStatus Setup(ColourProfileGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

struct NameList {
    std::vector<std::vector<uint8_t>> names;
};

VYStatus ProfileIterate(const CMProfileIterateData* data, void* refCon) {
    // Copies the length byte together with the text, so a profile called "sRGB" is stored as 5
    // bytes: 4, then the letters. ColourProfileCompleteList relies on that form and inserts the
    // bytes as they are. Profiles of other colour spaces are passed over.
    if (data->dataColorSpace == FourCC("RGB "))
        static_cast<NameList*>(refCon)->names.emplace_back(data->name, data->name + 1 + data->name[0]);
    return kErrNone;
}

// The parameter list: the resource completed with the installed RGB profiles' names.
VYStatus BuildList(ColourProfileGlobals* g, Handle* out) {
    *out = nullptr;
    Handle resource = nullptr;
    if (VYStatus err = GetComponentResource(g->self, kVYEffectParameterResourceType, kColourProfileListResourceID,
                                            &resource))
        return err;
    // The patching works on a copy in a vector, because it inserts and erases bytes. The handle is
    // resized and overwritten only once the patch has succeeded.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(*resource),
                               reinterpret_cast<uint8_t*>(*resource) + GetHandleSize(resource));
    NameList list;
    // The result is not checked. If no names were gathered the list is still completed, with its
    // choice count unchanged.
    CMIterateHuelinkFolder(ProfileIterate, &list);
    if (!ColourProfileCompleteList(&bytes, list.names)) {
        DisposeHandle(resource);
        return kErrParam;
    }
    SetHandleSize(resource, static_cast<Size>(bytes.size()));
    if (VYStatus err = MemError()) {
        DisposeHandle(resource);
        return err;
    }
    // The handle is dereferenced afresh here, since SetHandleSize may have moved its block. From
    // the next line on the caller owns the handle; the error paths above dispose of it and leave
    // the caller's pointer null.
    std::memcpy(*resource, bytes.data(), bytes.size());
    *out = resource;
    return kErrNone;
}

VYStatus GetParameterListHandle(ColourProfileGlobals* g, Handle* result) {
    if (result == nullptr) return kErrParam;
    if (VYStatus err = ImageCodecValidateParameters(g->base, nullptr, 0, nullptr)) return err;
    return BuildList(g, result);
}

VYStatus GetPublicResource(ColourProfileGlobals* g, OSType type, SInt16 id, Handle* resource) {
    if (resource == nullptr) return kErrParam;
    // The public id is answered with the completed list, not the stored bytes. Other types and ids
    // are reported as not found.
    if (type != kVYEffectParameterResourceType || id != kVYEffectParameterResourceID) return kErrResourceNotFound;
    return BuildList(g, resource);
}

// A counted string atom (at most 256 bytes, its length within them); false when it cannot be read.
bool ReadName(VYAtomContainer c, OSType type, uint8_t name[256]) {
    const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (a == 0) return false;
    uint8_t bytes[256] = {};
    int32_t got = 0;
    // An empty atom has no length byte and is refused. The length must also fit in what was read:
    // a length byte of 4 needs 5 bytes, so 4 bytes in all fail. The caller's name is written only
    // after these checks.
    if (VYCopyAtomDataToPtr(c, a, true, 256, bytes, &got) != kErrNone || got < 1 || bytes[0] > got - 1) return false;
    std::memcpy(name, bytes, 1 + bytes[0]);
    return true;
}

struct Search {
    ColourProfileGlobals* g;
    // Set only for a name that could be read. A side that is not wanted counts as done in the
    // search and falls back on the system profile.
    bool wantSource, wantDestination;
};

VYStatus IsThisTheProfile(const CMProfileIterateData* data, void* refCon) {
    auto* s = static_cast<Search*>(refCon);
    ColourProfileGlobals* g = s->g;
    // The two sides are tested independently, so one profile can serve as both source and
    // destination. The null test keeps the first profile opened for a side. Names must agree in
    // case and in diacritical marks.
    if (s->wantSource && g->sourceProfile == nullptr && EqualString(data->name, g->sourceName, true, true))
        CMOpenProfile(&g->sourceProfile, &data->location);
    if (s->wantDestination && g->destinationProfile == nullptr &&
        EqualString(data->name, g->destinationName, true, true))
        CMOpenProfile(&g->destinationProfile, &data->location);
    const bool sourceDone = !s->wantSource || g->sourceProfile != nullptr;
    const bool destinationDone = !s->wantDestination || g->destinationProfile != nullptr;
    // The error value ends the walk as soon as nothing is left to find; until then the next
    // profile is asked for.
    return sourceDone && destinationDone ? -1 : kErrNone;
}

VYStatus SetUp(ColourProfileGlobals* g, const CodecDecompressParams* p) {
    g->setUp = 1;
    // Intent 0 stands when the parameters are missing, or hold no readable intent atom.
    int32_t intent = 0;
    Search search{g, false, false};
    VYAtomContainer c = nullptr;
    if (p->data != nullptr && p->bufferSize > 0 &&
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) == kErrNone) {
        search.wantSource = ReadName(c, kSourceProfileAtom, g->sourceName);
        search.wantDestination = ReadName(c, kDestinationProfileAtom, g->destinationName);
        const VYAtom r = VYFindChildByID(c, kParentAtomIsContainer, kRenderingIntentAtom, 1, nullptr);
        uint8_t b[4];
        if (r != 0 && VYCopyAtomDataToPtr(c, r, false, 4, b, nullptr) == kErrNone)
            intent = static_cast<int32_t>(LoadBE32(b));
        VYDisposeAtomContainer(c);
    }
    if (search.wantSource || search.wantDestination) CMIterateHuelinkFolder(IsThisTheProfile, &search);
    // Covers a name that was not given, one that matches no installed profile, and a profile that
    // did not open. When Begin calls again because the world is still null, profiles that are
    // already open are kept.
    if (g->sourceProfile == nullptr) CMGetSystemProfile(&g->sourceProfile);
    if (g->destinationProfile == nullptr) CMGetSystemProfile(&g->destinationProfile);
    uint8_t header[kVYICCHeaderBytes];
    // The intent and the flag travel in the source profile's header, so they must be written
    // before the world is built from it. The flag is ORed in so that the other flag bits survive.
    // If the header cannot be read, the world is made from the profile as it stands.
    if (CMGetProfileHeader(g->sourceProfile, header) == kErrNone) {
        StoreBE32(header + kVYICCRenderingIntentOffset, static_cast<uint32_t>(intent));
        StoreBE32(header + kVYICCFlagsOffset, LoadBE32(header + kVYICCFlagsOffset) | kVYProfileMatchedFlag);
        CMSetProfileHeader(g->sourceProfile, header);
    }
    return NCWNewColorWorld(&g->world, g->sourceProfile, g->destinationProfile);
}

VYStatus Begin(ColourProfileGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    p->needUpdateOnTimeChange = 0;
    p->needUpdateOnSourceChange = 1;
    SourceFrame& f = g->frame;
    // RenderFrame needs the port and rectangle but receives no decompress parameters, so they are
    // cached here whenever the destination changes.
    if (EffectDestinationChanged(p)) {
        g->pixelSize = p->dstPixMap.pixelSize;
        g->port = p->port;
        g->destinationRect = p->dstRect;
    }
    if (VYStatus err = SourceFrameBeginFilter(&f, g->conversionTarget, p, frame)) return err;
    // A new frame number means the parameters may differ, so the world is rebuilt from them.
    // Further Begins for the same frame number reuse it, unless it could not be made, in which
    // case SetUp is tried again.
    if (frame->frameNumber != f.lastFrameNumber) {
        DropProfiles(g);
        g->setUp = 0;
        f.lastFrameNumber = frame->frameNumber;
    }
    if (!g->setUp || g->world == nullptr) return SetUp(g, p);
    return kErrNone;
}

VYStatus RenderFrame(ColourProfileGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    const int bytes = SourceFrameRefresh(&f);
    if (bytes == 0 || f.sources[0].data == nullptr) return kErrNone;
    const int32_t w = f.width, h = f.height;
    CQDProcsPtr procs = g->port != nullptr ? GetPortGrafProcs(g->port) : nullptr;
    if (procs != nullptr && procs->bitsProc != nullptr) {
        // The port must be current before the profile comment is issued, and the comment must come
        // before the pixels it describes.
        SetPort(reinterpret_cast<GrafPtr>(g->port));
        NCMUseProfileComment(g->sourceProfile, 0);
        PixMap pm{};
        pm.baseAddr = f.sources[0].data;
        VYSetPixMapPtrRowBytes(&pm, f.sources[0].rowBytes);
        pm.bounds = {0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        pm.pmVersion = 4;
        // 0x48 is 72, so both resolutions are 72.0 in 16.16. The component count and size below
        // follow the pixel depth: three components of 5 bits for 2-byte pixels, four of 8 bits for
        // 4-byte ones.
        pm.hRes = pm.vRes = 0x00480000;
        pm.pixelType = 0;
        pm.pixelSize = static_cast<int16_t>(bytes * 8);
        pm.cmpCount = bytes == 2 ? 3 : 4;
        pm.cmpSize = bytes == 2 ? 5 : 8;
        pm.pixelFormat = static_cast<OSType>(bytes * 8);
        const Rect source{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        procs->bitsProc(&pm, &source, &g->destinationRect, 0, nullptr);
        return kErrNone;
    }
    // Without a world there is nothing to match with, and the destination is left as it was.
    if (g->world == nullptr) return kErrNone;
    const uint32_t space = bytes == 2 ? kVYCM16BitSpace : kVYCMARGB32Space;
    // Both bitmaps share one size, depth and colour space; only the address and the row bytes
    // differ.
    CMBitmap from{f.sources[0].data, w, h, f.sources[0].rowBytes, bytes * 8, space, 0, 0};
    CMBitmap to{f.destination, w, h, f.destinationRowBytes, bytes * 8, space, 0, 0};
    CWMatchBitmap(g->world, &from, nullptr, nullptr, &to);
    return kErrNone;
}

VYStatus Cancel(ColourProfileGlobals*, EffectFrameRecord*) {
    // There is nothing to undo for a frame: the world and profiles stay for later frames and are
    // freed by DropProfiles.
    return kErrNone;
}

VYStatus GetSpeed(ColourProfileGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kColourProfileSpeed);
}

// clang-format off
constexpr SelectorEntry kColourProfileSelectors[] = {
    ROW(ComponentGetPublicResource, GetPublicResource),
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecGetParameterListHandle, GetParameterListHandle),
    ROW(ImageCodecEffectSetup, Setup),
    ROW(ImageCodecEffectBegin, Begin),
    ROW(ImageCodecEffectRenderFrame, RenderFrame),
    ROW(ImageCodecEffectCancel, Cancel),
    ROW(ImageCodecEffectGetSpeed, GetSpeed),
};
// clang-format on
constexpr SelectorRange kColourProfileRanges[] = {{0x1C}, {0}, {0}, {0x6}};
constexpr SelectorTable kColourProfileTable{kColourProfileSelectors, 10, kColourProfileRanges};

// Defined after the table because the table is its template argument, while the table itself lists
// CanDo. That is why it is declared ahead near the top.
VYStatus CanDo(ColourProfileGlobals* g, SInt16 selector) {
    return EffectCanDo<kColourProfileTable>(g, selector);
}

constexpr EffectCodecInfoBytes kColourProfileInfo("Color Profile", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F,
                                                  255, 1);

// The list the names complete: first the profile choices (their count, then a value and a name for each,
// none of its own), then the effect's description. Both profile items pick from the choices.
constexpr auto kColourProfileList = [] {
    ParameterResourceBytes<> b;
    // One atom of choices, four that describe the effect and five for each of the three
    // parameters: 20 in all. The count has to change with the atoms written below.
    b.Count(1 + 4 + 5 * 3);
    // Must stay the first atom, with the count as its first item: ColourProfileCompleteList
    // patches it at fixed offsets, the item count at byte 16, the text length at 24 and the text
    // from 25.
    b.Atom("enum", 1, 0, 1).Text("long", "0");
    b.Atom("name", 1, 0, 1).Text("str ", "Color Profile");
    b.Atom("what", 1, 0, 1).Text("osty", "vcpf");
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4).Text("osty", "srcP").Text("long", "1").Text("long", "1").Text("str ", "Source Profile");
    b.Atom("data", 1, 0, 1).Text("osty", "text");
    b.Atom("rang", 1, 0, 1).Text("long", "1");
    // This default belongs to the description alone. When the atom is absent at run time, SetUp
    // uses the system profile.
    b.Atom("dflt", 1, 0, 1).Text("str ", "sRGB IEC61966-2.1");
    b.Behaviour(1, "edit");
    b.Atom("type", 2, 0, 4)
        .Text("osty", "dstP")
        .Text("long", "1")
        .Text("long", "1")
        .Text("str ", "Destination Profile");
    b.Atom("data", 2, 0, 1).Text("osty", "text");
    b.Atom("rang", 2, 0, 1).Text("long", "1");
    b.Atom("dflt", 2, 0, 1).Text("str ", "sRGB IEC61966-2.1");
    b.Behaviour(2, "edit");
    b.Atom("type", 3, 0, 4).Text("osty", "rend").Text("long", "1").Text("long", "1").Text("str ", "Intent");
    b.Atom("data", 3, 0, 1).Text("long", "2");
    b.Atom("rang", 3, 0, 4).Text("long", "0").Text("long", "3").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 3, 0, 1).Text("long", "0");
    b.Behaviour(3, "cntl");
    return b;
}();

// The list is stored only under its own id, which BuildList loads. The public id is left to
// GetPublicResource, which completes the names first.
constexpr ComponentResourceSpec kColourProfileResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kColourProfileInfo.bytes, sizeof kColourProfileInfo.bytes,
     true},
    {kCodecInfoResourceType, kColourProfileCodecInfoID, kColourProfileInfo.bytes, sizeof kColourProfileInfo.bytes},
    {kVYEffectParameterResourceType, kColourProfileListResourceID, kColourProfileList.data(), kColourProfileList.size},
};

}  // namespace

bool ColourProfileCompleteList(std::vector<uint8_t>* list, const std::vector<std::vector<uint8_t>>& names) {
    std::vector<uint8_t>& b = *list;
    if (b.size() < 25) return false;
    const uint32_t items = LoadBE32(&b[16]);
    // The end of the first entry's items, each checked within the bytes.
    size_t at = 20;
    for (uint32_t i = 0; i < items; ++i) {
        // The offset never passes the end of the bytes, so this subtraction cannot wrap. Each
        // check compares against what remains instead of adding to the offset, which a huge stored
        // length could overflow.
        if (b.size() - at < 5) return false;
        // A 'lstr' item has a four-byte length after its type, other items a single length byte,
        // which makes the heads 8 and 5 bytes long.
        const bool longText = std::memcmp(&b[at], "lstr", 4) == 0;
        size_t length = b[at + 4];
        size_t head = 5;
        if (longText) {
            if (b.size() - at < 8) return false;
            length = LoadBE32(&b[at + 4]);
            head = 8;
        }
        if (length > b.size() - at - head) return false;
        at += head + length;
    }
    if (items == 0 || b[24] > b.size() - 25) return false;
    // The choice count, raised and written as long as it needs to be.
    const std::string old(reinterpret_cast<const char*>(&b[25]), b[24]);
    long count = 0;
    for (char c : old)
        if (c >= '0' && c <= '9') count = count * 10 + (c - '0');
    const std::string text = std::to_string(count + static_cast<long>(names.size()));
    // The new count's length must fit its single length byte, and the raised item count must fit
    // 32 bits.
    if (text.size() > 255 || items > UINT32_MAX - 2 * names.size()) return false;
    std::vector<uint8_t> gap;
    for (const std::vector<uint8_t>& n : names) {
        // Ten fixed bytes for each name: a 'long' item of length 1 holding "0", then the type of a
        // 'str ' item whose length byte and text are the name itself. A four-letter name therefore
        // adds 15 bytes.
        gap.insert(gap.end(), {'l', 'o', 'n', 'g', 1, '0', 's', 't', 'r', ' '});
        gap.insert(gap.end(), n.begin(), n.end());  // its length byte and text
    }
    // The names go in before the count is rewritten, because a longer count would shift the
    // insertion offset. With a count of "9" and 3 names the text becomes "12", one byte longer,
    // and everything after it moves up.
    b.insert(b.begin() + static_cast<ptrdiff_t>(at), gap.begin(), gap.end());
    b.erase(b.begin() + 25, b.begin() + 25 + static_cast<ptrdiff_t>(old.size()));
    b[24] = static_cast<uint8_t>(text.size());
    b.insert(b.begin() + 25, text.begin(), text.end());
    StoreBE32(&b[16], items + 2 * static_cast<uint32_t>(names.size()));
    return true;
}

constinit const ComponentRegistration kColourProfileEffectRegistration{
    .description = {kImageDecompressorComponentType, kColourProfileEffectType, kVistrelManufacturer, 0, 0},
    .entry = HuelinkComponentDispatch,
    .name = "Color Profile",
    .info = "Matches a source from one colour profile to another",
    .version = kColourProfileEffectVersion,
    .resources = kColourProfileResources,
    .sourceFolder = "effects/components/colourprofile",
};

VYStatus HuelinkComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kColourProfileTable, &ColourProfileGlobals::base>(params, storage);
}
