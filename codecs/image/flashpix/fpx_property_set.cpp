/*
 * Reads typed values from the property-set streams of a compound file and wraps the storages and
 * streams they come from. A storage handle opens a raw stream and passes it to a stream or
 * property-set object, which then owns it. A property set parses its table on the first request,
 * seeks to the wanted entry, reads its type code and lets a dispatcher choose the matching reader;
 * vectors of variants recurse through that dispatcher. The readers share one stream position, so
 * their order matters, and they return a size in which 0 stands for failure. Counts from the file
 * are checked against a length or cut to a limit before they size an allocation.
 */
#include "codecs/image/flashpix/fpx_property_set.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// The least a stored element of a vector takes, by element type (0: no vector of it can be read).
UInt32 StoredElementSize(UInt32 t) {
    switch (t) {
        case kVY_VT_I1: case kVY_VT_UI1: return 1;
        case kVY_VT_I2: case kVY_VT_BOOL: case kVY_VT_UI2: return 2;
        // Strings, blobs and clipboard data count only their 4-byte length, and a variant only its
        // 4-byte type code, since nothing need follow. The figure is a lower bound for refusing
        // impossible counts, not the real size.
        case kVY_VT_I4: case kVY_VT_R4: case kVY_VT_ERROR: case kVY_VT_UI4: case kVY_VT_BSTR: case kVY_VT_LPSTR:
        case kVY_VT_LPWSTR: case kVY_VT_BLOB: case kVY_VT_CF: case kVY_VT_VARIANT: return 4;
        case kVY_VT_R8: return 8;
        case kVY_VT_CLSID: return 16;
        // Dates, currency values and file times land here too: ReadDispatch reads them singly, but
        // ReadVector refuses vectors of them.
        default: return 0;
    }
}

}  // namespace

// ---- TFPX_OLEStream ----

TFPX_OLEStream::TFPX_OLEStream(TMS_OLEStream* stream) : fStream(stream), fSwap(kHostBigEndian) {}

TFPX_OLEStream::~TFPX_OLEStream() { delete fStream; }

Boolean TFPX_OLEStream::Read(void* buffer, UInt32 count) {
    if (!fStream) return 0;
    // The number of bytes delivered is dropped and only the status decides the result. The readers
    // below zero their buffers first, so bytes that never arrive decode as 0 and not as stack
    // garbage.
    UInt32 read = 0;
    return fStream->Read(buffer, count, &read) >= 0 ? 1 : 0;
}

Boolean TFPX_OLEStream::Seek(SInt64 offset, UInt32 origin) {
    if (!fStream) return 0;
    // Only absolute offsets are shifted: Seek(20) goes to byte 48 of the stream, while Seek(20, 1)
    // moves 20 bytes on from the current position.
    if (origin == 0) offset += kVYPropertySetHeaderSize;
    return fStream->Seek(offset, origin, nullptr) >= 0 ? 1 : 0;
}

VYStatus TFPX_OLEStream::GetEndOfFile(SInt32* end) {
    if (!fStream) return kErrParam;
    UInt32 position = 0;
    // Origin 2 is the end of the stream. A seek that works leaves the position there, so a caller
    // has to seek again before reading; one that fails leaves *end as it was.
    const VYStatus err = fStream->Seek(0, 2, &position);
    if (err < 0) return err;
    if (end) *end = static_cast<SInt32>(position) - static_cast<SInt32>(kVYPropertySetHeaderSize);
    return kErrNone;
}

UInt64 TFPX_OLEStream::BytesLeft() const {
    UInt32 length = 0;
    // An unknown length counts as nothing left, so the count checks in ReadSized and ReadVector
    // refuse the value instead of allocating for it.
    if (!fStream || fStream->GetLengthInBytes(&length) < 0) return 0;
    const UInt32 at = fStream->GetPosition();
    // A position past the end gives 0; the unsigned difference would otherwise wrap to a huge
    // number.
    return at < length ? length - at : 0;
}

Boolean TFPX_OLEStream::ReadHeader() {
    // Calls the stream directly because this class's Seek would skip the very 28 bytes wanted
    // here. The fields are stored as found, without judging the byte order or format.
    if (!fStream || fStream->Seek(0, 0, nullptr) < 0) return 0;
    UInt8 h[kVYPropertySetHeaderSize] = {};
    if (!Read(h, sizeof h)) return 0;
    fByteOrder = LoadLE16(h);
    fFormat = LoadLE16(h + 2);
    fOSVersion = LoadLE32(h + 4);
    GetCLSID(&fClassID, h + 8);
    fNumSections = LoadLE32(h + 24);
    return 1;
}

// The stored numbers are little-endian; decoding them as such is the reversal a big-endian host makes.
UInt32 TFPX_OLEStream::ReadVT_I2(SInt16* v) {
    // A lone 16-bit value sits in a 4-byte slot. All 4 bytes are consumed to reach the next value,
    // though the result reports only the 2 that carry it.
    UInt8 b[4] = {};
    if (!Read(b, 4)) return 0;
    *v = static_cast<SInt16>(LoadLE16(b));
    return 2;
}

// Vector elements and wide-string units are packed without filler, so exactly 2 bytes are
// consumed.
UInt32 TFPX_OLEStream::ReadVT_I2_NoPad(SInt16* v) {
    UInt8 b[2] = {};
    if (!Read(b, 2)) return 0;
    *v = static_cast<SInt16>(LoadLE16(b));
    return 2;
}

UInt32 TFPX_OLEStream::ReadVT_I4(SInt32* v) {
    UInt8 b[4] = {};
    if (!Read(b, 4)) return 0;
    *v = static_cast<SInt32>(LoadLE32(b));
    return 4;
}

UInt32 TFPX_OLEStream::ReadVT_CY(tagCY* v) {
    UInt8 b[8] = {};
    if (!Read(b, 8)) return 0;
    v->lo = LoadLE32(b);
    v->hi = static_cast<SInt32>(LoadLE32(b + 4));
    return 8;
}

UInt32 TFPX_OLEStream::ReadVT_R4(float* v) {
    UInt8 b[4] = {};
    if (!Read(b, 4)) return 0;
    const UInt32 bits = LoadLE32(b);
    // Copying the bits keeps the pattern intact without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(v, &bits, 4);
    return 4;
}

UInt32 TFPX_OLEStream::ReadVT_R8(double* v) {
    UInt8 b[8] = {};
    if (!Read(b, 8)) return 0;
    const UInt64 bits = LoadLE64(b);
    std::memcpy(v, &bits, 8);
    return 8;
}

UInt32 TFPX_OLEStream::ReadVT_I8(UInt32 halves[2]) {
    UInt8 b[8] = {};
    if (!Read(b, 8)) return 0;
    // The low 32 bits go first on any host, so on a big-endian one the pair is not a native 64-bit
    // integer.
    halves[0] = LoadLE32(b);
    halves[1] = LoadLE32(b + 4);
    return 8;
}

UInt32 TFPX_OLEStream::ReadVT_BOOL(SInt16* v) {
    UInt8 b[4] = {};
    // Any nonzero value, such as the usual 0xFFFF for true, becomes 1. Booleans inside a vector go
    // through ReadVT_I2_NoPad instead and keep their stored value.
    if (!Read(b, 4)) return 0;
    *v = LoadLE16(b) != 0 ? 1 : 0;
    return 2;
}

UInt32 TFPX_OLEStream::ReadVT_FILETIME(FILETIME* v) {
    UInt8 b[8] = {};
    if (!Read(b, 8)) return 0;
    GetFILETIME(v, b);
    return 8;
}

UInt32 TFPX_OLEStream::ReadLPSTR(char** s, bool pad) {
    SInt32 stored = 0;
    if (!ReadVT_I4(&stored)) return 0;
    UInt32 n = static_cast<UInt32>(stored);
    // An empty string succeeds with 4, the size of its count, and leaves *s untouched, so the
    // caller must have nulled the pointer beforehand.
    if (n == 0) return 4;
    // Bounds the allocation whatever the file claims: a count of 5000 reads 1024 bytes and returns
    // 1028.
    if (n > kVYPropertyStringLimit) n = kVYPropertyStringLimit;
    // One byte more than read, a zero, so that measuring the string stops at what was read.
    char* bytes = static_cast<char*>(std::calloc(n + 1, 1));
    if (!bytes) return 0;
    if (!Read(bytes, n)) {
        std::free(bytes);
        return 0;
    }
    // Strings are filled up to a multiple of 4: after 5 bytes, 3 more are skipped. The result, 9
    // in that case, leaves the filler out.
    if (pad && n % 4) Seek(4 - n % 4, 1);
    *s = bytes;
    return 4 + n;
}

UInt32 TFPX_OLEStream::ReadVT_LPSTR(char** s) { return ReadLPSTR(s, true); }
UInt32 TFPX_OLEStream::ReadVT_LPSTR_NoPad(char** s) { return ReadLPSTR(s, false); }

UInt32 TFPX_OLEStream::ReadLPWSTR(UInt16** s, bool pad) {
    SInt32 stored = 0;
    if (!ReadVT_I4(&stored)) return 0;
    UInt32 n = static_cast<UInt32>(stored);
    if (n == 0) return 4;
    if (n > kVYPropertyStringLimit) n = kVYPropertyStringLimit;
    // The extra zeroed unit ends the string. The cut above keeps n + 1 from overflowing.
    UInt16* units = static_cast<UInt16*>(std::calloc(n + 1, 2));
    if (!units) return 0;
    // Going unit by unit converts each one to host order, which a single block read would not do.
    for (UInt32 i = 0; i < n; ++i) {
        SInt16 u = 0;
        if (!ReadVT_I2_NoPad(&u)) {
            std::free(units);
            return 0;
        }
        units[i] = static_cast<UInt16>(u);
    }
    // Only an odd count needs filler: 3 units take 6 bytes, 2 more are skipped, and the result is
    // 10.
    if (pad && n % 2) Seek(2, 1);
    *s = units;
    return 4 + 2 * n;
}

UInt32 TFPX_OLEStream::ReadVT_LPWSTR(UInt16** s) { return ReadLPWSTR(s, true); }
UInt32 TFPX_OLEStream::ReadVT_LPWSTR_NoPad(UInt16** s) { return ReadLPWSTR(s, false); }

// A count and that many bytes, padded to 4; the count may not pass the bytes the stream has left.
UInt32 TFPX_OLEStream::ReadSized(UInt32* count, UInt8** bytes) {
    SInt32 stored = 0;
    if (!ReadVT_I4(&stored)) return 0;
    const UInt32 n = static_cast<UInt32>(stored);
    *count = n;
    *bytes = nullptr;
    if (n == 0) return 4;
    if (n > BytesLeft()) return 0;
    *bytes = static_cast<UInt8*>(std::calloc(n, 1));
    if (!*bytes) return 0;
    if (!Read(*bytes, n)) {
        std::free(*bytes);
        *bytes = nullptr;
        return 0;
    }
    if (n % 4) Seek(4 - n % 4, 1);
    return 4 + n;
}

UInt32 TFPX_OLEStream::ReadVT_BLOB(BLOB** b) {
    BLOB* record = static_cast<BLOB*>(std::calloc(1, sizeof(BLOB)));
    if (!record) return 0;
    const UInt32 result = ReadSized(&record->cbSize, &record->pBlobData);
    // A result of 4 is a valid empty value and 0 a failure. No data is held in either case, so
    // freeing the record is enough, and *b stays as it was.
    if (result <= 4) {
        std::free(record);
        return result;
    }
    *b = record;  // stored only once its data is there
    return result;
}

UInt32 TFPX_OLEStream::ReadVT_CF(tagCLIPDATA** c) {
    tagCLIPDATA* record = static_cast<tagCLIPDATA*>(std::calloc(1, sizeof(tagCLIPDATA)));
    if (!record) return 0;
    const UInt32 result = ReadSized(&record->cbSize, &record->pClipData);
    if (result <= 4) {
        std::free(record);
        return result;
    }
    *c = record;
    return result;
}

UInt32 TFPX_OLEStream::ReadVT_CLSID(GUID* id) {
    UInt8 b[16] = {};
    if (!Read(b, 16)) return 0;
    GetCLSID(id, b);
    return 16;
}

UInt32 TFPX_OLEStream::ReadVT_CLSID(GUID** id) {
    GUID* made = static_cast<GUID*>(std::calloc(1, sizeof(GUID)));
    if (!made) return 0;
    // The record is handed over only after a successful read, so a failure leaves *id unchanged
    // and nothing allocated.
    if (!ReadVT_CLSID(made)) {
        std::free(made);
        return 0;
    }
    *id = made;
    return 16;
}

UInt32 TFPX_OLEStream::ReadVT_VARIANT(tagVARIANT* v) {
    UInt8 b[16] = {};
    if (!Read(b, 16)) return 0;
    v->vt = LoadLE16(b);
    v->wReserved1 = LoadLE16(b + 2);
    v->wReserved2 = LoadLE16(b + 4);
    v->wReserved3 = LoadLE16(b + 6);
    // The type code is not acted on: the eight value bytes are kept as one 64-bit number, and no
    // string or blob behind them is read.
    const UInt64 value = LoadLE64(b + 8);
    std::memcpy(v->bytes, &value, 8);
    return 16;
}

UInt32 TFPX_OLEStream::ReadVT(UInt32 type, unsigned char** destination) { return ReadDispatch(type, destination, 0); }

UInt32 TFPX_OLEStream::ReadVT(tagVARIANT* v) {
    // The variant's vt must be set before the call, as it selects the reader. The value bytes then
    // receive either the value itself or a pointer to it.
    return ReadDispatch(v->vt, reinterpret_cast<unsigned char**>(v->bytes), 0);
}

UInt32 TFPX_OLEStream::ReadDispatch(UInt32 type, unsigned char** d, int depth) {
    void* at = d;  // fixed-size values go into the memory the destination points at
    // Tested first because the flag is combined with an element type, and the combined code
    // matches no case below.
    if (type & kVY_VT_VECTOR) return ReadVector(type, reinterpret_cast<VECTOR**>(d), depth);
    switch (type) {
        // One-byte types also use the 2-byte reader, since a single value fills a 4-byte slot
        // whatever its width. The destination therefore receives 16 bits.
        case kVY_VT_I2: case kVY_VT_I1: case kVY_VT_UI1: case kVY_VT_UI2: return ReadVT_I2(static_cast<SInt16*>(at));
        case kVY_VT_I4: case kVY_VT_ERROR: case kVY_VT_UI4: return ReadVT_I4(static_cast<SInt32*>(at));
        case kVY_VT_R4: return ReadVT_R4(static_cast<float*>(at));
        case kVY_VT_R8: case kVY_VT_DATE: return ReadVT_R8(static_cast<double*>(at));
        case kVY_VT_CY: return ReadVT_CY(static_cast<tagCY*>(at));
        case 20: case 21: case 22: case 23: return ReadVT_I8(static_cast<UInt32*>(at));
        case kVY_VT_BOOL: return ReadVT_BOOL(static_cast<SInt16*>(at));
        case kVY_VT_BSTR: case kVY_VT_LPWSTR: return ReadVT_LPWSTR(reinterpret_cast<UInt16**>(d));
        case kVY_VT_LPSTR: case 66: case 67: case 68: case 69: case 70:
            return ReadVT_LPSTR(reinterpret_cast<char**>(d));
        case kVY_VT_FILETIME: return ReadVT_FILETIME(static_cast<FILETIME*>(at));
        case kVY_VT_BLOB: return ReadVT_BLOB(reinterpret_cast<BLOB**>(d));
        case kVY_VT_CF: return ReadVT_CF(reinterpret_cast<tagCLIPDATA**>(d));
        case kVY_VT_CLSID: return ReadVT_CLSID(reinterpret_cast<GUID**>(d));
        // An unknown code has no known length, so nothing is consumed. A bare variant code ends
        // here too, because variants are dispatched only as vector elements.
        default: return 0;
    }
}

UInt32 TFPX_OLEStream::ReadVT_VECTOR(UInt32 type, VECTOR** v) { return ReadVector(type, v, 0); }

UInt32 TFPX_OLEStream::ReadVector(UInt32 type, VECTOR** out, int depth) {
    const UInt32 t = type & ~static_cast<UInt32>(kVY_VT_VECTOR);
    SInt32 stored = 0;
    if (!ReadVT_I4(&stored)) return 0;
    const UInt32 n = static_cast<UInt32>(stored);
    if (n == 0) return 4;
    // The count sizes an allocation: its elements must fit in what the stream has left, at their smallest
    // stored size, and the total in 32 bits.
    const UInt32 least = StoredElementSize(t);
    // A count of 1000 strings needs at least 4000 bytes left. The products are taken in 64 bits so
    // that a large count cannot wrap round and pass.
    if (least == 0 || static_cast<UInt64>(n) * least > BytesLeft() ||
        static_cast<UInt64>(n) * VectorElementSize(t) > 0xFFFFFFFFu)
        return 0;
    VECTOR* v = AllocVECTOR(t, n);
    if (!v) return 0;
    *out = v;  // the caller holds it from here on, whatever the element reads do
    UInt64 result = 4;
    switch (t) {
        case kVY_VT_I2: case kVY_VT_BOOL: case kVY_VT_UI2:
            for (UInt32 i = 0; i < n; ++i) {
                if (!ReadVT_I2_NoPad(&static_cast<SInt16*>(v->prgb)[i])) return 0;
            }
            return 4 + 2 * n;
        case kVY_VT_I4: case kVY_VT_ERROR: case kVY_VT_UI4:
            for (UInt32 i = 0; i < n; ++i) {
                if (!ReadVT_I4(&static_cast<SInt32*>(v->prgb)[i])) return 0;
            }
            return 4 + 4 * n;
        case kVY_VT_R4:
            for (UInt32 i = 0; i < n; ++i) {
                if (!ReadVT_R4(&static_cast<float*>(v->prgb)[i])) return 0;
            }
            return 4 + 4 * n;
        case kVY_VT_R8:
            for (UInt32 i = 0; i < n; ++i) {
                if (!ReadVT_R8(&static_cast<double*>(v->prgb)[i])) return 0;
            }
            return 4 + 8 * n;
        case kVY_VT_I1: case kVY_VT_UI1:
            // Single bytes have no byte order, so the whole block can be read at once.
            if (!Read(v->prgb, n)) return 0;
            return 4 + n;
        case kVY_VT_BSTR: case kVY_VT_LPWSTR:
            // A string that fails adds 0 and the loop goes on, unlike the fixed-size cases, which
            // give up at the first failed read. The blob and clipboard loops work the same way.
            for (UInt32 i = 0; i < n; ++i) result += ReadVT_LPWSTR(&static_cast<UInt16**>(v->prgb)[i]);
            break;
        case kVY_VT_LPSTR:
            for (UInt32 i = 0; i < n; ++i) result += ReadVT_LPSTR(&static_cast<char**>(v->prgb)[i]);
            break;
        case kVY_VT_VARIANT:
            // Each element's own vector of variants nests one level deeper; a file nesting them without end
            // is refused at the limit.
            if (depth >= kVYPropertyVariantDepth) return 0;
            for (UInt32 i = 0; i < n; ++i) {
                tagVARIANT* e = &static_cast<tagVARIANT*>(v->prgb)[i];
                SInt32 et = 0;
                // A failed type read ends the loop but not the call: the elements read so far are
                // kept and counted.
                if (!ReadVT_I4(&et)) break;
                // The code is stored in 4 bytes but kept in 16 bits, which still hold the vector
                // flag that makes ReadDispatch recurse.
                e->vt = static_cast<UInt16>(et);
                // Outer calls start at depth 0, so vectors of variants are read at depths 0 to 7
                // and one at 8 is refused. An element whose value fails still counts the 4 bytes
                // of its type code.
                result += 4 + ReadDispatch(e->vt, reinterpret_cast<unsigned char**>(e->bytes), depth + 1);
            }
            break;
        case kVY_VT_BLOB:
            for (UInt32 i = 0; i < n; ++i) result += ReadVT_BLOB(&static_cast<BLOB**>(v->prgb)[i]);
            break;
        case kVY_VT_CF:
            for (UInt32 i = 0; i < n; ++i) result += ReadVT_CF(&static_cast<tagCLIPDATA**>(v->prgb)[i]);
            break;
        case kVY_VT_CLSID:
            for (UInt32 i = 0; i < n; ++i) {
                if (!ReadVT_CLSID(&static_cast<GUID*>(v->prgb)[i])) return 0;
            }
            return 4 + 16 * n;
        default:
            return 0;
    }
    // Capping instead of wrapping keeps an oversized total large enough for LoadProperty's size
    // check to see.
    return result > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(result);
}

// ---- TFPX_OLEPropertySet ----

TFPX_OLEPropertySet::TFPX_OLEPropertySet(TMS_OLEStream* stream) : TFPX_OLEStream(stream) {}

TFPX_OLEPropertySet::~TFPX_OLEPropertySet() {
    // Covers only properties still held, since GetProperty nulls the entry it hands over. The base
    // destructor deletes the stream afterwards.
    for (Entry& e : fTable) delete e.property;
}

Boolean TFPX_OLEPropertySet::Init() {
    // Set before any check, so GetProperty does not parse a bad set again on each request; the
    // table stays empty and lookups find nothing.
    fInitialized = true;
    if (!fStream) return 0;
    UInt32 length = 0;
    if (fStream->GetLengthInBytes(&length) < 0) return 0;
    SInt32 offset = 0;
    // Seek(0) lands on byte 28, just behind the header, where the first section's format ID and
    // offset are stored.
    if (!Seek(0) || !ReadVT_CLSID(&fFormatID) || !ReadVT_I4(&offset)) return 0;
    // An offset below the header wraps to a position past the stream and fails the same way.
    const UInt32 position = static_cast<UInt32>(offset) - kVYPropertySetHeaderSize;
    if (position > length) return 0;
    // The stored offset counts from the stream's start, but Seek adds 28 itself: a stored 48 is
    // kept as 20, and Seek(20) reaches byte 48.
    fSectionPosition = position;
    SInt32 size = 0, count = 0;
    if (!Seek(position) || !ReadVT_I4(&size) || !ReadVT_I4(&count)) return 0;
    fSectionSize = static_cast<UInt32>(size);
    fNumProperties = static_cast<UInt32>(count);
    // Added in 64 bits, so a huge stored size cannot wrap to a small sum.
    if (static_cast<UInt64>(fSectionSize) + fSectionPosition > length) return 0;
    if (fNumProperties > kVYPropertyCountLimit) return 0;
    // A table entry takes 8 bytes, so an 80-byte section can list at most 10 properties. With the
    // check above, this ties the table's allocation to the stream's length.
    if (fSectionSize < 8ull * fNumProperties) return 0;
    try {
        fTable.assign(fNumProperties, Entry{0, 0, nullptr});
    } catch (const std::bad_alloc&) {
        fTable.clear();
        return 0;
    }
    // The entries follow the count directly, so no seek is needed. A failed read drops the whole
    // table, and no lookup meets a half-filled one.
    for (Entry& e : fTable) {
        SInt32 id = 0, at = 0;
        if (!ReadVT_I4(&id) || !ReadVT_I4(&at)) {
            fTable.clear();
            return 0;
        }
        e.id = static_cast<UInt32>(id);
        e.offset = static_cast<UInt32>(at);
    }
    return 1;
}

Boolean TFPX_OLEPropertySet::LoadProperty(Entry& entry) {
    if (static_cast<UInt64>(entry.offset) >= static_cast<UInt64>(fSectionPosition) + fSectionSize) return 0;
    SInt32 type = 0;
    // Entry offsets count from the section's start: with the section at 20 and an entry offset of
    // 64, the type code is read at byte 112.
    if (!Seek(static_cast<SInt64>(fSectionPosition) + entry.offset) || !ReadVT_I4(&type)) return 0;
    TFPX_OLEProperty* p = new (std::nothrow) TFPX_OLEProperty(this, entry.id, static_cast<UInt16>(type));
    if (!p) return 0;
    p->SetPropOffset(entry.offset);
    // A size of 0, from a failed read or an unknown type, is not refused here: the property is
    // still handed out, with size 0.
    const UInt32 size = ReadVT(p->GetVariant());
    p->SetPropSize(size);
    if (size > fSectionSize) {
        delete p;
        return 0;
    }
    entry.property = p;
    return 1;
}

Boolean TFPX_OLEPropertySet::GetProperty(UInt32 propertyID, TFPX_OLEProperty** out) {
    *out = nullptr;
    if (!fInitialized && !Init()) return 0;
    for (Entry& e : fTable) {
        // The first entry with the ID decides the outcome; a duplicate further on is not reached,
        // even if loading the first one fails.
        if (e.id != propertyID) continue;
        if (!e.property && !LoadProperty(e)) return 0;
        *out = e.property;
        // Without this the destructor would delete a property the caller now owns.
        e.property = nullptr;
        return 1;
    }
    return 0;
}

// ---- TFPX_OLEStorage ----

TFPX_OLEStorage::TFPX_OLEStorage(TMS_OLEStorage* storage) : fStorage(storage) {}

TFPX_OLEStorage::~TFPX_OLEStorage() { delete fStorage; }

TMS_OLEStream* TFPX_OLEStorage::OpenRaw(const char* name, UInt32 mode) {
    if (!fStorage) return nullptr;
    TMS_OLEStream* s = nullptr;
    VYStatus err = fStorage->OpenStream(name, nullptr, mode, 0, &s);
    // A stream that cannot be opened for writing is tried once more read-only; any other mode gets
    // a single attempt.
    if (err < 0 && mode == kVYStorageModeReadWriteExclusive)
        err = fStorage->OpenStream(name, nullptr, kVYStorageModeReadExclusive, 0, &s);
    // Only negative statuses are errors. With another status the pointer is null unless the call
    // set it, so callers test the pointer.
    return err < 0 ? nullptr : s;
}

Boolean TFPX_OLEStorage::OpenStream(const char* name, TFPX_OLEStream** out, UInt32 mode) {
    *out = nullptr;
    TMS_OLEStream* s = OpenRaw(name, mode);
    if (!s) return 0;
    *out = new (std::nothrow) TFPX_OLEStream(s);
    // Nothing has taken over the raw stream yet, so it must be released here.
    if (!*out) {
        delete s;
        return 0;
    }
    return 1;
}

Boolean TFPX_OLEStorage::OpenStream(const GUID&, const char* name, TFPX_OLEStream** out, UInt32 mode) {
    // The ID plays no part: the stream is found by name alone.
    return OpenStream(name, out, mode);
}

Boolean TFPX_OLEStorage::OpenPropertySet(const GUID&, const char* name, TFPX_OLEPropertySet** out, UInt32 mode) {
    *out = nullptr;
    TMS_OLEStream* s = OpenRaw(name, mode);
    if (!s) return 0;
    *out = new (std::nothrow) TFPX_OLEPropertySet(s);
    if (!*out) {
        delete s;
        return 0;
    }
    return 1;
}

Boolean TFPX_OLEStorage::OpenStorage(const char* name, TFPX_OLEStorage** out, UInt32 mode) {
    *out = nullptr;
    if (!fStorage) return 0;
    TMS_OLEStorage* sub = nullptr;
    VYStatus err = fStorage->OpenStorage(name, nullptr, mode, nullptr, 0, &sub);
    // Falls back to read-only in the same way as OpenRaw.
    if (err < 0 && mode == kVYStorageModeReadWriteExclusive)
        err = fStorage->OpenStorage(name, nullptr, kVYStorageModeReadExclusive, nullptr, 0, &sub);
    if (err < 0) return 0;
    // A name not found (status 1) still gives a handle, one that holds no storage.
    *out = new (std::nothrow) TFPX_OLEStorage(sub);
    if (!*out) {
        delete sub;
        return 0;
    }
    return 1;
}

Boolean TFPX_OLEStorage::OpenStorage(const GUID&, const char* name, TFPX_OLEStorage** out, UInt32 mode) {
    return OpenStorage(name, out, mode);
}

// The && binds tighter than ?:, so a handle without a storage gives 0 and makes no call.
Boolean TFPX_OLEStorage::Stat(STATSTG* stat) { return fStorage && fStorage->Stat(stat, 0) >= 0 ? 1 : 0; }

void TFPX_OLEStorage::ResetStorage() {
    if (fStorage) fStorage->ResetHeader();
}
