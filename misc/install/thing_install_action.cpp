// The component install action: the file install action as its base, and after a successful install
// the installed file's components registered.
#include <cstdlib>

#include "host/components/component_resources.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/installaction_glue.h"
#include "host/memory/memory.h"
#include "misc/install/file_install_action.h"

namespace misc {
namespace {

using G = ThingInstallGlobals;

// The base component is opened per instance, so each instance has its own base state. A failure to
// open the base leaves the globals attached to the instance with a null base, a state Close
// accepts.
VYStatus Open(ComponentInstance self) {
    VYStatus err = kErrNone;
    auto* g = static_cast<G*>(VYCallocWithError(1, sizeof(G), &err));
    if (!g) return err;
    SetComponentInstanceStorage(self, g);
    // Until a Target call says otherwise, the instance is its own target.
    g->self = g->target = self;
    if (OpenADefaultComponent(kVYInstallActionType, kVYFileInstallActionSubType, &g->base) != kErrNone || !g->base) {
        g->base = nullptr;
        return kErrCantOpenHandler;
    }
    // Makes this instance the base's target, so that calls the base sends to its target arrive
    // here first and PostInstall can step in.
    return CallComponentTarget(g->base, self);
}

// The storage is cleared before the globals are freed, so the instance never holds a dangling
// pointer. A null g means there is nothing to release.
VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->base) CloseComponent(g->base);
    SetComponentInstanceStorage(self, nullptr);
    std::free(g);
    return kErrNone;
}

// The new target is passed down as well; otherwise the base would keep calling the target it was
// given in Open.
VYStatus Target(G* g, ComponentInstance target) {
    g->target = target;
    return g->base ? CallComponentTarget(g->base, target) : kErrNone;
}

// Works on local copies of the two words, so the base gets valid pointers even when the caller
// passed null for either.
VYStatus PostInstall(G* g, UInt32* flags1, UInt32* flags2) {
    UInt32 word1 = flags1 ? *flags1 : 0, word2 = flags2 ? *flags2 : 0;
    VYStatus err = InstallActionPostInstall(g->base, &word1, &word2);
    // The base can return no error and still set the failed bit in the second word. Registration
    // is skipped then, and the call returns kErrNone with that bit passed back.
    if (!err && !(word2 & kVYInstallFailedBit)) {
        FSSpec spec{};
        err = InstallActionGetInfo(g->base, kVYInstallInfoFileSpec, &spec);
        if (!err) {
            const SInt16 file = FSpOpenResFile(&spec, fsRdPerm);
            if (file == kResFileNotOpened) {
                err = kErrFileNotFound;
            } else {
                const long registered = RegisterComponentResourceFile(file, kVYRegisterGlobally);
                // Only a negative result is an error: a return of 3 leaves err at kErrNone.
                if (registered < 0) err = static_cast<VYStatus>(registered);
                CloseResFile(file);
            }
        }
    }
    // The words go back on every outcome, so the caller sees the base's flags even when
    // registration failed.
    if (flags1) *flags1 = word1;
    if (flags2) *flags2 = word2;
    return err;
}

// Must agree with the selectors ThingInstallAction_ComponentDispatch handles itself, because CanDo
// answers 1 for these without asking the base.
bool OwnSelector(SInt16 what) {
    return what == kComponentOpenSelect || what == kComponentCloseSelect || what == kComponentCanDoSelect ||
           what == kComponentVersionSelect || what == kComponentTargetSelect || what == kInstallActionPostInstallSelect;
}

}  // namespace

constinit const ComponentRegistration kThingInstallActionRegistration{
    .description = {kVYInstallActionType, kVYThingInstallActionSubType, kVistrelManufacturer, 0, 0},
    .entry = ThingInstallAction_ComponentDispatch,
    .name = "Component Install Action",
    .info = "Installs one file of an installer archive and registers the components it holds",
    .version = kVYInstallActionVersion,
    .sourceFolder = "misc/install",
};

VYStatus ThingInstallAction_ComponentDispatch(ComponentParameters* params, void* storage) {
    auto* g = static_cast<G*>(storage);
    // A parameter the caller did not supply reads as zero, which the handlers receive as a null
    // pointer or selector 0.
    const auto slot = [&](size_t i) { return i < params->ParameterCount() ? params->params[i] : RefConType{0}; };
    switch (params->what) {
        case kComponentOpenSelect:
            return Open(FromComponentSlot<ComponentInstance>(slot(0)));
        case kComponentCloseSelect:
            return Close(g, FromComponentSlot<ComponentInstance>(slot(0)));
        case kComponentVersionSelect:
            return static_cast<VYStatus>(kVYInstallActionVersion);
        case kComponentCanDoSelect: {
            const SInt16 what = FromComponentSlot<SInt16>(slot(0));
            if (OwnSelector(what)) return 1;
            // Selectors not handled here are answered by the base, to match the delegation at the
            // end of this function.
            return g && g->base ? CallComponentCanDo(g->base, what) : 0;
        }
        default:
            break;
    }
    // The selectors above work without globals; from here on each path dereferences g.
    if (!g) return kErrParam;
    if (params->what == kComponentTargetSelect) return Target(g, FromComponentSlot<ComponentInstance>(slot(0)));
    if (params->what == kInstallActionPostInstallSelect)
        return PostInstall(g, FromComponentSlot<UInt32*>(slot(0)), FromComponentSlot<UInt32*>(slot(1)));
    if (!g->base) return kErrCantOpenHandler;
    return DelegateComponentCall(params, g->base);
}

}  // namespace misc
