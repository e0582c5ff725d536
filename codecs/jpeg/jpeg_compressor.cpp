// The JPEG compressor's selector table, codec information, dialogs, strings, registrations and
// dispatch entry. The routines are in jpeg_compress_*.cpp; the engine in jpeg_encode*.cpp,
// jpeg_fdct.cpp and jpeg_gather.cpp.
#include "codecs/jpeg/jpeg_compressor.h"

#include <string_view>

#include "codecs/jpeg/jpeg_compress_routines.h"
#include "codecs/common/codec_info_resource.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/recompression.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/photocodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kJPEGCSelectors[] = {
    ROW(ComponentUnregister, JPEG_CUnregister),
    ROW(ComponentVersion, JPEG_CVersion),
    CANDO,
    ROW(ComponentClose, JPEG_CClose),
    ROW(ComponentOpen, JPEG_COpen),
    ROW(ImageCodecGetCodecInfo, JPEG_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, JPEG_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, JPEG_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, JPEG_CPreCompress),
    ROW(ImageCodecBandCompress, JPEG_CBandCompress),
    ROW(ImageCodecBusy, JPEG_CBusy),
    ROW(ImageCodecRequestSettings, JPEG_CRequestSettings),
    ROW(ImageCodecGetSettings, JPEG_CGetSettings),
    ROW(ImageCodecSetSettings, JPEG_CSetSettings),
    ROW(ImageCodecExtractAndCombineFields, JPEG_CExtractAndCombineFields),
    ROW(ImageCodecGetSettingsAsText, JPEG_CGetSettingsAsText),
    ROW(VYPhotoSetSampling, JPEG_CSetSampling),
    ROW(VYPhotoSetRestartInterval, JPEG_CSetRestartInterval),
    ROW(VYPhotoDefineHuffmanTable, JPEG_CDefineHuffmanTable),
    ROW(VYPhotoDefineQuantizationTable, JPEG_CDefineQuantizationTable),
};
// clang-format on
// -7..-1; 0x00-0x1A and 0x100-0x103 (bad unless listed).
constexpr SelectorRange kJPEGCRanges[] = {{0x1B, kSelectorRefuse}, {0x04, kSelectorRefuse}};
// The range sizes are counts: 0x1B covers 0x00 to 0x1A and 0x04 covers 0x100 to 0x103. A private
// call past 0x103 needs a larger count as well as its row.
constexpr SelectorTable kJPEGCTable{kJPEGCSelectors, 7, kJPEGCRanges};

// ---- Codec information ---------------------------------------------------------------------

constexpr std::array<UInt8, 72> CodecInfoRecord(std::string_view name) {
    // The record is laid out at compile time in big-endian order, so its bytes can serve as a
    // resource as they are, whatever the processor's byte order.
    CodecInfoBytes r(name);
    // Version 3 and revision 0x35 are the two halves of kJPEGCompressorVersion, 0x00030035, so the
    // three values change together.
    r.Be16(kCodecInfoVersion, 3);
    r.Be16(kCodecInfoRevisionLevel, 0x35);
    r.Be32(kCodecInfoVendor, FourCC("brnk"));
    r.Be32(kCodecInfoDecompressFlags, 0x00000078);  // as the decompressor's record
    r.Be32(kCodecInfoCompressFlags, 0x00000070);    // 24- and 32-bit and grey sources
    r.Be32(kCodecInfoFormatFlags, 0x00000070);      // 24- and 32-bit and grey images
    r.bytes[kCodecInfoCompressionAccuracy] = 75;
    r.bytes[kCodecInfoDecompressionAccuracy] = 75;
    r.Be16(kCodecInfoCompressionSpeed, 25);
    r.Be16(kCodecInfoDecompressionSpeed, 25);
    r.Be16(kCodecInfoCompressionLevel, 128);
    r.Be16(kCodecInfoMinimumHeight, 1);
    r.Be16(kCodecInfoMinimumWidth, 1);
    return r.bytes;
}

// The five records differ in their name alone. Each registered type carries all of them, though
// 'jpeg', 'mjpa' and 'mjpb' are the types registered below.
constexpr auto kInfoJPEG = CodecInfoRecord("JPEG");
constexpr auto kInfoMJPA = CodecInfoRecord("Motion-JPEG A");
constexpr auto kInfoMJPB = CodecInfoRecord("Motion-JPEG B");
constexpr auto kInfoAVR = CodecInfoRecord("AVR JPEG");
constexpr auto kInfoDMB1 = CodecInfoRecord("DMB1 JPEG");

// ---- Dialogs (stored forms) -------------------------------------------------------------

// Every item of these dialogs spans the dialog from 10 to 260, 18 high, its value 0 in 0..1.
constexpr void Item(DialogResourceBytes<512>& b, uint8_t kind, int16_t top, std::string_view text) {
    // The value starts at 0 in a range of 0 to 1, which suits check boxes and radio buttons alike.
    // An item at top 30 ends at 48, two rows above the next one at 50.
    b.Item(kind, top, 10, top + 18, 260, 0, 0, 1, 0, text);
}

// Items 1 and 2 are OK and Cancel; 4 and 5 the field count, 7 and 8 the field order, 9 and 10 the
// 'rtpj' mode. An item a type does not use is static text.
constexpr auto DialogItems(bool fields, bool rtp) {
    // Items are known by their position, so a part that a type lacks becomes empty static text
    // instead of being left out. Dropping it would shift the numbers of the items after it.
    DialogResourceBytes<512> b;
    // The count must equal the number of Item calls that follow.
    b.I16(10);
    Item(b, kDialogItemButton, 170, "OK");
    Item(b, kDialogItemButton, 170, "Cancel");
    Item(b, kDialogItemStaticText, 10, fields ? "Fields:" : "");
    Item(b, fields ? kDialogItemRadioButton : kDialogItemStaticText, 30, fields ? "One field" : "");
    Item(b, fields ? kDialogItemRadioButton : kDialogItemStaticText, 50, fields ? "Two fields" : "");
    Item(b, kDialogItemStaticText, 70, fields ? "Field order:" : "");
    Item(b, fields ? kDialogItemRadioButton : kDialogItemStaticText, 90, fields ? "Top field first" : "");
    Item(b, fields ? kDialogItemRadioButton : kDialogItemStaticText, 110, fields ? "Bottom field first" : "");
    Item(b, rtp ? kDialogItemCheckBox : kDialogItemStaticText, 130, rtp ? "Streaming (RTP) friendly" : "");
    Item(b, rtp ? kDialogItemCheckBox : kDialogItemStaticText, 150, rtp ? "Without restart markers" : "");
    return b;
}
// The arguments follow the same split as UsesFields and UsesRTPJ in the settings code: stills have
// the mode only, 'mjpa' has both and 'mjpb' the fields only. Changing one side without the other
// would show controls whose atoms are not read.
constexpr auto kItemsJPEG = DialogItems(false, true);
constexpr auto kItemsMJPA = DialogItems(true, true);
constexpr auto kItemsOther = DialogItems(true, false);

constexpr auto Dialog(int16_t items, std::string_view title) {
    // The bounds leave 200 rows and 280 columns. The lowest item ends at 188 and every item at
    // column 260, so a further row of items needs a taller dialog.
    return DialogTemplateBytes(40, 40, 240, 320, items, title);
}
// The number given here names the item list, and the resource list below stores each template and
// its items under that same number.
constexpr auto kDialogJPEG = Dialog(kJPEGSettingsDialogJPEG, "JPEG Options");
constexpr auto kDialogMJPA = Dialog(kJPEGSettingsDialogMJPA, "Motion-JPEG A Options");
constexpr auto kDialogOther = Dialog(kJPEGSettingsDialogOther, "Motion-JPEG Options");

// The spec keeps a pointer to the record and does not copy it, so the record must live as long as
// the registration. The ones used here are constants at namespace scope.
constexpr ComponentResourceSpec Info(SInt16 id, const std::array<UInt8, 72>& info, bool isPublic = false) {
    return {kCodecInfoResourceType, id, info.data(), info.size(), isPublic};
}
// The pixel formats compressed as they are (others are converted to 32-bit RGB first), in the file's
// byte order: the compressor's public list, read when a channel looks for a format a device can hand
// it and when an intermediate world for recompression is chosen.
constexpr UInt8 kPixelFormats[] = {'2', 'v', 'u', 'y', 'y', 'u', 'v', 'u', 'y', 'u', 'v', 's',
                                   'r', '4', '0', '8', 'v', '4', '0', '8'};
// A macro serves because each type needs a constant array of its own with nearly the same
// contents. The one difference is own, the record placed under the public number. The codec
// records under the fixed numbers and the dialogs are not marked public.
#define JPEG_C_RESOURCES(own)                                                                           \
    {                                                                                                   \
        Info(kCodecInfoPublicResourceID, own, true), Info(-19131, kInfoJPEG), Info(-19113, kInfoMJPA),  \
            Info(-19112, kInfoMJPB), Info(-19110, kInfoAVR), Info(-19108, kInfoDMB1),                   \
            {kVYCompressorPixelFormatsResourceType, kVYCompressorPixelFormatsResourceID, kPixelFormats,   \
             sizeof kPixelFormats, true},                                                               \
            {FourCC("DLOG"), kJPEGSettingsDialogJPEG, kDialogJPEG.bytes.data(), kDialogJPEG.size},      \
            {FourCC("DITL"), kJPEGSettingsDialogJPEG, kItemsJPEG.bytes.data(), kItemsJPEG.size},        \
            {FourCC("DLOG"), kJPEGSettingsDialogMJPA, kDialogMJPA.bytes.data(), kDialogMJPA.size},      \
            {FourCC("DITL"), kJPEGSettingsDialogMJPA, kItemsMJPA.bytes.data(), kItemsMJPA.size},        \
            {FourCC("DLOG"), kJPEGSettingsDialogOther, kDialogOther.bytes.data(), kDialogOther.size}, { \
            FourCC("DITL"), kJPEGSettingsDialogOther, kItemsOther.bytes.data(), kItemsOther.size        \
        }                                                                                               \
    }
// Each type's own record is listed twice, once under the public number and once under its fixed
// one.
constexpr ComponentResourceSpec kResourcesJPEG[] = JPEG_C_RESOURCES(kInfoJPEG);
constexpr ComponentResourceSpec kResourcesMJPA[] = JPEG_C_RESOURCES(kInfoMJPA);
constexpr ComponentResourceSpec kResourcesMJPB[] = JPEG_C_RESOURCES(kInfoMJPB);
#undef JPEG_C_RESOURCES

// The settings text: "^0" stands for the value.
constexpr const char* kSettingsStrings[] = {
    "Fields: ^0",
    "Field order: ^0",
    "top field first",
    "bottom field first",
    "Streaming (RTP) friendly: a restart marker every row of blocks",
    "Streaming (RTP) friendly: no restart markers",
};
// JPEG_CGetSettingsAsText asks for these strings by position, counted from 1: 1 and 2 are the
// templates, 3 and 4 the field orders, 5 and 6 modes 1 and 2. Reordering them or inserting one in
// the middle changes the text it builds.
constexpr ComponentStringListSpec kStringLists[] = {{kJPEGSettingsStrings, kSettingsStrings}};

// The three types share the entry point, version and strings. Since one set of routines serves
// them all, the routines tell the types apart by the instance's codecSubtype.
constexpr ComponentRegistration Registration(OSType subtype, const char* name,
                                             std::span<const ComponentResourceSpec> resources) {
    return {.description = {kImageCompressorComponentType, subtype, kVistrelManufacturer, 0, 0},
            .entry = JPEG_CComponentDispatch,
            .name = name,
            .info = "Compresses JPEG and Motion-JPEG images",
            .version = kJPEGCompressorVersion,
            .resources = resources,
            .stringLists = kStringLists,
            .sourceFolder = "codecs/jpeg"};
}

}  // namespace

// The table is a template argument, so it has to be a compile-time constant; a selector is added
// by a row in the table and not by code here.
VYStatus JPEG_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJPEGCTable>(params, storage);
}

// constinit makes the compiler refuse any run-time initialisation, so the array can be read while
// other files' static objects are still being constructed. The size is part of the declared type,
// so a fourth type changes the header too.
constinit const std::array<ComponentRegistration, 3> kJPEGCompressorRegistrations = {
    Registration(FourCC("jpeg"), "JPEG", kResourcesJPEG),
    Registration(FourCC("mjpa"), "Motion-JPEG A", kResourcesMJPA),
    Registration(FourCC("mjpb"), "Motion-JPEG B", kResourcesMJPB),
};
