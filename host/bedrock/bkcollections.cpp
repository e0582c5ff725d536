// Numbers, data, arrays and dictionaries.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkobject.h"
#include "host/bedrock/bkstring_internal.h"

using bedrock::Cast;
using bedrock::Object;

// --- Numbers ------------------------------------------------------------------------------------------

struct BKNumber : Object {
    static constexpr BKTypeID kTypeID = kBKNumberTypeID;
    BKNumber(BKNumberType t, bool f, int64_t iv, double dv)
        : Object(kTypeID), type(t), isFloat(f), i(iv), d(dv) {}

    long double Value() const { return isFloat ? static_cast<long double>(d) : static_cast<long double>(i); }
    bool Equals(const Object& other) const override {
        const auto& o = static_cast<const BKNumber&>(other);
        if (isFloat && o.isFloat && std::isnan(d) && std::isnan(o.d)) return true;
        return Value() == o.Value();
    }
    BKHashCode Hash() const override {
        // Equal values hash alike whatever their type: integral floats hash as the integer.
        if (!isFloat) return std::hash<int64_t>()(i);
        if (std::isnan(d)) return 0x7FF8;
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return std::hash<int64_t>()(static_cast<int64_t>(d));
        return std::hash<double>()(d);
    }

    const BKNumberType type;
    const bool isFloat;
    const int64_t i;
    const double d;
};

namespace {

bool IntRange(BKNumberType t, int64_t* lo, int64_t* hi) {
    switch (t) {
        case kBKNumberSInt8Type:
            *lo = INT8_MIN, *hi = INT8_MAX;
            return true;
        case kBKNumberSInt16Type:
            *lo = INT16_MIN, *hi = INT16_MAX;
            return true;
        case kBKNumberSInt32Type:
            *lo = INT32_MIN, *hi = INT32_MAX;
            return true;
        case kBKNumberSInt64Type:
            *lo = INT64_MIN, *hi = INT64_MAX;
            return true;
        case kBKNumberIndexType:
            *lo = INTPTR_MIN, *hi = INTPTR_MAX;
            return true;
    }
    return false;
}

void StoreInt(BKNumberType t, int64_t v, void* p) {
    switch (t) {
        case kBKNumberSInt8Type: {
            int8_t x = static_cast<int8_t>(v);
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case kBKNumberSInt16Type: {
            int16_t x = static_cast<int16_t>(v);
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case kBKNumberSInt32Type: {
            int32_t x = static_cast<int32_t>(v);
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case kBKNumberSInt64Type:
            std::memcpy(p, &v, sizeof v);
            break;
        case kBKNumberIndexType: {
            BKIndex x = static_cast<BKIndex>(v);
            std::memcpy(p, &x, sizeof x);
            break;
        }
    }
}

}  // namespace

BKTypeID BKNumberGetTypeID() {
    return kBKNumberTypeID;
}

BKNumberRef BKNumberCreate(BKAllocatorRef, BKNumberType type, const void* valuePtr) {
    if (!valuePtr) return nullptr;
    int64_t v = 0;
    switch (type) {
        case kBKNumberSInt8Type: {
            int8_t x;
            std::memcpy(&x, valuePtr, sizeof x);
            v = x;
            break;
        }
        case kBKNumberSInt16Type: {
            int16_t x;
            std::memcpy(&x, valuePtr, sizeof x);
            v = x;
            break;
        }
        case kBKNumberSInt32Type: {
            int32_t x;
            std::memcpy(&x, valuePtr, sizeof x);
            v = x;
            break;
        }
        case kBKNumberSInt64Type:
            std::memcpy(&v, valuePtr, sizeof v);
            break;
        case kBKNumberIndexType: {
            BKIndex x;
            std::memcpy(&x, valuePtr, sizeof x);
            v = x;
            break;
        }
        case kBKNumberFloat32Type: {
            float f;
            std::memcpy(&f, valuePtr, sizeof f);
            return new (std::nothrow) BKNumber(type, true, 0, f);
        }
        case kBKNumberFloat64Type: {
            double f;
            std::memcpy(&f, valuePtr, sizeof f);
            return new (std::nothrow) BKNumber(type, true, 0, f);
        }
        default:
            return nullptr;
    }
    return new (std::nothrow) BKNumber(type, false, v, 0);
}

BKNumberType BKNumberGetType(BKNumberRef number) {
    const BKNumber* n = Cast<BKNumber>(number);
    return n ? n->type : 0;
}

Boolean BKNumberIsFloatType(BKNumberRef number) {
    const BKNumber* n = Cast<BKNumber>(number);
    return n && n->isFloat;
}

Boolean BKNumberGetValue(BKNumberRef number, BKNumberType type, void* valuePtr) {
    const BKNumber* n = Cast<BKNumber>(number);
    if (!n || !valuePtr) return false;
    int64_t lo, hi;
    if (IntRange(type, &lo, &hi)) {
        int64_t v;
        bool exact = true;
        if (!n->isFloat) {
            v = n->i;
        } else if (std::isnan(n->d)) {
            v = 0;
            exact = false;
        } else {
            const long double t = std::trunc(static_cast<long double>(n->d));
            exact = t == n->d;
            if (t >= 9223372036854775807.0L)
                v = INT64_MAX, exact = exact && t == 9223372036854775807.0L;
            else if (t <= -9223372036854775808.0L)
                v = INT64_MIN, exact = exact && t == -9223372036854775808.0L;
            else
                v = static_cast<int64_t>(t);
        }
        if (v < lo) v = lo, exact = false;
        if (v > hi) v = hi, exact = false;
        StoreInt(type, v, valuePtr);
        return exact;
    }
    if (type == kBKNumberFloat32Type) {
        const long double src = n->Value();
        const float f = static_cast<float>(n->isFloat ? n->d : static_cast<double>(n->i));
        std::memcpy(valuePtr, &f, sizeof f);
        return static_cast<long double>(f) == src || std::isnan(f);
    }
    if (type == kBKNumberFloat64Type) {
        const double f = n->isFloat ? n->d : static_cast<double>(n->i);
        std::memcpy(valuePtr, &f, sizeof f);
        return static_cast<long double>(f) == n->Value() || std::isnan(f);
    }
    return false;
}

BKComparisonResult BKNumberCompare(BKNumberRef a, BKNumberRef b) {
    const BKNumber* x = Cast<BKNumber>(a);
    const BKNumber* y = Cast<BKNumber>(b);
    if (!x || !y) return x ? kBKCompareGreaterThan : (y ? kBKCompareLessThan : kBKCompareEqualTo);
    const long double p = x->Value(), q = y->Value();
    if (p < q) return kBKCompareLessThan;
    if (p > q) return kBKCompareGreaterThan;
    return kBKCompareEqualTo;
}

// --- Data ---------------------------------------------------------------------------------------------

struct BKData : Object {
    static constexpr BKTypeID kTypeID = kBKDataTypeID;
    BKData(std::vector<UInt8> b, bool m, BKIndex cap)
        : Object(kTypeID), bytes(std::move(b)), isMutable(m), capacity(cap) {}
    bool Equals(const Object& other) const override {
        return bytes == static_cast<const BKData&>(other).bytes;
    }
    BKHashCode Hash() const override {
        BKHashCode h = 1469598103934665603ull;  // FNV-1a over at most the first 80 bytes
        for (size_t k = 0; k < bytes.size() && k < 80; ++k)
            h = (h ^ bytes[k]) * 1099511628211ull;
        return h ^ bytes.size();
    }
    bool Fits(size_t n) const { return capacity <= 0 || n <= static_cast<size_t>(capacity); }

    std::vector<UInt8> bytes;
    const bool isMutable;
    const BKIndex capacity;
};

namespace {
BKData* MutableData(BKMutableDataRef d) {
    BKData* x = Cast<BKData>(d);
    return (x && x->isMutable) ? x : nullptr;
}
bool DataRangeInside(const BKData* d, BKRange r) {
    return r.location >= 0 && r.length >= 0 && static_cast<size_t>(r.location) <= d->bytes.size() &&
           static_cast<size_t>(r.length) <= d->bytes.size() - static_cast<size_t>(r.location);
}
}  // namespace

BKTypeID BKDataGetTypeID() {
    return kBKDataTypeID;
}

BKDataRef BKDataCreate(BKAllocatorRef, const UInt8* bytes, BKIndex length) {
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    try {
        return new BKData(std::vector<UInt8>(bytes, bytes + length), false, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BKDataRef BKDataCreateCopy(BKAllocatorRef alloc, BKDataRef data) {
    const BKData* d = Cast<BKData>(data);
    if (!d) return nullptr;
    if (!d->isMutable) return static_cast<BKDataRef>(BKRetain(d));
    return BKDataCreate(alloc, d->bytes.data(), static_cast<BKIndex>(d->bytes.size()));
}

BKMutableDataRef BKDataCreateMutable(BKAllocatorRef, BKIndex capacity) {
    if (capacity < 0) return nullptr;
    return new (std::nothrow) BKData({}, true, capacity);
}

BKMutableDataRef BKDataCreateMutableCopy(BKAllocatorRef, BKIndex capacity, BKDataRef data) {
    const BKData* d = Cast<BKData>(data);
    if (!d || capacity < 0 || (capacity > 0 && d->bytes.size() > static_cast<size_t>(capacity)))
        return nullptr;
    try {
        return new BKData(d->bytes, true, capacity);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BKIndex BKDataGetLength(BKDataRef data) {
    const BKData* d = Cast<BKData>(data);
    return d ? static_cast<BKIndex>(d->bytes.size()) : 0;
}

const UInt8* BKDataGetBytePtr(BKDataRef data) {
    const BKData* d = Cast<BKData>(data);
    return d ? d->bytes.data() : nullptr;
}

UInt8* BKDataGetMutableBytePtr(BKMutableDataRef data) {
    BKData* d = MutableData(data);
    return d ? d->bytes.data() : nullptr;
}

Boolean BKDataGetBytes(BKDataRef data, BKRange range, UInt8* buffer) {
    const BKData* d = Cast<BKData>(data);
    if (!d || !DataRangeInside(d, range) || (range.length > 0 && !buffer)) return false;
    if (range.length > 0)
        std::memcpy(buffer, d->bytes.data() + range.location, static_cast<size_t>(range.length));
    return true;
}

Boolean BKDataAppendBytes(BKMutableDataRef data, const UInt8* bytes, BKIndex length) {
    BKData* d = MutableData(data);
    if (!d || length < 0 || (length > 0 && !bytes) || !d->Fits(d->bytes.size() + static_cast<size_t>(length)))
        return false;
    try {
        d->bytes.insert(d->bytes.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Boolean BKDataSetLength(BKMutableDataRef data, BKIndex length) {
    BKData* d = MutableData(data);
    if (!d || length < 0 || !d->Fits(static_cast<size_t>(length))) return false;
    try {
        d->bytes.resize(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Boolean BKDataReplaceBytes(BKMutableDataRef data, BKRange range, const UInt8* bytes, BKIndex length) {
    BKData* d = MutableData(data);
    if (!d || !DataRangeInside(d, range) || length < 0 || (length > 0 && !bytes)) return false;
    if (!d->Fits(d->bytes.size() - static_cast<size_t>(range.length) + static_cast<size_t>(length)))
        return false;
    try {
        std::vector<UInt8> copy(bytes, bytes + length);  // bytes may point into the data itself
        d->bytes.erase(d->bytes.begin() + range.location, d->bytes.begin() + range.location + range.length);
        d->bytes.insert(d->bytes.begin() + range.location, copy.begin(), copy.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// --- Arrays -------------------------------------------------------------------------------------------

struct BKArray : Object {
    static constexpr BKTypeID kTypeID = kBKArrayTypeID;
    BKArray(bool m, BKIndex cap) : Object(kTypeID), isMutable(m), capacity(cap) {}
    ~BKArray() override {
        for (BKTypeRef v : values)
            BKRelease(v);
    }
    bool Equals(const Object& other) const override {
        const auto& o = static_cast<const BKArray&>(other);
        if (values.size() != o.values.size()) return false;
        for (size_t k = 0; k < values.size(); ++k)
            if (!BKEqual(values[k], o.values[k])) return false;
        return true;
    }
    BKHashCode Hash() const override { return values.size(); }
    bool Fits(size_t n) const { return capacity <= 0 || n <= static_cast<size_t>(capacity); }

    std::vector<BKTypeRef> values;
    const bool isMutable;
    const BKIndex capacity;
};

namespace {
BKArray* MutableArray(BKMutableArrayRef a) {
    BKArray* x = Cast<BKArray>(a);
    return (x && x->isMutable) ? x : nullptr;
}
bool IndexInside(const BKArray* a, BKIndex i) {
    return i >= 0 && static_cast<size_t>(i) < a->values.size();
}
}  // namespace

BKTypeID BKArrayGetTypeID() {
    return kBKArrayTypeID;
}

BKArrayRef BKArrayCreate(BKAllocatorRef, const BKTypeRef* values, BKIndex count) {
    if (count < 0 || (count > 0 && !values)) return nullptr;
    for (BKIndex k = 0; k < count; ++k)
        if (!values[k]) return nullptr;
    BKArray* a = new (std::nothrow) BKArray(false, 0);
    if (!a) return nullptr;
    try {
        a->values.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        delete a;
        return nullptr;
    }
    for (BKIndex k = 0; k < count; ++k)
        a->values.push_back(BKRetain(values[k]));
    return a;
}

BKMutableArrayRef BKArrayCreateMutable(BKAllocatorRef, BKIndex capacity) {
    if (capacity < 0) return nullptr;
    return new (std::nothrow) BKArray(true, capacity);
}

BKMutableArrayRef BKArrayCreateMutableCopy(BKAllocatorRef alloc, BKIndex capacity, BKArrayRef array) {
    const BKArray* src = Cast<BKArray>(array);
    if (!src || (capacity > 0 && src->values.size() > static_cast<size_t>(capacity))) return nullptr;
    BKArray* a = BKArrayCreateMutable(alloc, capacity);
    if (!a) return nullptr;
    for (BKTypeRef v : src->values)
        BKArrayAppendValue(a, v);
    return a;
}

BKIndex BKArrayGetCount(BKArrayRef array) {
    const BKArray* a = Cast<BKArray>(array);
    return a ? static_cast<BKIndex>(a->values.size()) : 0;
}

BKTypeRef BKArrayGetValueAtIndex(BKArrayRef array, BKIndex index) {
    const BKArray* a = Cast<BKArray>(array);
    return (a && IndexInside(a, index)) ? a->values[static_cast<size_t>(index)] : nullptr;
}

Boolean BKArrayInsertValueAtIndex(BKMutableArrayRef array, BKIndex index, BKTypeRef value) {
    BKArray* a = MutableArray(array);
    if (!a || !value || index < 0 || static_cast<size_t>(index) > a->values.size() ||
        !a->Fits(a->values.size() + 1))
        return false;
    try {
        a->values.insert(a->values.begin() + index, value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    BKRetain(value);
    return true;
}

Boolean BKArrayAppendValue(BKMutableArrayRef array, BKTypeRef value) {
    return BKArrayInsertValueAtIndex(array, BKArrayGetCount(array), value);
}

Boolean BKArraySetValueAtIndex(BKMutableArrayRef array, BKIndex index, BKTypeRef value) {
    BKArray* a = MutableArray(array);
    if (!a || !value) return false;
    if (static_cast<size_t>(index) == a->values.size()) return BKArrayAppendValue(array, value);
    if (!IndexInside(a, index)) return false;
    BKRetain(value);  // before the release: the value may be the one it replaces
    BKRelease(a->values[static_cast<size_t>(index)]);
    a->values[static_cast<size_t>(index)] = value;
    return true;
}

Boolean BKArrayRemoveValueAtIndex(BKMutableArrayRef array, BKIndex index) {
    BKArray* a = MutableArray(array);
    if (!a || !IndexInside(a, index)) return false;
    BKTypeRef old = a->values[static_cast<size_t>(index)];
    a->values.erase(a->values.begin() + index);
    BKRelease(old);
    return true;
}

Boolean BKArrayExchangeValuesAtIndices(BKMutableArrayRef array, BKIndex x, BKIndex y) {
    BKArray* a = MutableArray(array);
    if (!a || !IndexInside(a, x) || !IndexInside(a, y)) return false;
    std::swap(a->values[static_cast<size_t>(x)], a->values[static_cast<size_t>(y)]);
    return true;
}

void BKArrayRemoveAllValues(BKMutableArrayRef array) {
    BKArray* a = MutableArray(array);
    if (!a) return;
    std::vector<BKTypeRef> old;
    old.swap(a->values);
    for (BKTypeRef v : old)
        BKRelease(v);
}

// --- Dictionaries -------------------------------------------------------------------------------------

namespace {
struct KeyHash {
    size_t operator()(BKTypeRef k) const { return BKHash(k); }
};
struct KeyEqual {
    bool operator()(BKTypeRef a, BKTypeRef b) const { return BKEqual(a, b); }
};
}  // namespace

struct BKDictionary : Object {
    static constexpr BKTypeID kTypeID = kBKDictionaryTypeID;
    BKDictionary(bool m, BKIndex cap) : Object(kTypeID), isMutable(m), capacity(cap) {}
    ~BKDictionary() override { Clear(); }
    void Clear() {
        std::unordered_map<BKTypeRef, BKTypeRef, KeyHash, KeyEqual> old;
        old.swap(entries);
        for (auto& [k, v] : old) {
            BKRelease(k);
            BKRelease(v);
        }
    }
    bool Equals(const Object& other) const override {
        const auto& o = static_cast<const BKDictionary&>(other);
        if (entries.size() != o.entries.size()) return false;
        for (auto& [k, v] : entries) {
            auto it = o.entries.find(k);
            if (it == o.entries.end() || !BKEqual(v, it->second)) return false;
        }
        return true;
    }
    BKHashCode Hash() const override { return entries.size(); }

    std::unordered_map<BKTypeRef, BKTypeRef, KeyHash, KeyEqual> entries;
    const bool isMutable;
    const BKIndex capacity;
};

namespace {

BKDictionary* MutableDictionary(BKMutableDictionaryRef d) {
    BKDictionary* x = Cast<BKDictionary>(d);
    return (x && x->isMutable) ? x : nullptr;
}

// The key as the dictionary keeps it: mutable strings are frozen into a copy.
BKTypeRef OwnKey(BKTypeRef key) {
    const BKString* s = Cast<BKString>(key);
    if (s && s->isMutable) return BKStringCreateCopy(kBKAllocatorDefault, s);
    return BKRetain(key);
}

enum class Put { Set, Add, Replace };

bool Store(BKDictionary* d, BKTypeRef key, BKTypeRef value, Put mode) {
    if (!d || !key || !value) return false;
    auto it = d->entries.find(key);
    if (it != d->entries.end()) {
        if (mode == Put::Add) return false;
        BKRetain(value);
        BKRelease(it->second);
        it->second = value;
        return true;
    }
    if (mode == Put::Replace) return false;
    if (d->capacity > 0 && d->entries.size() >= static_cast<size_t>(d->capacity)) return false;
    BKTypeRef k = OwnKey(key);
    if (!k) return false;
    try {
        d->entries.emplace(k, value);
    } catch (const std::bad_alloc&) {
        BKRelease(k);
        return false;
    }
    BKRetain(value);
    return true;
}

}  // namespace

BKTypeID BKDictionaryGetTypeID() {
    return kBKDictionaryTypeID;
}

BKDictionaryRef BKDictionaryCreate(BKAllocatorRef, const BKTypeRef* keys, const BKTypeRef* values,
                                   BKIndex count) {
    if (count < 0 || (count > 0 && (!keys || !values))) return nullptr;
    BKDictionary* d = new (std::nothrow) BKDictionary(false, 0);
    if (!d) return nullptr;
    for (BKIndex k = 0; k < count; ++k) {
        if (!Store(d, keys[k], values[k], Put::Set)) {
            BKRelease(d);
            return nullptr;
        }
    }
    return d;
}

BKMutableDictionaryRef BKDictionaryCreateMutable(BKAllocatorRef, BKIndex capacity) {
    if (capacity < 0) return nullptr;
    return new (std::nothrow) BKDictionary(true, capacity);
}

BKMutableDictionaryRef BKDictionaryCreateMutableCopy(BKAllocatorRef alloc, BKIndex capacity,
                                                     BKDictionaryRef dict) {
    const BKDictionary* src = Cast<BKDictionary>(dict);
    if (!src || (capacity > 0 && src->entries.size() > static_cast<size_t>(capacity))) return nullptr;
    BKDictionary* d = BKDictionaryCreateMutable(alloc, capacity);
    if (!d) return nullptr;
    for (auto& [k, v] : src->entries) {
        if (!Store(d, k, v, Put::Set)) {
            BKRelease(d);
            return nullptr;
        }
    }
    return d;
}

BKIndex BKDictionaryGetCount(BKDictionaryRef dict) {
    const BKDictionary* d = Cast<BKDictionary>(dict);
    return d ? static_cast<BKIndex>(d->entries.size()) : 0;
}

Boolean BKDictionaryGetValueIfPresent(BKDictionaryRef dict, BKTypeRef key, BKTypeRef* value) {
    const BKDictionary* d = Cast<BKDictionary>(dict);
    if (!d || !key) return false;
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return false;
    if (value) *value = it->second;
    return true;
}

BKTypeRef BKDictionaryGetValue(BKDictionaryRef dict, BKTypeRef key) {
    BKTypeRef v = nullptr;
    return BKDictionaryGetValueIfPresent(dict, key, &v) ? v : nullptr;
}

Boolean BKDictionaryContainsKey(BKDictionaryRef dict, BKTypeRef key) {
    return BKDictionaryGetValueIfPresent(dict, key, nullptr);
}

void BKDictionaryGetKeysAndValues(BKDictionaryRef dict, BKTypeRef* keys, BKTypeRef* values) {
    const BKDictionary* d = Cast<BKDictionary>(dict);
    if (!d) return;
    size_t n = 0;
    for (auto& [k, v] : d->entries) {
        if (keys) keys[n] = k;
        if (values) values[n] = v;
        ++n;
    }
}

Boolean BKDictionarySetValue(BKMutableDictionaryRef dict, BKTypeRef key, BKTypeRef value) {
    return Store(MutableDictionary(dict), key, value, Put::Set);
}

Boolean BKDictionaryAddValue(BKMutableDictionaryRef dict, BKTypeRef key, BKTypeRef value) {
    return Store(MutableDictionary(dict), key, value, Put::Add);
}

Boolean BKDictionaryReplaceValue(BKMutableDictionaryRef dict, BKTypeRef key, BKTypeRef value) {
    return Store(MutableDictionary(dict), key, value, Put::Replace);
}

Boolean BKDictionaryRemoveValue(BKMutableDictionaryRef dict, BKTypeRef key) {
    BKDictionary* d = MutableDictionary(dict);
    if (!d || !key) return false;
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return false;
    BKTypeRef k = it->first, v = it->second;
    d->entries.erase(it);
    BKRelease(k);
    BKRelease(v);
    return true;
}

void BKDictionaryRemoveAllValues(BKMutableDictionaryRef dict) {
    if (BKDictionary* d = MutableDictionary(dict)) d->Clear();
}
