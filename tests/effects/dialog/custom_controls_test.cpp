// Custom controls in the standard parameter dialog: the point control of a point group (fields and radio
// buttons by interpolation, the picker's drags to its corners, keys by data type, the values it writes,
// the texts it shows, preview pictures, a range of no width, the picker's size), and an effect that
// answers the custom messages for a type of its own beside the base's empty placement of an unknown type.
#include "effects/dialog/custom_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/components/component_selectors.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/graphics/graphics.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/text/scrap.h"
#include "tests/support/description_bytes.h"

namespace {

Bytes BE64(double d) {
    const uint64_t v = std::bit_cast<uint64_t>(d);
    Bytes b = BE32(uint32_t(v >> 32)), lo = BE32(uint32_t(v));
    b.insert(b.end(), lo.begin(), lo.end());
    return b;
}

struct Description {
    VYAtomContainer c = nullptr;
    Description() { VYNewAtomContainer(&c); }
    ~Description() { VYDisposeAtomContainer(c); }
    VYAtom Add(VYAtom parent, OSType type, VYAtomID id, const Bytes& data = {}) {
        VYAtom a = 0;
        EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, int32_t(data.size()), data.empty() ? nullptr : data.data(), &a),
                  kErrNone);
        return a;
    }
    void Item(VYAtom parent, VYAtomID id, const char* valueType, const std::string& name, const Bytes& behaviour,
              OSType dataType = 0, const Bytes& range = {}, uint32_t typeFlags = 0, OSType unit = 0) {
        Bytes t = Cat({BE32(FC(valueType)), BE32(1), BE32(typeFlags)});
        t.push_back(uint8_t(name.size()));
        t.insert(t.end(), name.begin(), name.end());
        t.resize(kVYParamItemTypeBytes, 0);
        Add(parent, kVYParamTypeAtom, id, t);
        Add(parent, kVYParamBehaviourAtom, id, behaviour);
        if (dataType) Add(parent, kVYParamDataAtom, id, BE32(dataType));
        if (!range.empty()) Add(parent, kVYParamRangeAtom, id, range);
        if (unit) Add(parent, kVYParamUnitAtom, id, BE32(unit));
    }
    // A point group: X ('ptx ') and Y ('pty ') of one data type, ranges and defaults.
    void Point(OSType dataType, const Bytes& xRange, const Bytes& yRange, uint32_t typeFlags, const Bytes& xDefault,
               const Bytes& yDefault) {
        Item(0, 1, "none", "Centre", Cat({BE32(FC("divi")), BE32(0)}), 0, {}, 0, kVYParamUnitPoint);
        const VYAtom group = Add(0, kVYParamDataAtom, 1);
        const Bytes field = Cat({BE32(FC("fixd")), BE32(0)});
        Item(group, 1, "ptx ", "Across", field, dataType, xRange, typeFlags);
        Item(group, 2, "pty ", "Down", field, dataType, yRange, typeFlags);
        if (!xDefault.empty()) Add(group, kVYParamDefaultAtom, 1, xDefault);
        if (!yDefault.empty()) Add(group, kVYParamDefaultAtom, 2, yDefault);
    }
};

Bytes LongRange(int32_t lo, int32_t hi) { return Cat({BE32(uint32_t(lo)), BE32(uint32_t(hi)), BE32(1), BE32(0)}); }
Bytes FixedRange(double lo, double hi) {
    return Cat({BE32(uint32_t(int32_t(lo * 65536))), BE32(uint32_t(int32_t(hi * 65536))), BE32(0), BE32(3)});
}
Bytes DoubleRange(double lo, double hi) { return Cat({BE64(lo), BE64(hi), BE64(0), BE32(3)}); }
Bytes Fixed(double v) { return BE32(uint32_t(int32_t(v * 65536))); }

std::string FieldText(const VYPointControl* c, int field) {
    TEHandle te = c->fields[field - 1];
    if (!te) return "<none>";
    return std::string(reinterpret_cast<const char*>(*(*te)->hText), size_t((*te)->teLength));
}

class CustomControls : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        static const bool warmed = [this] {
            Description d;
            d.Item(0, 1, "none", "Label", Cat({BE32(FC("stat")), BE32(0)}));
            VYParameterDialog warm = nullptr;
            const bool built =
                ImageCodecCreateStandardParameterDialog(base, d.c, nullptr, 0, nullptr, 0, &warm) == kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            return built;
        }();
        ASSERT_TRUE(warmed);
        VYNewAtomContainer(&values);
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        instances = LiveComponentInstanceCount();
    }
    void TearDown() override {
        Dismiss();
        VYEndPollMode();
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        EXPECT_EQ(LiveComponentInstanceCount(), instances);
        VYDisposeAtomContainer(values);
        CloseComponent(base);
        VYResetHostSettings();
    }
    void Dismiss() {
        if (record) ImageCodecDismissStandardParameterDialog(effect ? effect : base, record);
        record = nullptr;
    }
    VYStatus Build(VYAtomContainer description, uint32_t options = 0) {
        return ImageCodecCreateStandardParameterDialog(effect ? effect : base, description, values, options, nullptr,
                                                       0, &record);
    }
    // The first custom control of the dialog, and its item.
    VYPointControl* Point(SInt16* item = nullptr) const {
        VYAtomID id = 0;
        if (!VYFindChildByIndex(record->description, 0, kVYParamDialogCustomAtom, 1, &id)) return nullptr;
        if (item) *item = SInt16(id);
        return static_cast<VYPointControl*>(VYCustomControlOf(record, SInt16(id)));
    }
    ::Point Global(::Point local) const {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPortWindowPort(GetDialogWindow(record->dialog));
        LocalToGlobal(&local);
        SetPort(saved);
        return local;
    }
    static ::Point Middle(const Rect& r) { return ::Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}; }
    VYStatus Event(uint16_t what, ::Point globalWhere, uintptr_t message = 0, uint16_t modifiers = 0) {
        EventRecord e{what, message, 0, globalWhere, modifiers};
        return ImageCodecIsStandardParameterDialogEvent(effect ? effect : base, &e, record);
    }
    VYStatus Key(uint8_t ch) { return Event(kKeyDown, ::Point{0, 0}, ch); }
    VYStatus Action(SInt32 action, void* parameter) {
        return ImageCodecStandardParameterDialogDoAction(effect ? effect : base, record, action, parameter);
    }
    // A drag in the picker: pressed at the first point, moved through the others, released at the last.
    void Drag(const std::vector<::Point>& localPoints, uint16_t modifiers = 0) {
        std::vector<VYPollSample> samples;
        for (size_t i = 1; i < localPoints.size(); ++i) samples.push_back({1, Global(localPoints[i]), true, 0});
        samples.push_back({1, Global(localPoints.back()), false, 0});
        VYSetPollSamples(samples.data(), samples.size());
        Event(kMouseDown, Global(localPoints.front()), 0, modifiers);
        VYEndPollMode();
    }

    ComponentInstance base = nullptr, effect = nullptr;
    VYParameterDialog record = nullptr;
    VYAtomContainer values = nullptr;
    size_t handles = 0, ptrs = 0, instances = 0;
};

// Interpolation decides fields and radio buttons; the defaults fill the values, clamped, and the fields
// show them with 3 decimals.
TEST_F(CustomControls, FieldsAndRadioButtonsByInterpolation) {
    struct Case {
        const char* name;
        uint32_t typeFlags, options;
        int fields;
        bool radios;
    };
    const std::vector<Case> cases = {
        {"not interpolated", kVYParamTypeNotInterpolated, 0, 2, false},
        {"tweened", 0, 0, 4, true},
        {"single-value dialog", 0, kVYParamDialogSingleValue, 2, false},
        {"optional, not shown", kVYParamTypeOptionallyInterpolated, 0, 2, false},
        {"optional, shown", kVYParamTypeOptionallyInterpolated, kVYParamDialogShowOptional, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d;
        d.Point(kVYParamDataDouble, DoubleRange(0, 1), DoubleRange(0, 1), c.typeFlags,
                Cat({BE64(0.25), BE64(0.75)}), Cat({BE64(-3), BE64(0.5)}));
        ASSERT_EQ(Build(d.c, c.options), kErrNone);
        VYPointControl* p = Point();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->customType, kVYPointControlType);
        EXPECT_EQ(p->fieldCount, c.fields);
        EXPECT_EQ(p->startRadio != nullptr, c.radios);
        EXPECT_EQ(p->endRadio != nullptr, c.radios);
        EXPECT_EQ(FieldText(p, 1), "0.250");
        EXPECT_EQ(FieldText(p, 2), "0.000");  // -3 clamped to the minimum
        if (c.fields == 4) {
            EXPECT_EQ(FieldText(p, 3), "0.750");
            EXPECT_EQ(FieldText(p, 4), "0.500");
        }
        // The control is 72 high, below the picker's column of fields.
        EXPECT_EQ(p->bounds.bottom - p->bounds.top, kVYPointControlHeight);
        Dismiss();
    }
}

// A drag to the picker's corners (and past them) gives the range's ends exactly; the option key edits the
// other point; the preview follows the point edited.
TEST_F(CustomControls, DragsToThePickersCorners) {
    Description d;
    d.Point(kVYParamDataFixed, FixedRange(-2, 3), FixedRange(10, 20), 0, {}, {});
    ASSERT_EQ(Build(d.c), kErrNone);
    VYPointControl* p = Point();
    ASSERT_NE(p, nullptr);
    const Rect k = p->picker;
    // Equal start and end (both 0) are written as one plain atom.
    ASSERT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
    EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, 0, FC("ptx "), 1, nullptr)), Fixed(0));
    EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, 0, FC("pty "), 1, nullptr)), Fixed(10));
    int calls = 0;
    VYParamEditCalloutRecord callout{[](void* n) { ++*static_cast<int*>(n); }, &calls};
    ASSERT_EQ(Action(kVYParamActionSetEditCallout, &callout), kErrNone);
    Drag({Middle(k), ::Point{k.top, k.left}});
    EXPECT_EQ(p->startX, -2.0);
    EXPECT_EQ(p->startY, 10.0);
    EXPECT_EQ(record->previewFrame, 0);
    EXPECT_GE(calls, 2);
    Drag({Middle(k), ::Point{SInt16(k.bottom + 40), SInt16(k.right + 40)}});
    EXPECT_EQ(p->startX, 3.0);
    EXPECT_EQ(p->startY, 20.0);
    Drag({::Point{SInt16(k.bottom - 1), SInt16(k.right - 1)}});
    EXPECT_EQ(p->startX, 3.0);
    EXPECT_EQ(p->startY, 20.0);
    // With the option key the end point moves, and the preview shows the effect's end.
    Drag({::Point{k.top, k.left}}, kVYModOption);
    EXPECT_EQ(p->editingEnd, 1);
    EXPECT_EQ(p->endX, -2.0);
    EXPECT_EQ(p->endY, 10.0);
    EXPECT_EQ(p->startX, 3.0);
    EXPECT_EQ(record->previewFrame, 119);
    SInt16 item = 0;
    Point(&item);
    EXPECT_EQ(record->lastHitItem, item);  // the value changed: the control's item is the hit
    // Confirmed, the different start and end are a tween: 'twnt' and a two-element 'data' in 16.16.
    ASSERT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
    const VYAtom x = VYFindChildByID(values, 0, FC("ptx "), 1, nullptr);
    ASSERT_NE(x, 0);
    EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, x, kVYParamTweenTypeAtom, 1, nullptr)), BE32(kVYParamDataFixed));
    EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, x, kVYParamDataAtom, 1, nullptr)), Cat({Fixed(3), Fixed(-2)}));
}

// Keys by the data type's rules, in the field a click focused; the values written back.
TEST_F(CustomControls, KeysAndTheValuesWritten) {
    struct Case {
        const char* name;
        OSType dataType;
        Bytes range;
        uint8_t ch;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"'-' in a long field", kVYParamDataLong, LongRange(-100, 100), '-', true},
        {"'.' in a long field", kVYParamDataLong, LongRange(-100, 100), '.', false},
        {"'a' in a long field", kVYParamDataLong, LongRange(-100, 100), 'a', false},
        {"'.' in a fixed field", kVYParamDataFixed, FixedRange(-100, 100), '.', true},
        {"'7' in a double field", kVYParamDataDouble, DoubleRange(-100, 100), '7', true},
        {"'e' in a double field", kVYParamDataDouble, DoubleRange(-100, 100), 'e', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d;
        d.Point(c.dataType, c.range, c.range, kVYParamTypeNotInterpolated, {}, {});
        ASSERT_EQ(Build(d.c), kErrNone);
        SInt16 item = 0;
        VYPointControl* p = Point(&item);
        ASSERT_NE(p, nullptr);
        // A click in the first field focuses it, and the dialog's focus goes to the control.
        EXPECT_EQ(Event(kMouseDown, Global(Middle((*p->fields[0])->viewRect))), kErrNone);
        EXPECT_EQ(p->focusField, 1);
        EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), item);
        TESetSelect(0, 32767, p->fields[0]);
        const UInt32 beeps = VYAlertSoundCount();
        EXPECT_EQ(Key(c.ch), kErrNone);
        EXPECT_EQ(VYAlertSoundCount(), beeps + (c.accepted ? 0 : 1));
        EXPECT_EQ(FieldText(p, 1), c.accepted ? std::string(1, char(c.ch)) : "0.000");
        Dismiss();
    }
    // Typed values are committed when the values are read; the edit commands work on the focused field.
    Description d;
    d.Point(kVYParamDataLong, LongRange(-100, 100), LongRange(-100, 100), kVYParamTypeNotInterpolated, {}, {});
    ASSERT_EQ(Build(d.c), kErrNone);
    VYPointControl* p = Point();
    ASSERT_NE(p, nullptr);
    Event(kMouseDown, Global(Middle((*p->fields[1])->viewRect)));
    EXPECT_EQ(p->focusField, 2);
    TESetSelect(0, 32767, p->fields[1]);
    for (uint8_t ch : {'-', '4', '2'}) Key(ch);
    TESetSelect(0, 32767, p->fields[1]);
    EXPECT_EQ(Action(kVYParamActionEditCommand, reinterpret_cast<void*>(intptr_t(kVYEditMenuCopy))), kErrNone);
    ScrapRef scrap = nullptr;
    Size size = 0;
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), kErrNone);
    EXPECT_EQ(size, 3);
    Event(kMouseDown, Global(Middle((*p->fields[0])->viewRect)));
    EXPECT_EQ(p->focusField, 1);
    EXPECT_EQ(p->startY, -42.0);  // the field left was committed
    TESetSelect(0, 32767, p->fields[0]);
    EXPECT_EQ(Action(kVYParamActionEditCommand, reinterpret_cast<void*>(intptr_t(kVYEditMenuPaste))), kErrNone);
    EXPECT_EQ(FieldText(p, 1), "-42");
    // An item no control performs is left to the application.
    EXPECT_EQ(Action(kVYParamActionEditCommand, reinterpret_cast<void*>(intptr_t(9))), kVYParamDialogNotImplemented);
    ASSERT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
    EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, 0, FC("ptx "), 1, nullptr)), BE32(uint32_t(-42)));
    EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, 0, FC("pty "), 1, nullptr)), BE32(uint32_t(-42)));
}

// Preview pictures: source 1's becomes the picker's background and sizes the picker; source 2's changes
// nothing; a picture with an empty frame is taken as the default size.
TEST_F(CustomControls, PreviewPicturesAndThePickersSize) {
    Description d;
    d.Point(kVYParamDataDouble, DoubleRange(0, 1), DoubleRange(0, 1), 0, {}, {});
    ASSERT_EQ(Build(d.c), kErrNone);
    VYPointControl* p = Point();
    ASSERT_NE(p, nullptr);
    const auto size = [](const Rect& r) { return std::make_pair(r.right - r.left, r.bottom - r.top); };
    // 128 x 92 scaled by 86 / 128.
    EXPECT_EQ(size(p->picker), std::make_pair(86, 62));
    // The picture shows -1 to 1: twice the picker for a range of width 1.
    EXPECT_EQ(size(p->pictureRect), std::make_pair(172, 124));
    const auto picture = [](SInt16 width, SInt16 height) {
        Handle h = NewHandleClear(12);
        auto* b = reinterpret_cast<uint8_t*>(*h);
        StoreBE16(b, 12);
        StoreBE16(b + 6, uint16_t(height));
        StoreBE16(b + 8, uint16_t(width));
        return h;
    };
    Handle square = picture(100, 100), empty = picture(0, 0);
    VYParamPreviewPictureRecord second{2, square};
    ASSERT_EQ(Action(kVYParamActionSetPreviewPicture, &second), kErrNone);
    EXPECT_EQ(p->previewPicture, nullptr);
    EXPECT_EQ(size(p->picker), std::make_pair(86, 62));
    VYParamPreviewPictureRecord first{1, square};
    ASSERT_EQ(Action(kVYParamActionSetPreviewPicture, &first), kErrNone);
    EXPECT_EQ(p->previewPicture, square);
    EXPECT_EQ(size(p->picker), std::make_pair(64, 64));  // scaled by 64 / 100
    // The dialog keeps no empty picture; handed to the control directly, it counts as the default size.
    VYParamPreviewPictureRecord blank{1, empty};
    VYCustomPreviewPictureBlock block{p, &blank};
    ASSERT_EQ(VYBaseCustomControlAction(record, kVYCustomActionPreviewPicture, &block), kErrNone);
    EXPECT_EQ(size(p->picker), std::make_pair(86, 62));
    Dismiss();
    DisposeHandle(square);
    DisposeHandle(empty);
}

// A range of no width: the cross sits at the picker's edge and a click gives the minimum (no division
// by zero); the picture is not scaled.
TEST_F(CustomControls, ARangeOfNoWidth) {
    Description d;
    d.Point(kVYParamDataDouble, DoubleRange(0.5, 0.5), DoubleRange(-1, 1), kVYParamTypeNotInterpolated, {}, {});
    ASSERT_EQ(Build(d.c), kErrNone);
    VYPointControl* p = Point();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pictureRect.right - p->pictureRect.left, p->picker.right - p->picker.left);
    Drag({Middle(p->picker)});
    EXPECT_EQ(p->startX, 0.5);
    EXPECT_NEAR(p->startY, 0.0, 0.05);
    EXPECT_EQ(FieldText(p, 1), "0.500");
}

// An effect that answers the custom messages for a type of its own ('tcus'); everything else reaches the
// base, which places a control of a type it does not know with an empty size.
struct OwnControl {
    int events = 0;
};
struct OwnLog {
    std::vector<SInt32> actions;
    std::vector<OwnControl*> live;
};
OwnLog gOwn;
ComponentInstance gOwnBase = nullptr;
constexpr OSType kOwnType = FourCC("tcus");
constexpr SInt16 kOwnHeight = 30;

VYStatus OwnEffect(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
            gOwnBase = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
            CallComponentTarget(gOwnBase, reinterpret_cast<ComponentInstance>(p->params[0]));
            return gOwnBase ? kErrNone : kErrNoComponent;
        case kComponentCloseSelect:
            CloseComponent(gOwnBase);
            gOwnBase = nullptr;
            return kErrNone;
        case kImageCodecStandardParameterDialogDoActionSelect: {
            const auto action = static_cast<SInt32>(p->params[1]);
            void* block = reinterpret_cast<void*>(p->params[2]);
            if (action == kVYCustomActionNew && static_cast<VYCustomNewBlock*>(block)->customType == kOwnType) {
                auto* c = new OwnControl;
                gOwn.live.push_back(c);
                static_cast<VYCustomNewBlock*>(block)->record = c;
                gOwn.actions.push_back(action);
                return kErrNone;
            }
            if (action > kVYCustomActionNew && action <= kVYCustomActionEditCommand && block) {
                auto* c = *static_cast<OwnControl**>(block);
                const auto at = std::find(gOwn.live.begin(), gOwn.live.end(), c);
                if (at == gOwn.live.end()) break;
                gOwn.actions.push_back(action);
                if (action == kVYCustomActionDispose) {
                    gOwn.live.erase(at);
                    delete c;
                } else if (action == kVYCustomActionPosition) {
                    auto* place = static_cast<VYCustomPositionBlock*>(block);
                    place->bounds.bottom = SInt16(place->bounds.top + kOwnHeight);
                    place->fits = 1;
                } else if (action == kVYCustomActionEvent) {
                    auto* e = static_cast<VYCustomEventBlock*>(block);
                    if (e->event->what == kKeyDown) {
                        ++c->events;
                        e->taken = 1;
                    }
                }
                return kErrNone;
            }
            break;
        }
        default: break;
    }
    return DelegateComponentCall(p, gOwnBase);
}

TEST_F(CustomControls, AnEffectsOwnTypeBesideAnUnknownOne) {
    static const Component own = RegisterComponentWithEntry(
        {{kImageDecompressorComponentType, FourCC("tcfx"), 0, 0, 0}, OwnEffect, "Custom control effect", nullptr, 1});
    ASSERT_NE(own, nullptr);
    struct Case {
        OSType type;
        SInt16 height;
    };
    SInt16 nextTop[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Case c = i == 0 ? Case{kOwnType, kOwnHeight} : Case{FourCC("zzzz"), 0};
        SCOPED_TRACE(i == 0 ? "own type" : "unknown type");
        effect = OpenComponent(own);
        ASSERT_NE(effect, nullptr);
        gOwn.actions.clear();
        Description d;
        const Bytes behaviour = Cat({BE32(FC("cntl")), BE32(kVYParamBehaviourCustom), BE32(0), BE32(0), BE32(c.type), BE32(7)});
        d.Item(0, 1, "cval", "Custom", behaviour, kVYParamDataLong, LongRange(0, 10), kVYParamTypeNotInterpolated);
        d.Item(0, 2, "none", "After", Cat({BE32(FC("stat")), BE32(0)}));
        ASSERT_EQ(Build(d.c), kErrNone);
        SInt16 item = 0;
        ASSERT_NE(Point(&item), nullptr);
        // The static text after the control: its top tells the room the control took.
        Rect box{};
        const SInt16 after = SInt16(VYParamBookkept(record->description, FC("atom"), 2));
        ASSERT_GT(after, 0);
        VYGetDialogItem(record->dialog, after, nullptr, &box, nullptr);
        nextTop[i] = box.top;
        // A key: the own control takes it; the unknown one ignores it (and the dialog gets it).
        const UInt32 sample[7] = {1, 2, 3, 4, 5, 6, 0};
        ASSERT_EQ(Action(kVYParamActionSetSampleTime, const_cast<UInt32*>(sample)), kErrNone);
        Key('5');
        ASSERT_EQ(Action(kVYParamActionConfirm, nullptr), kErrNone);
        Dismiss();
        CloseComponent(effect);
        effect = nullptr;
        if (c.type == kOwnType) {
            // Created and placed twice (measured, then appended), disposed after measuring and at the teardown.
            const std::vector<SInt32> expected = {23, 25, 24, 23, 25, 26, 33, 27, 34, 24};
            EXPECT_EQ(gOwn.actions, expected);
        } else {
            EXPECT_TRUE(gOwn.actions.empty());
        }
        EXPECT_TRUE(gOwn.live.empty());
    }
    EXPECT_EQ(nextTop[0] - nextTop[1], kOwnHeight);
}

// Tab navigation enters the control at its first field (shift-tab: its last), moves through its fields and
// leaves it after the last; a click elsewhere makes it give up the focus.
// Themed, the focused field has the focus ring (in its colour, around the field's frame) and the others
// have it taken away; plain, no ring is drawn.
TEST_F(CustomControls, ThemedFieldsDrawTheFocusRing) {
    for (const bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "themed" : "plain");
        VYSetGestalt(FC("appr"), themed ? 1 : 0);
        Description d;
        d.Point(kVYParamDataLong, LongRange(0, 100), LongRange(0, 100), 0, {}, {});
        ASSERT_EQ(Build(d.c), kErrNone);
        VYPointControl* p = Point();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->fieldCount, 4);
        const auto tab = [&] { Event(kKeyDown, ::Point{0, 0}, 9 | (48 << 8), 0); };
        tab();
        tab();
        ASSERT_EQ(p->focusField, 2);
        VYClearDrawnRecords();
        tab();
        ASSERT_EQ(p->focusField, 3);
        std::vector<std::pair<Rect, SInt16>> rings;
        for (const VYDrawnRecord& r : VYGetDrawnRecords())
            if (r.kind == VYDrawnRecord::kFocusRing) rings.emplace_back(r.box, r.value);
        if (!themed) {
            EXPECT_TRUE(rings.empty());
        } else {
            ASSERT_FALSE(rings.empty());
            EXPECT_EQ(rings.back().second, 1) << "the focused field is drawn last, with its ring";
            const Rect view = (*p->fields[2])->viewRect;
            const Rect frame{SInt16(view.top - 2), SInt16(view.left - 2), SInt16(view.bottom + 2), SInt16(view.right + 2)};
            EXPECT_TRUE(EqualRect(&rings.back().first, &frame));
            for (size_t i = 0; i + 1 < rings.size(); ++i) EXPECT_EQ(rings[i].second, 0) << i;
            // The ring's pixels in the window's port (32-bit, local coordinates).
            PixMapHandle pm = GetGWorldPixMap(GetWindowPort(GetDialogWindow(record->dialog)));
            const int x = frame.left + (frame.right - frame.left) / 2, y = frame.top - 1;
            const auto* px = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + y * (*pm)->rowBytes + x * 4;
            EXPECT_EQ(px[1], kVYThemeFocusColour.red >> 8);
            EXPECT_EQ(px[3], kVYThemeFocusColour.blue >> 8);
        }
        // An update draws the fields again, the focused one last with its ring.
        VYClearDrawnRecords();
        Event(kUpdateEvt, ::Point{0, 0}, reinterpret_cast<uintptr_t>(GetDialogWindow(record->dialog)));
        SInt16 last = -1;
        size_t count = 0;
        for (const VYDrawnRecord& r : VYGetDrawnRecords())
            if (r.kind == VYDrawnRecord::kFocusRing) {
                last = r.value;
                ++count;
            }
        EXPECT_EQ(count, themed ? 4u : 0u);
        EXPECT_EQ(last, themed ? 1 : -1);
        Dismiss();
    }
}

TEST_F(CustomControls, TabNavigationThroughTheFields) {
    Description d;
    d.Item(0, 5, "lng1", "Before", Cat({BE32(FC("long")), BE32(0)}), kVYParamDataLong, LongRange(0, 100),
           kVYParamTypeNotInterpolated);
    d.Point(kVYParamDataLong, LongRange(0, 100), LongRange(0, 100), 0, {}, {});
    d.Item(0, 6, "lng2", "After", Cat({BE32(FC("long")), BE32(0)}), kVYParamDataLong, LongRange(0, 100),
           kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c), kErrNone);
    SInt16 item = 0;
    VYPointControl* p = Point(&item);
    ASSERT_NE(p, nullptr);
    const SInt16 before = SInt16(VYParamBookkept(record->description, FC("atom"), 5));
    const SInt16 after = SInt16(VYParamBookkept(record->description, FC("atom"), 6));
    SelectDialogItemText(record->dialog, before, 0, 32767);
    record->lastFocusItem = before;
    const auto tab = [&](bool shift) { Event(kKeyDown, ::Point{0, 0}, 9 | (48 << 8), shift ? kVYModShift : 0); };
    struct Step {
        bool shift;
        SInt16 focusItem;
        SInt32 field;
    };
    const std::vector<Step> steps = {
        {false, item, 1}, {false, item, 2}, {false, item, 3}, {false, item, 4}, {false, after, 0},
        {true, item, 4},  {true, item, 3},  {true, item, 2},  {true, item, 1},  {true, before, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        tab(steps[i].shift);
        EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), steps[i].focusItem);
        EXPECT_EQ(p->focusField, steps[i].field);
    }
    // Into the control again, then a click on the field after it: the control gives up its field.
    tab(false);
    ASSERT_EQ(p->focusField, 1);
    Rect box{};
    VYGetDialogItem(record->dialog, after, nullptr, &box, nullptr);
    Event(kMouseDown, Global(Middle(box)));
    Event(kNullEvent, Global(Middle(box)));
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), after);
    EXPECT_EQ(p->focusField, 0);
}

}  // namespace
