#include "host/components/dispatch.h"

namespace dispatch_detail {

VYStatus AnswerCanDo(const SelectorTable& table, const ComponentParameters* params,
                            ComponentInstance base) {
    if (params->ParameterCount() < 1) return kErrParam;
    return SelectorTableCanDo(table, FromComponentSlot<SInt16>(params->params[0]), base);
}

VYStatus AnswerResolve(const SelectorTable& table, const ComponentParameters* params, void* storage,
                              ComponentInstance base) {
    if (params->ParameterCount() < 1) return kErrParam;
    auto* answer = FromComponentSlot<SelectorResolution*>(params->params[0]);
    if (!answer) return kErrParam;
    const SelectorTable::Lookup entry = table.Find(answer->selector);
    answer->answered = true;
    answer->answeredBy = storage;
    answer->kind = entry.routine.kind;
    answer->call = nullptr;
    answer->layout = 0;
    answer->passedTo = nullptr;
    if (entry.routine.kind == SelectorKind::kRoutine) {
        answer->call = entry.routine.call;
        answer->layout = entry.layout;
    } else if (entry.routine.kind == SelectorKind::kUnimplemented) {
        answer->passedTo = base;  // null: the call would be refused here
    }
    return kErrNone;
}

}  // namespace dispatch_detail

VYStatus DispatchComponentSelector(const SelectorTable& table, ComponentParameters* params,
                                          void* storage, ComponentInstance base) {
    if (!params) return kErrParam;
    return dispatch_detail::DispatchLookedUp(table, table.Find(params->what), params, storage, base);
}

bool ResolveComponentCall(ComponentInstance instance, SInt16 selector, ResolvedComponentCall* out) {
    // Derived components stack a few deep; a longer chain is not followed.
    constexpr int kMostHops = 16;
    ComponentInstance at = instance;
    for (int hop = 0; hop < kMostHops && at; ++hop) {
        void* storage = GetComponentInstanceStorage(at);
        if (!storage) return false;
        SelectorResolution answer;
        answer.selector = selector;
        if (CallComponent(at, kComponentResolveSelectorSelect, &answer) != kErrNone || !answer.answered)
            return false;
        // Answered by another instance's table: something on the way passed the call on by hand.
        if (answer.answeredBy != storage) return false;
        if (answer.kind == SelectorKind::kUnimplemented) {
            if (!answer.passedTo) {
                // Nobody implements it: the call ends here, refused.
                if (out) *out = ResolvedComponentCall{at, storage, nullptr};
                return true;
            }
            at = answer.passedTo;
            continue;
        }
        if (answer.kind != SelectorKind::kRoutine || !answer.call || answer.layout == 0) return false;
        if (out) *out = ResolvedComponentCall{at, storage, answer.call};
        return true;
    }
    return false;
}

VYStatus DispatchComponentSelectorOrElse(const SelectorTable& table, ComponentParameters* params,
                                                void* storage, UnlistedSelectorProc unlisted) {
    if (!params) return kErrParam;
    const SelectorTable::Lookup entry = table.Find(params->what);
    switch (entry.routine.kind) {
        case SelectorKind::kUnimplemented:
            return unlisted ? unlisted(params, storage) : kErrBadComponentSelector;
        case SelectorKind::kAccept:
            return kErrNone;
        case SelectorKind::kRefuse:
            return kErrBadComponentSelector;
        case SelectorKind::kCanDo:
            return dispatch_detail::AnswerCanDo(table, params, nullptr);
        case SelectorKind::kRoutine:
            return CallComponentFunctionWithStorageProcInfo(storage, params, entry.routine, entry.layout);
    }
    return kErrBadComponentSelector;
}

VYStatus SelectorTableCanDo(const SelectorTable& table, SInt16 selector, ComponentInstance base) {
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

VYStatus CallComponentFunctionWithStorageProcInfo(void* storage, ComponentParameters* params,
                                                         const SelectorRoutine& routine, UInt32 procInfo) {
    if (!params) return kErrParam;
    if (routine.kind != SelectorKind::kRoutine || !routine.call || procInfo == 0)
        return kErrBadComponentSelector;
    return routine.call(storage, params);
}
