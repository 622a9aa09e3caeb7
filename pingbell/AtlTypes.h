// Rectangle, point and size value classes over the Windows-style records,
// with the Windows rectangle functions and their results.
//
// A rectangle is empty when right <= left or bottom <= top; it contains a
// point when left <= x < right and top <= y < bottom (the right and bottom
// edges are outside). The record fields are `long` (64 bits here); widths,
// heights, MulDiv and the int constructors work in 32-bit ints.
#pragma once

#include "WinRecords.h"

typedef tagRECT* LPRECT;
typedef const tagRECT* LPCRECT;

// Each returns false and changes nothing when a record pointer it needs is null.
bool CopyRect(tagRECT* dst, const tagRECT* src);
// True when null or empty.
bool IsRectEmpty(const tagRECT* rect);
bool SetRectEmpty(tagRECT* rect);
bool SetRect(tagRECT* rect, int left, int top, int right, int bottom);
bool OffsetRect(tagRECT* rect, int dx, int dy);
bool InflateRect(tagRECT* rect, int dx, int dy);
bool EqualRect(const tagRECT* a, const tagRECT* b);
bool PtInRect(const tagRECT* rect, tagPOINT point);
// The overlap of a and b; when either is empty or they do not overlap (touching
// edges do not), dst becomes empty and the result is false.
bool IntersectRect(tagRECT* dst, const tagRECT* a, const tagRECT* b);
// The bounding rectangle; an empty operand is ignored; false when both are empty.
bool UnionRect(tagRECT* dst, const tagRECT* a, const tagRECT* b);
// a without b, where the rest is still a rectangle (b covers a whole side of
// a); otherwise a. False when a is empty or b covers all of a (dst empty).
bool SubtractRect(tagRECT* dst, const tagRECT* a, const tagRECT* b);
// a * b / c rounded to the nearest integer, halves away from zero; -1 when c
// is 0 or the result does not fit in -2147483647..2147483647.
int MulDiv(int a, int b, int c);

class CPoint;
class CSize;
class CRect;

class CPoint : public tagPOINT {
public:
    CPoint();
    CPoint(int initX, int initY);
    CPoint(tagPOINT initPt);
    CPoint(tagSIZE initSize);
    // x: the low 16 bits as a signed number; y: the next 16 bits, signed.
    CPoint(long packed);

    void Offset(int dx, int dy);
    void Offset(tagPOINT point);
    void Offset(tagSIZE size);
    void SetPoint(int newX, int newY);

    bool operator==(tagPOINT point) const;
    bool operator!=(tagPOINT point) const;
    void operator+=(tagSIZE size);
    void operator-=(tagSIZE size);
    void operator+=(tagPOINT point);
    void operator-=(tagPOINT point);

    CPoint operator+(tagSIZE size) const;
    CPoint operator-(tagSIZE size) const;
    CPoint operator-() const;
    CPoint operator+(tagPOINT point) const;
    CSize operator-(tagPOINT point) const;
    // The rectangle offset by this point, or by its negation.
    CRect operator+(const tagRECT* rect) const;
    CRect operator-(const tagRECT* rect) const;
};

class CSize : public tagSIZE {
public:
    CSize();
    CSize(int initCX, int initCY);
    CSize(tagSIZE initSize);
    CSize(tagPOINT initPt);
    // Unpacked as for CPoint.
    CSize(unsigned long packed);

    void SetSize(int newCX, int newCY);

    bool operator==(tagSIZE size) const;
    bool operator!=(tagSIZE size) const;
    void operator+=(tagSIZE size);
    void operator-=(tagSIZE size);

    CSize operator+(tagSIZE size) const;
    CSize operator-(tagSIZE size) const;
    CSize operator-() const;
    CPoint operator+(tagPOINT point) const;
    CPoint operator-(tagPOINT point) const;
    CRect operator+(const tagRECT* rect) const;
    CRect operator-(const tagRECT* rect) const;
};

class CRect : public tagRECT {
public:
    CRect();
    CRect(int l, int t, int r, int b);
    CRect(const tagRECT& srcRect);
    // A null pointer gives the empty rectangle (0, 0, 0, 0).
    CRect(const tagRECT* srcRect);
    CRect(tagPOINT point, tagSIZE size);
    CRect(tagPOINT topLeft, tagPOINT bottomRight);

    int Width() const;
    int Height() const;
    CSize SizeF() const;
    CPoint& TopLeft();
    CPoint& BottomRight();
    const CPoint& TopLeft() const;
    const CPoint& BottomRight() const;
    CPoint CenterPoint() const;
    void SwapLeftRight();
    static void SwapLeftRight(tagRECT* rect);

    operator tagRECT*();
    operator const tagRECT*() const;

    bool IsRectEmpty() const;
    bool IsRectNull() const;
    bool PtInRect(tagPOINT point) const;

    void SetRect(int x1, int y1, int x2, int y2);
    void SetRect(tagPOINT topLeft, tagPOINT bottomRight);
    void SetRectEmpty();
    void CopyRect(const tagRECT* src);
    bool EqualRect(const tagRECT* rect) const;

    void InflateRect(int x, int y);
    void InflateRect(tagSIZE size);
    void InflateRect(const tagRECT* rect);
    void InflateRect(int l, int t, int r, int b);
    void DeflateRect(int x, int y);
    void DeflateRect(tagSIZE size);
    void DeflateRect(const tagRECT* rect);
    void DeflateRect(int l, int t, int r, int b);

    void OffsetRect(int x, int y);
    void OffsetRect(tagSIZE size);
    void OffsetRect(tagPOINT point);
    void NormalizeRect();

    void MoveToY(int y);
    void MoveToX(int x);
    void MoveToXY(int x, int y);
    void MoveToXY(tagPOINT point);

    bool IntersectRect(const tagRECT* a, const tagRECT* b);
    bool UnionRect(const tagRECT* a, const tagRECT* b);
    bool SubtractRect(const tagRECT* a, const tagRECT* b);

    CRect MulDiv(int num, int den) const;

    CRect& operator=(const tagRECT& srcRect);
    bool operator==(const tagRECT& rect) const;
    bool operator!=(const tagRECT& rect) const;
    void operator+=(tagPOINT point);
    void operator+=(tagSIZE size);
    void operator+=(const tagRECT* rect);
    void operator-=(tagPOINT point);
    void operator-=(tagSIZE size);
    void operator-=(const tagRECT* rect);
    void operator&=(const tagRECT& rect);
    void operator|=(const tagRECT& rect);

    CRect operator+(tagPOINT point) const;
    CRect operator-(tagPOINT point) const;
    CRect operator+(tagSIZE size) const;
    CRect operator-(tagSIZE size) const;
    CRect operator+(const tagRECT* rect) const;
    CRect operator-(const tagRECT* rect) const;
    CRect operator&(const tagRECT& rect) const;
    CRect operator|(const tagRECT& rect) const;
};
