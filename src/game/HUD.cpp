/*
 * Loads the coin mesh and two sizes of one font when built, then makes the frame sprite and a coin
 * model attached to the camera on the first Show, and removes both in Hide; shown_ tells which of
 * the two it is in. The call that makes them returns before drawing, so the coin count appears
 * from the next call on. DrawDebugText draws nothing until Show has run.
 */
#include "HUD.h"

#include <cstdio>

#include "GameGlobals.h"

namespace {

constexpr unsigned kTextColour = 0xFF00FFFF;

// The number with six digits after the point.
std::string Fixed6(float value) {
    // Even the largest float prints as at most 47 characters with "%f", so 64 bytes never cut the
    // text.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

}  // namespace

HUD::HUD(kove::I3DEngine* engine) : engine_(engine) {
    if (engine == nullptr) return;
    engine->AddMediaFolder(modelsFolder);
    coinMesh_ = engine->LoadMesh("TwoPence.x");
    engine->AddMediaFolder(spritesFolder);
    smallFont_ = engine->CreateFont("Nova Square", smallFontSize);
    bigFont_ = engine->CreateFont("Nova Square", bigFontSize);
}

void HUD::Show(kove::I3DEngine* engine, int coins, float dt, kove::ICamera* camera) {
    if (!shown_) {
        frame_ = engine->CreateSprite(frameSpriteFile, 0.0f, 0.0f, 0.0f);
        if (coinMesh_ != nullptr) {
            coinModel_ = coinMesh_->CreateModel(0.168f, 0.1f, 0.25f);
            coinModel_->Scale(0.00065f);
            coinModel_->AttachToParent(camera);
        }
        shown_ = true;
        // This frame only builds; the count is drawn from the next call.
        return;
    }
    if (coinModel_ != nullptr) coinModel_->RotateY(230.0f * dt);
    if (bigFont_ != nullptr) {
        bigFont_->Draw(std::to_string(coins), engine->GetWidth() - 180, 63, kTextColour, 0, 0);
    }
}

void HUD::Hide(kove::I3DEngine* engine) {
    if (!shown_) return;
    // coinModel_ is only set from coinMesh_, so that mesh is there whenever the model is.
    if (coinModel_ != nullptr) coinMesh_->RemoveModel(coinModel_);
    coinModel_ = nullptr;
    if (frame_ != nullptr) engine->RemoveSprite(frame_);
    frame_ = nullptr;
    shown_ = false;
}

void HUD::DrawDebugText(int fps, float frameTime, float x, float y, const std::string& levelName,
                        int levelLength) {
    if (!shown_ || smallFont_ == nullptr) return;
    smallFont_->Draw("FPS: " + std::to_string(fps), 45, 40, kTextColour, 0, 0);
    smallFont_->Draw("FRAME TIME: " + Fixed6(frameTime), 45, 60, kTextColour, 0, 0);
    smallFont_->Draw("X: " + Fixed6(x), 45, 80, kTextColour, 0, 0);
    smallFont_->Draw("Y: " + Fixed6(y), 45, 100, kTextColour, 0, 0);
    if (levelLength > 0) {
        smallFont_->Draw("LEVEL NAME: " + levelName, 45, 120, kTextColour, 0, 0);
        smallFont_->Draw("LEVEL LENGTH: " + std::to_string(levelLength), 45, 140, kTextColour, 0, 0);
    }
}
