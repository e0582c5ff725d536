// Readers of an effect's parameter description: the atom container in which an effect describes its
// parameters and the standard dialog that edits them (effects/base: ImageCodecGetParameterList), and of
// the value atoms of an effect description that the description names.
//
// Descriptions come from resources, from any caller and from effect XML, so every reader takes an atom's
// data only as far as the atom holds it: a record shorter than its layout is read as far as it goes and
// the rest is zero, a length-prefixed text is cut to the bytes present, and an enumeration gives only the
// entries that lie wholly inside its atom. All numbers in the atoms are big-endian; the records below are
// native.
#pragma once

#include <cstdint>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

// ---- Atom types ----
inline constexpr OSType kVYParamNameAtom = FourCC("name");        // the effect's name, text
inline constexpr OSType kVYParamWhatAtom = FourCC("what");        // the effect's type
inline constexpr OSType kVYParamSourcesAtom = FourCC("srcs");     // number of sources, 32-bit
inline constexpr OSType kVYParamVersionAtom = FourCC("vers");     // 16.16
inline constexpr OSType kVYParamRepeatableAtom = FourCC("pete");  // 0: not repeatable
inline constexpr OSType kVYParamMajorClassAtom = FourCC("clsa");
inline constexpr OSType kVYParamMinorClassAtom = FourCC("clsi");
inline constexpr OSType kVYParamAuthorAtom = 0xA96D616E;     // (c)man
inline constexpr OSType kVYParamCopyrightAtom = 0xA9637079;  // (c)cpy
inline constexpr OSType kVYParamInfoAtom = 0xA9696E66;       // (c)inf
inline constexpr OSType kVYParamEnumAtom = FourCC("enum");
inline constexpr OSType kVYParamPresetAtom = FourCC("peff");
inline constexpr OSType kVYParamPresetNameAtom = FourCC("pnam");
inline constexpr OSType kVYParamPresetPictureAtom = FourCC("ppct");
inline constexpr OSType kVYParamPresetSettingsAtom = FourCC("psst");
inline constexpr OSType kVYParamTypeAtom = FourCC("type");
inline constexpr OSType kVYParamDataAtom = FourCC("data");
inline constexpr OSType kVYParamBehaviourAtom = FourCC("ditl");
inline constexpr OSType kVYParamRangeAtom = FourCC("rang");
inline constexpr OSType kVYParamDefaultAtom = FourCC("dflt");
inline constexpr OSType kVYParamUnitAtom = FourCC("use ");
inline constexpr OSType kVYParamPropertyAtom = FourCC("prop");
inline constexpr OSType kVYParamTweenTypeAtom = FourCC("twnt");
inline constexpr OSType kVYParamNoValue = FourCC("none");  // value atom type of an item that edits nothing

// ---- Data types ('data' of a leaf item) ----
inline constexpr OSType kVYParamDataLong = 2;
inline constexpr OSType kVYParamDataFixed = 3;
inline constexpr OSType kVYParamDataColour = 8;
inline constexpr OSType kVYParamDataDouble = 11;
inline constexpr OSType kVYParamDataEnum = FourCC("enum");
inline constexpr OSType kVYParamDataBool = FourCC("bool");
inline constexpr OSType kVYParamDataText = FourCC("text");
inline constexpr OSType kVYParamDataImage = FourCC("imag");
inline constexpr OSType kVYParamDataAtomTween = FourCC("atom");  // 'twnt' of a tween of any other type

// ---- Item type record flags ----
inline constexpr UInt32 kVYParamTypeNotInterpolated = 0x1;
inline constexpr UInt32 kVYParamTypeOptionallyInterpolated = 0x2;
inline constexpr UInt32 kVYParamTypeManyValueAtoms = 0x4;

// ---- Behaviour kinds and flags ----
inline constexpr OSType kVYParamKindControl = FourCC("cntl");
inline constexpr OSType kVYParamKindCheckBox = FourCC("chex");
inline constexpr OSType kVYParamKindRadio = FourCC("radi");
inline constexpr OSType kVYParamKindPopUp = FourCC("popu");
inline constexpr OSType kVYParamKindText = FourCC("edit");
inline constexpr OSType kVYParamKindLong = FourCC("long");
inline constexpr OSType kVYParamKindFixed = FourCC("fixd");
inline constexpr OSType kVYParamKindDouble = FourCC("doub");
inline constexpr OSType kVYParamKindColour = FourCC("pick");
inline constexpr OSType kVYParamKindImage = FourCC("imag");
inline constexpr OSType kVYParamKindStatic = FourCC("stat");
inline constexpr OSType kVYParamKindLine = FourCC("line");
inline constexpr OSType kVYParamKindGroup = FourCC("divi");

inline constexpr UInt32 kVYParamBehaviourGray = 0x1;         // lines gray; for a control, the disable rule
inline constexpr UInt32 kVYParamBehaviourCompareMask = 0x30;  // 0x00 !=, 0x10 ==, 0x20 <, 0x30 >
inline constexpr UInt32 kVYParamBehaviourAlign = 0x10000;     // 'divi' aligned columns; 'popu' stores text
inline constexpr UInt32 kVYParamBehaviourBox = 0x20000;       // 'divi' box
inline constexpr UInt32 kVYParamBehaviourTwoColumns = 0x40000;
inline constexpr UInt32 kVYParamBehaviourHideName = 0x80000;
inline constexpr UInt32 kVYParamBehaviourCustom = 0x100000;

// ---- Units ('use ') ----
inline constexpr OSType kVYParamUnitPixels = FourCC("pixl");
inline constexpr OSType kVYParamUnitRect = FourCC("rect");
inline constexpr OSType kVYParamUnitPoint = FourCC("xy  ");
inline constexpr OSType kVYParamUnitPoint3D = FourCC("xyz ");
inline constexpr OSType kVYParamUnitDegrees = FourCC("degr");
inline constexpr OSType kVYParamUnitRadians = FourCC("rads");
inline constexpr OSType kVYParamUnitPercent = FourCC("pcnt");
inline constexpr OSType kVYParamUnitSeconds = FourCC("secs");
inline constexpr OSType kVYParamUnitMilliseconds = FourCC("msec");
inline constexpr OSType kVYParamUnitMicroseconds = 0xB5736563;
inline constexpr OSType kVYParamUnitMatrix = FourCC("3by3");
inline constexpr OSType kVYParamUnitCircularDegrees = FourCC("degc");
inline constexpr OSType kVYParamUnitCircularRadians = FourCC("radc");

// Open ends of long and fixed ranges.
inline constexpr SInt32 kVYParamNoMinimum = 0x7FFFFFFF;
inline constexpr SInt32 kVYParamNoMaximum = static_cast<SInt32>(0x80000000u);

inline constexpr int kVYParamItemTypeBytes = 268;
inline constexpr int kVYParamBehaviourBytes = 24;
inline constexpr int kVYParamDoubleRangeBytes = 28;
// The deepest nesting of groups the walk descends into.
inline constexpr int kVYParamMaxGroupDepth = 32;

// ---- Records ----
struct VYParamItemType {
    OSType valueType;  // the value atom's type in the effect description; 'none' edits nothing
    SInt32 valueID;
    UInt32 flags;
    Str255 name;  // length-prefixed, cut to the bytes the atom holds
};

struct VYParamBehaviour {
    OSType kind;
    UInt32 flags;
    SInt32 dependentID;
    SInt32 comparison;
    OSType customType;
    UInt32 customData;
};

// A range record read for one data type; only the fields of that type are set, the others are zero.
struct VYParamRange {
    OSType dataType;
    UInt32 firstWord;                // the record's first 32 bits, whatever the type (a check box's mask)
    SInt32 minimum, maximum, scale;  // long; fixed as 16.16
    SInt32 decimals;                 // long, fixed, double (-1: the format's default)
    double doubleMinimum, doubleMaximum, doubleScale;  // double (NaN for an open end)
    RGBColor colourMinimum, colourMaximum;             // colour
    SInt32 enumID;                                     // 'enum'
    UInt32 mask;                                       // 'bool'
    SInt32 maxCharacters, maxLines;                    // 'text'
    UInt32 imageFlags, imageWord;                      // 'imag'
    SInt32 imageSkip;
};
inline constexpr UInt32 kVYParamImageAsAtoms = 0x1;  // imageFlags bit 0

struct VYParamEnumEntry {
    SInt32 value;
    Str255 name;
    bool menuDefinition;  // the name begins with "(": handed to the menu as definition text
};

struct VYParamProperty {
    OSType propertyClass;  // 0: the dialog's class
    OSType propertyID;
};

// The atoms of one item: the siblings sharing the item ID of the index-th 'type' atom of its level.
struct VYParamItem {
    VYAtom parent;
    VYAtomID itemID;
    int16_t index;  // of its 'type' atom, from 1
    VYAtom typeAtom, dataAtom, behaviourAtom, rangeAtom, defaultAtom, unitAtom, propertyAtom;  // 0: absent
    bool isGroup;  // 'data' has children: they are the group's items
};

// ---- Top-level atoms ----
// The effect's name ('name' ID 1, at most 256 bytes read); kErrAtomNotFound without it (name empty).
VYStatus VYReadParamName(VYAtomContainer description, Str255 name);
// A 4-byte atom of the top level ('what', 'srcs', 'vers', 'pete', 'clsa', 'clsi', ID 1) as a
// 32-bit number: short data is read as far as it goes. kErrAtomNotFound without the atom (value 0).
VYStatus VYReadParamWord(VYAtomContainer description, OSType type, UInt32* value);
// A length-prefixed text of the top level (the three text atoms, ID 1).
VYStatus VYReadParamText(VYAtomContainer description, OSType type, Str255 text);

// ---- Items ----
int16_t VYCountParamItems(VYAtomContainer description, VYAtom parent);
// The index-th item (from 1) of a level; kErrAtomNotFound beyond the count.
VYStatus VYGetParamItem(VYAtomContainer description, VYAtom parent, int16_t index, VYParamItem* item);
// The item of a level with the ID; kErrAtomNotFound when no 'type' atom has it.
VYStatus VYFindParamItem(VYAtomContainer description, VYAtom parent, VYAtomID itemID, VYParamItem* item);

VYStatus VYReadParamItemType(VYAtomContainer description, const VYParamItem& item, VYParamItemType* type);
// The data type of a leaf ('data', 32-bit); 0 for a group or without 'data' (kErrAtomNotFound).
VYStatus VYReadParamDataType(VYAtomContainer description, const VYParamItem& item, OSType* dataType);
VYStatus VYReadParamBehaviour(VYAtomContainer description, const VYParamItem& item, VYParamBehaviour* behaviour);
VYStatus VYReadParamRange(VYAtomContainer description, const VYParamItem& item, OSType dataType,
                          VYParamRange* range);
VYStatus VYReadParamUnit(VYAtomContainer description, const VYParamItem& item, OSType* unit);
VYStatus VYReadParamProperty(VYAtomContainer description, const VYParamItem& item, VYParamProperty* property);

// A range record from raw bytes (the layouts by data type).
void VYDecodeParamRange(const uint8_t* bytes, int32_t size, OSType dataType, VYParamRange* range);

// ---- Enumerations ----
// The entries of the top-level 'enum' atom with the ID, as many as lie wholly inside the atom (at most
// its count). kErrAtomNotFound (no entries) when there is no such atom.
VYStatus VYReadParamEnumeration(VYAtomContainer description, SInt32 enumID, std::vector<VYParamEnumEntry>* entries);
void VYDecodeParamEnumeration(const uint8_t* bytes, int32_t size, std::vector<VYParamEnumEntry>* entries);

// ---- Presets ----
struct VYParamPreset {
    VYAtom atom;
    Str255 name;                     // 'pnam'
    VYAtom pictureAtom, settingsAtom;  // 'ppct', 'psst' (0: absent)
};
int16_t VYCountParamPresets(VYAtomContainer description);
VYStatus VYGetParamPreset(VYAtomContainer description, int16_t index, VYParamPreset* preset);

// ---- Values ----
enum class VYParamValueForm : uint8_t {
    kConstant,  // the atom's own data
    kTween,     // 'twnt' of a data type with one 'data' child: start, then end
    kAtomTween  // two or more 'data' children: the first is the start, the last the end
};
struct VYParamValue {
    VYParamValueForm form;
    OSType tweenType;  // the 'twnt' data (0 for a constant)
    std::vector<uint8_t> start, end;  // end equals start for a constant
};
// The size of one value of a fixed-size data type (4, 4, 6, 8; bool and enum 4), else 0.
int32_t VYParamValueSize(OSType dataType);
// The start and end of a value atom (or of a 'dflt' atom): a constant gives its data as both; a tween
// with one 'data' child gives its first and its last value-size bytes (the whole data for types of no
// fixed size); several 'data' children give the first and the last child's data. An atom with children
// but no 'data' child is kErrMalformedAtom.
VYStatus VYReadParamValueAtom(VYAtomContainer container, VYAtom atom, OSType dataType, VYParamValue* value);
// The value atom of an item type in an effect description: at the top level by type and ID, or, with
// kVYParamTypeManyValueAtoms, the first of the type. 0 when there is none.
VYAtom VYFindParamValueAtom(VYAtomContainer values, const VYParamItemType& type);

// ---- Walk ----
// Visits the items of a level in the index order of their 'type' atoms, calling visit(item, depth) for
// each and descending into groups (after visiting the group) while visit answers 0; a non-zero answer
// stops the walk and is returned. Groups beyond kVYParamMaxGroupDepth are visited but not entered.
using VYParamVisitProc = VYStatus (*)(VYAtomContainer description, const VYParamItem& item, int depth, void* context);
VYStatus VYWalkParamItems(VYAtomContainer description, VYAtom parent, VYParamVisitProc visit, void* context);
