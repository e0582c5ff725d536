// What the player core asks of the display half's edit texts: the scroll lines, the variable
// binding and the text buffer of a placed edit-text object. The display implements it; tests
// install a recording double.
#pragma once

namespace flash {

class FlashEditText {
public:
    virtual ~FlashEditText() = default;
    // The first visible line (0-based).
    virtual int ScrollLine() = 0;
    virtual void SetScrollLine(int line) = 0;
    // The largest first visible line.
    virtual int CalcMaxVScrollIndex() = 0;
    // Re-registers the field's variable name (its canonical name follows its clip's path).
    virtual void SetVarName() = 0;
    virtual void SetBuffer(const char* text) = 0;
    // Marks the field's display object changed.
    virtual void Modify() = 0;
};

}  // namespace flash
