// Screen text. Sizes and positions in pixels.
#pragma once

#include <string>

namespace kove {

class IFont {
public:
    virtual ~IFont() = default;

    virtual int MeasureTextWidth(const std::string& text) = 0;
    virtual int MeasureTextHeight(const std::string& text) = 0;
    // Queues the text for the next DrawScene, which draws it once: colour 0xAARRGGBB;
    // hAlign (EHorizontalAlignment) and vAlign (EVerticalAlignment) say which point of
    // the text's box lies at (x, y).
    virtual void Draw(const std::string& text, int x, int y, unsigned colour, int hAlign, int vAlign) = 0;
};

}  // namespace kove
