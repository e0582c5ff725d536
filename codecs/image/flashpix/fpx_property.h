// Property values of FlashPix property sets: the variant a property holds (a 16-bit VT type and an 8-byte
// value, a number or a pointer to what the property owns), the vectors, BLOBs and clipboard records it may
// point at, and the FlashPix value types the FlashPix objects ask for, with their conversion, copy and
// release functions. Strings and vectors of strings are kept with a zero after their units, so that
// measuring one never reads past what was read.
#pragma once

#include <cstdint>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_foundations.h"

// VT codes of the property-set format.
enum : UInt16 {
    kVY_VT_EMPTY = 0, kVY_VT_NULL = 1, kVY_VT_I2 = 2, kVY_VT_I4 = 3, kVY_VT_R4 = 4, kVY_VT_R8 = 5,
    kVY_VT_CY = 6, kVY_VT_DATE = 7, kVY_VT_BSTR = 8, kVY_VT_ERROR = 10, kVY_VT_BOOL = 11,
    kVY_VT_VARIANT = 12, kVY_VT_I1 = 16, kVY_VT_UI1 = 17, kVY_VT_UI2 = 18, kVY_VT_UI4 = 19, kVY_VT_I8 = 20,
    kVY_VT_UI8 = 21, kVY_VT_INT = 22, kVY_VT_UINT = 23, kVY_VT_LPSTR = 30, kVY_VT_LPWSTR = 31,
    kVY_VT_FILETIME = 64, kVY_VT_BLOB = 65, kVY_VT_STREAM = 66, kVY_VT_STORAGE = 67,
    kVY_VT_STREAMED_OBJECT = 68, kVY_VT_STORED_OBJECT = 69, kVY_VT_BLOB_OBJECT = 70, kVY_VT_CF = 71,
    kVY_VT_CLSID = 72, kVY_VT_VECTOR = 0x1000,
};

using GUID = CLSID;
using tagFILETIME = FILETIME;

struct VECTOR {
    UInt32 cElements;
    void* prgb;  // the element array: numbers, pointers to strings, BLOB or clipboard records, variants, GUIDs
};
struct BLOB {
    UInt32 cbSize;
    UInt8* pBlobData;
};
struct tagCLIPDATA {
    UInt32 cbSize;
    SInt32 ulClipFmt;
    UInt8* pClipData;
};
struct tagCY {
    UInt32 lo;
    SInt32 hi;
};
// 16 bytes: the type, three reserved words and the value.
struct tagVARIANT {
    UInt16 vt;
    UInt16 wReserved1, wReserved2, wReserved3;
    union {
        UInt8 bytes[8];
        SInt16 iVal;
        SInt32 lVal;
        float fltVal;
        double dblVal;
        char* pszVal;
        UInt16* pwszVal;
        BLOB* pblob;
        tagCLIPDATA* pclipdata;
        GUID* puuid;
        VECTOR* pvec;
    };
};
static_assert(sizeof(tagVARIANT) == 16);

// ---- The FlashPix value types ----
struct FPXStr {
    UInt32 length;
    UInt8* ptr;
};
struct FPXWideStr {
    UInt32 length;  // code units
    UInt16* ptr;
};
struct FPXShortArray {
    UInt32 length;
    UInt16* ptr;
};
struct FPXLongArray {
    UInt32 length;
    UInt32* ptr;
};
struct FPXRealArray {
    UInt32 length;
    float* ptr;
};
struct FPXClsIDArray {
    UInt32 length;
    CLSID* ptr;
};
struct FPXOpticalFilterArray {
    UInt32 length;
    UInt32* ptr;
};
struct FPXStrArray {
    UInt32 length;
    FPXStr* ptr;
};
struct FPXWideStrArray {
    UInt32 length;
    FPXWideStr* ptr;
};
struct FPXScannedImageSizeBlock {
    float width;
    float height;
    UInt32 unit;
};
struct FPXSpacialFrequencyResponseBlock {
    UInt32 number_of_rows;
    UInt32 number_of_columns;
    FPXWideStrArray column_headings;
    FPXRealArray data;
};
struct FPXOECF_Block {
    UInt16 number_of_rows;
    UInt16 number_of_columns;
    FPXWideStrArray column_headings;
    FPXRealArray data;
};
struct FPXCFA_PatternBlock {
    UInt16 cfa_repeat_rows;
    UInt16 cfa_repeat_cols;
    FPXStr cfa_array;
};

// ---- Vectors ----
// Bytes an element of a vector of this element type takes in memory; 0 for a type that has no vector.
UInt32 VectorElementSize(UInt32 elementType);
VECTOR* AllocVECTOR(UInt32 elementType, UInt32 count);
void DeleteVECTOR(VECTOR* vector, UInt32 elementType);
VECTOR* DuplicateVECTOR(const VECTOR* vector, UInt32 elementType);

// Releases what a variant holds by its own type (strings, BLOB, clipboard data, class identifier, vector,
// the variants of a vector of variants one by one) and clears its value.
void ReleaseVariant(tagVARIANT* variant);

// Copies into new memory, releases what the variant held and stores the copy; the result is the size the
// copy stands for (a string's units without the zero, a BLOB's or clipboard record's size + 4, 16 for a
// class identifier, the duplicated vector's own for a vector type), 0 with the variant unchanged when
// nothing was copied.
UInt32 VTtoVariant(tagVARIANT* variant, const char* value);
UInt32 VTtoVariant(tagVARIANT* variant, const UInt16* value);
UInt32 VTtoVariant(tagVARIANT* variant, const BLOB* value);
UInt32 VTtoVariant(tagVARIANT* variant, const tagCLIPDATA* value);
UInt32 VTtoVariant(tagVARIANT* variant, const GUID* value);
UInt32 VTtoVariant(tagVARIANT* variant, const VECTOR* value);

// ---- FPX value-type functions ----
// Strings here end at their zero: the readers give every string one (the unit after those read).
FPXStr LPSTRToFPXStr(const char* s);           // length with the zero, copied with it
FPXWideStr LPWSTRToFPXWideStr(const UInt16* s);  // code units with the zero
char* FPXStrToLPSTR(const FPXStr& s);             // length + 1 characters, the last a zero
UInt16* FPXWideStrToLPWSTR(const FPXWideStr& s);
FPXStrArray VectorToFPXStrArray(const VECTOR* v);          // each element without its zero
FPXWideStrArray VectorToFPXWideStrArray(const VECTOR* v);  // each element with its zero
FPXSpacialFrequencyResponseBlock VectorToFPXSpacialFrequencyResponseBlock(const VECTOR* v);
FPXOECF_Block VectorToFPXOECF_Block(const VECTOR* v);
FPXCFA_PatternBlock VectorToFPXCFA_PatternBlock(const VECTOR* v);
FPXScannedImageSizeBlock VectorToFPXScannedImageSizeBlock(const VECTOR* v);
VECTOR* FPXShortArrayToVector(const FPXShortArray& a);
VECTOR* FPXLongArrayToVector(const FPXLongArray& a);
VECTOR* FPXRealArrayToVector(const FPXRealArray& a);
VECTOR* FPXClsIDArrayToVector(const FPXClsIDArray& a);
VECTOR* FPXOpticalFilterArrayToVector(const FPXOpticalFilterArray& a);
VECTOR* FPXStrArrayToVector(const FPXStrArray& a);
VECTOR* FPXWideStrArrayToVector(const FPXWideStrArray& a);
VECTOR* FPXSpacialFrequencyResponseBlockToVector(const FPXSpacialFrequencyResponseBlock& b);
VECTOR* FPXOECF_BlockToVector(const FPXOECF_Block& b);
VECTOR* FPXCFA_PatternBlockToVector(const FPXCFA_PatternBlock& b);
VECTOR* FPXScannedImageSizeBlockToVector(const FPXScannedImageSizeBlock& b);
Boolean CopyFPXLongArray(const FPXLongArray& from, FPXLongArray* to);
Boolean CopyFPXRealArray(const FPXRealArray& from, FPXRealArray* to);
Boolean CopyFPXWideStr(const FPXWideStr& from, FPXWideStr* to);
void DelocateFPXLongArray(FPXLongArray* a);
void DelocateFPXRealArray(FPXRealArray* a);
void DelocateFPXShortArray(FPXShortArray* a);
void DelocateFPXWideStr(FPXWideStr* s);
void DelocateFPXStr(FPXStr* s);
void DelocateFPXWideStrArray(FPXWideStrArray* a);
void DelocateFPXStrArray(FPXStrArray* a);
void DeleteBLOB(BLOB* b);
void DeleteCF(tagCLIPDATA* c);
void SwapBytes(UInt8* bytes, SInt16 n);

class TFPX_OLEPropertySet;

// One property read from a property set: its ID, offset, size and variant. The conversion operators do not
// look at the type: the caller asks for the form the property is known to have.
class TFPX_OLEProperty : public TFPXBasicObject {
public:
    TFPX_OLEProperty(TFPX_OLEPropertySet* set, UInt32 propertyID, UInt16 type);
    ~TFPX_OLEProperty() override;

    virtual void Clear();
    virtual UInt32 GetPropID() const { return fID; }
    virtual UInt16 GetPropType() const { return fVariant.vt; }
    virtual UInt32 GetPropOffset() const { return fOffset; }
    virtual void SetPropOffset(UInt32 offset) { fOffset = offset; }

    virtual operator short() const;
    virtual operator unsigned short() const;
    virtual operator long() const;  // the first 32 bits
    virtual operator unsigned long() const;
    virtual operator float() const;
    virtual operator double() const;
    virtual operator unsigned char() const;
    virtual operator tagCY() const;
    virtual operator tagFILETIME() const;
    virtual operator char*() const;
    virtual operator unsigned short*() const;
    virtual operator BLOB*() const;
    virtual operator tagCLIPDATA*() const;
    virtual operator GUID*() const;
    virtual operator VECTOR*() const;
    virtual operator FPXStr() const;
    virtual operator FPXWideStr() const;
    virtual operator FPXShortArray() const;
    virtual operator FPXLongArray() const;
    virtual operator FPXRealArray() const;
    virtual operator FPXClsIDArray() const;
    virtual operator FPXStrArray() const;
    virtual operator FPXWideStrArray() const;
    virtual operator FPXSpacialFrequencyResponseBlock() const;
    virtual operator FPXCFA_PatternBlock() const;
    virtual operator FPXOECF_Block() const;
    virtual operator FPXScannedImageSizeBlock() const;
    virtual operator FPXOpticalFilterArray() const;

    TFPX_OLEProperty& operator=(short v);
    TFPX_OLEProperty& operator=(unsigned short v);
    TFPX_OLEProperty& operator=(long v);
    TFPX_OLEProperty& operator=(unsigned long v);
    TFPX_OLEProperty& operator=(float v);
    TFPX_OLEProperty& operator=(double v);
    TFPX_OLEProperty& operator=(unsigned char v);
    TFPX_OLEProperty& operator=(const tagCY& v);
    TFPX_OLEProperty& operator=(const tagFILETIME& v);
    TFPX_OLEProperty& operator=(const char* v);
    TFPX_OLEProperty& operator=(const unsigned short* v);
    TFPX_OLEProperty& operator=(const BLOB* v);
    TFPX_OLEProperty& operator=(const tagCLIPDATA* v);
    TFPX_OLEProperty& operator=(const GUID* v);
    TFPX_OLEProperty& operator=(const VECTOR* v);
    TFPX_OLEProperty& operator=(const FPXStr& v);
    TFPX_OLEProperty& operator=(const FPXWideStr& v);
    TFPX_OLEProperty& operator=(const FPXShortArray& v);
    TFPX_OLEProperty& operator=(const FPXLongArray& v);
    TFPX_OLEProperty& operator=(const FPXRealArray& v);
    TFPX_OLEProperty& operator=(const FPXClsIDArray& v);
    TFPX_OLEProperty& operator=(const FPXWideStrArray& v);
    TFPX_OLEProperty& operator=(const FPXStrArray& v);
    TFPX_OLEProperty& operator=(const FPXSpacialFrequencyResponseBlock& v);
    TFPX_OLEProperty& operator=(const FPXCFA_PatternBlock& v);
    TFPX_OLEProperty& operator=(const FPXOECF_Block& v);
    TFPX_OLEProperty& operator=(const FPXScannedImageSizeBlock& v);
    TFPX_OLEProperty& operator=(const FPXOpticalFilterArray& v);

    TFPX_OLEPropertySet* GetPropertySet() const { return fSet; }
    UInt32 GetPropSize() const { return fSize; }
    void SetPropSize(UInt32 size) { fSize = size; }
    tagVARIANT* GetVariant() { return &fVariant; }
    const tagVARIANT& GetVariant() const { return fVariant; }

private:
    template <class T>
    void StoreNumber(const T& v);
    void AssignVector(VECTOR* temporary, UInt32 elementType);

    TFPX_OLEPropertySet* fSet;
    UInt32 fID;
    UInt32 fOffset = 0;
    UInt32 fSize;
    tagVARIANT fVariant{};
};

// The nominal size of a value of this VT code (0 for codes the readers do not know).
UInt32 SizeVT(UInt32 type);
