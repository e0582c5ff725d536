/*
 * Turns timed text samples into attributed strings for the renderer. AdvanceToTime drives the
 * work: while the time stays inside the current sample it only passes the time on, otherwise it
 * fetches the sample and its description through the callback, builds the string, lays the
 * description's defaults over it and lets the boxes behind the text change them. Boxes are
 * dispatched by type through mModifierParsers, which the constructor fills. The font table and the
 * default attributes outlive a sample and are rebuilt only when the description's bytes differ
 * from the last ones.
 */
#include "media/captions/tx3g_parser.h"

#include <algorithm>
#include <new>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "media/captions/subtitle_attributes.h"

namespace {

constexpr OSType kFontTableBox = FourCC("ftab");
// Masks for the 32 bits of flags at byte 16 of the description.
constexpr UInt32 kDisplayVertically = 0x20000;
constexpr UInt32 kFillTextRegion = 0x40000;
// Bits of a style record's face byte, which may be combined: 5 is bold and underlined.
constexpr UInt8 kFaceBold = 1, kFaceItalic = 2, kFaceUnderline = 4;
constexpr SInt32 kStyleRecordSize = 12;

// Releases a Bedrock object at the end of a scope.
struct Owned {
    BKTypeRef object;
    ~Owned() { BKRelease(object); }
};

// Throws instead of returning null, so callers use the result unchecked. CreateParser catches the
// exception; from the other methods it travels on to their caller.
BKMutableDictionaryRef NewDictionary() {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    if (!d) throw std::bad_alloc();
    return d;
}

void SetBoolean(BKMutableDictionaryRef d, BKStringRef key, bool value) {
    BKDictionarySetValue(d, key, value ? kBKBooleanTrue : kBKBooleanFalse);
}

// The font names split at ",": an array of strings, or null.
BKArrayRef SplitFontNames(BKStringRef names) {
    BKMutableArrayRef list = BKArrayCreateMutable(kBKAllocatorDefault, 0);
    if (!list) return nullptr;
    const BKIndex length = BKStringGetLength(names);
    const UniChar* chars = BKStringGetCharactersPtr(names);
    BKIndex start = 0;
    // Runs one step past the last character so that the final name is cut off too. In
    // "Serif,Arial" the comma at 5 ends the first name and i = 11 ends the second. Spaces around a
    // comma stay in the names, and two commas in a row give an empty one.
    for (BKIndex i = 0; i <= length; ++i) {
        if (i < length && chars[i] != u',') continue;
        BKStringRef part = BKStringCreateWithCharacters(kBKAllocatorDefault, chars + start, i - start);
        if (part) {
            BKArrayAppendValue(list, part);
            BKRelease(part);
        }
        start = i + 1;
    }
    return list;
}

// The style attributes of a default style or a 'styl' record (12 bytes from its first character).
void AddStyleAttributes(BKMutableDictionaryRef d, const UInt8* record, const Tx3gParser& parser, bool explicitFaces) {
    // A font ID that the table lacks adds no font list, so merging the record leaves the list set
    // by the description in place.
    if (BKTypeRef fonts = parser.FontList(LoadBE16(record + 4))) BKDictionarySetValue(d, kVYSubtitleAttributeFontListKey, fonts);
    const UInt8 face = record[6];
    const std::pair<UInt8, BKStringRef> faces[] = {{kFaceBold, kVYSubtitleAttributeFaceStyleBoldKey},
                                                   {kFaceItalic, kVYSubtitleAttributeFaceStyleItalicKey},
                                                   {kFaceUnderline, kVYSubtitleAttributeFaceStyleUnderlineKey}};
    // A 'styl' record has to write false for absent faces, because it is merged over the default
    // style: without that, a default italic would show through a record that is plain. The default
    // style has nothing beneath it and leaves them out.
    for (const auto& [bit, key] : faces) {
        if (face & bit)
            SetBoolean(d, key, true);
        else if (explicitFaces)
            SetBoolean(d, key, false);
    }
    AddIntegerToDictionary(d, kVYSubtitleAttributeFontSizeKey, record[7]);
    AddColorToDictionary(d, kVYSubtitleAttributeTextColorKey, record[8], record[9], record[10], record[11]);
}

// One attribute over the whole string, merged with what is there.
VYStatus MergeOverAll(VYBKMutableAttributedStringRef string, BKMutableDictionaryRef d) {
    // Takes over the caller's reference to d and releases it, so d must not be used after the
    // call.
    VYBKAttributedStringSetAttributes(string, BKRangeMake(0, VYBKAttributedStringGetLength(string)), d, false);
    BKRelease(d);
    return kErrNone;
}

// The payload is a 16-bit count and then the records. A count that the payload has no room for
// refuses the whole box before anything is set: 26 bytes hold at most two records.
VYStatus ParseTextStyle(const UInt8* payload, SInt32 length, VYBKMutableAttributedStringRef string, Tx3gParser* parser) {
    if (length < 2) return kErrParam;
    const SInt32 count = LoadBE16(payload);
    if (count > (length - 2) / kStyleRecordSize) return kErrParam;
    const BKIndex textLength = VYBKAttributedStringGetLength(string);
    for (SInt32 i = 0; i < count; ++i) {
        const UInt8* record = payload + 2 + i * kStyleRecordSize;
        // A record reaching outside the text is cut to it; one left empty sets nothing.
        const BKIndex first = LoadBE16(record);
        // The end is exclusive: in a text of 10 characters, a record from 8 to 20 covers 8 and 9.
        const BKIndex end = std::min<BKIndex>(LoadBE16(record + 2), textLength);
        if (first >= end) continue;
        BKMutableDictionaryRef d = NewDictionary();
        AddStyleAttributes(d, record, *parser, true);
        VYBKAttributedStringSetAttributes(string, BKRangeMake(first, end - first), d, false);
        BKRelease(d);
    }
    return kErrNone;
}

// Four 16-bit values, read as signed so that a box may reach beyond the origin: 0xFFF6 is -10.
VYStatus ParseTextbox(const UInt8* payload, SInt32 length, VYBKMutableAttributedStringRef string, Tx3gParser*) {
    if (length != 8) return kErrParam;
    BKMutableDictionaryRef d = NewDictionary();
    AddRectToDictionary(d, kVYSubtitleAttributeTextBoxKey, static_cast<SInt16>(LoadBE16(payload)),
                        static_cast<SInt16>(LoadBE16(payload + 2)), static_cast<SInt16>(LoadBE16(payload + 4)),
                        static_cast<SInt16>(LoadBE16(payload + 6)));
    return MergeOverAll(string, d);
}

VYStatus ParseTextWrap(const UInt8* payload, SInt32 length, VYBKMutableAttributedStringRef string, Tx3gParser*) {
    if (length != 1) return kErrParam;
    BKMutableDictionaryRef d = NewDictionary();
    AddIntegerToDictionary(d, kVYSubtitleAttributeTextWrapKey, payload[0]);
    return MergeOverAll(string, d);
}

// The presence of the box is the whole message; its payload is not looked at. Render reads this
// flag to draw the subtitle even when the display is off.
VYStatus ParseForced(const UInt8*, SInt32, VYBKMutableAttributedStringRef string, Tx3gParser*) {
    BKMutableDictionaryRef d = NewDictionary();
    SetBoolean(d, kVYSubtitleAttributeForcedKey, true);
    return MergeOverAll(string, d);
}

// Boxes that are accepted and change nothing.
VYStatus ParseAccepted(const UInt8*, SInt32, VYBKMutableAttributedStringRef, Tx3gParser*) {
    return kErrNone;
}

}  // namespace

// The byte order mark chooses the encoding and is left out of the string; without one the bytes
// are taken as UTF-8. Null comes back for a negative length, for missing bytes or when the string
// cannot be made, and the caller releases the result.
BKStringRef Tx3gCreateString(const UInt8* bytes, SInt32 length) {
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    BKStringEncoding encoding = kBKStringEncodingUTF8;
    SInt32 mark = 0;
    // The four-byte marks are tested before the two-byte ones, because FF FE 00 00 also begins
    // with the UTF-16 little endian mark FF FE.
    if (length >= 4 && bytes[0] == 0x00 && bytes[1] == 0x00 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
        encoding = kBKStringEncodingUTF32BE, mark = 4;
    } else if (length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0x00 && bytes[3] == 0x00) {
        encoding = kBKStringEncodingUTF32LE, mark = 4;
    } else if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = kBKStringEncodingUTF16BE, mark = 2;
    } else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = kBKStringEncodingUTF16LE, mark = 2;
    }
    return BKStringCreateWithBytes(kBKAllocatorDefault, bytes + mark, length - mark, encoding, false);
}

Tx3gParser::Tx3gParser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon, Tx3gRenderer* renderer)
    : TextParserBase(timeScale, callback, refCon), mRenderer(renderer), mFontTable(NewDictionary()),
      mDescriptionBuffer(BKDataCreateMutable(kBKAllocatorDefault, 0)) {
    if (!mDescriptionBuffer) {
        // The destructor does not run for an object whose constructor throws, so the table is
        // released by hand. The renderer is left alone here, since CreateParser deletes it in that
        // case.
        BKRelease(mFontTable);
        throw std::bad_alloc();
    }
    RegisterModifierParsers();
}

Tx3gParser::~Tx3gParser() {
    delete mRenderer;
    BKRelease(mFontTable);
    BKRelease(mDescriptionAttributes);
    BKRelease(mDescriptionBuffer);
}

// The renderer is taken over on every path: a renderer of another kind is deleted at once, a
// fitting one goes to the parser, and if making the parser runs out of memory it is deleted in the
// handler.
TextParserBase* Tx3gParser::CreateParser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon,
                                         TextRendererBase* renderer) {
    auto* subtitle = dynamic_cast<Tx3gRenderer*>(renderer);
    if (!subtitle) delete renderer;  // the parser owns what it is given, and works without it
    try {
        return new Tx3gParser(timeScale, callback, refCon, subtitle);
    } catch (const std::bad_alloc&) {
        delete subtitle;
        return nullptr;
    }
}

void Tx3gParser::RegisterParsers() {
    RegisterParserFactory(kSubtitleMediaType, kTx3gFormat, CreateParser);
}

// One parser per type: registering a type again replaces the earlier function.
void Tx3gParser::RegisterModifierParser(OSType type, ModifierParser parser) {
    mModifierParsers[type] = parser;
}

// The types accepted without effect are registered too, so that ParseSampleModifier reports
// success for them and kErrParam only for types it does not know.
void Tx3gParser::RegisterModifierParsers() {
    RegisterModifierParser(FourCC("styl"), ParseTextStyle);
    RegisterModifierParser(FourCC("tbox"), ParseTextbox);
    RegisterModifierParser(FourCC("twrp"), ParseTextWrap);
    RegisterModifierParser(FourCC("frcd"), ParseForced);
    for (OSType accepted : {FourCC("hlit"), FourCC("hclr"), FourCC("krok"), FourCC("dlay"), FourCC("href"),
                            FourCC("blnk")})
        RegisterModifierParser(accepted, ParseAccepted);
}

// The list still belongs to the font table and is not retained for the caller, so it must not be
// released and is good only until the table is replaced. The key is a 32-bit number, made the same
// way as when the table is filled.
BKTypeRef Tx3gParser::FontList(UInt16 fontID) const {
    const SInt32 id = fontID;
    BKNumberRef key = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &id);
    if (!key) return nullptr;
    BKTypeRef list = BKDictionaryGetValue(mFontTable, key);
    BKRelease(key);
    return list;
}

// Gives -1 for every time and direction; the parser names no times of its own.
VYStatus Tx3gParser::NextInterestingTime(SInt64, SInt64* nextTime, SInt16) {
    if (nextTime) *nextTime = -1;
    return kErrNone;
}

VYStatus Tx3gParser::ParseSampleModifier(OSType type, const UInt8* payload, SInt32 length,
                                         VYBKMutableAttributedStringRef string) {
    auto it = mModifierParsers.find(type);
    if (it == mModifierParsers.end() || !it->second) return kErrParam;
    return it->second(payload, length, string, this);
}

// Has to run after the text is in the string, as the attributes are set over its present length,
// and before the sample's boxes, whose styles look fonts up in the table built here.
VYStatus Tx3gParser::ParseTx3gDescription(const UInt8* description, SInt32 length, VYBKMutableAttributedStringRef string) {
    if (!description || length < kTx3gMinimumDescriptionSize) return kErrCodecBadData;
    // The same bytes as last time: the kept attributes are used again, and mFontTable still
    // matches them.
    if (mDescriptionAttributes && mDescription.size() == static_cast<size_t>(length) &&
        std::equal(mDescription.begin(), mDescription.end(), description)) {
        VYBKAttributedStringSetAttributes(string, BKRangeMake(0, VYBKAttributedStringGetLength(string)),
                                          mDescriptionAttributes, true);
        return kErrNone;
    }
    // The kept state is dropped before the rebuild, so that an exception on the way cannot leave
    // old attributes to be matched with a later description.
    BKRelease(mDescriptionAttributes);
    mDescriptionAttributes = nullptr;
    mDescription.clear();
    // The font table, replaced by this description's (empty without one).
    BKMutableDictionaryRef table = NewDictionary();
    // The minimum is taken unsigned, so a stated size above the signed range is cut to the length
    // and does not turn negative.
    const SInt32 end = static_cast<SInt32>(std::min<UInt32>(LoadBE32(description), static_cast<UInt32>(length)));
    // The boxes follow the fixed fields. The walk ends at the first usable font table, or at a
    // size of 0, which would not move it on.
    for (SInt32 pos = kTx3gMinimumDescriptionSize; end - pos > 8;) {
        SInt32 size = static_cast<SInt32>(std::min<UInt32>(LoadBE32(description + pos), static_cast<UInt32>(end - pos)));
        if (size == 0) break;
        if (LoadBE32(description + pos + 4) == kFontTableBox && size - 8 >= 6) {
            const UInt8* p = description + pos + 10;
            SInt32 left = size - 10;
            // An entry is a 16-bit ID, a length byte and the name. It is read only if it fits in
            // what is left of the box, whatever the count says: with 10 bytes left, a name may
            // have at most 7.
            for (SInt32 n = LoadBE16(description + pos + 8); n > 0 && left >= 4 && p[2] + 3 <= left; --n) {
                const UInt8 nameLength = p[2];
                if (BKStringRef name = Tx3gCreateString(p + 3, nameLength)) {
                    // A name that cannot be read leaves its font out of the table.
                    BKArrayRef names = SplitFontNames(name);
                    const SInt32 id = LoadBE16(p);
                    BKNumberRef key = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &id);
                    if (key && names) BKDictionarySetValue(table, key, names);
                    BKRelease(key);
                    BKRelease(names);
                    BKRelease(name);
                }
                p += 3 + nameLength;
                left -= 3 + nameLength;
            }
            break;
        }
        pos += size;
    }
    // The new table has to be in place before AddStyleAttributes below, which finds the default
    // style's fonts through it.
    BKRelease(mFontTable);
    mFontTable = table;

    BKMutableDictionaryRef d = NewDictionary();
    const UInt32 flags = LoadBE32(description + 16);
    if (flags & kDisplayVertically) SetBoolean(d, kVYSubtitleAttributeDisplayTextVerticallyKey, true);
    if (flags & kFillTextRegion) SetBoolean(d, kVYSubtitleAttributeFillTextRegionKey, true);
    AddIntegerToDictionary(d, kVYSubtitleAttributeHorizontalJustificationKey, static_cast<SInt8>(description[20]));
    AddIntegerToDictionary(d, kVYSubtitleAttributeVerticalJustificationKey, static_cast<SInt8>(description[21]));
    AddColorToDictionary(d, kVYSubtitleAttributeBackgroundColorKey, description[22], description[23], description[24],
                         description[25]);
    AddRectToDictionary(d, kVYSubtitleAttributeTextBoxKey, static_cast<SInt16>(LoadBE16(description + 26)),
                        static_cast<SInt16>(LoadBE16(description + 28)), static_cast<SInt16>(LoadBE16(description + 30)),
                        static_cast<SInt16>(LoadBE16(description + 32)));
    // The default style has the layout of a 'styl' record, so the same function reads it; it takes
    // up bytes 34 to 45.
    AddStyleAttributes(d, description + 34, *this, false);
    VYBKAttributedStringSetAttributes(string, BKRangeMake(0, VYBKAttributedStringGetLength(string)), d, true);
    // The parser keeps the reference made by NewDictionary; it is released on the next change of
    // description or in the destructor.
    mDescriptionAttributes = d;
    mDescription.assign(description, description + length);
    return kErrNone;
}

VYStatus Tx3gParser::AdvanceToTime(SInt64 time, Boolean) {
    // The end of a sample is exclusive: one at 100 lasting 50 covers 100 to 149. The difference is
    // taken in 128 bits because it could overflow 64 when the times lie far apart. The duration
    // starts at 0, so the first call always goes on to fetch.
    if (time >= mSampleTime && static_cast<__int128>(time) - mSampleTime < mSampleDuration) {
        if (mRenderer) mRenderer->SetCurrentTime(time);
        return kErrNone;
    }
    VYBKMutableAttributedStringRef string = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    Owned holdString{string};
    if (!string) return kErrMemFull;
    BKMutableDataRef sample = mSampleBuffer, description = mDescriptionBuffer;
    // Emptied first, so that bytes of the previous sample cannot pass for the new one if the
    // callback supplies none; the length test below then refuses them.
    BKDataSetLength(sample, 0);
    BKDataSetLength(description, 0);
    if (!mSampleDataProc) return kErrParam;
    if (VYStatus err = mSampleDataProc(time, &mSampleTime, &mSampleDuration, sample, description, mSampleDataRefCon))
        return err;

    const BKIndex sampleLength = std::min<BKIndex>(BKDataGetLength(sample), INT32_MAX);
    const BKIndex descriptionLength = std::min<BKIndex>(BKDataGetLength(description), INT32_MAX);
    if (sampleLength < 2 || descriptionLength < kTx3gMinimumDescriptionSize) return kErrCodecBadData;
    const UInt8* bytes = BKDataGetBytePtr(sample);

    // The stated text length is cut to what the sample holds: 20 in a sample of 10 bytes leaves 8.
    const SInt32 textLength = std::min<SInt32>(LoadBE16(bytes), static_cast<SInt32>(sampleLength - 2));
    VYBKAttributedStringBeginEditing(string);
    // Text that is not valid in its encoding shows as an empty subtitle.
    if (BKStringRef text = Tx3gCreateString(bytes + 2, textLength)) {
        VYBKAttributedStringReplaceString(string, BKRangeMake(0, 0), text);
        BKRelease(text);
    }
    if (VYStatus err = ParseTx3gDescription(BKDataGetBytePtr(description), static_cast<SInt32>(descriptionLength), string))
        return err;

    // Each box has a 32-bit size that counts its own 8-byte header, then its type. After 5 bytes
    // of text the first box starts at 7, and one of size 9 has a payload of 1 and puts the next at
    // 16. Boxes are applied in order, so a later one overrides an earlier one on the same
    // attribute. Their errors are dropped, so a box that is unknown or malformed does not cost the
    // subtitle.
    for (SInt32 pos = 2 + textLength, end = static_cast<SInt32>(sampleLength); end - pos > 7;) {
        SInt32 size = static_cast<SInt32>(std::min<UInt32>(LoadBE32(bytes + pos), static_cast<UInt32>(end - pos)));
        // A size below the header's, 0 included, ends the walk, since the next position could not
        // be trusted and the payload length would be negative.
        if (size < 8) break;
        (void)ParseSampleModifier(LoadBE32(bytes + pos + 4), bytes + pos + 8, size - 8, string);
        pos += size;
    }
    VYBKAttributedStringEndEditing(string);
    // The renderer gets the string only when it is complete; after any error above it is not
    // called and keeps what it had. The reference made here is released by holdString on return.
    if (mRenderer) {
        mRenderer->SetAttributedString(string);
        mRenderer->SetCurrentTime(time);
    }
    return kErrNone;
}
