// The language table: each classic language code with its ISO 639-2/T and ISO 639-1 codes.
#include <cctype>
#include <cstring>

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"

namespace {

// Both arrays have room for the closing zero. The lookups scan rows in table order and stop at the
// first match, so moving a row can change which classic code a repeated language gets.
struct LanguageRow {
    SInt16 classic;
    char iso3[4];  // ISO 639-2/T
    char iso2[3];  // ISO 639-1
};

// Codes that name one language twice (two Chinese scripts, two Dutch variants, ...) keep the
// first as that language's classic code.
constexpr LanguageRow kLanguages[] = {
    {0, "eng", "en"},   {1, "fra", "fr"},   {2, "deu", "de"},   {3, "ita", "it"},   {4, "nld", "nl"},
    {5, "swe", "sv"},   {6, "spa", "es"},   {7, "dan", "da"},   {8, "por", "pt"},   {9, "nor", "no"},
    {10, "heb", "he"},  {11, "jpn", "ja"},  {12, "ara", "ar"},  {13, "fin", "fi"},  {14, "ell", "el"},
    {15, "isl", "is"},  {16, "mlt", "mt"},  {17, "tur", "tr"},  {18, "hrv", "hr"},  {19, "zho", "zh"},
    {20, "urd", "ur"},  {21, "hin", "hi"},  {22, "tha", "th"},  {23, "kor", "ko"},  {24, "lit", "lt"},
    {25, "pol", "pl"},  {26, "hun", "hu"},  {27, "est", "et"},  {28, "lav", "lv"},  {29, "sme", "se"},
    {30, "fao", "fo"},  {31, "fas", "fa"},  {32, "rus", "ru"},  {33, "zho", "zh"},  {34, "nld", "nl"},
    {35, "gle", "ga"},  {36, "sqi", "sq"},  {37, "ron", "ro"},  {38, "ces", "cs"},  {39, "slk", "sk"},
    {40, "slv", "sl"},  {41, "yid", "yi"},  {42, "srp", "sr"},  {43, "mkd", "mk"},  {44, "bul", "bg"},
    {45, "ukr", "uk"},  {46, "bel", "be"},  {47, "uzb", "uz"},  {48, "kaz", "kk"},  {49, "aze", "az"},
    {50, "aze", "az"},  {51, "hye", "hy"},  {52, "kat", "ka"},  {53, "ron", "ro"},  {54, "kir", "ky"},
    {55, "tgk", "tg"},  {56, "tuk", "tk"},  {57, "mon", "mn"},  {58, "mon", "mn"},  {59, "pus", "ps"},
    {60, "kur", "ku"},  {61, "kas", "ks"},  {62, "snd", "sd"},  {63, "bod", "bo"},  {64, "nep", "ne"},
    {65, "san", "sa"},  {66, "mar", "mr"},  {67, "ben", "bn"},  {68, "asm", "as"},  {69, "guj", "gu"},
    {70, "pan", "pa"},  {71, "ori", "or"},  {72, "mal", "ml"},  {73, "kan", "kn"},  {74, "tam", "ta"},
    {75, "tel", "te"},  {76, "sin", "si"},  {77, "mya", "my"},  {78, "khm", "km"},  {79, "lao", "lo"},
    {80, "vie", "vi"},  {81, "ind", "id"},  {82, "tgl", "tl"},  {83, "msa", "ms"},  {84, "msa", "ms"},
    {85, "amh", "am"},  {86, "tir", "ti"},  {87, "orm", "om"},  {88, "som", "so"},  {89, "swa", "sw"},
    {90, "kin", "rw"},  {91, "run", "rn"},  {92, "nya", "ny"},  {93, "mlg", "mg"},  {94, "epo", "eo"},
    {128, "cym", "cy"}, {129, "eus", "eu"}, {130, "cat", "ca"}, {131, "lat", "la"}, {132, "que", "qu"},
    {133, "grn", "gn"}, {134, "aym", "ay"}, {135, "tat", "tt"}, {136, "uig", "ug"}, {137, "dzo", "dz"},
    {138, "jav", "jv"}, {139, "sun", "su"}, {140, "glg", "gl"}, {141, "afr", "af"}, {142, "bre", "br"},
    {143, "iku", "iu"}, {144, "gla", "gd"}, {145, "glv", "gv"}, {146, "gle", "ga"}, {147, "ton", "to"},
    {148, "ell", "el"}, {149, "kal", "kl"}, {150, "aze", "az"},
};

// Puts three lower-case letters into five bits each, with a as 1 and z as 26. For "eng" that is 5,
// 14 and 7, giving 0x15C7. The top bit stays clear, so the result is never negative. Upper-case
// letters would break the packing.
constexpr SInt16 Pack(const char* iso3) {
    return static_cast<SInt16>(((iso3[0] - 0x60) << 10) | ((iso3[1] - 0x60) << 5) | (iso3[2] - 0x60));
}

// Scans instead of indexing because the codes jump from 94 to 128, so a code is not its row's
// position. Null when no row has it.
const LanguageRow* RowOfClassic(SInt16 classic) {
    for (const LanguageRow& row : kLanguages)
        if (row.classic == classic) return &row;
    return nullptr;
}

// Packs each row's code for the comparison. The code for "zho" finds row 19 and never row 33, as
// the earlier row wins.
const LanguageRow* RowOfPacked(SInt16 packed) {
    for (const LanguageRow& row : kLanguages)
        if (Pack(row.iso3) == packed) return &row;
    return nullptr;
}

}  // namespace

// Writes *result only when a row is found; an unknown selector leaves row null and fails like an
// unknown code. Going to packed and back need not return the same classic code: 34 becomes "nld",
// which comes back as 4.
VYStatus VYGetLanguageCodeInfo(UInt32 selector, SInt16 code, SInt16* result) {
    if (!result) return kErrParam;
    const LanguageRow* row = nullptr;
    if (selector == kVYLanguageInfoClassicFromPacked) {
        row = RowOfPacked(code);
        if (row) *result = row->classic;
    } else if (selector == kVYLanguageInfoPackedFromClassic) {
        row = RowOfClassic(code);
        if (row) *result = Pack(row->iso3);
    }
    return row ? kErrNone : kErrParam;
}

// Reads only the language part of a locale name, up to the first '_', '-' or '.', so "pt_BR" and
// "pt" give the same answer. Either output may be null, and neither is written on failure.
VYStatus VYGetLanguageCodeInfoFromLocale(const char* locale, SInt16* classicCode, SInt16* packedCode) {
    if (!locale) return kErrParam;
    char letters[4] = {};
    size_t n = 0;
    for (; locale[n] && locale[n] != '_' && locale[n] != '-' && locale[n] != '.'; ++n) {
        // std::isalpha and std::tolower are undefined for negative values other than EOF, which a
        // plain char can hold, hence the unsigned copy.
        const unsigned char c = static_cast<unsigned char>(locale[n]);
        // Testing n before the store refuses a fourth letter, so the write stays within the array.
        if (n == 3 || !std::isalpha(c)) return kErrParam;
        letters[n] = static_cast<char>(std::tolower(c));
    }
    // Refuses an empty language part, as in "" or "_US", and a single letter such as the "C"
    // locale.
    if (n != 2 && n != 3) return kErrParam;
    for (const LanguageRow& row : kLanguages) {
        // The number of letters decides which column is compared, so "de" and "deu" reach the same
        // row. Whatever follows the separator plays no part: "zh-Hant" gives classic code 19, the
        // first Chinese row.
        if (n == 3 ? std::memcmp(row.iso3, letters, 3) == 0 : std::memcmp(row.iso2, letters, 2) == 0) {
            if (classicCode) *classicCode = row.classic;
            if (packedCode) *packedCode = Pack(row.iso3);
            return kErrNone;
        }
    }
    return kErrParam;
}

VYStatus VYGetTextEncodingFromISOLangCode(SInt16 packedCode, BKStringEncoding* encoding) {
    if (!encoding) return kErrParam;
    const LanguageRow* row = RowOfPacked(packedCode);
    if (!row) return kErrParam;
    // The encoding is chosen by classic code, so a language with several rows gets the encoding of
    // its first one: "aze" is looked up as 49, not 50 or 150. *encoding is written only once a
    // valid encoding is known.
    const BKStringEncoding e = VYTextEncodingForLanguage(row->classic);
    if (e == kBKStringEncodingInvalidId) return kErrParam;
    *encoding = e;
    return kErrNone;
}
