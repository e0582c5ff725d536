#include "host/components/dispatch.h"

namespace {

ComponentResult AnswerCanDo(const SelectorTable& table, const ComponentParameters* params,
                            ComponentInstance base) {
    if (params->ParameterCount() < 1) return kErrParam;
    return SelectorTableCanDo(table, FromComponentSlot<SInt16>(params->params[0]), base);
}

}  // namespace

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
        case SelectorKind::kCanDo:
            return AnswerCanDo(table, params, base);
        case SelectorKind::kRoutine:
            return CallComponentFunctionWithStorageProcInfo(storage, params, entry.routine, entry.layout);
    }
    return kErrBadComponentSelector;
}

ComponentResult DispatchComponentSelectorOrElse(const SelectorTable& table, ComponentParameters* params,
                                                void* storage, UnlistedSelectorProc unlisted) {
    if (!params) return kErrParam;
    const SelectorTable::Lookup entry = table.Find(params->what);
    switch (entry.routine.kind) {
        case SelectorKind::kUnimplemented:
            return unlisted ? unlisted(params, storage) : kErrBadComponentSelector;
        case SelectorKind::kAccept:
            return noErr;
        case SelectorKind::kRefuse:
            return kErrBadComponentSelector;
        case SelectorKind::kCanDo:
            return AnswerCanDo(table, params, nullptr);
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
        case SelectorKind::kCanDo:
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
