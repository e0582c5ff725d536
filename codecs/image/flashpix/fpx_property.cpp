/*
 * Stores OLE property values in a typed variant and converts them to and from the FPX strings,
 * arrays and blocks. The variant's type tag, set when a property is constructed, decides how its
 * value is copied and released, so it has to agree with what is stored. Pointer assignments
 * deep-copy their argument, and structured FPX values are first built as a temporary VECTOR,
 * copied in and then deleted. Reading goes the other way through the conversion operators: raw
 * pointers and number arrays are borrowed from the property, while FPX strings, string arrays and
 * blocks are fresh copies the caller must release. A VECTOR does not record its element type, so
 * the same type must be passed when it is allocated, duplicated and deleted.
 */
#include "codecs/image/flashpix/fpx_property.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every allocation of this file is zeroed and released with std::free.
void* Zeroed(size_t count, size_t size) {
    // Null here means "nothing to allocate", so callers with a possible zero count test it first
    // and do not take it for a failure.
    if (count == 0 || size == 0) return nullptr;
    // Rejects a product that would wrap around size_t and yield a block far too small.
    if (count > SIZE_MAX / size) return nullptr;
    return std::calloc(count, size);
}

size_t StrLen(const char* s) { return s ? std::strlen(s) : 0; }
// Counts 16-bit units up to the zero, not bytes; null counts as empty.
size_t WideLen(const UInt16* s) {
    size_t n = 0;
    if (s) {
        while (s[n]) ++n;
    }
    return n;
}

// A copy of n units followed by a zero unit.
template <class T>
T* CopyUnits(const T* from, size_t n) {
    // The extra unit makes the copy zero-terminated even when the source is not: three chars take
    // 4 bytes, three UInt16 take 8. Since n + 1 is at least 1, an empty source still gives a
    // block, and null means that memory ran out.
    T* to = static_cast<T*>(Zeroed(n + 1, sizeof(T)));
    if (to && n) std::memcpy(to, from, n * sizeof(T));
    return to;
}

// Header and data are separate allocations, both released by DeleteBLOB. A source that has a size
// but no data pointer yields that many zero bytes.
BLOB* CopyBLOB(const BLOB* b) {
    BLOB* out = static_cast<BLOB*>(Zeroed(1, sizeof(BLOB)));
    if (!out) return nullptr;
    if (b->cbSize) {
        out->pBlobData = static_cast<UInt8*>(Zeroed(b->cbSize, 1));
        if (!out->pBlobData) {
            std::free(out);
            return nullptr;
        }
        if (b->pBlobData) std::memcpy(out->pBlobData, b->pBlobData, b->cbSize);
    }
    out->cbSize = b->cbSize;
    return out;
}

// Same two-block scheme as CopyBLOB, with the clipboard format carried along; DeleteCF releases
// it.
tagCLIPDATA* CopyCF(const tagCLIPDATA* c) {
    tagCLIPDATA* out = static_cast<tagCLIPDATA*>(Zeroed(1, sizeof(tagCLIPDATA)));
    if (!out) return nullptr;
    if (c->cbSize) {
        out->pClipData = static_cast<UInt8*>(Zeroed(c->cbSize, 1));
        if (!out->pClipData) {
            std::free(out);
            return nullptr;
        }
        if (c->pClipData) std::memcpy(out->pClipData, c->pClipData, c->cbSize);
    }
    out->cbSize = c->cbSize;
    out->ulClipFmt = c->ulClipFmt;
    return out;
}

// Deep-copies what a variant points at, by its own type; false (the value cleared) when a copy failed.
bool DeepCopyValue(tagVARIANT* v) {
    // On entry the variant is a bitwise copy that still shares its pointers with the source. Each
    // branch swaps the shared pointer for a private copy; null pointers and plain numbers need
    // nothing.
    const UInt16 t = v->vt;
    bool ok = true;
    if (t & kVY_VT_VECTOR) {
        if (v->pvec) ok = (v->pvec = DuplicateVECTOR(v->pvec, t & ~kVY_VT_VECTOR)) != nullptr;
    } else if (t == kVY_VT_LPSTR || (t >= kVY_VT_STREAM && t <= kVY_VT_BLOB_OBJECT)) {
        if (v->pszVal) ok = (v->pszVal = CopyUnits(v->pszVal, StrLen(v->pszVal))) != nullptr;
    } else if (t == kVY_VT_BSTR || t == kVY_VT_LPWSTR) {
        if (v->pwszVal) ok = (v->pwszVal = CopyUnits(v->pwszVal, WideLen(v->pwszVal))) != nullptr;
    } else if (t == kVY_VT_BLOB) {
        if (v->pblob) ok = (v->pblob = CopyBLOB(v->pblob)) != nullptr;
    } else if (t == kVY_VT_CF) {
        if (v->pclipdata) ok = (v->pclipdata = CopyCF(v->pclipdata)) != nullptr;
    } else if (t == kVY_VT_CLSID) {
        if (v->puuid) ok = (v->puuid = CopyUnits(v->puuid, 1)) != nullptr;
    }
    // The type stays but the value is zeroed, so a later ReleaseVariant finds nothing to free.
    if (!ok) std::memset(v->bytes, 0, 8);
    return ok;
}

const tagVARIANT* Variants(const VECTOR* v, UInt32 atLeast) {
    // Guards the fixed layouts of the block readers, which index up to atLeast - 1 without further
    // tests. The vector is taken to hold variants; its caller has to know that.
    if (!v || v->cElements < atLeast || !v->prgb) return nullptr;
    return static_cast<const tagVARIANT*>(v->prgb);
}

// A vector a variant of one of these types holds, else null.
const VECTOR* VectorOf(const tagVARIANT& v, UInt16 type1, UInt16 type2 = 0xFFFF) {
    // The whole tag is compared, vector bit included, so a scalar of the same element type does
    // not match.
    if (v.vt != type1 && v.vt != type2) return nullptr;
    return v.pvec;
}

template <class Array, class Element>
Array ShallowArray(const VECTOR* v) {
    // Borrows instead of copying: the array points into the property's own vector. It is valid
    // only until that property is reassigned or destroyed, and must not go to a Delocate function.
    Array a{0, nullptr};
    if (v) {
        a.length = v->cElements;
        a.ptr = static_cast<Element*>(v->prgb);
    }
    return a;
}

FPXRealArray CopyReals(const VECTOR* v) {
    FPXRealArray out{0, nullptr};
    // A real copy, because the block that receives it outlives the vector. An empty source or a
    // failed allocation gives an empty array.
    if (v && v->cElements && v->prgb) CopyFPXRealArray({v->cElements, static_cast<float*>(v->prgb)}, &out);
    return out;
}

template <class T>
VECTOR* NumbersToVector(UInt32 type, UInt32 count, const T* from) {
    // T must be as wide as VectorElementSize(type), as the block is sized by one and filled by the
    // other: three kVY_VT_R4 values are 12 bytes both ways. A null source leaves the elements
    // zero.
    VECTOR* v = AllocVECTOR(type, count);
    if (v && count && from) std::memcpy(v->prgb, from, static_cast<size_t>(count) * sizeof(T));
    return v;
}

tagVARIANT* VariantVector(UInt32 count, VECTOR** out) {
    *out = AllocVECTOR(kVY_VT_VARIANT, count);
    // The elements start zeroed, so a half-filled vector can be handed to DeleteVECTOR at any
    // point.
    return *out ? static_cast<tagVARIANT*>((*out)->prgb) : nullptr;
}

}  // namespace

UInt32 SizeVT(UInt32 type) {
    // Nominal sizes used for a property's fSize. Pointer-like types count 4 whatever the host's
    // pointer width, so this must not be used to step through memory; VectorElementSize does that.
    switch (type) {
        case kVY_VT_I2: case kVY_VT_BOOL: case kVY_VT_UI2: return 2;
        case kVY_VT_I1: case kVY_VT_UI1: return 1;
        case kVY_VT_I4: case kVY_VT_R4: case kVY_VT_BSTR: case kVY_VT_ERROR: case kVY_VT_UI4: case kVY_VT_LPSTR:
        case kVY_VT_LPWSTR: case 66: case 67: case 68: case 69: case 70: return 4;
        case kVY_VT_R8: case kVY_VT_CY: case kVY_VT_DATE: case 20: case 21: case 22: case 23: case kVY_VT_FILETIME:
        case kVY_VT_BLOB: case kVY_VT_VECTOR: return 8;
        case kVY_VT_CF: return 12;
        case kVY_VT_CLSID: return 16;
        default: return 0;
    }
}

UInt32 VectorElementSize(UInt32 t) {
    // Actual stride in memory, so strings, blobs and clipboard data count as one host pointer
    // each. 0 marks a type that cannot be a vector element, which AllocVECTOR refuses.
    switch (t) {
        case kVY_VT_I2: case kVY_VT_BOOL: case kVY_VT_UI2: return 2;
        case kVY_VT_I4: case kVY_VT_R4: case kVY_VT_ERROR: case kVY_VT_UI4: return 4;
        case kVY_VT_BSTR: case kVY_VT_LPSTR: case kVY_VT_LPWSTR: case kVY_VT_BLOB: case kVY_VT_CF:
            return sizeof(void*);
        case kVY_VT_R8: return 8;
        case kVY_VT_VARIANT: return sizeof(tagVARIANT);
        case kVY_VT_CLSID: return sizeof(GUID);
        case kVY_VT_I1: case kVY_VT_UI1: return 1;
        default: return 0;
    }
}

VECTOR* AllocVECTOR(UInt32 elementType, UInt32 count) {
    const UInt32 size = VectorElementSize(elementType);
    if (size == 0) return nullptr;
    VECTOR* v = static_cast<VECTOR*>(Zeroed(1, sizeof(VECTOR)));
    if (!v) return nullptr;
    // A count of 0 gives a valid vector with a null array, so callers can tell an empty result
    // from a failure, which is null.
    if (count) {
        v->prgb = Zeroed(count, size);
        if (!v->prgb) {
            std::free(v);
            return nullptr;
        }
    }
    v->cElements = count;
    return v;
}

void DeleteVECTOR(VECTOR* v, UInt32 t) {
    if (!v) return;
    if (v->prgb) {
        const UInt32 n = v->cElements;
        // The type given here decides whether the elements own memory. For pointer types and
        // variants each element is released before the array; numbers and class identifiers go
        // with the array alone. Null elements are accepted.
        switch (t) {
            case kVY_VT_BSTR: case kVY_VT_LPSTR: case kVY_VT_LPWSTR:
                for (UInt32 i = 0; i < n; ++i) std::free(static_cast<void**>(v->prgb)[i]);
                break;
            case kVY_VT_BLOB:
                for (UInt32 i = 0; i < n; ++i) DeleteBLOB(static_cast<BLOB**>(v->prgb)[i]);
                break;
            case kVY_VT_CF:
                for (UInt32 i = 0; i < n; ++i) DeleteCF(static_cast<tagCLIPDATA**>(v->prgb)[i]);
                break;
            case kVY_VT_VARIANT:
                for (UInt32 i = 0; i < n; ++i) ReleaseVariant(&static_cast<tagVARIANT*>(v->prgb)[i]);
                break;
            default:
                break;
        }
        std::free(v->prgb);
    }
    std::free(v);
}

VECTOR* DuplicateVECTOR(const VECTOR* from, UInt32 t) {
    if (!from) return nullptr;
    VECTOR* v = AllocVECTOR(t, from->cElements);
    if (!v) return nullptr;
    const UInt32 n = from->cElements;
    if (n == 0 || !from->prgb) {
        // A count without an array is copied as an empty vector, not as n zeroed elements.
        v->cElements = from->prgb ? n : 0;
        return v;
    }
    // Counts finished elements. If the third of five strings cannot be allocated, it stays at 2
    // and the result is a vector of two. A non-null result can therefore be shorter than the
    // source.
    UInt32 copied = 0;
    switch (t) {
        case kVY_VT_LPSTR:
            for (; copied < n; ++copied) {
                const char* s = static_cast<char* const*>(from->prgb)[copied];
                // The destination entry is already null from the zeroed allocation, and the
                // skipped entry still counts as copied.
                if (!s) continue;
                if (!(static_cast<char**>(v->prgb)[copied] = CopyUnits(s, StrLen(s)))) break;
            }
            break;
        case kVY_VT_BSTR: case kVY_VT_LPWSTR:
            for (; copied < n; ++copied) {
                const UInt16* s = static_cast<UInt16* const*>(from->prgb)[copied];
                if (!s) continue;
                if (!(static_cast<UInt16**>(v->prgb)[copied] = CopyUnits(s, WideLen(s)))) break;
            }
            break;
        case kVY_VT_BLOB:
            for (; copied < n; ++copied) {
                const BLOB* b = static_cast<BLOB* const*>(from->prgb)[copied];
                if (!b) continue;
                if (!(static_cast<BLOB**>(v->prgb)[copied] = CopyBLOB(b))) break;
            }
            break;
        case kVY_VT_CF:
            for (; copied < n; ++copied) {
                const tagCLIPDATA* c = static_cast<tagCLIPDATA* const*>(from->prgb)[copied];
                if (!c) continue;
                if (!(static_cast<tagCLIPDATA**>(v->prgb)[copied] = CopyCF(c))) break;
            }
            break;
        case kVY_VT_VARIANT:
            for (; copied < n; ++copied) {
                // The bitwise copy brings over type and value, then DeepCopyValue replaces any
                // shared pointer. When that fails the entry has been cleared and is left out of
                // the count, so the source's memory is never freed through the copy.
                tagVARIANT* e = &static_cast<tagVARIANT*>(v->prgb)[copied];
                *e = static_cast<const tagVARIANT*>(from->prgb)[copied];
                if (!DeepCopyValue(e)) break;
            }
            break;
        default:  // numbers and class identifiers: one block
            std::memcpy(v->prgb, from->prgb, static_cast<size_t>(n) * VectorElementSize(t));
            copied = n;
            break;
    }
    v->cElements = copied;  // what was copied, when an allocation failed part-way
    return v;
}

void ReleaseVariant(tagVARIANT* v) {
    if (!v) return;
    const UInt16 t = v->vt;
    if (t & kVY_VT_VECTOR) {
        // The vector bit is stripped because DeleteVECTOR wants the bare element type.
        DeleteVECTOR(v->pvec, t & ~kVY_VT_VECTOR);
    } else {
        switch (t) {
            // The stream and object names of 66-70 are read as strings too.
            case kVY_VT_BSTR: case kVY_VT_LPSTR: case kVY_VT_LPWSTR: case kVY_VT_CLSID:
            case kVY_VT_STREAM: case kVY_VT_STORAGE: case kVY_VT_STREAMED_OBJECT: case kVY_VT_STORED_OBJECT:
            // These types each own a single plain block, so one free through the shared pointer
            // member serves them all.
            case kVY_VT_BLOB_OBJECT: std::free(v->pszVal); break;
            case kVY_VT_BLOB: DeleteBLOB(v->pblob); break;
            case kVY_VT_CF: DeleteCF(v->pclipdata); break;
            default: break;
        }
    }
    // The type is kept and only the value cleared, so the variant can be refilled at once and a
    // second release does nothing.
    std::memset(v->bytes, 0, 8);
}

UInt32 VTtoVariant(tagVARIANT* v, const char* value) {
    if (!value) return 0;
    const size_t n = StrLen(value);
    // Copied before the old value is released, so a failed copy leaves the variant untouched and
    // the argument may even be the variant's own string. The other overloads keep this order. None
    // of them sets the type.
    char* copy = CopyUnits(value, n);
    if (!copy) return 0;
    ReleaseVariant(v);
    v->pszVal = copy;
    // Length without the closing zero: "abc" gives 3. An empty string gives 0, the same as a null
    // argument or a failed copy.
    return static_cast<UInt32>(n);
}

UInt32 VTtoVariant(tagVARIANT* v, const UInt16* value) {
    if (!value) return 0;
    const size_t n = WideLen(value);
    UInt16* copy = CopyUnits(value, n);
    if (!copy) return 0;
    ReleaseVariant(v);
    v->pwszVal = copy;
    // In bytes, again without the closing zero: three characters give 6.
    return static_cast<UInt32>(2 * n);
}

UInt32 VTtoVariant(tagVARIANT* v, const BLOB* value) {
    if (!value) return 0;
    BLOB* copy = CopyBLOB(value);
    if (!copy) return 0;
    ReleaseVariant(v);
    v->pblob = copy;
    // The data size plus 4, so a 10-byte blob gives 14.
    return copy->cbSize + 4;
}

UInt32 VTtoVariant(tagVARIANT* v, const tagCLIPDATA* value) {
    if (!value) return 0;
    tagCLIPDATA* copy = CopyCF(value);
    if (!copy) return 0;
    ReleaseVariant(v);
    v->pclipdata = copy;
    return copy->cbSize + 4;
}

UInt32 VTtoVariant(tagVARIANT* v, const GUID* value) {
    if (!value) return 0;
    GUID* copy = CopyUnits(value, 1);
    if (!copy) return 0;
    ReleaseVariant(v);
    v->puuid = copy;
    return 16;
}

UInt32 VTtoVariant(tagVARIANT* v, const VECTOR* value) {
    // The variant must already be typed as a vector, because its own tag supplies the element type
    // for the duplicate. The argument has to hold elements of that type.
    if (!value || !(v->vt & kVY_VT_VECTOR)) return 0;
    VECTOR* copy = DuplicateVECTOR(value, v->vt & ~kVY_VT_VECTOR);
    if (!copy) return 0;
    ReleaseVariant(v);
    v->pvec = copy;
    return SizeVT(kVY_VT_VECTOR);
}

// ---- FPX value types ----

FPXStr LPSTRToFPXStr(const char* s) {
    // The resulting length includes the closing zero: "abc" gives 4. The caller owns the copy and
    // releases it with DelocateFPXStr.
    FPXStr out{0, nullptr};
    if (!s) return out;
    const size_t n = StrLen(s);
    out.ptr = reinterpret_cast<UInt8*>(CopyUnits(s, n));
    if (out.ptr) out.length = static_cast<UInt32>(n + 1);
    return out;
}

FPXWideStr LPWSTRToFPXWideStr(const UInt16* s) {
    FPXWideStr out{0, nullptr};
    if (!s) return out;
    // Counted in 16-bit units with the zero included, so three characters give a length of 4 and
    // occupy 8 bytes.
    const size_t n = WideLen(s);
    out.ptr = CopyUnits(s, n);
    if (out.ptr) out.length = static_cast<UInt32>(n + 1);
    return out;
}

char* FPXStrToLPSTR(const FPXStr& s) {
    // One byte beyond the stated length guarantees a terminator, whether or not the FPXStr counted
    // its own. A null pointer gives an empty string; null comes back only when memory runs out.
    char* out = static_cast<char*>(Zeroed(static_cast<size_t>(s.length) + 1, 1));
    if (out && s.length && s.ptr) std::memcpy(out, s.ptr, s.length);
    return out;
}

UInt16* FPXWideStrToLPWSTR(const FPXWideStr& s) {
    // Same guarantee as FPXStrToLPSTR, in 16-bit units.
    UInt16* out = static_cast<UInt16*>(Zeroed(static_cast<size_t>(s.length) + 1, 2));
    if (out && s.length && s.ptr) std::memcpy(out, s.ptr, static_cast<size_t>(s.length) * 2);
    return out;
}

FPXStrArray VectorToFPXStrArray(const VECTOR* v) {
    FPXStrArray out{0, nullptr};
    if (!v || !v->cElements || !v->prgb) return out;
    out.ptr = static_cast<FPXStr*>(Zeroed(v->cElements, sizeof(FPXStr)));
    if (!out.ptr) return out;
    out.length = v->cElements;
    // Each length leaves out the closing zero here, so "abc" gives 3. Null entries keep their
    // place as empty strings, which holds the indexes in step with the vector.
    for (UInt32 i = 0; i < v->cElements; ++i) {
        const char* s = static_cast<char* const*>(v->prgb)[i];
        const size_t n = StrLen(s);
        if (!s) continue;
        out.ptr[i].ptr = reinterpret_cast<UInt8*>(CopyUnits(s, n));
        if (!out.ptr[i].ptr) break;  // this one and the rest stay empty
        out.ptr[i].length = static_cast<UInt32>(n);
    }
    return out;
}

FPXWideStrArray VectorToFPXWideStrArray(const VECTOR* v) {
    FPXWideStrArray out{0, nullptr};
    if (!v || !v->cElements || !v->prgb) return out;
    out.ptr = static_cast<FPXWideStr*>(Zeroed(v->cElements, sizeof(FPXWideStr)));
    if (!out.ptr) return out;
    out.length = v->cElements;
    for (UInt32 i = 0; i < v->cElements; ++i) {
        const UInt16* s = static_cast<UInt16* const*>(v->prgb)[i];
        if (!s) continue;
        // Lengths come from LPWSTRToFPXWideStr and so include the closing zero, unlike those of
        // the narrow array. A failure stops the loop with the remaining entries empty.
        out.ptr[i] = LPWSTRToFPXWideStr(s);
        if (!out.ptr[i].ptr) break;
    }
    return out;
}

FPXSpacialFrequencyResponseBlock VectorToFPXSpacialFrequencyResponseBlock(const VECTOR* v) {
    FPXSpacialFrequencyResponseBlock b{};
    // Expected order is rows, columns, headings, values. A shorter vector gives an all-zero block,
    // and headings or values of an unexpected type come out empty. Rows times columns is not
    // compared with the number of values, so users of the block must check it.
    const tagVARIANT* e = Variants(v, 4);
    if (!e) return b;
    b.number_of_rows = static_cast<UInt32>(e[0].lVal);
    b.number_of_columns = static_cast<UInt32>(e[1].lVal);
    b.column_headings = VectorToFPXWideStrArray(VectorOf(e[2], kVY_VT_VECTOR | kVY_VT_LPWSTR, kVY_VT_VECTOR | kVY_VT_BSTR));
    b.data = CopyReals(VectorOf(e[3], kVY_VT_VECTOR | kVY_VT_R4));
    return b;
}

FPXOECF_Block VectorToFPXOECF_Block(const VECTOR* v) {
    FPXOECF_Block b{};
    const tagVARIANT* e = Variants(v, 4);
    if (!e) return b;
    // Counts are 16 bits here and cast back to unsigned, so 40000, held as -25536 in the signed
    // member, reads as 40000 again.
    b.number_of_rows = static_cast<UInt16>(e[0].iVal);
    b.number_of_columns = static_cast<UInt16>(e[1].iVal);
    b.column_headings = VectorToFPXWideStrArray(VectorOf(e[2], kVY_VT_VECTOR | kVY_VT_LPWSTR, kVY_VT_VECTOR | kVY_VT_BSTR));
    b.data = CopyReals(VectorOf(e[3], kVY_VT_VECTOR | kVY_VT_R4));
    return b;
}

FPXCFA_PatternBlock VectorToFPXCFA_PatternBlock(const VECTOR* v) {
    FPXCFA_PatternBlock b{};
    const tagVARIANT* e = Variants(v, 3);
    if (!e) return b;
    b.cfa_repeat_rows = static_cast<UInt16>(e[0].iVal);
    b.cfa_repeat_cols = static_cast<UInt16>(e[1].iVal);
    // Signed and unsigned bytes are both accepted and copied unchanged.
    const VECTOR* bytes = VectorOf(e[2], kVY_VT_VECTOR | kVY_VT_UI1, kVY_VT_VECTOR | kVY_VT_I1);
    if (bytes && bytes->cElements && bytes->prgb) {
        b.cfa_array.ptr = CopyUnits(static_cast<const UInt8*>(bytes->prgb), bytes->cElements);
        // Set only once the copy exists, so a length is never paired with a null pointer. The
        // extra zero byte from CopyUnits is not counted.
        if (b.cfa_array.ptr) b.cfa_array.length = bytes->cElements;
    }
    return b;
}

FPXScannedImageSizeBlock VectorToFPXScannedImageSizeBlock(const VECTOR* v) {
    FPXScannedImageSizeBlock b{0.0f, 0.0f, 0};
    // Plain numbers only, so unlike the other blocks there is nothing for the caller to release.
    const tagVARIANT* e = Variants(v, 3);
    if (!e) return b;
    b.width = e[0].fltVal;
    b.height = e[1].fltVal;
    b.unit = static_cast<UInt32>(e[2].lVal);
    return b;
}

// This and the next four number conversions return a new vector that the caller deletes with the
// element type named here; null means the allocation failed.
VECTOR* FPXShortArrayToVector(const FPXShortArray& a) { return NumbersToVector(kVY_VT_I2, a.length, a.ptr); }
VECTOR* FPXLongArrayToVector(const FPXLongArray& a) { return NumbersToVector(kVY_VT_I4, a.length, a.ptr); }
VECTOR* FPXRealArrayToVector(const FPXRealArray& a) { return NumbersToVector(kVY_VT_R4, a.length, a.ptr); }
VECTOR* FPXClsIDArrayToVector(const FPXClsIDArray& a) { return NumbersToVector(kVY_VT_CLSID, a.length, a.ptr); }
VECTOR* FPXOpticalFilterArrayToVector(const FPXOpticalFilterArray& a) {
    return NumbersToVector(kVY_VT_I4, a.length, a.ptr);
}

VECTOR* FPXStrArrayToVector(const FPXStrArray& a) {
    VECTOR* v = AllocVECTOR(kVY_VT_LPSTR, a.length);
    if (!v) return nullptr;
    for (UInt32 i = 0; i < a.length && a.ptr; ++i) {
        // A string without data becomes an empty string rather than a null entry, so a null result
        // can only mean that memory ran out.
        char* s = CopyUnits(reinterpret_cast<const char*>(a.ptr[i].ptr), a.ptr[i].ptr ? a.ptr[i].length : 0);
        if (!s) {
            // Entries not reached yet are still null, so the partly filled vector can be deleted
            // as a whole.
            DeleteVECTOR(v, kVY_VT_LPSTR);
            return nullptr;
        }
        static_cast<char**>(v->prgb)[i] = s;
    }
    return v;
}

VECTOR* FPXWideStrArrayToVector(const FPXWideStrArray& a) {
    VECTOR* v = AllocVECTOR(kVY_VT_LPWSTR, a.length);
    if (!v) return nullptr;
    for (UInt32 i = 0; i < a.length && a.ptr; ++i) {
        // Copies length units and adds a zero, so a length that already includes the terminator
        // just ends in two zeros.
        UInt16* s = CopyUnits(a.ptr[i].ptr, a.ptr[i].ptr ? a.ptr[i].length : 0);
        if (!s) {
            DeleteVECTOR(v, kVY_VT_LPWSTR);
            return nullptr;
        }
        static_cast<UInt16**>(v->prgb)[i] = s;
    }
    return v;
}

namespace {
template <class Block>
VECTOR* RowsColumnsNamesValues(const Block& b, UInt16 countType, SInt32 rows, SInt32 cols) {
    // Builds the four-variant layout that the matching block readers expect: rows, columns,
    // headings, values.
    VECTOR* out = nullptr;
    tagVARIANT* e = VariantVector(4, &out);
    if (!e) return nullptr;
    e[0].vt = e[1].vt = countType;
    // The member written has to match the count type, since the readers take iVal for 16-bit and
    // lVal for 32-bit counts.
    if (countType == kVY_VT_UI2) {
        e[0].iVal = static_cast<SInt16>(rows);
        e[1].iVal = static_cast<SInt16>(cols);
    } else {
        e[0].lVal = rows;
        e[1].lVal = cols;
    }
    e[2].vt = kVY_VT_VECTOR | kVY_VT_LPWSTR;
    e[2].pvec = FPXWideStrArrayToVector(b.column_headings);
    e[3].vt = kVY_VT_VECTOR | kVY_VT_R4;
    e[3].pvec = FPXRealArrayToVector(b.data);
    // One of the two may have succeeded. Their types are already set, so deleting the outer vector
    // releases whichever exists.
    if (!e[2].pvec || !e[3].pvec) {
        DeleteVECTOR(out, kVY_VT_VARIANT);
        return nullptr;
    }
    return out;
}
}  // namespace

VECTOR* FPXSpacialFrequencyResponseBlockToVector(const FPXSpacialFrequencyResponseBlock& b) {
    return RowsColumnsNamesValues(b, kVY_VT_UI4, static_cast<SInt32>(b.number_of_rows),
                                  static_cast<SInt32>(b.number_of_columns));
}

VECTOR* FPXOECF_BlockToVector(const FPXOECF_Block& b) {
    return RowsColumnsNamesValues(b, kVY_VT_UI2, b.number_of_rows, b.number_of_columns);
}

VECTOR* FPXCFA_PatternBlockToVector(const FPXCFA_PatternBlock& b) {
    VECTOR* out = nullptr;
    tagVARIANT* e = VariantVector(3, &out);
    if (!e) return nullptr;
    e[0].vt = e[1].vt = kVY_VT_UI2;
    e[0].iVal = static_cast<SInt16>(b.cfa_repeat_rows);
    e[1].iVal = static_cast<SInt16>(b.cfa_repeat_cols);
    e[2].vt = kVY_VT_VECTOR | kVY_VT_UI1;
    // A missing array becomes an empty byte vector, which is not null, so the test below catches
    // only a failed allocation.
    e[2].pvec = NumbersToVector(kVY_VT_UI1, b.cfa_array.ptr ? b.cfa_array.length : 0, b.cfa_array.ptr);
    if (!e[2].pvec) {
        DeleteVECTOR(out, kVY_VT_VARIANT);
        return nullptr;
    }
    return out;
}

VECTOR* FPXScannedImageSizeBlockToVector(const FPXScannedImageSizeBlock& b) {
    // All three entries are plain numbers, so once the vector exists nothing further can fail.
    VECTOR* out = nullptr;
    tagVARIANT* e = VariantVector(3, &out);
    if (!e) return nullptr;
    e[0].vt = kVY_VT_R4;
    e[0].fltVal = b.width;
    e[1].vt = kVY_VT_R4;
    e[1].fltVal = b.height;
    e[2].vt = kVY_VT_UI4;
    e[2].lVal = static_cast<SInt32>(b.unit);
    return out;
}

Boolean CopyFPXLongArray(const FPXLongArray& from, FPXLongArray* to) {
    // The destination's previous array is not released, so it must not own one on entry. An empty
    // source succeeds with an empty result; 0 is returned for a length without data or a failed
    // allocation, and the destination is then empty too.
    to->length = 0;
    to->ptr = from.length && from.ptr ? CopyUnits(from.ptr, from.length) : nullptr;
    if (!to->ptr) return from.length == 0 ? 1 : 0;
    to->length = from.length;
    return 1;
}

Boolean CopyFPXRealArray(const FPXRealArray& from, FPXRealArray* to) {
    to->length = 0;
    to->ptr = from.length && from.ptr ? CopyUnits(from.ptr, from.length) : nullptr;
    if (!to->ptr) return from.length == 0 ? 1 : 0;
    to->length = from.length;
    return 1;
}

Boolean CopyFPXWideStr(const FPXWideStr& from, FPXWideStr* to) {
    to->length = 0;
    // The length is taken over as it stands, so it counts a terminator only if the source did. The
    // extra zero unit from CopyUnits is not included.
    to->ptr = from.length && from.ptr ? CopyUnits(from.ptr, from.length) : nullptr;
    if (!to->ptr) return from.length == 0 ? 1 : 0;
    to->length = from.length;
    return 1;
}

void DelocateFPXLongArray(FPXLongArray* a) {
    // Only for arrays that own their memory, not for those borrowed through a property's array
    // operators. Resetting the struct makes a second call harmless, and the other Delocate
    // functions work the same way.
    std::free(a->ptr);
    *a = {0, nullptr};
}
void DelocateFPXRealArray(FPXRealArray* a) {
    std::free(a->ptr);
    *a = {0, nullptr};
}
void DelocateFPXShortArray(FPXShortArray* a) {
    std::free(a->ptr);
    *a = {0, nullptr};
}
void DelocateFPXWideStr(FPXWideStr* s) {
    std::free(s->ptr);
    *s = {0, nullptr};
}
void DelocateFPXStr(FPXStr* s) {
    std::free(s->ptr);
    *s = {0, nullptr};
}
void DelocateFPXWideStrArray(FPXWideStrArray* a) {
    // The strings are separate allocations and must go before the array that holds their pointers.
    for (UInt32 i = 0; a->ptr && i < a->length; ++i) std::free(a->ptr[i].ptr);
    std::free(a->ptr);
    *a = {0, nullptr};
}
void DelocateFPXStrArray(FPXStrArray* a) {
    for (UInt32 i = 0; a->ptr && i < a->length; ++i) std::free(a->ptr[i].ptr);
    std::free(a->ptr);
    *a = {0, nullptr};
}
void DeleteBLOB(BLOB* b) {
    if (!b) return;
    std::free(b->pBlobData);
    std::free(b);
}
void DeleteCF(tagCLIPDATA* c) {
    if (!c) return;
    std::free(c->pClipData);
    std::free(c);
}

void SwapBytes(UInt8* bytes, SInt16 n) {
    // Swaps from both ends towards the middle: four bytes 1 2 3 4 become 4 3 2 1. An odd middle
    // byte stays put, and n of 0 or 1 does nothing.
    for (SInt16 i = 0, j = static_cast<SInt16>(n - 1); i < j; ++i, --j) {
        const UInt8 t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

// ---- TFPX_OLEProperty ----

TFPX_OLEProperty::TFPX_OLEProperty(TFPX_OLEPropertySet* set, UInt32 propertyID, UInt16 type)
    : fSet(set), fID(propertyID), fSize(SizeVT(type)) {
    // Assignments do not change this tag, yet release and vector copies go by it, so it must suit
    // every value the property will be given.
    fVariant.vt = type;
}

TFPX_OLEProperty::~TFPX_OLEProperty() { ReleaseVariant(&fVariant); }

// Zeroes the value without freeing anything it points at; ReleaseVariant is the one that frees.
void TFPX_OLEProperty::Clear() { std::memset(fVariant.bytes, 0, 8); }

// These operators read the member for the requested C++ type and do not compare it with the stored
// type. The caller has to check GetPropType when the type is not certain.
TFPX_OLEProperty::operator short() const { return fVariant.iVal; }
TFPX_OLEProperty::operator unsigned short() const { return static_cast<unsigned short>(fVariant.iVal); }
TFPX_OLEProperty::operator long() const { return fVariant.lVal; }
TFPX_OLEProperty::operator unsigned long() const { return static_cast<UInt32>(fVariant.lVal); }
TFPX_OLEProperty::operator float() const { return fVariant.fltVal; }
TFPX_OLEProperty::operator double() const { return fVariant.dblVal; }
// Turns any nonzero 16-bit value into 1, so a boolean stored as -1 reads as 1.
TFPX_OLEProperty::operator unsigned char() const { return fVariant.iVal != 0 ? 1 : 0; }
TFPX_OLEProperty::operator tagCY() const {
    tagCY v;
    std::memcpy(&v, fVariant.bytes, 8);
    return v;
}
TFPX_OLEProperty::operator tagFILETIME() const {
    tagFILETIME v;
    std::memcpy(&v, fVariant.bytes, 8);
    return v;
}
// This and the pointer operators after it return the property's own memory: do not free it, and do
// not use it once the property is reassigned or deleted.
TFPX_OLEProperty::operator char*() const { return fVariant.pszVal; }
TFPX_OLEProperty::operator unsigned short*() const { return fVariant.pwszVal; }
TFPX_OLEProperty::operator BLOB*() const { return fVariant.pblob; }
TFPX_OLEProperty::operator tagCLIPDATA*() const { return fVariant.pclipdata; }
TFPX_OLEProperty::operator GUID*() const { return fVariant.puuid; }
TFPX_OLEProperty::operator VECTOR*() const { return fVariant.pvec; }
// Unlike the raw pointer above, a copy that the caller releases with DelocateFPXStr; the wide form
// pairs with DelocateFPXWideStr.
TFPX_OLEProperty::operator FPXStr() const { return LPSTRToFPXStr(fVariant.pszVal); }
TFPX_OLEProperty::operator FPXWideStr() const { return LPWSTRToFPXWideStr(fVariant.pwszVal); }
// The five number and identifier arrays are views into the stored vector, not copies.
TFPX_OLEProperty::operator FPXShortArray() const { return ShallowArray<FPXShortArray, UInt16>(fVariant.pvec); }
TFPX_OLEProperty::operator FPXLongArray() const { return ShallowArray<FPXLongArray, UInt32>(fVariant.pvec); }
TFPX_OLEProperty::operator FPXRealArray() const { return ShallowArray<FPXRealArray, float>(fVariant.pvec); }
TFPX_OLEProperty::operator FPXClsIDArray() const { return ShallowArray<FPXClsIDArray, CLSID>(fVariant.pvec); }
TFPX_OLEProperty::operator FPXOpticalFilterArray() const {
    return ShallowArray<FPXOpticalFilterArray, UInt32>(fVariant.pvec);
}
// From here on the results that carry pointers are built from fresh allocations and belong to the
// caller.
TFPX_OLEProperty::operator FPXStrArray() const { return VectorToFPXStrArray(fVariant.pvec); }
TFPX_OLEProperty::operator FPXWideStrArray() const { return VectorToFPXWideStrArray(fVariant.pvec); }
TFPX_OLEProperty::operator FPXSpacialFrequencyResponseBlock() const {
    return VectorToFPXSpacialFrequencyResponseBlock(fVariant.pvec);
}
TFPX_OLEProperty::operator FPXCFA_PatternBlock() const { return VectorToFPXCFA_PatternBlock(fVariant.pvec); }
TFPX_OLEProperty::operator FPXOECF_Block() const { return VectorToFPXOECF_Block(fVariant.pvec); }
TFPX_OLEProperty::operator FPXScannedImageSizeBlock() const {
    return VectorToFPXScannedImageSizeBlock(fVariant.pvec);
}

template <class T>
void TFPX_OLEProperty::StoreNumber(const T& v) {
    static_assert(sizeof(T) <= 8);
    // Clearing first leaves no stale bytes above a narrow number: a 2-byte value is followed by
    // six zeros. fSize keeps the value the constructor gave it.
    Clear();
    std::memcpy(fVariant.bytes, &v, sizeof(T));
}

TFPX_OLEProperty& TFPX_OLEProperty::operator=(short v) { StoreNumber(v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(unsigned short v) { StoreNumber(v); return *this; }
// Narrowed to 32 bits first, so that where long has 8 bytes only the four that the type holds are
// stored.
TFPX_OLEProperty& TFPX_OLEProperty::operator=(long v) { StoreNumber(static_cast<SInt32>(v)); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(unsigned long v) { StoreNumber(static_cast<UInt32>(v)); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(float v) { StoreNumber(v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(double v) { StoreNumber(v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(unsigned char v) { StoreNumber(v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const tagCY& v) { StoreNumber(v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const tagFILETIME& v) { StoreNumber(v); return *this; }
// For pointer values fSize follows the data and is whatever VTtoVariant reports, 0 for a null
// argument.
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const char* v) { fSize = VTtoVariant(&fVariant, v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const unsigned short* v) {
    fSize = VTtoVariant(&fVariant, v);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const BLOB* v) { fSize = VTtoVariant(&fVariant, v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const tagCLIPDATA* v) {
    fSize = VTtoVariant(&fVariant, v);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const GUID* v) { fSize = VTtoVariant(&fVariant, v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const VECTOR* v) { fSize = VTtoVariant(&fVariant, v); return *this; }
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXStr& v) {
    // The temporary supplies a terminator that the FPXStr may lack. The cast then selects the
    // const char* assignment, which copies up to the first zero, so text after an embedded zero is
    // dropped.
    char* s = FPXStrToLPSTR(v);
    *this = static_cast<const char*>(s);
    std::free(s);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXWideStr& v) {
    // Same route as the narrow string, through a terminated temporary that is freed after the
    // copy.
    UInt16* s = FPXWideStrToLPWSTR(v);
    *this = static_cast<const unsigned short*>(s);
    std::free(s);
    return *this;
}

void TFPX_OLEProperty::AssignVector(VECTOR* temporary, UInt32 elementType) {
    // Takes ownership of the temporary: its contents are deep-copied into the property, then it is
    // deleted. When building it failed, the property keeps its old value and size.
    if (temporary) *this = static_cast<const VECTOR*>(temporary);
    DeleteVECTOR(temporary, elementType);
}

TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXShortArray& v) {
    // In this and the following assignments the element type must be the one the conversion
    // allocated with, because AssignVector uses it to release the temporary.
    AssignVector(FPXShortArrayToVector(v), kVY_VT_I2);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXLongArray& v) {
    AssignVector(FPXLongArrayToVector(v), kVY_VT_I4);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXRealArray& v) {
    AssignVector(FPXRealArrayToVector(v), kVY_VT_R4);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXClsIDArray& v) {
    AssignVector(FPXClsIDArrayToVector(v), kVY_VT_CLSID);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXWideStrArray& v) {
    AssignVector(FPXWideStrArrayToVector(v), kVY_VT_LPWSTR);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXStrArray& v) {
    AssignVector(FPXStrArrayToVector(v), kVY_VT_LPSTR);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXSpacialFrequencyResponseBlock& v) {
    // Blocks travel as vectors of variants, so deleting the temporary also releases the nested
    // headings and values.
    AssignVector(FPXSpacialFrequencyResponseBlockToVector(v), kVY_VT_VARIANT);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXCFA_PatternBlock& v) {
    AssignVector(FPXCFA_PatternBlockToVector(v), kVY_VT_VARIANT);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXOECF_Block& v) {
    AssignVector(FPXOECF_BlockToVector(v), kVY_VT_VARIANT);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXScannedImageSizeBlock& v) {
    AssignVector(FPXScannedImageSizeBlockToVector(v), kVY_VT_VARIANT);
    return *this;
}
TFPX_OLEProperty& TFPX_OLEProperty::operator=(const FPXOpticalFilterArray& v) {
    // Filters are stored as 32-bit integers, the same element type as FPXLongArray.
    AssignVector(FPXOpticalFilterArrayToVector(v), kVY_VT_I4);
    return *this;
}
