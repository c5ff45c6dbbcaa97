// Screen text of the renderer. Fonts are made and owned by the texture manager.
#pragma once

#include <string>

#include "vrn/common/CColour.h"

namespace vrn {

// Horizontal alignments of IFont::Draw.
enum EFontHAlign : int { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };
// Vertical alignments of IFont::Draw.
enum EFontVAlign : int { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2 };

class IFont {
public:
    virtual ~IFont() = default;

    // Draws the text at pixel (x, y) in the colour: hAlign 0 starts it at x, 1
    // centres it on x, 2 ends it at x; vAlign 0 puts its top at y, 1 centres it on
    // y, 2 puts its bottom at y. Returns the height of the drawn text in pixels.
    virtual int Draw(const std::string& text, int x, int y, const CColour& colour, int hAlign,
                     int vAlign) = 0;
    // The pixel width and height of the text, written where the pointer is not null.
    virtual void MeasureText(const std::string& text, int* width, int* height) = 0;
};

// The base of the renderer's font classes.
class CFont : public IFont {};

}  // namespace vrn
