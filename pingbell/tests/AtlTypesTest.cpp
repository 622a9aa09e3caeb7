// Pingbell's rectangle, point and size types and the rectangle functions:
// tables of intersections, unions, subtractions and MulDiv, aliased and null
// arguments, constructors, members and operators.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "AtlTypes.h"
#include "RowPrinter.h"

namespace {

// The row form of a rectangle: an aggregate, so that a table row or a call of Same can write it as
// a bare brace list. r and b are edge coordinates, not a width and a height: {5, 5, 15, 15}
// measures 10 by 10.
struct R {
    long l, t, r, b;
};
tagRECT Rect(R v) { return tagRECT{v.l, v.t, v.r, v.b}; }
// Compares edge by edge, so two empty rectangles with different coordinates, such as {3, 3, 3, 3}
// and {0, 0, 0, 0}, are not the same. A CRect can be passed too, as it derives from tagRECT.
bool Same(const tagRECT& a, R v) { return a.left == v.l && a.top == v.t && a.right == v.r && a.bottom == v.b; }
// Same yields a bare bool, so a failed check shows the coordinates only where this operator
// streams them into the message.
std::ostream& operator<<(std::ostream& os, R v) { return os << "(" << v.l << "," << v.t << "," << v.r << "," << v.b << ")"; }

// Two-operand rectangle functions: IntersectRect, UnionRect, SubtractRect.
struct BinaryCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    R a, b;
    // What the function returns; expect is what it leaves in the destination, which is checked on
    // false as well.
    bool result;
    R expect;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// record's bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }

// Each function under test has its own fixture type, since a table is bound to a suite and all
// three share BinaryCase.
class IntersectTest : public ::testing::TestWithParam<BinaryCase> {};
TEST_P(IntersectTest, Table) {
    const BinaryCase& c = GetParam();
    // The nines stand in no expected result. A function that returned false without writing its
    // destination would leave them there and fail the rows that expect zeros.
    tagRECT a = Rect(c.a), b = Rect(c.b), dst = {9, 9, 9, 9};
    EXPECT_EQ(IntersectRect(&dst, &a, &b), c.result);
    EXPECT_TRUE(Same(dst, c.expect)) << c.expect;
    // The member form and the operator agree with the free function.
    CRect m;
    EXPECT_EQ(m.IntersectRect(&a, &b), c.result);
    EXPECT_TRUE(Same(m, c.expect));
    // The operator has no way to report an empty intersection except through its value, the
    // all-zero rectangle.
    EXPECT_TRUE(Same(CRect(a) & b, c.expect));
}
// Right and bottom edges are exclusive. In TouchingEdges the left edge becomes max(0, 10) = 10 and
// the right min(10, 20) = 10, which leaves no width, so the answer is false and zeros. An inverted
// operand counts as empty and is not normalized first; otherwise the last row would give {0, 0,
// 10, 10}.
INSTANTIATE_TEST_SUITE_P(Rects, IntersectTest, ::testing::Values(
    BinaryCase{"Overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}},
    BinaryCase{"Inside", {0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
    BinaryCase{"TouchingEdges", {0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}},
    BinaryCase{"TouchingBottom", {0, 0, 10, 10}, {0, 10, 10, 20}, false, {0, 0, 0, 0}},
    BinaryCase{"Apart", {0, 0, 10, 10}, {20, 20, 30, 30}, false, {0, 0, 0, 0}},
    BinaryCase{"EmptyOperand", {0, 0, 0, 10}, {0, 0, 10, 10}, false, {0, 0, 0, 0}},
    BinaryCase{"Inverted", {10, 10, 0, 0}, {0, 0, 10, 10}, false, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

class UnionTest : public ::testing::TestWithParam<BinaryCase> {};
TEST_P(UnionTest, Table) {
    const BinaryCase& c = GetParam();
    tagRECT a = Rect(c.a), b = Rect(c.b), dst = {9, 9, 9, 9};
    EXPECT_EQ(UnionRect(&dst, &a, &b), c.result);
    EXPECT_TRUE(Same(dst, c.expect)) << c.expect;
    EXPECT_TRUE(Same(CRect(a) | b, c.expect));
}
// An empty operand is left out, wherever it lies: {5, 5, 5, 9} has a height but no width, so the
// result stays {1, 1, 2, 2} instead of growing to {1, 1, 5, 9}. Only two empty operands give
// false. Bounding takes the outermost edges: min(0, 5), min(0, -1), max(2, 6), max(2, 1) = {0, -1,
// 6, 2}.
INSTANTIATE_TEST_SUITE_P(Rects, UnionTest, ::testing::Values(
    BinaryCase{"EmptyAndOther", {0, 0, 0, 0}, {1, 1, 2, 2}, true, {1, 1, 2, 2}},
    BinaryCase{"OtherAndEmpty", {1, 1, 2, 2}, {5, 5, 5, 9}, true, {1, 1, 2, 2}},
    BinaryCase{"BothEmpty", {3, 3, 3, 3}, {1, 1, 0, 0}, false, {0, 0, 0, 0}},
    BinaryCase{"Bounding", {0, 0, 2, 2}, {5, -1, 6, 1}, true, {0, -1, 6, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

class SubtractTest : public ::testing::TestWithParam<BinaryCase> {};
TEST_P(SubtractTest, Table) {
    const BinaryCase& c = GetParam();
    tagRECT a = Rect(c.a), b = Rect(c.b), dst = {9, 9, 9, 9};
    EXPECT_EQ(SubtractRect(&dst, &a, &b), c.result);
    EXPECT_TRUE(Same(dst, c.expect)) << c.expect;
}
// The result must be one rectangle, so a cut happens only when b spans a's full width or height
// and reaches one of its sides. In LeftSide b covers -1 to 11 vertically and ends at 3, so the
// left edge moves to 3. Hole, MiddleBand and Corner would leave other shapes and return a whole.
// True means that the result is not empty, not that something was cut off.
INSTANTIATE_TEST_SUITE_P(Rects, SubtractTest, ::testing::Values(
    BinaryCase{"RightSide", {0, 0, 10, 10}, {5, 0, 15, 10}, true, {0, 0, 5, 10}},
    BinaryCase{"LeftSide", {0, 0, 10, 10}, {-5, -1, 3, 11}, true, {3, 0, 10, 10}},
    BinaryCase{"TopSide", {0, 0, 10, 10}, {0, -5, 10, 4}, true, {0, 4, 10, 10}},
    BinaryCase{"BottomSide", {0, 0, 10, 10}, {-1, 6, 12, 10}, true, {0, 0, 10, 6}},
    BinaryCase{"Hole", {0, 0, 10, 10}, {2, 2, 4, 4}, true, {0, 0, 10, 10}},
    BinaryCase{"MiddleBand", {0, 0, 10, 10}, {4, 0, 6, 10}, true, {0, 0, 10, 10}},
    BinaryCase{"Corner", {0, 0, 10, 10}, {5, 5, 15, 15}, true, {0, 0, 10, 10}},
    BinaryCase{"Apart", {0, 0, 10, 10}, {20, 0, 30, 10}, true, {0, 0, 10, 10}},
    BinaryCase{"CoversAll", {0, 0, 10, 10}, {-1, -1, 11, 11}, false, {0, 0, 0, 0}},
    BinaryCase{"EmptyMinuend", {0, 0, 0, 10}, {0, 0, 5, 5}, false, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The destination may also be an operand, so a function must not overwrite it while it still needs
// the operand's edges.
TEST(RectFunctions, AliasedDestination) {
    tagRECT a = {0, 0, 10, 10}, b = {5, 5, 15, 15};
    EXPECT_TRUE(IntersectRect(&a, &a, &b));
    EXPECT_TRUE(Same(a, {5, 5, 10, 10}));
    tagRECT c = {0, 0, 10, 10}, d = {5, 0, 15, 10};
    // Here the destination is the subtrahend. Copying c into it before reading its edges would
    // subtract c from itself and give an empty result.
    EXPECT_TRUE(SubtractRect(&d, &c, &d));
    EXPECT_TRUE(Same(d, {0, 0, 5, 10}));
}

// A null argument makes these functions return false, except IsRectEmpty, for which a null
// rectangle counts as empty.
TEST(RectFunctions, NullPointersChangeNothing) {
    tagRECT r = {1, 2, 3, 4};
    EXPECT_FALSE(CopyRect(&r, nullptr));
    EXPECT_FALSE(CopyRect(nullptr, &r));
    EXPECT_TRUE(IsRectEmpty(nullptr));
    EXPECT_FALSE(SetRectEmpty(nullptr));
    EXPECT_FALSE(SetRect(nullptr, 1, 2, 3, 4));
    EXPECT_FALSE(OffsetRect(nullptr, 1, 1));
    EXPECT_FALSE(InflateRect(nullptr, 1, 1));
    EXPECT_FALSE(EqualRect(&r, nullptr));
    EXPECT_FALSE(PtInRect(nullptr, tagPOINT{0, 0}));
    // The destination is valid here and only a source is null. It must be left as it was, not
    // zeroed, which the final check on r proves.
    EXPECT_FALSE(IntersectRect(&r, &r, nullptr));
    EXPECT_FALSE(UnionRect(&r, nullptr, &r));
    EXPECT_FALSE(SubtractRect(nullptr, &r, &r));
    EXPECT_TRUE(Same(r, {1, 2, 3, 4}));
}

// The steps build on each other: each expected rectangle starts from the one before, so their
// order matters.
TEST(RectFunctions, SimpleEffects) {
    tagRECT r = {};
    EXPECT_TRUE(SetRect(&r, 1, 2, 3, 4));
    EXPECT_TRUE(Same(r, {1, 2, 3, 4}));
    EXPECT_TRUE(OffsetRect(&r, 10, -2));
    EXPECT_TRUE(Same(r, {11, 0, 13, 2}));
    // Each edge moves outward, so the size grows by twice the amounts: 11 - 1, 0 - 2, 13 + 1, 2 +
    // 2.
    EXPECT_TRUE(InflateRect(&r, 1, 2));
    EXPECT_TRUE(Same(r, {10, -2, 14, 4}));
    // Keeps the inflated rectangle while r is cleared below, so that EqualRect is seen to answer
    // both true and false.
    tagRECT copy;
    EXPECT_TRUE(CopyRect(&copy, &r));
    EXPECT_TRUE(EqualRect(&copy, &r));
    EXPECT_TRUE(SetRectEmpty(&r));
    EXPECT_TRUE(Same(r, {0, 0, 0, 0}));
    EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_FALSE(EqualRect(&copy, &r));
}

struct PointCase {
    long x, y;
    bool inside;
};
// This table gives its suite no name generator, so the rows are merely numbered and the labelled
// fields tell which one failed.
void PrintTo(const PointCase& c, std::ostream* os) { rowprint::Fields(os, "x", c.x, "y", c.y, "inside", c.inside); }
class PtInRectTest : public ::testing::TestWithParam<PointCase> {};
TEST_P(PtInRectTest, EdgesOfZeroToTen) {
    const tagRECT r = {0, 0, 10, 10};
    EXPECT_EQ(PtInRect(&r, tagPOINT{GetParam().x, GetParam().y}), GetParam().inside);
    EXPECT_EQ(CRect(r).PtInRect(CPoint(GetParam().x, GetParam().y)), GetParam().inside);
}
// The left and top edges belong to the rectangle, the right and bottom ones do not: 0 and 9 are
// inside, 10 and -1 are outside. Each row that is outside fails on one axis only, so both axes are
// tested separately.
INSTANTIATE_TEST_SUITE_P(Points, PtInRectTest, ::testing::Values(
    PointCase{0, 0, true}, PointCase{9, 9, true}, PointCase{10, 5, false}, PointCase{5, 10, false},
    PointCase{-1, 5, false}, PointCase{5, -1, false}));

// An expect of -1 stands for failure, which a caller cannot tell from a true quotient of -1.
struct MulDivCase {
    int a, b, c, expect;
};
void PrintTo(const MulDivCase& c, std::ostream* os) {
    rowprint::Fields(os, "a", c.a, "b", c.b, "c", c.c, "expect", c.expect);
}
class MulDivTest : public ::testing::TestWithParam<MulDivCase> {};
TEST_P(MulDivTest, Table) {
    const MulDivCase& m = GetParam();
    EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.expect) << m.a << "*" << m.b << "/" << m.c;
}
// Halves round away from zero: 21 / 2 = 10.5 gives 11 and -10.5 gives -11, while 10 / 3 gives 3
// and 11 / 3 gives 4. The product needs more than 32 bits, as INT_MAX * INT_MAX / INT_MAX must
// come back as INT_MAX. A zero divisor or a quotient above INT_MAX gives -1. INT_MIN as the
// quotient gives -1 too, but as an operand it is accepted: INT_MIN / 2 is exact.
INSTANTIATE_TEST_SUITE_P(Values, MulDivTest, ::testing::Values(
    MulDivCase{7, 3, 2, 11}, MulDivCase{-7, 3, 2, -11}, MulDivCase{1, 1, 0, -1},
    MulDivCase{7, 3, -2, -11}, MulDivCase{-7, -3, -2, -11}, MulDivCase{10, 1, 4, 3},
    MulDivCase{10, 1, 3, 3}, MulDivCase{11, 1, 3, 4}, MulDivCase{-10, 1, 4, -3},
    MulDivCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, MulDivCase{INT_MAX, 2, 1, -1},
    MulDivCase{INT_MIN, 1, 1, -1}, MulDivCase{INT_MIN, 1, 2, -1073741824},
    MulDivCase{0, 5, 7, 0}));

TEST(CRectTest, ConstructorsAndAccessors) {
    EXPECT_TRUE(CRect().IsRectNull());
    const CRect r(1, 2, 11, 22);
    EXPECT_EQ(r.Width(), 10);
    EXPECT_EQ(r.Height(), 20);
    EXPECT_EQ(r.SizeF(), CSize(10, 20));
    EXPECT_EQ(r.TopLeft(), CPoint(1, 2));
    EXPECT_EQ(r.BottomRight(), CPoint(11, 22));
    EXPECT_EQ(r.CenterPoint(), CPoint(6, 12));
    EXPECT_EQ(CRect(-3, -3, 0, 0).CenterPoint(), CPoint(-1, -1));  // integer division truncates
    // The type of the second argument decides its meaning: a size is added to the corner, 1 + 3
    // and 2 + 4, while a point is the opposite corner itself.
    EXPECT_TRUE(Same(CRect(CPoint(1, 2), CSize(3, 4)), {1, 2, 4, 6}));
    EXPECT_TRUE(Same(CRect(CPoint(1, 2), CPoint(3, 4)), {1, 2, 3, 4}));
    const tagRECT raw = {5, 6, 7, 8};
    EXPECT_TRUE(Same(CRect(raw), {5, 6, 7, 8}));
    EXPECT_TRUE(Same(CRect(&raw), {5, 6, 7, 8}));
    // A null pointer is accepted and makes a rectangle of zeros.
    EXPECT_TRUE(CRect(static_cast<const tagRECT*>(nullptr)).IsRectNull());
    CRect m(1, 2, 3, 4);
    // On a rectangle that is not const, TopLeft and BottomRight refer to its own edges, so the
    // assignment and the Offset change m: the far corner goes from (3, 4) to (4, 5).
    m.TopLeft() = CPoint(0, 0);
    m.BottomRight().Offset(1, 1);
    EXPECT_TRUE(Same(m, {0, 0, 4, 5}));
    // The conversion gives the address of the object itself, not of a copy, so a function that
    // takes a tagRECT* can write to a CRect.
    tagRECT* asPointer = m;
    EXPECT_EQ(asPointer, static_cast<tagRECT*>(&m));
}

// Empty means no area, null means that all four edges are zero. {5, 0, 5, 10} has no width and is
// therefore empty, but not null.
TEST(CRectTest, EmptyAndNull) {
    EXPECT_TRUE(CRect(0, 0, 0, 0).IsRectEmpty());
    EXPECT_TRUE(CRect(5, 0, 5, 10).IsRectEmpty());
    EXPECT_FALSE(CRect(5, 0, 5, 10).IsRectNull());
    EXPECT_FALSE(CRect(0, 0, 1, 1).IsRectEmpty());
}

// One member on (0, 0, 10, 20) each, with the rectangle it leaves.
struct MemberCase {
    const char* name;
    // A plain function pointer, so a row's lambda must not capture anything. It changes the
    // rectangle in place; operators that return a new one are assigned back to it.
    void (*apply)(CRect&);
    R expect;
};
void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }
class CRectMemberTest : public ::testing::TestWithParam<MemberCase> {};
TEST_P(CRectMemberTest, Table) {
    // Width and height differ, so a member that mixes up the two axes cannot pass unnoticed.
    CRect r(0, 0, 10, 20);
    GetParam().apply(r);
    EXPECT_TRUE(Same(r, GetParam().expect)) << GetParam().expect << " got " << R{r.left, r.top, r.right, r.bottom};
}
// Serves as a rectangle to copy and as four amounts, one for each side. It stands at namespace
// scope so that the lambdas can use it without a capture.
const tagRECT kFour = {1, 2, 3, 4};
// With a record, + and - inflate and deflate instead of moving: += &kFour gives {0 - 1, 0 - 2, 10
// + 3, 20 + 4} = {-1, -2, 13, 24}. With a point or a size they move the rectangle. The MoveTo
// members set the top left corner and keep the size: MoveToY(-7) ends at -7 + 20 = 13. MulDiv
// works on each edge, so a zero divisor leaves -1 in all four.
INSTANTIATE_TEST_SUITE_P(Members, CRectMemberTest, ::testing::Values(
    MemberCase{"SwapLeftRight", [](CRect& r) { r.SwapLeftRight(); }, {10, 0, 0, 20}},
    MemberCase{"StaticSwap", [](CRect& r) { CRect::SwapLeftRight(&r); }, {10, 0, 0, 20}},
    MemberCase{"SetRectInts", [](CRect& r) { r.SetRect(1, 2, 3, 4); }, {1, 2, 3, 4}},
    MemberCase{"SetRectPoints", [](CRect& r) { r.SetRect(CPoint(1, 2), CPoint(3, 4)); }, {1, 2, 3, 4}},
    MemberCase{"SetRectEmpty", [](CRect& r) { r.SetRectEmpty(); }, {0, 0, 0, 0}},
    MemberCase{"CopyRect", [](CRect& r) { r.CopyRect(&kFour); }, {1, 2, 3, 4}},
    MemberCase{"CopyRectNull", [](CRect& r) { r.CopyRect(nullptr); }, {0, 0, 10, 20}},
    MemberCase{"InflateXY", [](CRect& r) { r.InflateRect(1, 2); }, {-1, -2, 11, 22}},
    MemberCase{"InflateSize", [](CRect& r) { r.InflateRect(CSize(1, 2)); }, {-1, -2, 11, 22}},
    MemberCase{"InflateFour", [](CRect& r) { r.InflateRect(1, 2, 3, 4); }, {-1, -2, 13, 24}},
    MemberCase{"InflateRecord", [](CRect& r) { r.InflateRect(&kFour); }, {-1, -2, 13, 24}},
    MemberCase{"DeflateXY", [](CRect& r) { r.DeflateRect(1, 2); }, {1, 2, 9, 18}},
    MemberCase{"DeflateSize", [](CRect& r) { r.DeflateRect(CSize(1, 2)); }, {1, 2, 9, 18}},
    MemberCase{"DeflateFour", [](CRect& r) { r.DeflateRect(1, 2, 3, 4); }, {1, 2, 7, 16}},
    MemberCase{"DeflateRecord", [](CRect& r) { r.DeflateRect(&kFour); }, {1, 2, 7, 16}},
    MemberCase{"OffsetXY", [](CRect& r) { r.OffsetRect(5, -5); }, {5, -5, 15, 15}},
    MemberCase{"OffsetPoint", [](CRect& r) { r.OffsetRect(CPoint(5, -5)); }, {5, -5, 15, 15}},
    MemberCase{"OffsetSize", [](CRect& r) { r.OffsetRect(CSize(5, -5)); }, {5, -5, 15, 15}},
    MemberCase{"MoveToX", [](CRect& r) { r.MoveToX(7); }, {7, 0, 17, 20}},
    MemberCase{"MoveToY", [](CRect& r) { r.MoveToY(-7); }, {0, -7, 10, 13}},
    MemberCase{"MoveToXY", [](CRect& r) { r.MoveToXY(3, 4); }, {3, 4, 13, 24}},
    MemberCase{"MoveToPoint", [](CRect& r) { r.MoveToXY(CPoint(3, 4)); }, {3, 4, 13, 24}},
    MemberCase{"NormalizeInverted", [](CRect& r) { r.SetRect(10, 20, 0, 0); r.NormalizeRect(); }, {0, 0, 10, 20}},
    MemberCase{"NormalizeKeeps", [](CRect& r) { r.NormalizeRect(); }, {0, 0, 10, 20}},
    MemberCase{"MulDiv", [](CRect& r) { r = r.MulDiv(3, 2); }, {0, 0, 15, 30}},
    MemberCase{"MulDivByZero", [](CRect& r) { r = r.MulDiv(3, 0); }, {-1, -1, -1, -1}},
    MemberCase{"AssignRecord", [](CRect& r) { r = kFour; }, {1, 2, 3, 4}},
    MemberCase{"PlusEqPoint", [](CRect& r) { r += CPoint(1, 1); }, {1, 1, 11, 21}},
    MemberCase{"PlusEqSize", [](CRect& r) { r += CSize(1, 1); }, {1, 1, 11, 21}},
    MemberCase{"PlusEqRecord", [](CRect& r) { r += &kFour; }, {-1, -2, 13, 24}},
    MemberCase{"MinusEqPoint", [](CRect& r) { r -= CPoint(1, 1); }, {-1, -1, 9, 19}},
    MemberCase{"MinusEqSize", [](CRect& r) { r -= CSize(1, 1); }, {-1, -1, 9, 19}},
    MemberCase{"MinusEqRecord", [](CRect& r) { r -= &kFour; }, {1, 2, 7, 16}},
    MemberCase{"AndEq", [](CRect& r) { r &= CRect(5, 5, 50, 50); }, {5, 5, 10, 20}},
    MemberCase{"AndEqApart", [](CRect& r) { r &= CRect(50, 50, 60, 60); }, {0, 0, 0, 0}},
    MemberCase{"OrEq", [](CRect& r) { r |= CRect(5, 5, 50, 50); }, {0, 0, 50, 50}},
    MemberCase{"PlusPoint", [](CRect& r) { r = r + CPoint(2, 3); }, {2, 3, 12, 23}},
    MemberCase{"MinusPoint", [](CRect& r) { r = r - CPoint(2, 3); }, {-2, -3, 8, 17}},
    MemberCase{"PlusSize", [](CRect& r) { r = r + CSize(2, 3); }, {2, 3, 12, 23}},
    MemberCase{"MinusSize", [](CRect& r) { r = r - CSize(2, 3); }, {-2, -3, 8, 17}},
    MemberCase{"PlusRecord", [](CRect& r) { r = r + &kFour; }, {-1, -2, 13, 24}},
    MemberCase{"MinusRecord", [](CRect& r) { r = r - &kFour; }, {1, 2, 7, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CRectTest, OperatorsLeaveTheOperandAlone) {
    const CRect r(0, 0, 10, 20);
    const CRect moved = r + CPoint(1, 1);
    EXPECT_TRUE(Same(r, {0, 0, 10, 20}));
    EXPECT_TRUE(moved != r);
    EXPECT_TRUE(CRect(0, 0, 10, 20) == r);
    EXPECT_TRUE(r.EqualRect(&kFour) == false);
}

TEST(CPointTest, Members) {
    EXPECT_EQ(CPoint(), CPoint(0, 0));
    EXPECT_EQ(CPoint(tagPOINT{3, 4}), CPoint(3, 4));
    EXPECT_EQ(CPoint(tagSIZE{3, 4}), CPoint(3, 4));
    CPoint p(1, 2);
    // Three overloads of Offset each add (1, 1), so (1, 2) ends at (4, 5).
    p.Offset(1, 1);
    p.Offset(CPoint(1, 1));
    p.Offset(CSize(1, 1));
    EXPECT_EQ(p, CPoint(4, 5));
    p.SetPoint(-1, -2);
    EXPECT_EQ(p, CPoint(-1, -2));
    // The four steps use different amounts, so a skipped one shows: x runs -1, 1, 0, 10, 0 and y
    // runs -2, 0, -1, 9, -1.
    p += CSize(2, 2);
    p -= CPoint(1, 1);
    p += CPoint(10, 10);
    p -= CSize(10, 10);
    EXPECT_EQ(p, CPoint(0, -1));
    EXPECT_TRUE(p != CPoint(0, 1));
    EXPECT_EQ(CPoint(1, 2) + CSize(1, 1), CPoint(2, 3));
    EXPECT_EQ(CPoint(1, 2) - CSize(1, 1), CPoint(0, 1));
    EXPECT_EQ(CPoint(1, 2) + CPoint(1, 1), CPoint(2, 3));
    // Subtracting a point gives the distance as a CSize, whereas subtracting a size gives another
    // point.
    EXPECT_EQ(CPoint(1, 2) - CPoint(5, 5), CSize(-4, -3));
    EXPECT_EQ(-CPoint(1, -2), CPoint(-1, 2));
    const tagRECT r = {0, 0, 10, 10};
    // With the point on the left the rectangle is moved, not inflated as in CRect + &record. Minus
    // moves it the other way: {0 - 1, 0 - 2, 10 - 1, 10 - 2}.
    EXPECT_TRUE(Same(CPoint(1, 2) + &r, {1, 2, 11, 12}));
    EXPECT_TRUE(Same(CPoint(1, 2) - &r, {-1, -2, 9, 8}));
}

// Two signed 16-bit coordinates in one number: x in the low half, y in the high half.
struct PackedCase {
    unsigned long packed;
    long x, y;
};
void PrintTo(const PackedCase& c, std::ostream* os) { rowprint::Fields(os, "packed", c.packed, "x", c.x, "y", c.y); }
class PackedTest : public ::testing::TestWithParam<PackedCase> {};
TEST_P(PackedTest, PointAndSizeUnpackAlike) {
    const PackedCase& c = GetParam();
    // The point is built from a long and the size from an unsigned long; both must split the same
    // bits alike.
    const CPoint p(static_cast<long>(c.packed));
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    const CSize s(c.packed);
    EXPECT_EQ(s.cx, c.x);
    EXPECT_EQ(s.cy, c.y);
}
// Each half keeps its own sign: in 0x8000FFFE the low half FFFE is -2 and the high half 8000 is
// -32768. Bits above the lower 32 are ignored, so 0x123400050006 gives 6 and 5; that literal needs
// an unsigned long of 64 bits.
INSTANTIATE_TEST_SUITE_P(Values, PackedTest, ::testing::Values(
    PackedCase{0x00020001ul, 1, 2}, PackedCase{0xFFFFFFFFul, -1, -1}, PackedCase{0x8000FFFEul, -2, -32768},
    PackedCase{0x123400050006ul, 6, 5}, PackedCase{0, 0, 0}));

TEST(CSizeTest, Members) {
    EXPECT_EQ(CSize(), CSize(0, 0));
    EXPECT_EQ(CSize(tagSIZE{3, 4}), CSize(3, 4));
    EXPECT_EQ(CSize(tagPOINT{3, 4}), CSize(3, 4));
    CSize s;
    s.SetSize(5, 6);
    s += CSize(1, 1);
    s -= CSize(2, 3);
    EXPECT_EQ(s, CSize(4, 4));
    EXPECT_TRUE(s != CSize(4, 5));
    EXPECT_EQ(CSize(1, 2) + CSize(3, 4), CSize(4, 6));
    EXPECT_EQ(CSize(1, 2) - CSize(3, 4), CSize(-2, -2));
    EXPECT_EQ(-CSize(1, -2), CSize(-1, 2));
    // A size combined with a point gives a point, also for minus: (1 - 10, 2 - 10) = (-9, -8).
    EXPECT_EQ(CSize(1, 2) + CPoint(10, 10), CPoint(11, 12));
    EXPECT_EQ(CSize(1, 2) - CPoint(10, 10), CPoint(-9, -8));
    const tagRECT r = {0, 0, 10, 10};
    // Like a point, a size on the left moves the rectangle and keeps its 10 by 10 extent.
    EXPECT_TRUE(Same(CSize(1, 2) + &r, {1, 2, 11, 12}));
    EXPECT_TRUE(Same(CSize(1, 2) - &r, {-1, -2, 9, 8}));
}

}  // namespace
