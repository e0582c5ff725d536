// The frame of components written as classes.
//
// The object is the instance storage. ComponentEntry<T> is the component's dispatch
// entry: Open constructs a T with the new instance, calls its PostConstructor and
// registers it as the storage; every other selector goes to
// T::ComponentEntryDispatch(params, object). A class dispatches from a selector table
// of METHOD rows (host/components/dispatch.h) with DispatchClassComponent: listed
// selectors call their methods, and the frame answers the rest: Version answers
// Version(), Close destroys the object, and everything else is
// kErrBadComponentSelector. With a CANDO row, CanDo answers from the table and 1 for
// Open, Close and Version (which every class component answers) unless the table
// lists them otherwise.
//
// Exceptions stop at the entry: a ComponentError becomes its status, a failed
// allocation kErrMemFull, anything else kErrParam. Inside, code may throw freely
// (ThrowIfError turns a status into an exception).
//
//   class Channel : public ComponentBase {
//   public:
//       using ComponentBase::ComponentBase;
//       VYStatus Version() override { return 0x00010102; }
//       VYStatus Start(UInt32 flags);
//       static VYStatus ComponentEntryDispatch(ComponentParameters* p, Channel* self);
//   };
//   constexpr SelectorEntry kChannelRows[] = {CANDO, METHOD(ChannelStart, &Channel::Start)};
//   constexpr SelectorRange kChannelRanges[] = {{2}};
//   constexpr SelectorTable kChannelTable{kChannelRows, 4, kChannelRanges};
//   VYStatus Channel::ComponentEntryDispatch(ComponentParameters* p, Channel* self) {
//       return DispatchClassComponent(kChannelTable, p, self);
//   }
//   VYStatus ChannelEntry(ComponentParameters* p, void* s) { return ComponentEntry<Channel>(p, s); }
#pragma once

#include <exception>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"

class ComponentError : public std::exception {
  public:
    explicit ComponentError(VYStatus status) noexcept : status_(status) {}
    VYStatus Status() const noexcept { return status_; }
    const char* what() const noexcept override { return "component operation failed"; }

  private:
    VYStatus status_;
};

inline void ThrowIfError(VYStatus status) {
    if (status != kErrNone) throw ComponentError(status);
}

class ComponentBase {
  public:
    explicit ComponentBase(ComponentInstance self) : mComponentInstance(self) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    virtual VYStatus Version() { return 0; }
    // Runs once, right after construction, before the object is the storage.
    virtual void PostConstructor() {}

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }

    // Version; Close (destroys the object and clears the storage); bad selector for
    // the rest. A null block is kErrParam; a null object passes Close and is
    // kErrParam for anything else.
    static VYStatus ComponentEntryDispatch(ComponentParameters* params, ComponentBase* object);

  private:
    ComponentInstance mComponentInstance;
};

namespace component_base_detail {

template <class F>
VYStatus Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const ComponentError& e) {
        return e.Status();
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    } catch (...) {
        return kErrParam;
    }
}

inline VYStatus FrameAnswers(ComponentParameters* params, void* storage) {
    return ComponentBase::ComponentEntryDispatch(params, static_cast<ComponentBase*>(storage));
}

// A CanDo, answered from the table, about a selector the frame or the entry answers
// (Open, Close, Version) and the table does not list.
inline bool IsFrameSelectorCanDo(const SelectorTable& table, const ComponentParameters* params) {
    if (!params || params->what != kComponentCanDoSelect || params->ParameterCount() < 1) return false;
    if (table.Find(kComponentCanDoSelect).routine.kind != SelectorKind::kCanDo) return false;
    const SInt16 selector = FromComponentSlot<SInt16>(params->params[0]);
    if (selector != kComponentOpenSelect && selector != kComponentCloseSelect &&
        selector != kComponentVersionSelect)
        return false;
    return table.Find(selector).routine.kind == SelectorKind::kUnimplemented;
}

}  // namespace component_base_detail

// Calls object->M(params...) with the block's parameters read by M's own types.
template <auto M, class T>
VYStatus CallMethod(T* object, const ComponentParameters* params) {
    using Traits = dispatch_detail::MethodTraits<decltype(M)>;
    static_assert(std::is_base_of_v<typename Traits::Class, T>, "the method belongs to another class");
    if (!object || !params) return kErrParam;
    if (params->ParameterCount() < Traits::kArity) return kErrParam;
    return [&]<size_t... I>(std::index_sequence<I...>)->VYStatus {
        if constexpr (std::is_void_v<typename Traits::Result>) {
            (object->*M)(
                FromComponentSlot<std::tuple_element_t<I, typename Traits::Params>>(params->params[I])...);
            return kErrNone;
        } else {
            return static_cast<VYStatus>((object->*M)(
                FromComponentSlot<std::tuple_element_t<I, typename Traits::Params>>(params->params[I])...));
        }
    }
    (std::make_index_sequence<Traits::kArity>{});
}

// The dispatch entry of a class-based component T (constructible from its instance).
template <class T>
VYStatus ComponentEntry(ComponentParameters* params, void* storage) {
    static_assert(std::is_base_of_v<ComponentBase, T>, "class components derive from ComponentBase");
    if (!params) return kErrParam;
    return component_base_detail::Guarded([&]() -> VYStatus {
        if (params->what == kComponentOpenSelect) {
            if (params->ParameterCount() < 1) return kErrParam;
            ComponentInstance self = FromComponentSlot<ComponentInstance>(params->params[0]);
            T* object = new T(self);
            try {
                object->PostConstructor();
            } catch (...) {
                delete object;
                throw;
            }
            // The storage is the object seen as its frame, whatever T derives from besides.
            SetComponentInstanceStorage(self, static_cast<void*>(static_cast<ComponentBase*>(object)));
            return kErrNone;
        }
        return T::ComponentEntryDispatch(params, static_cast<T*>(static_cast<ComponentBase*>(storage)));
    });
}

// A class's ComponentEntryDispatch from a selector table of METHOD rows
// (host/components/dispatch.h): listed selectors call their methods, the rest get
// the frame's answers (Version, Close, bad selector).
template <class T>
VYStatus DispatchClassComponent(const SelectorTable& table, ComponentParameters* params, T* object) {
    if (component_base_detail::IsFrameSelectorCanDo(table, params)) return 1;
    return DispatchComponentSelectorOrElse(table, params,
                                           static_cast<void*>(static_cast<ComponentBase*>(object)),
                                           &component_base_detail::FrameAnswers);
}
