#pragma once
// Scalar helpers of the renderer's maths: single-precision functions, the
// library-wide tolerance and rounding to a multiple.

#include <cmath>

namespace vrn {

// Tolerance used by AreEqual and IsZero, and through them by every test of the maths.
inline constexpr float kTolerance = 1e-6f;

inline float Sin(float angle) {
    return std::sin(angle);
}
inline float Cos(float angle) {
    return std::cos(angle);
}
inline float ACos(float x) {
    return std::acos(x);
}
inline float Sqrt(float x) {
    return std::sqrt(x);
}
inline float Abs(float x) {
    return std::fabs(x);
}
inline float ATan2(float y, float x) {
    return std::atan2(y, x);
}
inline float InvSqrt(float x) {
    return 1.0f / Sqrt(x);
}

// Sine and cosine of one angle, as two separate evaluations.
inline void SinCos(float angle, float& sine, float& cosine) {
    sine = Sin(angle);
    cosine = Cos(angle);
}

// Strict comparisons against the tolerance.
inline bool AreEqual(float a, float b) {
    return Abs(a - b) < kTolerance;
}
inline bool IsZero(float x) {
    return Abs(x) < kTolerance;
}

// Rounding methods of Round.
enum ERoundMethod {
    kRoundExact = 0,  // the value when it is a multiple, else kRoundNotExact
    kRoundDown = 1,
    kRoundUp = 2,
    kRoundNearest = 3,  // halves round up
};

// Result of an exact rounding of a value that is not a multiple.
inline constexpr unsigned int kRoundNotExact = 0x7FFFFFFE;

// Rounds value to a multiple of multiple (unsigned 32-bit arithmetic).
// Throws "Invalid rounding method" for a method above 3 and "Invalid parameter"
// for a multiple of 0.
unsigned int Round(unsigned int value, unsigned int multiple, int method);

}  // namespace vrn
