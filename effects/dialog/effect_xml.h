// Effect XML: an effect description (the 'what' atom and the parameters' value atoms) written as XML, as
// XML with comment lines explaining each parameter, or as a plain listing of its numbers, in the order of
// the effect's parameter description; and XML read back into a new effect description through the XML
// parser component's event parse, without any description.
//
// The text is 8-bit with no terminating zero: each line is its level's tabs, the line's text and a line
// feed. Names and strings are UTF-8 in the XML forms (from the application's text encoding), with '&',
// '<', '>' and '"' written as entity references; the listing keeps them as they are.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/types.h"

// The reader's value kinds.
enum : SInt32 {
    kVYEffectXMLNone = 0,
    kVYEffectXMLOSType = 1,
    kVYEffectXMLLong = 2,
    kVYEffectXMLFixed = 3,
    kVYEffectXMLColor = 4,
    kVYEffectXMLDouble = 5,
    kVYEffectXMLString = 6,
    kVYEffectXMLHex = 7,
};
// Atom elements nest at most this deep; deeper ones are ignored with their contents.
inline constexpr SInt32 kVYEffectXMLMaxDepth = 32;

// ---- Writing ----
// A new text handle, or null (no memory, no effect component of the 'what' type, no parameter description,
// a failed line). asText overrides withComments. An effect description without 'what' gives the empty
// XML (and, with comments, "<!-- No effect -->"), or an empty listing.
Handle EffectIntoXML(VYAtomContainer values, bool withComments, bool asText);

// Appends level tabs, the text and a line feed; the host's memory status.
VYStatus AppendToHandle(SInt32 level, Handle text, const char* line);

// One value atom in its single-line form when its data is exactly one value, else as an element with one
// child line per whole value. As text (long, fixed and double): only the numbers, blank-separated,
// without a line feed of their own ending the caller's line.
VYStatus DumpLongAtom(SInt32 level, VYAtomContainer container, VYAtom atom, Handle text, bool asText);
VYStatus DumpFixedAtom(SInt32 level, VYAtomContainer container, VYAtom atom, Handle text, bool asText);
VYStatus DumpDoubleAtom(SInt32 level, VYAtomContainer container, VYAtom atom, Handle text, bool asText);
VYStatus DumpColorAtom(SInt32 level, VYAtomContainer container, VYAtom atom, Handle text);
// The data as upper-case hexadecimal lines of 32 bytes in four blank-separated groups.
VYStatus DumpLongHexAtom(SInt32 level, VYAtomContainer container, VYAtom atom, Handle text);
// A leaf as hexadecimal, or the atom's children, recursively, inside its element.
VYStatus DumpAtomAndContents(SInt32 level, VYAtomContainer container, VYAtom atom, Handle text);

// ---- Reading ----
// The atoms read so far: a tree of its own, flattened into the new effect description once the parse has
// ended (inserting each atom into a flat container would walk its parent's earlier children every time).
struct VYEffectXMLTree;

// One parse's state, handed to the handlers as their reference value. Atoms are named by their number in
// the tree: 0 is the container itself (as a parent) and no atom (as the current one).
struct VYEffectXMLState {
    UInt8 insideEffect = 0;
    SInt32 depth = 0;
    VYEffectXMLTree* tree = nullptr;
    SInt32 kind = kVYEffectXMLNone;
    SInt32 current = 0;
    SInt32 parent = 0;
    OSType pendingType = 0x61746F6D;  // 'atom'
    VYAtomID pendingID = 1;
    // The atoms of the open atom elements (a 'twen' folded into its parent repeats the parent), and the
    // elements open below the deepest kept one.
    SInt32 open[kVYEffectXMLMaxDepth] = {};
    SInt32 ignored = 0;
};

VYStatus StartElementCallback(const char* name, const char** attributes, void* state);
VYStatus EndElementCallback(const char* name, void* state);
VYStatus CharDataCallback(const char* text, void* state);

// Parses the text (a handle of XML) through the XML parser component into a new effect description in
// *values. -128 from the parser counts as success; any other failure gives the parser's status and
// leaves *values null.
VYStatus EffectXMLIntoAtoms(Handle text, VYAtomContainer* values);
