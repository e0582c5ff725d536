// The base of every FlashPix reader class (spoolers, compound-file classes, and the objects the reader's
// higher layers build on them). A constructor that cannot complete records a status here instead of failing;
// whoever creates the object reads it right after construction and, when it is not 0, deletes the object
// and reports that status.
#pragma once

#include <new>
#include <utility>

#include "host/core/status.h"
#include "host/core/types.h"

class TFPXBasicObject {
public:
    TFPXBasicObject() = default;
    virtual ~TFPXBasicObject() = default;
    TFPXBasicObject(const TFPXBasicObject&) = delete;
    TFPXBasicObject& operator=(const TFPXBasicObject&) = delete;

    VYStatus GetConstructorFlag() const { return fConstructorFlag; }
    void SetConstructorFlag(VYStatus status) { fConstructorFlag = status; }

private:
    VYStatus fConstructorFlag = 0;
};

// Creates T with the given arguments and hands it out only when its constructor status is 0: a failed
// constructor's object is deleted and its status returned; no memory gives kErrMemFull. *out is null on
// every failure.
template <class T, class... Args>
VYStatus FPXCreateChecked(T** out, Args&&... args) {
    *out = nullptr;
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) return kErrMemFull;
    if (VYStatus status = made->GetConstructorFlag()) {
        delete made;
        return status;
    }
    *out = made;
    return kErrNone;
}
