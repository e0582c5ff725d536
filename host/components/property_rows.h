// A component's properties as one constant table: one row per property, holding its class,
// ID, value type, flags and the two procedures that read and write the value. The table's
// order is the order of the component's property list, and the walk below answers the
// property calls from it: find the row, ask its info (narrowed by the row's own test, when it
// has one), read the value aside and hand it over only when the read succeeds, write it, and
// make the 20-byte records of the property list.
//
// The checks between those steps (a buffer too small, a property that cannot be read or set
// now, what else must be in place first) stay in the component's own entry routines, since
// the status each check answers differs from one component to the next.
//
//   constexpr PropertyRow<FooGlobals> kFooProperties[] = {
//       PropertyRow<FooGlobals>::Make("foo ", "rate", kFixed, 4, kRW, GetRate, SetRate),
//       PropertyRow<FooGlobals>::Make("foo ", "peak", kSingle, 4, kRO, GetPeak).If(MetersOn),
//   };
//
// Rows are checked when the table compiles: a row has a get procedure exactly when its flags
// say it can be read (now or later), and a set procedure exactly when they say it can be set.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

// Type, size and flags as the info call answers them.
struct PropertyInfo {
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
};

// Where a get procedure puts its value: room of its own, apart from the caller's buffer, so
// that a failed get leaves the caller's buffer as it was. The caller's buffer is readable for
// values whose first bytes carry a request (a channel count, say).
class PropertyAnswer {
  public:
    static constexpr ByteCount kCapacity = 256;

    PropertyAnswer(const void* request, ByteCount room) : request_(request), room_(room) {}

    const void* request() const { return request_; }  // the caller's buffer, as the caller filled it
    ByteCount room() const { return room_; }          // its size

    template <class T>
    VYStatus Put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kCapacity);
        std::memcpy(bytes_, &value, sizeof value);
        used_ = sizeof value;
        return kErrNone;
    }
    // `size` bytes of room for the value, or null when they do not fit.
    UInt8* Reserve(ByteCount size) {
        if (size > kCapacity) return nullptr;
        used_ = size;
        return bytes_;
    }
    // What was put so far is handed over even when the get then fails (a string property
    // that answers its null string with the failure, for one).
    void HandOverOnFailure() { handOverOnFailure_ = true; }

    const UInt8* bytes() const { return bytes_; }
    ByteCount used() const { return used_; }
    bool handOverOnFailure() const { return handOverOnFailure_; }

  private:
    const void* request_;
    ByteCount room_;
    alignas(8) UInt8 bytes_[kCapacity] = {};
    ByteCount used_ = 0;
    bool handOverOnFailure_ = false;
};

// Options of a row, apart from the flags the info call answers.
inline constexpr UInt32 kPropertyRowUnlisted = 0x1;  // answered, but not in the property list
// Bits from here up are the component's own.
inline constexpr UInt32 kPropertyRowFirstOwnOption = 0x10000;

template <class Record>
struct PropertyRow {
    // Both procedures run after the component's checks: a set's value is not null and holds at
    // least the property's size.
    using GetProc = VYStatus (*)(Record*, const PropertyRow&, PropertyAnswer&);
    using SetProc = VYStatus (*)(Record*, const PropertyRow&, ByteCount size, const void* value);
    // Narrows the row's info for this instance: takes flags away, or answers
    // kErrPropertyNotSupported when the instance does not have the property.
    using InfoProc = VYStatus (*)(Record*, PropertyInfo&);

    ComponentPropertyClass propClass = 0;
    ComponentPropertyID propID = 0;
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    GetProc get = nullptr;
    SetProc set = nullptr;
    InfoProc info = nullptr;
    UInt32 options = 0;

    // A row that can be read and set, one that can only be read, and one that can only be set.
    static consteval PropertyRow Make(const char (&cls)[5], const char (&id)[5], ComponentValueType type,
                                      ByteCount size, UInt32 flags, GetProc get, SetProc set) {
        return Build(cls, id, type, size, flags, true, true, get, set);
    }
    static consteval PropertyRow Make(const char (&cls)[5], const char (&id)[5], ComponentValueType type,
                                      ByteCount size, UInt32 flags, GetProc get) {
        return Build(cls, id, type, size, flags, true, false, get, nullptr);
    }
    static consteval PropertyRow Make(const char (&cls)[5], const char (&id)[5], ComponentValueType type,
                                      ByteCount size, UInt32 flags, std::nullptr_t, SetProc set) {
        return Build(cls, id, type, size, flags, false, true, nullptr, set);
    }
    consteval PropertyRow If(InfoProc narrow) const {
        PropertyRow row = *this;
        row.info = narrow;
        return row;
    }
    consteval PropertyRow With(UInt32 option) const {
        PropertyRow row = *this;
        row.options |= option;
        return row;
    }
    consteval PropertyRow Unlisted() const { return With(kPropertyRowUnlisted); }
    constexpr bool Has(UInt32 option) const { return (options & option) != 0; }

  private:
    static consteval PropertyRow Build(const char (&cls)[5], const char (&id)[5], ComponentValueType type,
                                       ByteCount size, UInt32 flags, bool gets, bool sets, GetProc get,
                                       SetProc set) {
        constexpr UInt32 kReadable = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanGetLater;
        constexpr UInt32 kWritable = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater;
        if (((flags & kReadable) != 0) != gets)
            throw "a property row has a get procedure exactly when it can be read";
        if (((flags & kWritable) != 0) != sets)
            throw "a property row has a set procedure exactly when it can be set";
        PropertyRow row;
        row.propClass = FourCC(cls);
        row.propID = FourCC(id);
        row.type = type;
        row.size = size;
        row.flags = flags;
        row.get = get;
        row.set = set;
        return row;
    }
};

// The first row of that class and ID, or null.
template <class Record>
const PropertyRow<Record>* FindPropertyRow(std::span<const PropertyRow<Record>> rows,
                                           ComponentPropertyClass propClass, ComponentPropertyID propID) {
    for (const PropertyRow<Record>& row : rows)
        if (row.propClass == propClass && row.propID == propID) return &row;
    return nullptr;
}

// The row's type, size and flags, narrowed by its test.
template <class Record>
VYStatus PropertyRowInfo(Record* record, const PropertyRow<Record>& row, PropertyInfo* info) {
    *info = PropertyInfo{row.type, row.size, row.flags};
    return row.info ? row.info(record, *info) : kErrNone;
}

// Reads the row's value aside and copies it into the caller's buffer (of `size` bytes, at
// least the property's size) only when the read succeeds; *outSizeUsed (may be null) is then
// the value's size. The caller has checked that the property can be read now.
template <class Record>
VYStatus GetPropertyFromRow(Record* record, const PropertyRow<Record>& row, ByteCount size, void* value,
                         ByteCount* outSizeUsed) {
    if (!row.get) return kErrPropertyNotSupported;
    PropertyAnswer answer(value, size);
    const VYStatus err = row.get(record, row, answer);
    const ByteCount used = answer.used() <= size ? answer.used() : size;
    if (err) {
        if (answer.handOverOnFailure()) std::memcpy(value, answer.bytes(), used);
        return err;
    }
    std::memcpy(value, answer.bytes(), used);
    if (outSizeUsed) *outSizeUsed = used;
    return kErrNone;
}

// Appends the property list's record of every listed row whose info succeeds now: class,
// ID, type, size and flags, 32 bits each, big-endian.
template <class Record>
void AppendPropertyListRecords(Record* record, std::span<const PropertyRow<Record>> rows,
                               std::vector<UInt8>* out) {
    for (const PropertyRow<Record>& row : rows) {
        if (row.Has(kPropertyRowUnlisted)) continue;
        PropertyInfo info;
        if (PropertyRowInfo(record, row, &info) != kErrNone) continue;
        UInt8 bytes[20];
        StoreBE32(bytes, row.propClass);
        StoreBE32(bytes + 4, row.propID);
        StoreBE32(bytes + 8, info.type);
        StoreBE32(bytes + 12, info.size);
        StoreBE32(bytes + 16, info.flags);
        out->insert(out->end(), bytes, bytes + sizeof bytes);
    }
}
