#include "host/components/dispatch.h"

ComponentResult DispatchComponentSelector(const SelectorTable& table, ComponentParameters* params,
                                          void* storage, ComponentInstance base) {
    if (!params) return kErrParam;
    const SelectorTable::Lookup entry = table.Find(params->what);
    switch (entry.routine.kind) {
        case SelectorKind::kUnimplemented:
            return base ? DelegateComponentCall(params, base) : kErrBadComponentSelector;
        case SelectorKind::kAccept:
            return noErr;
        case SelectorKind::kRefuse:
            return kErrBadComponentSelector;
        case SelectorKind::kRoutine:
            return CallComponentFunctionWithStorageProcInfo(storage, params, entry.routine, entry.layout);
    }
    return kErrBadComponentSelector;
}

ComponentResult SelectorTableCanDo(const SelectorTable& table, SInt16 selector, ComponentInstance base) {
    const SelectorTable::Lookup entry = table.Find(selector);
    switch (entry.routine.kind) {
        case SelectorKind::kUnimplemented:
            return base ? CallComponentCanDo(base, selector) : 0;
        case SelectorKind::kAccept:
            return 1;
        case SelectorKind::kRefuse:
            return 0;
        case SelectorKind::kRoutine:
            return entry.layout != 0 ? 1 : 0;  // a routine without a layout word is refused when called
    }
    return 0;
}

ComponentResult CallComponentFunctionWithStorageProcInfo(void* storage, ComponentParameters* params,
                                                         const SelectorRoutine& routine, UInt32 procInfo) {
    if (!params) return kErrParam;
    if (routine.kind != SelectorKind::kRoutine || !routine.call || procInfo == 0)
        return kErrBadComponentSelector;
    return routine.call(storage, params);
}
