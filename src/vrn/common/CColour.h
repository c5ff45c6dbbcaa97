#pragma once

namespace vrn {

// An RGBA colour, each component in 0 to 1.
class CColour {
public:
    constexpr CColour(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha) {}

    float r;
    float g;
    float b;
    float a;
};

static_assert(sizeof(CColour) == 16);

}  // namespace vrn
