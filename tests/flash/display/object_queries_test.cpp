// The display tree's queries on hand-built trees with nested transforms: GetBoundingBox,
// CalcButtonBounds and GetDevBounds against MatrixTransformRect of the matrix chains built by
// hand; a button whose first record is not a hit-test record; FindObjectWithTag's order.
#include <gtest/gtest.h>

#include "flash/display/object_queries.h"
#include "tests/flash/display/display_fixtures.h"

namespace flash {
namespace {

// A button record list: states, id, layer 1, a matrix of scale (x 1/65536) and translation.
struct Record {
    int states;
    uint16_t id;
    int32_t scale;  // 16.16
    int32_t tx, ty;
};

std::vector<uint8_t> ButtonData(const std::vector<Record>& records) {
    std::vector<uint8_t> out;
    for (const Record& r : records) {
        out.push_back(static_cast<uint8_t>(r.states));
        out.push_back(r.id & 0xFF);
        out.push_back(r.id >> 8);
        out.push_back(1);
        out.push_back(0);
        // The matrix's bits: scale (1, 5-bit count 20, x, y), no rotation, translation (count 20).
        uint64_t acc = 0;
        int n = 0;
        std::vector<uint8_t> m;
        auto put = [&](uint32_t v, int bits) {
            for (int b = bits - 1; b >= 0; --b) {
                acc = acc << 1 | ((v >> b) & 1);
                if (++n == 8) {
                    m.push_back(static_cast<uint8_t>(acc));
                    acc = 0;
                    n = 0;
                }
            }
        };
        put(1, 1), put(20, 5), put(static_cast<uint32_t>(r.scale), 20), put(static_cast<uint32_t>(r.scale), 20);
        put(0, 1);
        put(20, 5), put(static_cast<uint32_t>(r.tx), 20), put(static_cast<uint32_t>(r.ty), 20);
        if (n) put(0, 8 - n);
        out.insert(out.end(), m.begin(), m.end());
    }
    out.push_back(0);
    return out;
}

struct Tree {
    Tree() : stage({}) {
        stage.display.camera = MATRIX{0x10000 / 5, 0, 0, 0x10000 / 5, 40, -20};
        shape = Add(1, kVYCharKindShape, SRECT{0, 400, 0, 200});
        text = Add(2, kVYCharKindEditText, SRECT{-100, 100, -50, 50});
        morph = Add(3, kVYCharKindMorphShape, SRECT{0, 100, 0, 100});
        morph->endBounds = SRECT{0, 900, 0, 900};
        button = Add(4, kVYCharKindButton, SRECT{kVYRectEmpty, 0, 0, 0});
        // First record: shown up only (no hit flag), character 1 at half scale; then two hit
        // records: character 3 at (1000, 0), character 1 twice as large at (0, -500).
        buttonData = ButtonData({{0x01, 1, 0x8000, 10, 20}, {0x08, 3, 0x10000, 1000, 0}, {0x0C, 1, 0x20000, 0, -500}});
        button->tagCode = 7;
        button->data = buttonData.data();
        button->dataEnd = buttonData.data() + buttonData.size();
    }
    ~Tree() {
        for (auto& o : objects) {
            o->firstChild = o->next = o->parent = nullptr;
            o->character = nullptr;
        }
        for (auto& c : chars) c->data = c->dataEnd = nullptr;
    }
    SCharacter* Add(uint16_t id, uint8_t type, SRECT bounds) {
        chars.push_back(std::make_unique<SCharacter>());
        SCharacter* c = chars.back().get();
        c->tag = id;
        c->type = type;
        c->bounds = bounds;
        c->player = stage.movie;
        return c;
    }
    SObject* Object(SCharacter* ch, MATRIX m, SObject* parent) {
        objects.push_back(std::make_unique<SObject>());
        SObject* o = objects.back().get();
        o->character = ch;
        o->charType = ch ? ch->type : 0;
        o->matrix = m;
        o->parent = parent;
        if (parent) {
            SObject** link = &parent->firstChild;
            while (*link) link = &(*link)->next;
            *link = o;
        }
        return o;
    }
    // A movie whose dictionary holds the characters the button's records name.
    void Register() {
        for (auto& c : chars) {
            if (SCharacter* d = stage.movie->CreateCharacter(c->tag)) {
                d->type = c->type;
                d->bounds = c->bounds;
            }
        }
    }
    testing::Stage stage;
    std::vector<std::unique_ptr<SCharacter>> chars;
    std::vector<std::unique_ptr<SObject>> objects;
    std::vector<uint8_t> buttonData;
    SCharacter *shape, *text, *morph, *button;
};

// r under a chain of matrices, the first acting first. Products round, so the chain is built in
// the order the query builds it: Right as the recursion does (the deepest last: a(b(c))), Left as
// the walk up to the root does ((a b) c).
SRECT Right(std::vector<MATRIX> chain, SRECT r) {
    MATRIX m = chain.back();
    for (size_t i = chain.size() - 1; i-- > 0;) {
        MATRIX next;
        MatrixConcat(&chain[i], &m, &next);
        m = next;
    }
    SRECT out;
    MatrixTransformRect(&m, &r, &out);
    return out;
}

SRECT Left(std::vector<MATRIX> chain, SRECT r, const MATRIX* first = nullptr) {
    MATRIX m = chain.front();
    for (size_t i = 1; i < chain.size(); ++i) {
        MATRIX next;
        MatrixConcat(&m, &chain[i], &next);
        m = next;
    }
    if (first) {
        MATRIX next;
        MatrixConcat(first, &m, &next);
        m = next;
    }
    SRECT out;
    MatrixTransformRect(&m, &r, &out);
    return out;
}

void ExpectRect(const SRECT& a, const SRECT& b, const char* what) {
    EXPECT_EQ(a.xmin, b.xmin) << what;
    EXPECT_EQ(a.xmax, b.xmax) << what;
    EXPECT_EQ(a.ymin, b.ymin) << what;
    EXPECT_EQ(a.ymax, b.ymax) << what;
}

TEST(ObjectQueries, BoundsUnderNestedTransforms) {
    Tree t;
    t.Register();
    const MATRIX rot{0, 0x10000, -0x10000, 0, 300, 100};  // a quarter turn
    const MATRIX half{0x8000, 0, 0, 0x8000, -50, 70};
    const MATRIX move{0x10000, 0, 0, 0x10000, 25, 25};
    const MATRIX id{0x10000, 0, 0, 0x10000, 0, 0};
    SObject* root = t.Object(nullptr, id, nullptr);
    SObject* sprite = t.Object(nullptr, rot, root);
    SObject* inner = t.Object(t.morph, half, sprite);
    SObject* leaf = t.Object(t.shape, move, inner);
    SObject* field = t.Object(t.text, move, inner);
    SObject* button = t.Object(t.button, half, sprite);

    // The box of inner in sprite's twips: the morph's start bounds under half, the shape's and the
    // field's under move then half.
    SRECT want = Right({half}, t.morph->bounds);
    SRECT s = Right({move, half}, t.shape->bounds), f = Right({move, half}, t.text->bounds);
    RectUnion(&want, &s, &want);
    RectUnion(&want, &f, &want);
    SRECT got;
    GetBoundingBox(inner, &got);
    ExpectRect(got, want, "GetBoundingBox");
    t.stage.display.GetBoundingBox(inner, &got);
    ExpectRect(got, want, "the seam's GetBoundingBox");
    const SRECT under = Right({half, rot}, t.morph->bounds);
    GetBoundingBox(inner, &rot, &got);
    SRECT full = under;
    SRECT s2 = Right({move, half, rot}, t.shape->bounds), f2 = Right({move, half, rot}, t.text->bounds);
    RectUnion(&full, &s2, &full);
    RectUnion(&full, &f2, &full);
    ExpectRect(got, full, "GetBoundingBox under a matrix");

    // Focus bounds: an edit text's character bounds, a button's hit records (not its first, which
    // only shows up), nothing for a shape; through the ancestors to the camera.
    const MATRIX cam = t.stage.display.camera;
    CalcButtonBounds(&t.stage.display, field, &got);
    ExpectRect(got, Left({move, half, rot, id, cam}, t.text->bounds), "an edit text's bounds");
    const MATRIX r2{0x10000, 0, 0, 0x10000, 1000, 0}, r3{0x20000, 0, 0, 0x20000, 0, -500};
    SRECT b3 = Left({half, rot, id, cam}, t.morph->bounds, &r2), b1 = Left({half, rot, id, cam}, t.shape->bounds, &r3);
    RectUnion(&b3, &b1, &b3);
    t.stage.display.CalcButtonBounds(button, &got);
    ExpectRect(got, b3, "a button's hit records");
    CalcButtonBounds(&t.stage.display, leaf, &got);
    EXPECT_TRUE(RectIsEmpty(&got));

    // GetDevBounds: the first record whatever its flags, found only when its character exists.
    int found = 0;
    const MATRIX r1{0x8000, 0, 0, 0x8000, 10, 20};
    GetDevBounds(sprite, &cam, 4, &got, &found);
    EXPECT_EQ(found, 1);
    ExpectRect(got, Right({r1, half, rot, cam}, t.shape->bounds), "GetDevBounds");
    found = 0;
    GetDevBounds(sprite, &cam, 99, &got, &found);
    EXPECT_EQ(found, 0);
    t.stage.movie->FreeCharacter(static_cast<uint16_t>(1));
    found = 0;
    GetDevBounds(sprite, &cam, 4, &got, &found);
    EXPECT_EQ(found, 0);
}

TEST(ObjectQueries, FindObjectWithTagDepthFirstSelfFirst) {
    Tree t;
    const MATRIX id{0x10000, 0, 0, 0x10000, 0, 0};
    SObject* root = t.Object(nullptr, id, nullptr);
    SObject* a = t.Object(t.shape, id, root);   // a shape: never found
    SObject* a1 = t.Object(t.button, id, a);    // found first for 4 (depth first under a)
    SObject* b = t.Object(t.button, id, root);  // after a's subtree
    SObject* b1 = t.Object(t.text, id, b);
    SObject* c = t.Object(t.text, id, root);
    EXPECT_EQ(FindObjectWithTag(root, 4), a1);
    EXPECT_EQ(FindObjectWithTag(b, 4), b);  // itself before its children
    EXPECT_EQ(FindObjectWithTag(root, 2), b1);
    EXPECT_EQ(FindObjectWithTag(c, 2), c);
    EXPECT_EQ(FindObjectWithTag(a1, 2), nullptr);  // never beyond the subtree
    EXPECT_EQ(FindObjectWithTag(root, 1), nullptr);
    EXPECT_EQ(t.stage.display.FindObjectWithTag(root, 2), b1);
}

}  // namespace
}  // namespace flash
