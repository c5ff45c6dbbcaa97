// Zimblo: runs from its run folder (media, maps and Scenery.txt below the working
// folder). Takes no arguments.
#include <exception>
#include <iostream>

#include "Game.h"
#include "kove/Kove.h"

int main() {
    kove::I3DEngine* engine = nullptr;
    try {
        engine = kove::New3DEngine(kove::kVRN);
        engine->StartFullscreen(1920, 1080);
        Game game(engine);
        while (engine->IsRunning())
            game.Frame();
        engine->Delete();
        return 0;
    } catch (const kove::CKovException& e) {
        e.ShowErrorBox();
    } catch (const std::exception& e) {
        std::cout << "Zimblo: " << e.what() << std::endl;
    }
    return 1;
}
