/*
 * Integer arithmetic for points, sizes and rectangles whose right and bottom edges lie outside the
 * area. The free functions hold the rectangle rules: they check for null pointers, decide what
 * counts as empty and report through a bool. CRect methods of the same name forward to them with a
 * leading ::, mostly dropping the result, so a null argument there usually changes nothing.
 * Operators that return a new value are mostly a copy followed by the compound operator, which
 * keeps each rule in one place. No edge order is enforced, so inverted rectangles can exist until
 * NormalizeRect is called.
 */
#include "AtlTypes.h"

#include <algorithm>
#include <cstdint>

namespace {
// Zero width, zero height and inverted edges all count as empty: {5,5,5,9} and {9,0,2,4} both do.
inline bool Empty(const tagRECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline void Zero(tagRECT& r) { r.left = r.top = r.right = r.bottom = 0; }
}  // namespace

// With a null on either side the destination keeps its old value; the pointer constructor of CRect
// depends on this.
bool CopyRect(tagRECT* dst, const tagRECT* src) {
    if (!dst || !src) return false;
    *dst = *src;
    return true;
}

// A null pointer counts as an empty rectangle, so here true is also the answer to a missing
// argument.
bool IsRectEmpty(const tagRECT* rect) { return !rect || Empty(*rect); }

bool SetRectEmpty(tagRECT* rect) {
    if (!rect) return false;
    Zero(*rect);
    return true;
}

// Stores the edges as given, without sorting them.
bool SetRect(tagRECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return false;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return true;
}

bool OffsetRect(tagRECT* rect, int dx, int dy) {
    if (!rect) return false;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return true;
}

// Each side moves, so the width grows by twice dx. Negative values shrink and can turn the
// rectangle inside out: {10,10,20,20} with dx -6 becomes left 16, right 14, which then counts as
// empty.
bool InflateRect(tagRECT* rect, int dx, int dy) {
    if (!rect) return false;
    rect->left -= dx;
    rect->top -= dy;
    rect->right += dx;
    rect->bottom += dy;
    return true;
}

// Compares the fields, not the area, so two empty rectangles at different places differ. Null is
// equal to nothing, not even to another null.
bool EqualRect(const tagRECT* a, const tagRECT* b) {
    if (!a || !b) return false;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Left and top belong to the rectangle, right and bottom do not: {0,0,10,10} holds (9,9) but not
// (10,9). Neighbours that share an edge therefore never both claim a point.
bool PtInRect(const tagRECT* rect, tagPOINT point) {
    if (!rect) return false;
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

bool IntersectRect(tagRECT* dst, const tagRECT* a, const tagRECT* b) {
    if (!dst || !a || !b) return false;
    // The comparisons are strict, so touching is not overlapping: {0,0,10,10} and {10,0,20,10}
    // fail on 10 < 10 and give the zero rectangle.
    if (Empty(*a) || Empty(*b) || !(a->left < b->right && b->left < a->right && a->top < b->bottom &&
                                    b->top < a->bottom)) {
        Zero(*dst);
        return false;
    }
    // Computed first: dst may be a or b.
    const tagRECT overlap = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                             std::min(a->bottom, b->bottom)};
    *dst = overlap;
    return true;
}

bool UnionRect(tagRECT* dst, const tagRECT* a, const tagRECT* b) {
    if (!dst || !a || !b) return false;
    // Both answers are taken before dst is written, as dst may be one of the inputs.
    const bool aEmpty = Empty(*a);
    const bool bEmpty = Empty(*b);
    if (aEmpty && bEmpty) {
        Zero(*dst);
        return false;
    }
    // An empty input adds nothing. Without this step, {0,0,0,0} joined with {20,20,30,30} would
    // stretch the bounds to the origin.
    if (aEmpty) {
        *dst = *b;
        return true;
    }
    if (bEmpty) {
        *dst = *a;
        return true;
    }
    // The bounds may cover points in neither input: {0,0,10,10} and {20,20,30,30} give
    // {0,0,30,30}.
    const tagRECT bounds = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                            std::max(a->bottom, b->bottom)};
    *dst = bounds;
    return true;
}

// The result must be a single rectangle, so a is trimmed only where b cuts off a whole side. dst
// is written last on each path, which lets it be a or b.
bool SubtractRect(tagRECT* dst, const tagRECT* a, const tagRECT* b) {
    if (!dst || !a || !b) return false;
    if (Empty(*a)) {
        Zero(*dst);
        return false;
    }
    tagRECT result = *a;
    tagRECT overlap;
    // No overlap, which includes an empty b, leaves a whole and still counts as success.
    if (!IntersectRect(&overlap, a, b)) {
        *dst = result;
        return true;
    }
    // The overlap equals a when b covers it completely, so nothing remains.
    if (EqualRect(&overlap, a)) {
        Zero(*dst);
        return false;
    }
    const bool fullHeight = overlap.top == a->top && overlap.bottom == a->bottom;
    const bool fullWidth = overlap.left == a->left && overlap.right == a->right;
    if (fullHeight) {
        const bool atLeft = overlap.left == a->left;
        const bool atRight = overlap.right == a->right;
        // For a {0,0,10,10} and b {0,0,4,10}, left moves to 4. A strip through the middle touches
        // neither edge and would leave two pieces, so a is returned unchanged, as it is when b
        // only bites off a corner.
        if (atLeft && !atRight) result.left = overlap.right;
        else if (atRight && !atLeft) result.right = overlap.left;
    } else if (fullWidth) {
        const bool atTop = overlap.top == a->top;
        const bool atBottom = overlap.bottom == a->bottom;
        if (atTop && !atBottom) result.top = overlap.bottom;
        else if (atBottom && !atTop) result.bottom = overlap.top;
    }
    *dst = result;
    return true;
}

// Computes a * b / c with rounding to nearest. -1 stands for a zero divisor or a result out of
// range, and it can also be a genuine quotient.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // Widened before multiplying, since the product of two ints may not fit an int although the
    // quotient does.
    int64_t num = static_cast<int64_t>(a) * b;
    int64_t den = c;
    // Moves the sign to the numerator, so the rounding below has just one sign to look at.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const int64_t half = den / 2;
    // Halves round away from zero: 7 / 2 gives (7 + 1) / 2 = 4 and -7 / 2 gives (-7 - 1) / 2 = -4.
    // Adding half to a negative number would round it towards zero instead.
    const int64_t q = num >= 0 ? (num + half) / den : (num - half) / den;
    // The accepted range is symmetric, so a quotient of -2147483648 is also reported as -1.
    if (q > 2147483647LL || q < -2147483647LL) return -1;
    return static_cast<int>(q);
}

// ---- CPoint ----

CPoint::CPoint() { x = y = 0; }
CPoint::CPoint(int initX, int initY) {
    x = initX;
    y = initY;
}
CPoint::CPoint(tagPOINT initPt) {
    x = initPt.x;
    y = initPt.y;
}
CPoint::CPoint(tagSIZE initSize) {
    x = initSize.cx;
    y = initSize.cy;
}
// The low 16 bits are x and the next 16 are y, both signed: 0xFFFE0003 gives x 3 and y -2.
CPoint::CPoint(long packed) {
    x = static_cast<int16_t>(packed & 0xFFFF);
    // The mask drops the upper half where long has 64 bits, and the unsigned type keeps the shift
    // free of sign bits.
    y = static_cast<int16_t>((static_cast<unsigned long>(packed) & 0xFFFFFFFFul) >> 16);
}

void CPoint::Offset(int dx, int dy) {
    x += dx;
    y += dy;
}
void CPoint::Offset(tagPOINT point) {
    x += point.x;
    y += point.y;
}
void CPoint::Offset(tagSIZE size) {
    x += size.cx;
    y += size.cy;
}
void CPoint::SetPoint(int newX, int newY) {
    x = newX;
    y = newY;
}

bool CPoint::operator==(tagPOINT point) const { return x == point.x && y == point.y; }
bool CPoint::operator!=(tagPOINT point) const { return !(*this == point); }
void CPoint::operator+=(tagSIZE size) { Offset(size); }
void CPoint::operator-=(tagSIZE size) {
    x -= size.cx;
    y -= size.cy;
}
void CPoint::operator+=(tagPOINT point) { Offset(point); }
void CPoint::operator-=(tagPOINT point) {
    x -= point.x;
    y -= point.y;
}

CPoint CPoint::operator+(tagSIZE size) const {
    CPoint p(*this);
    p += size;
    return p;
}
CPoint CPoint::operator-(tagSIZE size) const {
    CPoint p(*this);
    p -= size;
    return p;
}
CPoint CPoint::operator-() const {
    CPoint p;
    p.x = -x;
    p.y = -y;
    return p;
}
CPoint CPoint::operator+(tagPOINT point) const {
    CPoint p(*this);
    p += point;
    return p;
}
// The distance between two points is a size, whereas subtracting a size from a point gives another
// point.
CSize CPoint::operator-(tagPOINT point) const {
    CSize s;
    s.cx = x - point.x;
    s.cy = y - point.y;
    return s;
}
// Returns a moved copy. A null rect starts from all zeros, so the result is an empty rectangle
// located at this point.
CRect CPoint::operator+(const tagRECT* rect) const {
    CRect r(rect);
    r.OffsetRect(*this);
    return r;
}
CRect CPoint::operator-(const tagRECT* rect) const {
    CRect r(rect);
    r.OffsetRect(-*this);
    return r;
}

// ---- CSize ----

CSize::CSize() { cx = cy = 0; }
CSize::CSize(int initCX, int initCY) {
    cx = initCX;
    cy = initCY;
}
CSize::CSize(tagSIZE initSize) {
    cx = initSize.cx;
    cy = initSize.cy;
}
CSize::CSize(tagPOINT initPt) {
    cx = initPt.x;
    cy = initPt.y;
}
// Unpacks through CPoint, so both halves are read as signed 16-bit values here too.
CSize::CSize(unsigned long packed) {
    const CPoint p(static_cast<long>(packed));
    cx = p.x;
    cy = p.y;
}

void CSize::SetSize(int newCX, int newCY) {
    cx = newCX;
    cy = newCY;
}

bool CSize::operator==(tagSIZE size) const { return cx == size.cx && cy == size.cy; }
bool CSize::operator!=(tagSIZE size) const { return !(*this == size); }
void CSize::operator+=(tagSIZE size) {
    cx += size.cx;
    cy += size.cy;
}
void CSize::operator-=(tagSIZE size) {
    cx -= size.cx;
    cy -= size.cy;
}
CSize CSize::operator+(tagSIZE size) const {
    CSize s(*this);
    s += size;
    return s;
}
CSize CSize::operator-(tagSIZE size) const {
    CSize s(*this);
    s -= size;
    return s;
}
CSize CSize::operator-() const {
    CSize s;
    s.cx = -cx;
    s.cy = -cy;
    return s;
}
CPoint CSize::operator+(tagPOINT point) const {
    CPoint p(point);
    p += *this;
    return p;
}
// Subtracting a point from a size gives a point, unlike point minus point, which gives a size.
CPoint CSize::operator-(tagPOINT point) const {
    CPoint p;
    p.x = cx - point.x;
    p.y = cy - point.y;
    return p;
}
CRect CSize::operator+(const tagRECT* rect) const {
    CRect r(rect);
    r.OffsetRect(*this);
    return r;
}
CRect CSize::operator-(const tagRECT* rect) const {
    CRect r(rect);
    r.OffsetRect(-*this);
    return r;
}

// ---- CRect ----

CRect::CRect() { Zero(*this); }
// The :: is needed because the plain name would find the member SetRect instead.
CRect::CRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
CRect::CRect(const tagRECT& srcRect) { ::CopyRect(this, &srcRect); }
CRect::CRect(const tagRECT* srcRect) {
    // Cleared first, as CopyRect writes nothing when srcRect is null and the fields would
    // otherwise stay uninitialised.
    Zero(*this);
    ::CopyRect(this, srcRect);
}
// A negative size puts right before left or bottom before top, and the rectangle is then empty
// until it is normalised.
CRect::CRect(tagPOINT point, tagSIZE size) {
    left = point.x;
    top = point.y;
    right = point.x + size.cx;
    bottom = point.y + size.cy;
}
CRect::CRect(tagPOINT topLeft, tagPOINT bottomRight) {
    left = topLeft.x;
    top = topLeft.y;
    right = bottomRight.x;
    bottom = bottomRight.y;
}

// Negative for inverted edges, and SizeF passes that on unchanged.
int CRect::Width() const { return static_cast<int>(right - left); }
int CRect::Height() const { return static_cast<int>(bottom - top); }
CSize CRect::SizeF() const { return CSize(Width(), Height()); }
// CPoint adds no member to tagPOINT, so the first two and the last two
// fields of the record are laid out exactly as two points.
CPoint& CRect::TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
// Refers to the rectangle's own fields, so writing through it moves the right and bottom edges; it
// must not outlive the rectangle.
CPoint& CRect::BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
const CPoint& CRect::TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
const CPoint& CRect::BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
CPoint CRect::CenterPoint() const {
    CPoint p;
    // Integer division drops the fraction towards zero: edges 0 and 5 give 2, edges -5 and 0 give
    // -2.
    p.x = (left + right) / 2;
    p.y = (top + bottom) / 2;
    return p;
}
void CRect::SwapLeftRight() { SwapLeftRight(this); }
void CRect::SwapLeftRight(tagRECT* rect) {
    if (rect) std::swap(rect->left, rect->right);
}

// Lets a CRect be passed directly wherever a rectangle pointer is expected.
CRect::operator tagRECT*() { return this; }
CRect::operator const tagRECT*() const { return this; }

bool CRect::IsRectEmpty() const { return ::IsRectEmpty(this); }
// Stricter than IsRectEmpty: {5,5,5,5} is empty but not null.
bool CRect::IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
bool CRect::PtInRect(tagPOINT point) const { return ::PtInRect(this, point); }

void CRect::SetRect(int x1, int y1, int x2, int y2) { ::SetRect(this, x1, y1, x2, y2); }
void CRect::SetRect(tagPOINT topLeft, tagPOINT bottomRight) { *this = CRect(topLeft, bottomRight); }
void CRect::SetRectEmpty() { ::SetRectEmpty(this); }
void CRect::CopyRect(const tagRECT* src) { ::CopyRect(this, src); }
bool CRect::EqualRect(const tagRECT* rect) const { return ::EqualRect(this, rect); }

void CRect::InflateRect(int x, int y) { ::InflateRect(this, x, y); }
void CRect::InflateRect(tagSIZE size) { InflateRect(static_cast<int>(size.cx), static_cast<int>(size.cy)); }
// Takes the four fields as separate amounts per side, not as a position.
void CRect::InflateRect(const tagRECT* rect) {
    if (rect) {
        left -= rect->left;
        top -= rect->top;
        right += rect->right;
        bottom += rect->bottom;
    }
}
void CRect::InflateRect(int l, int t, int r, int b) {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
}
// Shrinking is inflating by the negated amounts, so deflating by more than half the width inverts
// the edges.
void CRect::DeflateRect(int x, int y) { ::InflateRect(this, -x, -y); }
void CRect::DeflateRect(tagSIZE size) { DeflateRect(static_cast<int>(size.cx), static_cast<int>(size.cy)); }
void CRect::DeflateRect(const tagRECT* rect) {
    if (rect) {
        left += rect->left;
        top += rect->top;
        right -= rect->right;
        bottom -= rect->bottom;
    }
}
void CRect::DeflateRect(int l, int t, int r, int b) {
    left += l;
    top += t;
    right -= r;
    bottom -= b;
}

void CRect::OffsetRect(int x, int y) { ::OffsetRect(this, x, y); }
void CRect::OffsetRect(tagSIZE size) { OffsetRect(static_cast<int>(size.cx), static_cast<int>(size.cy)); }
void CRect::OffsetRect(tagPOINT point) { OffsetRect(static_cast<int>(point.x), static_cast<int>(point.y)); }
// Each axis is handled separately: {20,5,10,15} becomes {10,5,20,15}.
void CRect::NormalizeRect() {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
}

void CRect::MoveToY(int y) {
    // Must come before top changes, as Height reads both edges. With top 10, bottom 30 and y 5,
    // bottom becomes 25; in the other order the height would come out as 25 instead of 20.
    bottom = Height() + y;
    top = y;
}
void CRect::MoveToX(int x) {
    right = Width() + x;
    left = x;
}
void CRect::MoveToXY(int x, int y) {
    MoveToX(x);
    MoveToY(y);
}
void CRect::MoveToXY(tagPOINT point) { MoveToXY(static_cast<int>(point.x), static_cast<int>(point.y)); }

bool CRect::IntersectRect(const tagRECT* a, const tagRECT* b) { return ::IntersectRect(this, a, b); }
bool CRect::UnionRect(const tagRECT* a, const tagRECT* b) { return ::UnionRect(this, a, b); }
bool CRect::SubtractRect(const tagRECT* a, const tagRECT* b) { return ::SubtractRect(this, a, b); }

CRect CRect::MulDiv(int num, int den) const {
    // Each edge is rounded separately. Edges shared by two rectangles stay shared, but widths can
    // change: 1 and 2 scaled by 1/2 both become 1. A zero den sets all four edges to -1.
    return CRect(::MulDiv(static_cast<int>(left), num, den), ::MulDiv(static_cast<int>(top), num, den),
                 ::MulDiv(static_cast<int>(right), num, den), ::MulDiv(static_cast<int>(bottom), num, den));
}

CRect& CRect::operator=(const tagRECT& srcRect) {
    ::CopyRect(this, &srcRect);
    return *this;
}
bool CRect::operator==(const tagRECT& rect) const { return ::EqualRect(this, &rect); }
bool CRect::operator!=(const tagRECT& rect) const { return !::EqualRect(this, &rect); }
void CRect::operator+=(tagPOINT point) { OffsetRect(point); }
void CRect::operator+=(tagSIZE size) { OffsetRect(size); }
// With a rectangle pointer, += grows the sides, while with a point or size it moves the rectangle.
void CRect::operator+=(const tagRECT* rect) { InflateRect(rect); }
// Wrapped in CPoint because the unary minus is defined there and not on the plain tagPOINT.
void CRect::operator-=(tagPOINT point) { OffsetRect(-CPoint(point)); }
void CRect::operator-=(tagSIZE size) { OffsetRect(-CSize(size)); }
void CRect::operator-=(const tagRECT* rect) { DeflateRect(rect); }
// Passes this as both target and input, which works because IntersectRect finishes its calculation
// before writing. Without an overlap this rectangle becomes all zeros.
void CRect::operator&=(const tagRECT& rect) { ::IntersectRect(this, this, &rect); }
void CRect::operator|=(const tagRECT& rect) { ::UnionRect(this, this, &rect); }

CRect CRect::operator+(tagPOINT point) const {
    CRect r(*this);
    r += point;
    return r;
}
CRect CRect::operator-(tagPOINT point) const {
    CRect r(*this);
    r -= point;
    return r;
}
CRect CRect::operator+(tagSIZE size) const {
    CRect r(*this);
    r += size;
    return r;
}
CRect CRect::operator-(tagSIZE size) const {
    CRect r(*this);
    r -= size;
    return r;
}
// Follows the compound operator, so this returns an enlarged copy, not a shifted one.
CRect CRect::operator+(const tagRECT* rect) const {
    CRect r(*this);
    r += rect;
    return r;
}
CRect CRect::operator-(const tagRECT* rect) const {
    CRect r(*this);
    r -= rect;
    return r;
}
CRect CRect::operator&(const tagRECT& rect) const {
    CRect r(*this);
    r &= rect;
    return r;
}
// Gives the bounding rectangle of both, and an empty operand leaves the other as the result.
CRect CRect::operator|(const tagRECT& rect) const {
    CRect r(*this);
    r |= rect;
    return r;
}
