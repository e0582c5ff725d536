// What the tests of the movie exporters' settings dialogs (the standard and the classic-sound one) share:
// a handle's bytes, the dialog run under a script of what a person does, and a stand-in for the effect
// services (one effect, 'dslv' named "Dissolve"; running the parameter dialog, action 36, chooses
// `chosen` into the filter being edited; the filter's text form is " Amount 50").
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

inline std::vector<UInt8> HandleBytes(Handle h) {
    if (!h) return {};
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

// The exporter's settings dialog under `script` (with `observer` told of each step when given); the
// status, with *canceled.
inline VYStatus RunScriptedExportDialog(ComponentInstance exporter, const std::string& script,
                                        Boolean* canceled, Movie movie = nullptr,
                                        VYDialogScriptObserverProcPtr observer = nullptr,
                                        void* refCon = nullptr) {
    VYDialogScript* s = nullptr;
    std::string error;
    EXPECT_EQ(kErrNone, VYParseDialogScript(script, &s, &error)) << error;
    VYSetDialogScript(s);
    VYSetDialogScriptObserver(observer, refCon);
    VYResetBeepCount();
    const VYStatus err = MovieExportDoUserDialog(exporter, movie, nullptr, 0, 0, canceled);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(s);
    return err;
}

struct EffectsDouble {
    static inline OSType chosen = 0;
    static inline std::vector<SInt32> actions;
    static inline VYAtomContainer editing = nullptr;
    static VYStatus List(VYAtomContainer* list, SInt32, SInt32, UInt32) {
        VYNewAtomContainer(list);
        const UInt8 type[4] = {'d', 's', 'l', 'v'};
        VYInsertChild(*list, kParentAtomIsContainer, FourCC("type"), 1, 0, 4, type, nullptr);
        VYInsertChild(*list, kParentAtomIsContainer, FourCC("name"), 1, 0, 8, "Dissolve", nullptr);
        return kErrNone;
    }
    static VYStatus Create(VYAtomContainer, VYAtomContainer parameters, UInt32, void** dialog) {
        editing = parameters;
        *dialog = &editing;
        return kErrNone;
    }
    static VYStatus Action(void* dialog, SInt32 action, void* parameters) {
        if (dialog) actions.push_back(action);
        if (action == 36 && chosen) {
            const UInt8 bytes[4] = {UInt8(chosen >> 24), UInt8(chosen >> 16), UInt8(chosen >> 8),
                                    UInt8(chosen)};
            VYInsertChild(editing, kParentAtomIsContainer, FourCC("what"), 1, 0, 4, bytes, nullptr);
        }
        if (action == 39) {
            struct AsText {
                VYAtomContainer parameters;
                Handle* text;
            };
            *static_cast<AsText*>(parameters)->text = NewHandle(10);
            std::memcpy(**static_cast<AsText*>(parameters)->text, " Amount 50", 10);
        }
        return kErrNone;
    }
    static VYStatus Dismiss(void*) { return kErrNone; }
};

}  // namespace vistrel::test
