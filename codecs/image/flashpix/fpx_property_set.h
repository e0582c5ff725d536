// Property-set streams: TFPX_OLEStream reads the property-set value types (VT codes) little-endian from one
// compound-file stream into host-order values; TFPX_OLEPropertySet reads a stream's first section, its
// property table and, on demand, each property's value as a TFPX_OLEProperty; TFPX_OLEStorage is the
// storage handle the FlashPix objects open streams, property sets and sub-storages through. All failures
// are false or 0 results; nothing is raised out of this layer.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/image/flashpix/compound_file.h"
#include "codecs/image/flashpix/fpx_property.h"

inline constexpr UInt32 kVYPropertySetHeaderSize = 28;  // position 0 of a TFPX_OLEStream is this byte
inline constexpr UInt32 kVYPropertyStringLimit = 1024;   // string units read at most
inline constexpr UInt32 kVYPropertyCountLimit = 357913941;
inline constexpr int kVYPropertyVariantDepth = 8;        // vectors of variants nested at most this deep

class TFPX_OLEStream : public TFPXBasicObject {
public:
    explicit TFPX_OLEStream(TMS_OLEStream* stream);  // owns the stream
    ~TFPX_OLEStream() override;

    // True unless the compound-file read fails; a read past the end copies nothing and counts as success.
    virtual Boolean Read(void* buffer, UInt32 count);
    // Origin 0: to byte 28 + offset; 1: by offset.
    virtual Boolean Seek(SInt64 offset, UInt32 origin = 0);
    virtual VYStatus GetEndOfFile(SInt32* end);  // not offered by the stream below: kErrParam
    virtual Boolean ReadHeader();

    // Each returns the size the value stands for, 0 on a failed read or allocation.
    virtual UInt32 ReadVT_I2(SInt16* v);
    virtual UInt32 ReadVT_I2_NoPad(SInt16* v);
    virtual UInt32 ReadVT_I4(SInt32* v);
    virtual UInt32 ReadVT_CY(tagCY* v);
    virtual UInt32 ReadVT_R4(float* v);
    virtual UInt32 ReadVT_R8(double* v);
    virtual UInt32 ReadVT(UInt32 type, unsigned char** destination);
    virtual UInt32 ReadVT(tagVARIANT* variant);
    virtual UInt32 ReadVT_I8(UInt32 halves[2]);
    virtual UInt32 ReadVT_BOOL(SInt16* v);
    virtual UInt32 ReadVT_LPSTR(char** s);
    virtual UInt32 ReadVT_LPSTR_NoPad(char** s);
    virtual UInt32 ReadVT_LPWSTR(UInt16** s);
    virtual UInt32 ReadVT_LPWSTR_NoPad(UInt16** s);
    virtual UInt32 ReadVT_FILETIME(FILETIME* v);
    virtual UInt32 ReadVT_BLOB(BLOB** b);
    virtual UInt32 ReadVT_CLSID(GUID* id);
    virtual UInt32 ReadVT_CLSID(GUID** id);
    virtual UInt32 ReadVT_VARIANT(tagVARIANT* v);
    virtual UInt32 ReadVT_CF(tagCLIPDATA** c);
    virtual UInt32 ReadVT_VECTOR(UInt32 type, VECTOR** v);

    TMS_OLEStream* GetStream() const { return fStream; }
    UInt16 GetByteOrder() const { return fByteOrder; }
    UInt16 GetFormat() const { return fFormat; }
    UInt32 GetOSVersion() const { return fOSVersion; }
    const CLSID& GetClassID() const { return fClassID; }
    UInt32 GetNumSections() const { return fNumSections; }

protected:
    // Bytes from the current position to the stream's end (0 when not known).
    UInt64 BytesLeft() const;
    UInt32 ReadLPSTR(char** s, bool pad);
    UInt32 ReadLPWSTR(UInt16** s, bool pad);
    UInt32 ReadSized(UInt32* count, UInt8** bytes);
    UInt32 ReadDispatch(UInt32 type, unsigned char** destination, int depth);
    UInt32 ReadVector(UInt32 type, VECTOR** v, int depth);

    TMS_OLEStream* fStream;
    Boolean fSwap;  // the file's numbers are little-endian; on a big-endian host they are reversed
    UInt16 fByteOrder = 0;
    UInt16 fFormat = 0;
    UInt32 fOSVersion = 0;
    CLSID fClassID{};
    UInt32 fNumSections = 0;
};

class TFPX_OLEPropertySet : public TFPX_OLEStream {
public:
    explicit TFPX_OLEPropertySet(TMS_OLEStream* stream);
    ~TFPX_OLEPropertySet() override;

    Boolean Init();
    // 1 and the property, which the caller then owns (the set forgets it: asking again reads it again).
    Boolean GetProperty(UInt32 propertyID, TFPX_OLEProperty** out);

    struct Entry {
        UInt32 id;
        UInt32 offset;
        TFPX_OLEProperty* property;
    };
    Boolean LoadProperty(Entry& entry);

    const CLSID& GetFormatID() const { return fFormatID; }
    UInt32 GetSectionPosition() const { return fSectionPosition; }
    UInt32 GetSectionSize() const { return fSectionSize; }
    UInt32 GetNumProperties() const { return fNumProperties; }
    const std::vector<Entry>& GetTable() const { return fTable; }

private:
    CLSID fFormatID{};
    UInt32 fSectionPosition = 0;  // the section's offset less 28
    UInt32 fSectionSize = 0;
    UInt32 fNumProperties = 0;
    bool fInitialized = false;
    std::vector<Entry> fTable;
};

class TFPX_OLEStorage : public TFPXBasicObject {
public:
    explicit TFPX_OLEStorage(TMS_OLEStorage* storage);  // owns it; may be null (a storage not found)
    ~TFPX_OLEStorage() override;

    Boolean OpenStream(const char* name, TFPX_OLEStream** out, UInt32 mode);
    Boolean OpenStream(const GUID& id, const char* name, TFPX_OLEStream** out, UInt32 mode);
    Boolean OpenPropertySet(const GUID& id, const char* name, TFPX_OLEPropertySet** out, UInt32 mode);
    Boolean OpenStorage(const char* name, TFPX_OLEStorage** out, UInt32 mode);
    Boolean OpenStorage(const GUID& id, const char* name, TFPX_OLEStorage** out, UInt32 mode);
    Boolean Stat(STATSTG* stat);
    virtual void ResetStorage();

    TMS_OLEStorage* GetStorage() const { return fStorage; }
    const CLSID& GetClassID() const { return fClassID; }  // all zero

private:
    TMS_OLEStream* OpenRaw(const char* name, UInt32 mode);

    TMS_OLEStorage* fStorage;
    CLSID fClassID{};
};

inline constexpr UInt32 kVYStorageModeReadWriteExclusive = 18;
inline constexpr UInt32 kVYStorageModeReadExclusive = 16;
