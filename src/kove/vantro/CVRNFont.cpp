/*
 * Wraps a renderer font. The measuring calls go straight to the renderer font through CallVantro,
 * while Draw only appends a request to drawRequests_. FlushDrawRequests replays those requests in
 * order, turning each 0xAARRGGBB colour into four floats and clamping each alignment, and empties
 * the queue whether or not a draw throws. The destructor gives the font back to the texture
 * manager that made it and reports failures instead of raising them.
 */
#include "kove/vantro/CVRNFont.h"

#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/common/CColour.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/IFont.h"
#include "vrn/render/ITextureManager.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNFont";

// Takes the byte at shift and scales it to 0 to 1. For 0x80FF4000, shift 16 gives 0xFF, which is
// 1.0, and shift 8 gives 0x40 = 64, which is about 0.251.
float ColourByte(std::uint32_t colour, int shift) {
    return static_cast<float>((colour >> shift) & 0xFFu) / 255.0f;
}

// Passes the red, green and blue bytes (bits 16, 8 and 0) first and the alpha byte (bit 24) last.
vrn::CColour ColourFromARGB(std::uint32_t colour) {
    return vrn::CColour(ColourByte(colour, 16), ColourByte(colour, 8), ColourByte(colour, 0),
                        ColourByte(colour, 24));
}

// The renderer font is only ever given 0, 1 or 2.
int ClampAlignment(int alignment) {
    // For example, 3 or -1 becomes 0, so an unchecked caller value never reaches the renderer
    // font.
    return alignment >= 0 && alignment <= 2 ? alignment : 0;
}

}  // namespace

CVRNFont::CVRNFont(vrn::ITextureManager* textureManager, vrn::IFont* font)
    : textureManager_(textureManager), font_(font) {}

CVRNFont::~CVRNFont() {
    try {
        // A wrapper missing either pointer has nothing to give back.
        if (textureManager_ && font_) textureManager_->RemoveFont(font_);
    } catch (...) {
        vrn::ReportDestructorFailure("kove::CVRNFont::~CVRNFont");
    }
}

int CVRNFont::MeasureTextWidth(const std::string& text) {
    return CallVantro(kClassName, "MeasureTextWidth", __FILE__, [&] {
        int width = 0;
        font_->MeasureText(text, &width, nullptr);
        return width;
    });
}

int CVRNFont::MeasureTextHeight(const std::string& text) {
    return CallVantro(kClassName, "MeasureTextHeight", __FILE__, [&] {
        int height = 0;
        font_->MeasureText(text, nullptr, &height);
        return height;
    });
}

void CVRNFont::Draw(const std::string& text, int x, int y, unsigned colour, int hAlign, int vAlign) {
    CallVantro(kClassName, "Draw", __FILE__, [&] {
        drawRequests_.push_back(SDrawRequest{text, x, y, colour, hAlign, vAlign});
    });
}

void CVRNFont::FlushDrawRequests() {
    // Part of the engine's frame, whose call made the call note: a note here, between the
    // frame's GL steps, would make the device ask the driver again in the same frame.
    CallWrapped(kClassName, "FlushDrawRequests", __FILE__, [&] {
        // Clearing in the catch keeps a failed flush from drawing the same texts again in the next
        // frame; the exception still propagates.
        try {
            for (const SDrawRequest& request : drawRequests_)
                font_->Draw(request.text, request.x, request.y, ColourFromARGB(request.colour),
                            ClampAlignment(request.hAlign), ClampAlignment(request.vAlign));
        } catch (...) {
            drawRequests_.clear();
            throw;
        }
        drawRequests_.clear();
    });
}

}  // namespace kove
