/*
 * Text is measured straight through the Irrlicht font. Draw calls are only queued;
 * FlushDrawRequests later measures each queued text, places its box from the anchor and the two
 * alignments, and draws it. An error from a bad alignment is held until the whole queue has been
 * handled.
 */
#include "kove/irrlicht/CIrrlichtFont.h"

#include <optional>

#include "kove/CKovException.h"
#include "kove/MethodWrap.h"

namespace kove {

namespace {

const char* const kSourceFile = "3dengine\\irrlichtfont";

// Where a text of size extent starts when the anchor lies at its start (0), middle (1)
// or end (2); nothing for another alignment.
std::optional<int> AlignedStart(int anchor, int extent, int alignment) {
    switch (alignment) {
    case 0:
        return anchor;
    case 1:
        // Example: width 100 at x 300 gives 300, 250 and 200 for alignments 0, 1 and 2. With an
        // odd width of 101, half the width is 50.
        return anchor - extent / 2;
    case 2:
        return anchor - extent;
    default:
        return std::nullopt;
    }
}

}  // namespace

irr::core::stringw WidenText(const std::string& text) {
    irr::core::stringw wide;
    wide.reserve(static_cast<irr::u32>(text.size()) + 1);
    for (char c : text)
        wide.append(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

CIrrlichtFont::CIrrlichtFont(irr::gui::IGUIFont* guiFont) : guiFont_(guiFont) {}

int CIrrlichtFont::MeasureTextWidth(const std::string& text) {
    return CallWrapped("CIrrlichtFont", "MeasureTextWidth", __FILE__, [&] {
        return static_cast<int>(guiFont_->getDimension(WidenText(text).c_str()).Width);
    });
}

int CIrrlichtFont::MeasureTextHeight(const std::string& text) {
    return CallWrapped("CIrrlichtFont", "MeasureTextHeight", __FILE__, [&] {
        return static_cast<int>(guiFont_->getDimension(WidenText(text).c_str()).Height);
    });
}

void CIrrlichtFont::Draw(const std::string& text, int x, int y, unsigned colour, int hAlign, int vAlign) {
    // Nothing is measured here; the text's size is read only when the queue is flushed.
    drawRequests_.push_back(SDrawRequest{text, x, y, colour, hAlign, vAlign});
}

void CIrrlichtFont::FlushDrawRequests() {
    std::optional<CKovException> error;
    for (const SDrawRequest& request : drawRequests_) {
        const irr::core::stringw wide = WidenText(request.text);
        const irr::core::dimension2d<irr::u32> size = guiFont_->getDimension(wide.c_str());
        const int width = static_cast<int>(size.Width);
        const int height = static_cast<int>(size.Height);
        const std::optional<int> left = AlignedStart(request.x, width, request.horizontalAlignment);
        const std::optional<int> top = AlignedStart(request.y, height, request.verticalAlignment);
        // Only the first bad request names the error; later bad ones are skipped without changing
        // it.
        if (!left || !top) {
            if (!error)
                error.emplace(!left ? "Invalid horizontal alignment" : "Invalid vertical alignment",
                              kSourceFile, __LINE__);
            continue;
        }
        // The box is exactly the text's size and centring is off, because the placement was
        // already worked out.
        const irr::core::rect<irr::s32> box(*left, *top, *left + width, *top + height);
        guiFont_->draw(wide, box, irr::video::SColor(request.colour), false, false, nullptr);
    }
    // The queue is cleared before the throw, so bad requests are not drawn again next frame.
    drawRequests_.clear();
    if (error) throw *error;
}

}  // namespace kove
