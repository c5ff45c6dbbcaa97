// The heads-up display during play: a frame sprite, a spinning coin fixed in front of
// the camera with the coin count beside it, and optional debug lines. Show creates
// what it needs the first time after start-up or after Hide, and draws from the next
// call on; text is queued for the engine's next frame.
#pragma once

#include <string>

#include "kove/I3DEngine.h"

class HUD {
public:
    // Nothing is loaded when engine is null.
    explicit HUD(kove::I3DEngine* engine);

    void Show(kove::I3DEngine* engine, int coins, float dt, kove::ICamera* camera);
    void Hide(kove::I3DEngine* engine);
    // Only while shown; the level lines only for a positive level length.
    void DrawDebugText(int fps, float frameTime, float x, float y, const std::string& levelName,
                       int levelLength);

    bool IsShown() const { return shown_; }

    const int smallFontSize = 24;
    const int bigFontSize = 80;
    // The frame sprite's picture, checked by the game before the display is made.
    static constexpr const char* kFrameSpriteFile = "frame.png";
    const std::string frameSpriteFile = kFrameSpriteFile;

private:
    kove::I3DEngine* engine_ = nullptr;
    kove::IFont* smallFont_ = nullptr;
    kove::IFont* bigFont_ = nullptr;
    kove::ISprite* frame_ = nullptr;
    kove::IMesh* coinMesh_ = nullptr;
    kove::IModel* coinModel_ = nullptr;
    bool shown_ = false;
};
