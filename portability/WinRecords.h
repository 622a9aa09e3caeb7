// The Windows-style rectangle, point and size records. The fields are
// `long` (64 bits on this platform), as the SDK's and the programs'
// interfaces declare them.
#pragma once

struct tagRECT {
    long left;
    long top;
    long right;
    long bottom;
};
typedef tagRECT RECT;

struct tagPOINT {
    long x;
    long y;
};
typedef tagPOINT POINT;

struct tagSIZE {
    long cx;
    long cy;
};
typedef tagSIZE SIZE;
