// The action codes and their operand descriptors: what the interpreter pops and converts before an
// action's body runs and what it pushes after. One list names every known action with its
// descriptor; gActionArgTable is made from it at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace flash {

// Operand kinds (one nibble each; the first operand is the top of the stack; 0 ends the list).
enum : uint16_t {
    // Zero also fills the unused places of a shorter list, so ActionArgs(S, 0, 0, 0) describes a
    // single string operand without a separate count.
    kVYArgNone = 0,
    kVYArgBoolean = 1,
    kVYArgNumber = 2,
    kVYArgString = 3,
    kVYArgValue = 4,
    kVYArgPrimitive = 5,
};

// Result kinds (bits 12-14).
enum : uint16_t {
    // Boolean, number and value have the same numbers here as in the operand kinds. There is no
    // string result (3 is left out): actions that make text, such as StringAdd and TypeOf, are
    // listed with the value result.
    kVYResultNone = 0,
    kVYResultBoolean = 1,
    kVYResultNumber = 2,
    kVYResultValue = 4,
};

// Packs up to three operand kinds and a result kind into 16 bits: a in bits 0-3, b in 4-7, c in
// 8-11 and the result from bit 12. GetProperty, with a number (2) on top of a string (3) and a
// value result (4), gives 2 | 0x30 | 0x4000 = 0x4032. Nothing is masked here, so an operand kind
// above 15 would spill into its neighbour's nibble.
constexpr uint16_t ActionArgs(int a, int b, int c, int result) {
    return static_cast<uint16_t>(a | b << 4 | c << 8 | result << 12);
}
// Takes operand i back out, counted from the top of the stack: 0x4032 gives 2 for i = 0, 3 for i =
// 1 and 0 for i = 2. i must stay within 0 to 2. An action with three operands has no zero nibble
// to end its list, so a walk needs that bound as well: StringExtract is 0x4322, and i = 3 would
// answer its result kind 4 as if it were a fourth operand.
constexpr int ActionArg(uint16_t d, int i) { return d >> (4 * i) & 0xF; }
// The mask keeps three bits, so bit 15 has no part in the result: 0x4322 >> 12 & 7 is 4, a value.
constexpr int ActionResult(uint16_t d) { return d >> 12 & 7; }

// One row of the action list. The row ties the code to both its name and its descriptor, so the
// two can't drift apart when an action is added.
struct ActionInfo {
    // Being 8 bits wide, the code can index a 256-entry table without a range check.
    uint8_t code;
    const char* name;
    // Made by ActionArgs, or a plain 0, which is the same descriptor as ActionArgs(0, 0, 0, 0).
    uint16_t args;
    // 1 for an action without a body, stepped over with its operands (descriptor 0).
    uint8_t movieAction;
};

namespace args {
// Short forms for the rows below. They sit in a namespace of their own so that single letters
// don't become names throughout flash.
constexpr int B = kVYArgBoolean, N = kVYArgNumber, S = kVYArgString, V = kVYArgValue, P = kVYArgPrimitive;
constexpr int RB = kVYResultBoolean, RN = kVYResultNumber, RV = kVYResultValue;
}  // namespace args

// Rows are grouped by purpose, not sorted by code, so a row's position says nothing about its
// code. Operands are written top first, the reverse of the order in which a script pushes them:
// SetMember lists the value, then the name, then the object. A descriptor covers fixed operands
// only. CallMethod lists the name, the object and a number, and has no result kind, so whatever
// else a call takes or leaves on the stack isn't described here. Each code must appear once, since
// a repeated one would silently replace the earlier descriptor in the table.
inline constexpr ActionInfo kVYActionInfo[] = {
    // Movies, frames, targets and properties.
    {0x04, "NextFrame", 0, 0},
    {0x05, "PreviousFrame", 0, 0},
    {0x06, "Play", 0, 0},
    {0x07, "Stop", 0, 0},
    {0x08, "ToggleQuality", 0, 0},
    {0x09, "StopSounds", 0, 0},
    {0x20, "SetTarget2", ActionArgs(args::S, 0, 0, 0), 0},
    {0x22, "GetProperty", ActionArgs(args::N, args::S, 0, args::RV), 0},
    {0x23, "SetProperty", ActionArgs(args::V, args::N, args::S, 0), 0},
    {0x24, "CloneSprite", ActionArgs(args::N, args::S, args::S, 0), 0},
    {0x25, "RemoveSprite", ActionArgs(args::S, 0, 0, 0), 0},
    {0x27, "StartDrag", ActionArgs(args::S, args::N, args::N, 0), 0},
    {0x28, "EndDrag", 0, 0},
    {0x45, "TargetPath", ActionArgs(args::V, 0, 0, args::RV), 0},
    {0x81, "GotoFrame", 0, 0},
    {0x83, "GetURL", 0, 0},
    {0x8A, "WaitForFrame", 0, 0},
    {0x8B, "SetTarget", 0, 0},
    {0x8C, "GoToLabel", 0, 0},
    {0x8D, "WaitForFrame2", ActionArgs(args::S, 0, 0, 0), 0},
    {0x9A, "GetURL2", ActionArgs(args::S, args::S, 0, 0), 0},
    {0x9F, "GotoFrame2", ActionArgs(args::S, 0, 0, 0), 0},
    {0xAA, "HostActions", 0, 0},
    // Values: stack, arithmetic, logic and strings.
    {0x0A, "Add", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x0B, "Subtract", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x0C, "Multiply", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x0D, "Divide", ActionArgs(args::N, args::N, 0, args::RV), 0},
    {0x0E, "Equals", ActionArgs(args::N, args::N, 0, args::RB), 0},
    {0x0F, "Less", ActionArgs(args::N, args::N, 0, args::RB), 0},
    {0x10, "And", ActionArgs(args::B, args::B, 0, args::RB), 0},
    {0x11, "Or", ActionArgs(args::B, args::B, 0, args::RB), 0},
    {0x12, "Not", ActionArgs(args::B, 0, 0, args::RB), 0},
    {0x13, "StringEquals", ActionArgs(args::S, args::S, 0, args::RB), 0},
    {0x14, "StringLength", ActionArgs(args::S, 0, 0, args::RN), 0},
    {0x15, "StringExtract", ActionArgs(args::N, args::N, args::S, args::RV), 0},
    {0x17, "Pop", ActionArgs(args::V, 0, 0, 0), 0},
    {0x18, "ToInteger", ActionArgs(args::N, 0, 0, args::RN), 0},
    {0x21, "StringAdd", ActionArgs(args::S, args::S, 0, args::RV), 0},
    {0x26, "Trace", ActionArgs(args::S, 0, 0, 0), 0},
    {0x29, "StringLess", ActionArgs(args::S, args::S, 0, args::RB), 0},
    {0x30, "RandomNumber", ActionArgs(args::N, 0, 0, args::RN), 0},
    {0x31, "MBStringLength", ActionArgs(args::S, 0, 0, args::RN), 0},
    {0x32, "CharToAscii", ActionArgs(args::S, 0, 0, args::RN), 0},
    {0x33, "AsciiToChar", ActionArgs(args::N, 0, 0, args::RV), 0},
    {0x34, "GetTime", ActionArgs(0, 0, 0, args::RN), 0},
    {0x35, "MBStringExtract", ActionArgs(args::N, args::N, args::S, args::RV), 0},
    {0x36, "MBCharToAscii", ActionArgs(args::S, 0, 0, args::RN), 0},
    {0x37, "MBAsciiToChar", ActionArgs(args::N, 0, 0, args::RV), 0},
    {0x38, "Action38", ActionArgs(0, 0, 0, args::RN), 0},
    {0x3F, "Modulo", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x44, "TypeOf", ActionArgs(args::V, 0, 0, args::RV), 0},
    {0x47, "Add2", ActionArgs(args::P, args::P, 0, args::RV), 0},
    {0x48, "Less2", ActionArgs(args::P, args::P, 0, args::RV), 0},
    {0x49, "Equals2", ActionArgs(args::P, args::P, 0, args::RB), 0},
    {0x4A, "ToNumber", ActionArgs(args::N, 0, 0, args::RN), 0},
    {0x4B, "ToString", ActionArgs(args::S, 0, 0, args::RV), 0},
    {0x4C, "PushDuplicate", ActionArgs(0, 0, 0, args::RV), 0},
    {0x4D, "StackSwap", ActionArgs(args::V, args::V, 0, args::RV), 0},
    {0x50, "Increment", ActionArgs(args::N, 0, 0, args::RN), 0},
    {0x51, "Decrement", ActionArgs(args::N, 0, 0, args::RN), 0},
    {0x60, "BitAnd", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x61, "BitOr", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x62, "BitXor", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x63, "BitLShift", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x64, "BitRShift", ActionArgs(args::N, args::N, 0, args::RN), 0},
    {0x65, "BitURShift", ActionArgs(args::N, args::N, 0, args::RN), 0},
    // Control flow.
    {0x3D, "CallFunction", ActionArgs(args::S, args::N, 0, 0), 0},
    {0x3E, "Return", 0, 0},
    {0x40, "NewObject", ActionArgs(args::S, args::N, 0, 0), 0},
    {0x52, "CallMethod", ActionArgs(args::S, args::V, args::N, 0), 0},
    {0x53, "NewMethod", ActionArgs(args::S, args::V, args::N, 0), 0},
    {0x87, "StoreRegister", 0, 0},
    {0x88, "ConstantPool", 0, 0},
    {0x89, "StrictMode", 0, 0},
    {0x94, "With", ActionArgs(args::V, 0, 0, 0), 0},
    {0x96, "Push", ActionArgs(0, 0, 0, args::RV), 0},
    {0x99, "Jump", 0, 0},
    {0x9B, "DefineFunction", 0, 0},
    {0x9D, "If", ActionArgs(args::B, 0, 0, 0), 0},
    {0x9E, "Call", ActionArgs(args::S, 0, 0, 0), 0},
    // Variables, objects and members.
    {0x1C, "GetVariable", ActionArgs(args::S, 0, 0, args::RV), 0},
    {0x1D, "SetVariable", ActionArgs(args::V, args::S, 0, 0), 0},
    {0x3A, "Delete", ActionArgs(args::S, args::V, 0, args::RB), 0},
    {0x3B, "Delete2", ActionArgs(args::S, 0, 0, args::RB), 0},
    {0x3C, "DefineLocal", ActionArgs(args::V, args::S, 0, 0), 0},
    {0x41, "DefineLocal2", ActionArgs(args::S, 0, 0, 0), 0},
    {0x42, "InitArray", ActionArgs(args::N, 0, 0, args::RV), 0},
    {0x43, "InitObject", ActionArgs(args::N, 0, 0, args::RV), 0},
    {0x46, "Enumerate", ActionArgs(args::S, 0, 0, 0), 0},
    {0x4E, "GetMember", ActionArgs(args::S, args::V, 0, args::RV), 0},
    {0x4F, "SetMember", ActionArgs(args::V, args::S, args::V, 0), 0},
};

// Turns the list into an array indexed by code, so that finding a descriptor takes one load
// instead of a search. It has to stay usable in a constant expression, because gActionArgTable is
// a constexpr object initialized from it.
constexpr std::array<uint16_t, 256> MakeActionArgTable() {
    // The braces zero every entry, which is what gives codes without a row the descriptor 0. A
    // listed action with no operands, such as Play, has 0 too, so this table can't tell an unknown
    // code from a known one.
    std::array<uint16_t, 256> t{};
    for (const ActionInfo& a : kVYActionInfo) t[a.code] = a.args;
    return t;
}

// The operand descriptor of every action code (0: nothing popped or pushed by the loop).
inline constexpr std::array<uint16_t, 256> gActionArgTable = MakeActionArgTable();

// The action's name, or null for a code no action has.
const char* ActionName(int code);

}  // namespace flash
