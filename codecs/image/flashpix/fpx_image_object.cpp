/*
 * Opens one image's storage below a parent, checks and caches its global description, then answers
 * later requests from the property sets opened at construction. Construction reports failure
 * through the constructor flag, so callers have to look at that flag before using the object. Tile
 * reads pass through MakeCurrent, which keeps one sub-image and one JPEG decompressor alive
 * between calls. AnalizeColor decodes the colour property for both the whole image and a single
 * resolution. The image-info groups are filled value by value by small typed readers that set a
 * valid flag, and the disposal functions at the end use those flags to decide what to free.
 */
#include "codecs/image/flashpix/fpx_image_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/core/status.h"

namespace {

// Assembles four bytes, least significant first, whatever the host's byte order: 01 02 00 00 gives
// 0x0201, or 513. Each byte is widened to UInt32 before its shift, because a promoted int would
// overflow when a byte of 0x80 or more moves up by 24.
UInt32 LE32(const UInt8* b) {
    return UInt32{b[0]} | (UInt32{b[1]} << 8) | (UInt32{b[2]} << 16) | (UInt32{b[3]} << 24);
}

// Returns a set that has been both opened and initialised, or nullptr. The caller owns the result
// and deletes it; a set whose Init fails is deleted here, so no half-ready set gets out.
TFPX_OLEPropertySet* OpenSet(TFPX_OLEStorage* storage, const char* name, UInt32 mode) {
    TFPX_OLEPropertySet* set = nullptr;
    if (!storage->OpenPropertySet(GUID{}, name, &set, mode) || set == nullptr) return nullptr;
    if (!set->Init()) {
        delete set;
        return nullptr;
    }
    return set;
}

}  // namespace

// Nothing is thrown on failure: the flag is set and the constructor returns early. The object then
// still counts as constructed, so the destructor runs and releases whatever had been opened up to
// that point.
TImageObject::TImageObject(TFPX_OLEStorage* parent, const char* name) : fParent(parent) {
    if (name == nullptr || parent == nullptr) {
        SetConstructorFlag(kErrParam);
        return;
    }
    if (!parent->OpenStorage(name, &fStorage, fMode) || fStorage == nullptr || fStorage->GetStorage() == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    // One buffer serves all three set names in turn, so each name has to be used before the next
    // Get...Name call overwrites it.
    char setName[kVYFPXNameBufferSize];
    GetSummaryInfoName(setName);
    fSummary = OpenSet(fStorage, setName, fMode);
    GetImageContentName(setName);
    fContents = OpenSet(fStorage, setName, fMode);
    // The summary and contents sets are both required. The image-info set opened below is not, and
    // its null pointer later makes the image-info values come out as invalid.
    if (fSummary == nullptr || fContents == nullptr) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    GetImageInfoName(setName);
    fImageInfo = OpenSet(fStorage, setName, fMode);  // may be absent
    if (!ReadInteger(kVYFPXResolutionCountID, &fResolutions) || !ReadInteger(kVYFPXHighestWidthID, &fWidth) ||
        !ReadInteger(kVYFPXHighestHeightID, &fHeight)) {
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    // The display size counts only as a pair. If the height is read but the width is missing, both
    // go back to 0 and the unit with them; a missing unit alone keeps the size and sets the unit
    // to 0.
    if (!ReadSingle(kVYFPXDisplayHeightID, &fDisplayHeight) || !ReadSingle(kVYFPXDisplayWidthID, &fDisplayWidth)) {
        fDisplayHeight = fDisplayWidth = 0;
        fUnit = 0;
    } else if (!ReadInteger(kVYFPXDisplayUnitID, &fUnit)) {
        fUnit = 0;
    }
    // The larger step count of the two sides serves as the index of the resolution whose colour
    // stands for the whole image.
    const UInt32 r = std::max(GetStepsInto64(fHeight, nullptr), GetStepsInto64(fWidth, nullptr));
    TFPX_OLEProperty* p = nullptr;
    // The index sits in bits 16 to 23 of the property id, so r = 3 asks for 0x02030002. A value
    // above 0xFF would spill into the top byte and name another family of ids, which is why it is
    // refused before the lookup.
    if (r > 0xFF || !fContents->GetProperty((r << 16) | kVYFPXResolutionColourID, &p) || p == nullptr) {
        delete p;
        SetConstructorFlag(kVYFPXErrMissing);
        return;
    }
    // A property of another type is passed on as a null blob, which AnalizeColor answers with
    // kErrParam. The property is deleted only after the analysis, since the blob is reached
    // through it.
    const VYStatus err = AnalizeColor(p->GetPropType() == kVY_VT_BLOB ? static_cast<BLOB*>(*p) : nullptr, &fColour);
    delete p;
    if (err) SetConstructorFlag(err);
}

// The order follows the dependencies: the sub-image holds a plain pointer to the decompressor, the
// decompressor was built from fContents, and the sets were opened from fStorage. fParent is only
// borrowed and is not deleted.
TImageObject::~TImageObject() {
    fSubImage.reset();
    fDecompressor.reset();
    delete fImageInfo;
    delete fContents;
    delete fSummary;
    delete fStorage;
}

// Looks up a number in the contents set and deletes the property handed back. On failure *value
// stays as it was, so callers keep their defaults. The property's type is not tested here, unlike
// in InfoProperty.
bool TImageObject::ReadInteger(UInt32 id, UInt32* value) {
    TFPX_OLEProperty* p = nullptr;
    if (fContents == nullptr || !fContents->GetProperty(id, &p) || p == nullptr) {
        delete p;
        return false;
    }
    *value = static_cast<UInt32>(static_cast<unsigned long>(*p));
    delete p;
    return true;
}

// The float counterpart of ReadInteger, with the same rule that a failed read leaves *value
// untouched.
bool TImageObject::ReadSingle(UInt32 id, float* value) {
    TFPX_OLEProperty* p = nullptr;
    if (fContents == nullptr || !fContents->GetProperty(id, &p) || p == nullptr) {
        delete p;
        return false;
    }
    *value = static_cast<float>(*p);
    delete p;
    return true;
}

// Turns a colour blob into a type code, depth and alpha mark. The channel count is at byte 4 and
// one 32-bit word per channel starts at byte 8; the first four bytes are not examined. *colour is
// written only on success.
VYStatus TImageObject::AnalizeColor(const BLOB* blob, FPXColorDescription* colour) {
    if (blob == nullptr || colour == nullptr || blob->pBlobData == nullptr || blob->cbSize < 8) return kErrParam;
    const UInt32 n = LE32(blob->pBlobData + 4);
    // The size must match the count exactly, for example 20 bytes for three channels. With n held
    // to 1 through 4, this also keeps the loop below inside both the blob and the four-element
    // arrays.
    if (n < 1 || n > 4 || blob->cbSize != 8 + 4 * n) return kVYFPXErrNoColourOperation;
    UInt32 spaceFlag[4], space[4], colourFlag[4], channel[4];
    for (UInt32 i = 0; i < n; ++i) {
        // Each word packs four fields: bit 31 is the space flag, bits 30 to 16 the space, bit 15
        // the colour flag and bits 14 to 0 the channel. For example, 0x00038002 gives space 3,
        // colour flag 1, channel 2 and a clear space flag.
        const UInt32 w = LE32(blob->pBlobData + 8 + 4 * i);
        spaceFlag[i] = (w >> 31) & 1;
        space[i] = (w >> 16) & 0x7FFF;
        colourFlag[i] = (w >> 15) & 1;
        channel[i] = w & 0x7FFF;
    }
    OSType code = 0;
    UInt8 flag = 0;
    switch (n) {
        case 1:
            // A lone channel is accepted as channel 0 of space 1 or as opacity in space 0. The
            // result's flag stays 0 here, whatever the space flag says.
            if (colourFlag[0]) return kVYFPXErrNoColourOperation;
            if (space[0] == 1 && channel[0] == 0)
                code = 8;
            else if (space[0] == 0 && channel[0] == kVYFPXChannelOpacity)
                code = kVYFPXColour8Alpha;
            else
                return kVYFPXErrNoColourOperation;
            break;
        case 2:
            // Accepts a colour channel followed by opacity, such as the words 0x00018000 and
            // 0x00017FFE. The colour flag has to be set on the first and clear on the second.
            if (space[0] != 1 || space[1] != 1 || !colourFlag[0] || colourFlag[1] || channel[0] != 0 ||
                channel[1] != kVYFPXChannelOpacity)
                return kVYFPXErrNoColourOperation;
            code = kVYFPXColourGreyAlpha;
            flag = static_cast<UInt8>(spaceFlag[0]);
            break;
        case 3:
            // Three channels must agree on space and space flag, come in the order 0, 1, 2 and
            // have their colour flags clear. The shared space then picks the code: 2 for PhotoYCC,
            // 3 for 24.
            if (space[0] != space[1] || space[1] != space[2] || spaceFlag[0] != spaceFlag[1] ||
                spaceFlag[1] != spaceFlag[2] || colourFlag[0] || colourFlag[1] || colourFlag[2] || channel[0] != 0 ||
                channel[1] != 1 || channel[2] != 2)
                return kVYFPXErrNoColourOperation;
            if (space[0] == 2)
                code = kVYFPXColourPhotoYCC;
            else if (space[0] == 3)
                code = 24;
            else
                return kVYFPXErrNoColourOperation;
            flag = static_cast<UInt8>(spaceFlag[0]);
            break;
        // Only n = 4 gets here, because the count was limited above. The first three channels
        // follow the three-channel rules except that their colour flags must be set, and opacity
        // has to come last. The opacity word's own space and space flag are not compared.
        default:
            if (space[0] != space[1] || space[1] != space[2] || spaceFlag[0] != spaceFlag[1] ||
                spaceFlag[1] != spaceFlag[2] || !colourFlag[0] || !colourFlag[1] || !colourFlag[2] || colourFlag[3] ||
                channel[0] != 0 || channel[1] != 1 || channel[2] != 2 || channel[3] != kVYFPXChannelOpacity)
                return kVYFPXErrNoColourOperation;
            if (space[0] == 2)
                code = kVYFPXColourPhotoYCCA;
            else if (space[0] == 3)
                code = kVYFPXColourRGBA;
            else
                return kVYFPXErrNoColourOperation;
            flag = static_cast<UInt8>(spaceFlag[0]);
            break;
    }
    colour->colorType = code;
    colour->flag = flag;
    // The depth follows from the code alone: 8 for the single-channel codes, 24 for the
    // three-channel ones and 32 for the rest, grey with alpha included. kVYFPXColour8Alpha
    // therefore has depth 8 and yet counts as having alpha.
    colour->depth = (code == 8 || code == kVYFPXColour8Alpha) ? 8 : (code == 24 || code == kVYFPXColourPhotoYCC) ? 24 : 32;
    colour->hasAlpha = (code == 8 || code == 24 || code == kVYFPXColourPhotoYCC) ? 0 : 1;
    return kErrNone;
}

// Copies out the values cached by the constructor without touching the storage. Any output pointer
// may be null when the caller doesn't want that value.
VYStatus TImageObject::GetOverView(UInt32* resolutions, UInt32* width, UInt32* height, float* displayWidth,
                                   float* displayHeight, UInt32* unit, FPXColorDescription* colour) const {
    if (resolutions) *resolutions = fResolutions;
    if (width) *width = fWidth;
    if (height) *height = fHeight;
    if (displayWidth) *displayWidth = fDisplayWidth;
    if (displayHeight) *displayHeight = fDisplayHeight;
    if (unit) *unit = fUnit;
    if (colour) *colour = fColour;
    return kErrNone;
}

// Reads one resolution's size and colour afresh from the contents set. *out starts with zero sizes
// and a default colour, but a later failure can leave the sizes already filled in, so only the
// returned status tells whether the description is complete.
VYStatus TImageObject::GetSubImageResDesp(UInt32 index, SubImageResDesp* out) {
    if (out == nullptr) return kErrParam;
    *out = SubImageResDesp{0, 0, {24, 0, 0, 24}};
    // The index is merged into bits 16 to 23 of the ids: index 2 reads 0x02020000, 0x02020001 and
    // 0x02020002. An index of 0x100 would turn the width id into 0x03000000, outside this family.
    if (index > 0xFF) return kVYFPXErrMissing;
    if (!ReadInteger(kVYFPXResolutionWidthID | (index << 16), &out->width) ||
        !ReadInteger(kVYFPXResolutionHeightID | (index << 16), &out->height))
        return kVYFPXErrMissing;
    TFPX_OLEProperty* p = nullptr;
    if (fContents == nullptr || !fContents->GetProperty(kVYFPXResolutionColourID | (index << 16), &p) || p == nullptr) {
        delete p;
        return kVYFPXErrMissing;
    }
    const VYStatus err =
        AnalizeColor(p->GetPropType() == kVY_VT_BLOB ? static_cast<BLOB*>(*p) : nullptr, &out->colour);
    delete p;
    return err;
}

// Makes fSubImage the sub-image for this index, reusing the kept one when the index matches. A new
// sub-image is stored only after it and the decompressor are ready.
VYStatus TImageObject::MakeCurrent(UInt32 index) {
    // The shared decompressor is reset on every call, even when the sub-image is kept.
    if (fDecompressor) fDecompressor->Reset();
    if (fSubImage && fCurrent == index) return kErrNone;
    // The old sub-image goes before the new one is tried, so a failure in the steps below leaves
    // none. fCurrent may then still hold the old index, which is why the test above checks the
    // pointer as well.
    fSubImage.reset();
    SubImageResDesp d{};
    if (VYStatus err = GetSubImageResDesp(index, &d)) return err;
    auto sub = std::unique_ptr<TSubImageObject>(new (std::nothrow) TSubImageObject(fStorage, index, d));
    if (!sub) return kErrMemFull;
    if (VYStatus err = sub->GetConstructorFlag()) return err;
    // Counts sub-images whose construction succeeded, including one whose tile message set then
    // fails to initialise.
    ++fSubImagesCreated;
    if (VYStatus err = sub->InitlizeTileMessageSet()) return err;
    // The decompressor is built once, on the first successful pass to this point, and outlives
    // changes of resolution.
    if (!fDecompressor) {
        auto jpeg = std::unique_ptr<TJPEGDECompressor>(new (std::nothrow) TJPEGDECompressor(fContents));
        if (!jpeg) return kErrMemFull;
        if (VYStatus err = jpeg->GetConstructorFlag()) return err;
        fDecompressor = std::move(jpeg);
    }
    fSubImage = std::move(sub);
    fCurrent = index;
    // The sub-image receives a plain pointer; ownership of the decompressor stays with this
    // object.
    return fSubImage->SetAliasDecompressor(fDecompressor.get());
}

// Once MakeCurrent succeeds fSubImage is set, so it can be used here without a further test.
VYStatus TImageObject::ReadRectangle(FPXDrawPlace* dp, SubImageResDesp** out, Rect rect, UInt32 index,
                                     float** constant) {
    if (VYStatus err = MakeCurrent(index)) return err;
    return fSubImage->ReadTiles(dp, out, rect, constant);
}

// Reads a stream that starts with a four-byte little-endian count followed by that many profile
// bytes. Both outputs are cleared first, so after a failure the caller has nothing to delete.
VYStatus TImageObject::GetICCProfile(UInt32 index, char** data, int* size) {
    if (data == nullptr || size == nullptr) return kErrParam;
    *data = nullptr;
    *size = 0;
    if (fStorage == nullptr) return kVYFPXErrNoStorage;
    char name[kVYFPXNameBufferSize];
    GetICCProfileName(name, static_cast<SInt32>(index));
    TFPX_OLEStream* s = nullptr;
    if (!fStorage->OpenStream(name, &s, fMode) || s == nullptr) return kVYFPXErrMissing;
    // Holds the stream wrapper so that each return below releases it.
    std::unique_ptr<TFPX_OLEStream> held(s);
    // The whole count, as far as the stream holds it.
    TMS_OLEStream* raw = s->GetStream();
    UInt32 length = 0, read = 0;
    UInt8 count[4];
    if (raw == nullptr || raw->GetLengthInBytes(&length) < 0 || raw->Seek(0, 0, nullptr) != 0 ||
        raw->Read(count, 4, &read) < 0 || read != 4)
        return kVYFPXErrMissing;
    const UInt32 n = LE32(count);
    // Subtracting 4 from the length, instead of adding 4 to n, keeps a count near 0xFFFFFFFF from
    // wrapping past the test. A 132-byte stream allows at most 128. The second bound is there
    // because the size is returned as an int.
    if (n > length - 4 || n > 0x7FFFFFFF) return kVYFPXErrMissing;
    // An empty profile still gets a one-byte allocation, so success gives a non-null pointer to
    // delete even when the size is 0.
    char* bytes = new (std::nothrow) char[n ? n : 1];
    if (bytes == nullptr) return kErrMemFull;
    if (n > 0 && (raw->Read(bytes, n, &read) < 0 || read != n)) {
        delete[] bytes;
        return kVYFPXErrMissing;
    }
    *data = bytes;
    *size = static_cast<int>(n);
    return kErrNone;
}

// Returns a property the caller must delete, or nullptr when the set is absent, the id is missing
// or the type is neither of the two. With type2 left at its default of 0xFFFF, in effect a single
// type is accepted.
TFPX_OLEProperty* TImageObject::InfoProperty(UInt32 id, UInt16 type1, UInt16 type2) {
    TFPX_OLEProperty* p = nullptr;
    if (fImageInfo == nullptr || !fImageInfo->GetProperty(id, &p) || p == nullptr ||
        (p->GetPropType() != type1 && p->GetPropType() != type2)) {
        delete p;
        return nullptr;
    }
    return p;
}

// Like the other readers, this clears the flag without freeing an earlier value. A group that has
// been filled must therefore be disposed of before it is filled again, or its strings and arrays
// are lost.
void TImageObject::ReadWide(UInt32 id, FPXWideStrValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_LPWSTR));
    if (!p) return;
    const FPXWideStr s = static_cast<FPXWideStr>(*p);
    if (s.ptr == nullptr) return;  // no memory for the copy: reported as absent
    v->value = s;
    v->valid = 1;
}

void TImageObject::ReadLong(UInt32 id, FPXLongValue* v, SInt32 above) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_I4, kVY_VT_UI4));
    if (!p) return;
    const SInt32 n = static_cast<SInt32>(static_cast<long>(*p));
    // A number above the limit is stored as 0 but still marked valid: with a limit of 5, a stored
    // 7 gives value 0 and valid 1. The default limit is the largest signed value, so it changes
    // nothing.
    v->value = n > above ? 0 : static_cast<UInt32>(n);
    v->valid = 1;
}

void TImageObject::ReadFloat(UInt32 id, FPXFloatValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_R4));
    if (!p) return;
    v->value = static_cast<float>(*p);
    v->valid = 1;
}

void TImageObject::ReadDouble(UInt32 id, FPXDoubleValue* v) {
    v->valid = 0;
    // Both types are accepted because an OLE date is itself stored as a double.
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_R8, kVY_VT_DATE));
    if (!p) return;
    v->value = static_cast<double>(*p);
    v->valid = 1;
}

void TImageObject::ReadFileTime(UInt32 id, FPXFileTimeValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_FILETIME));
    if (!p) return;
    v->value = static_cast<tagFILETIME>(*p);
    v->valid = 1;
}

// Does its own lookup because it accepts six integer types, while InfoProperty can test for only
// two.
void TImageObject::ReadByte(UInt32 id, FPXByteValue* v) {
    v->valid = 0;
    TFPX_OLEProperty* p = nullptr;
    if (fImageInfo == nullptr || !fImageInfo->GetProperty(id, &p) || p == nullptr) {
        delete p;
        return;
    }
    const UInt16 t = p->GetPropType();
    // Wider numbers are cut down, not refused: a stored 300 (0x012C) gives 44 (0x2C). Any other
    // type leaves the flag clear.
    if (t == kVY_VT_UI1 || t == kVY_VT_I1 || t == kVY_VT_I2 || t == kVY_VT_UI2 || t == kVY_VT_I4 ||
        t == kVY_VT_UI4) {
        // The number's low eight bits (not the Boolean reading of a byte).
        v->value = static_cast<UInt8>(static_cast<unsigned short>(*p));
        v->valid = 1;
    }
    delete p;
}

void TImageObject::ReadLongArray(UInt32 id, FPXLongArrayValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_VECTOR | kVY_VT_I4, kVY_VT_VECTOR | kVY_VT_UI4));
    if (!p) return;
    FPXLongArray copy{};
    // The group needs an array that outlives the property, which is deleted on return. If the copy
    // fails, the value is reported as absent.
    if (!CopyFPXLongArray(static_cast<FPXLongArray>(*p), &copy)) return;
    v->value = copy;
    v->valid = 1;
}

void TImageObject::ReadRealArray(UInt32 id, FPXRealArrayValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_VECTOR | kVY_VT_R4));
    if (!p) return;
    FPXRealArray copy{};
    if (!CopyFPXRealArray(static_cast<FPXRealArray>(*p), &copy)) return;
    v->value = copy;
    v->valid = 1;
}

void TImageObject::ReadWideArray(UInt32 id, FPXWideStrArrayValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_VECTOR | kVY_VT_LPWSTR, kVY_VT_VECTOR | kVY_VT_BSTR));
    if (!p) return;
    // The converted array is stored directly, without the separate copy step the numeric arrays
    // take, and the group's disposal later frees it.
    v->value = static_cast<FPXWideStrArray>(*p);
    v->valid = 1;
}

void TImageObject::ReadSize(UInt32 id, FPXSizeValue* v) {
    v->valid = 0;
    std::unique_ptr<TFPX_OLEProperty> p(InfoProperty(id, kVY_VT_VECTOR | kVY_VT_VARIANT));
    if (!p) return;
    FPXScannedImageSizeBlock b = static_cast<FPXScannedImageSizeBlock>(*p);
    b.unit = static_cast<UInt16>(b.unit);  // the unit is a 16-bit value
    v->value = b;
    v->valid = 1;
}

// A null group is accepted and counts as success, here and in the other group readers. The third
// argument of ReadLong is the highest value kept for that field; missing properties show only in
// the valid flags, not in the status.
VYStatus TImageObject::GetImageInfo_SourceGroup(FPXFileSourceGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadLong(0x21000000, &g->fileSource, 5);
    ReadLong(0x21000001, &g->sceneType, 3);
    ReadLongArray(0x21000002, &g->creationPath);
    ReadWide(0x21000003, &g->nameManufacturerRelease);
    ReadWide(0x21000004, &g->userDefinedID);
    ReadFloat(0x21000005, &g->originalSharpness);
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_IntellectualPropGroup(FPXIntellectualPropertyGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadWide(0x22000000, &g->copyright);
    ReadWide(0x22000001, &g->legalBrokerOriginal);
    ReadWide(0x22000002, &g->legalBrokerDigital);
    ReadWide(0x22000003, &g->authorship);
    ReadWide(0x22000004, &g->notes);
    return kErrNone;
}

// The ids are not consecutive: 0x23000001, for instance, is not read, so a field's id can't be
// worked out from its position in the struct.
VYStatus TImageObject::GetImageInfo_ContentDescriptionGroup(FPXContentDescriptionGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadLong(0x23000000, &g->testTarget);
    ReadWide(0x23000002, &g->groupCaption);
    ReadWide(0x23000003, &g->captionText);
    ReadWideArray(0x23000004, &g->people);
    ReadWideArray(0x23000007, &g->things);
    ReadFileTime(0x2300000A, &g->date);
    ReadWideArray(0x2300000B, &g->events);
    ReadWideArray(0x2300000C, &g->places);
    ReadWide(0x2300000F, &g->notes);
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_CameraInformationGroup(FPXCameraInformationGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadWide(0x24000000, &g->manufacturer);
    ReadWide(0x24000001, &g->model);
    ReadWide(0x24000002, &g->serialNumber);
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_PerPictureGroup(FPXPerPictureCameraSettingsGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadFileTime(0x25000000, &g->captureDate);
    ReadFloat(0x25000001, &g->exposureTime);
    ReadFloat(0x25000002, &g->fNumber);
    ReadLong(0x25000003, &g->exposureProgram, 8);
    ReadRealArray(0x25000004, &g->brightness);
    ReadFloat(0x25000005, &g->exposureBias);
    ReadRealArray(0x25000006, &g->subjectDistance);
    ReadLong(0x25000007, &g->meteringMode, 4);
    ReadLong(0x25000008, &g->sceneIlluminant, 10);
    ReadFloat(0x25000009, &g->focalLength);
    ReadFloat(0x2500000A, &g->maximumAperture);
    ReadLong(0x2500000B, &g->flash, 2);
    ReadFloat(0x2500000C, &g->flashEnergy);
    ReadLong(0x2500000D, &g->flashReturn, 2);
    ReadLong(0x2500000E, &g->backLight, 3);
    ReadRealArray(0x2500000F, &g->subjectLocation);
    ReadFloat(0x25000010, &g->exposureIndex);
    ReadLongArray(0x25000011, &g->specialEffectsFilter);
    ReadWide(0x25000012, &g->notes);
    return kErrNone;
}

// The block values and the short array have no reader of their own, so they follow the same
// pattern inline: clear the flag, look the property up by type, convert, then set the flag.
VYStatus TImageObject::GetImageInfo_DigitalCameraGroup(FPXDigitalCameraCharacterizationGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadLong(0x26000000, &g->sensingMethod, 8);
    ReadFloat(0x26000001, &g->focalPlaneXResolution);
    ReadFloat(0x26000002, &g->focalPlaneYResolution);
    ReadLong(0x26000003, &g->focalPlaneResolutionUnit);
    g->spatialFrequency.valid = 0;
    if (std::unique_ptr<TFPX_OLEProperty> p{InfoProperty(0x26000004, kVY_VT_VECTOR | kVY_VT_VARIANT)}) {
        g->spatialFrequency.value = static_cast<FPXSpacialFrequencyResponseBlock>(*p);
        g->spatialFrequency.valid = 1;
    }
    g->cfaPattern.valid = 0;
    if (std::unique_ptr<TFPX_OLEProperty> p{InfoProperty(0x26000005, kVY_VT_VECTOR | kVY_VT_VARIANT)}) {
        g->cfaPattern.value = static_cast<FPXCFA_PatternBlock>(*p);
        g->cfaPattern.valid = 1;
    }
    ReadWide(0x26000006, &g->spectralSensitivity);
    g->isoSpeedRatings.valid = 0;
    if (std::unique_ptr<TFPX_OLEProperty> p{
            InfoProperty(0x26000007, kVY_VT_VECTOR | kVY_VT_I2, kVY_VT_VECTOR | kVY_VT_UI2)}) {
        // The elements the property read are handed over: the property lets go of them, so that its
        // destruction leaves them to the group.
        g->isoSpeedRatings.value = static_cast<FPXShortArray>(*p);
        // The pointer is taken into the group first and only then cleared in the vector; the other
        // order would lose the array. Without the clearing, the property's destruction and the
        // group's disposal would both release the same elements.
        if (VECTOR* vec = static_cast<VECTOR*>(*p)) {
            vec->prgb = nullptr;
            vec->cElements = 0;
        }
        g->isoSpeedRatings.valid = 1;
    }
    g->oecf.valid = 0;
    if (std::unique_ptr<TFPX_OLEProperty> p{InfoProperty(0x26000008, kVY_VT_VECTOR | kVY_VT_VARIANT)}) {
        g->oecf.value = static_cast<FPXOECF_Block>(*p);
        g->oecf.valid = 1;
    }
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_FilmDescriptionGroup(FPXFilmDescriptionGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadWide(0x27000000, &g->brand);
    ReadLong(0x27000001, &g->category, 7);
    ReadSize(0x27000002, &g->size);
    ReadByte(0x27000003, &g->rollNumber);
    ReadByte(0x27000004, &g->frameNumber);
    return kErrNone;
}

VYStatus TImageObject::GetImageInfo_OriginalDocDescriptionGroup(FPXOriginalDocumentScanDescriptionGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadSize(0x29000000, &g->scannedImageSize);
    ReadSize(0x29000001, &g->documentSize);
    ReadLong(0x29000002, &g->medium, 3);
    ReadLong(0x29000003, &g->type, 4);
    return kErrNone;
}

// The revision date is read as a double, whereas the two scan dates are FILETIME values, so they
// can't be compared directly.
VYStatus TImageObject::GetImageInfo_ScanDevicePropertyGroup(FPXScanDevicePropertyGroup* g) {
    if (g == nullptr) return kErrNone;
    ReadWide(0x28000000, &g->manufacturer);
    ReadWide(0x28000001, &g->model);
    ReadWide(0x28000002, &g->serialNumber);
    ReadWide(0x28000003, &g->software);
    ReadDouble(0x28000004, &g->softwareRevisionDate);
    ReadWide(0x28000005, &g->serviceBureau);
    ReadWide(0x28000006, &g->operatorID);
    ReadFileTime(0x28000008, &g->scanDate);
    ReadFileTime(0x28000009, &g->lastModified);
    ReadFloat(0x2800000A, &g->pixelSize);
    return kErrNone;
}

namespace {
// In these overloads the valid flag decides whether there is memory to free, and clearing it makes
// a second disposal do nothing. The flag has no initial value of its own, so a group must be
// filled or zeroed before it is disposed of.
void Dispose(FPXWideStrValue* v) {
    if (v->valid) DelocateFPXWideStr(&v->value);
    v->valid = 0;
}
void Dispose(FPXWideStrArrayValue* v) {
    if (v->valid) DelocateFPXWideStrArray(&v->value);
    v->valid = 0;
}
void Dispose(FPXLongArrayValue* v) {
    if (v->valid) DelocateFPXLongArray(&v->value);
    v->valid = 0;
}
void Dispose(FPXRealArrayValue* v) {
    if (v->valid) DelocateFPXRealArray(&v->value);
    v->valid = 0;
}
void Dispose(FPXShortArrayValue* v) {
    if (v->valid) DelocateFPXShortArray(&v->value);
    v->valid = 0;
}
// One template serves both block types because each keeps its allocated parts in members named
// column_headings and data.
template <class Block>
void DisposeHeadedBlock(FPXInfoValue<Block>* v) {  // the spatial frequency response and the OECF
    if (v->valid) {
        DelocateFPXWideStrArray(&v->value.column_headings);
        DelocateFPXRealArray(&v->value.data);
    }
    v->valid = 0;
}
}  // namespace

// Only values that own memory are handled. The flags of plain numbers, such as fileSource and
// sceneType, stay set afterwards, so they don't show whether a group has been disposed of.
void FPXDisposeFileSourceGroup(FPXFileSourceGroup* g) {
    Dispose(&g->creationPath);
    Dispose(&g->nameManufacturerRelease);
    Dispose(&g->userDefinedID);
}
void FPXDisposeIntellectualPropertyGroup(FPXIntellectualPropertyGroup* g) {
    Dispose(&g->copyright);
    Dispose(&g->legalBrokerOriginal);
    Dispose(&g->legalBrokerDigital);
    Dispose(&g->authorship);
    Dispose(&g->notes);
}
void FPXDisposeContentDescriptionGroup(FPXContentDescriptionGroup* g) {
    Dispose(&g->groupCaption);
    Dispose(&g->captionText);
    Dispose(&g->people);
    Dispose(&g->things);
    Dispose(&g->events);
    Dispose(&g->places);
    Dispose(&g->notes);
}
void FPXDisposeCameraInformationGroup(FPXCameraInformationGroup* g) {
    Dispose(&g->manufacturer);
    Dispose(&g->model);
    Dispose(&g->serialNumber);
}
void FPXDisposePerPictureCameraSettingsGroup(FPXPerPictureCameraSettingsGroup* g) {
    Dispose(&g->brightness);
    Dispose(&g->subjectDistance);
    Dispose(&g->subjectLocation);
    Dispose(&g->specialEffectsFilter);
    Dispose(&g->notes);
}
void FPXDisposeDigitalCameraCharacterizationGroup(FPXDigitalCameraCharacterizationGroup* g) {
    DisposeHeadedBlock(&g->spatialFrequency);
    // cfa_array is the one part of this block that gets released, so the block is handled here and
    // not by the headed-block template.
    if (g->cfaPattern.valid) DelocateFPXStr(&g->cfaPattern.value.cfa_array);
    g->cfaPattern.valid = 0;
    Dispose(&g->spectralSensitivity);
    Dispose(&g->isoSpeedRatings);
    DisposeHeadedBlock(&g->oecf);
}
void FPXDisposeFilmDescriptionGroup(FPXFilmDescriptionGroup* g) { Dispose(&g->brand); }
// Empty because this group holds only sizes and integers, which own no memory; it lets callers
// treat every group alike.
void FPXDisposeOriginalDocumentScanDescriptionGroup(FPXOriginalDocumentScanDescriptionGroup*) {}
void FPXDisposeScanDevicePropertyGroup(FPXScanDevicePropertyGroup* g) {
    Dispose(&g->manufacturer);
    Dispose(&g->model);
    Dispose(&g->serialNumber);
    Dispose(&g->software);
    Dispose(&g->serviceBureau);
    Dispose(&g->operatorID);
}
