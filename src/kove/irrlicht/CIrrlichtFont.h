// The public font over an Irrlicht GUI font.
//
// Text is widened byte by byte, each byte read as unsigned, before it reaches the font.
// Draw only queues; FlushDrawRequests (called by DrawScene for every font) draws the
// queue in order and empties it.
#pragma once

#include <irrlicht.h>

#include <list>
#include <string>

#include "kove/IFont.h"

namespace kove {

// The text as an Irrlicht wide string, one character per byte, bytes read as unsigned.
irr::core::stringw WidenText(const std::string& text);

class CIrrlichtFont : public IFont {
public:
    struct SDrawRequest {
        std::string text;
        int x;
        int y;
        unsigned colour;  // 0xAARRGGBB
        int horizontalAlignment;
        int verticalAlignment;
    };

    // The GUI font stays the GUI environment's.
    explicit CIrrlichtFont(irr::gui::IGUIFont* guiFont);

    int MeasureTextWidth(const std::string& text) override;
    int MeasureTextHeight(const std::string& text) override;
    void Draw(const std::string& text, int x, int y, unsigned colour, int hAlign, int vAlign) override;

    // Draws every queued request in order and empties the queue. A request with an
    // alignment out of range is dropped without drawing; after the queue is emptied
    // the first such one is raised as CKovException ("Invalid horizontal alignment" or
    // "Invalid vertical alignment").
    void FlushDrawRequests();

    irr::gui::IGUIFont* GuiFont() const { return guiFont_; }
    const std::list<SDrawRequest>& DrawRequests() const { return drawRequests_; }

private:
    irr::gui::IGUIFont* guiFont_;
    std::list<SDrawRequest> drawRequests_;
};

}  // namespace kove
