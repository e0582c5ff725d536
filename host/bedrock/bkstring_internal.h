// What the other Bedrock units need of strings. Private to host/bedrock.
#pragma once

#include <string>

#include "host/bedrock/bkobject.h"
#include "host/bedrock/bkstring.h"

struct BKString : bedrock::Object {
    static constexpr BKTypeID kTypeID = kBKStringTypeID;
    explicit BKString(std::u16string c, bool m = false, BKIndex max = 0)
        : Object(kTypeID), chars(std::move(c)), isMutable(m), maxLength(max) {}
    bool Equals(const Object& other) const override {
        return chars == static_cast<const BKString&>(other).chars;
    }
    BKHashCode Hash() const override { return std::hash<std::u16string>()(chars); }

    std::u16string chars;
    const bool isMutable;
    const BKIndex maxLength;  // 0: none
};

namespace bedrock {

// A new immutable string holding chars.
BKStringRef MakeString(std::u16string chars);

}  // namespace bedrock
