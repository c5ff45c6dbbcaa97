// Starts the game full screen on the X display of $DISPLAY, as the zimblo program does,
// and writes what the screen shows with the heads-up display and then with the menu:
//
//   game_screen_shot <run folder> <picture prefix>
//
// writes <prefix>-hud.ppm and <prefix>-menu.ppm (binary PPM of the whole screen) and
// prints the back buffer's size. Nothing in the pictures moves: the run folder has no
// star background, the heads-up display is shown with no time passing, and the menu
// gets no key. Exit status 0 when both pictures were written.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/GLDriverHold.h"
#include "Game.h"
#include "kove/Kove.h"

// Last: Xlib defines macros (None, Bool) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The whole screen as RGB bytes, top row first; empty when it cannot be read.
std::vector<std::uint8_t> ReadScreen(Display* display) {
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XSync(display, False);
    XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<std::uint8_t> rgb;
    if (image == nullptr) return rgb;
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // A 24-bit screen's usual layout is read straight from the image's bytes, as
    // XGetPixel for each pixel is slow on a large screen.
    const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    std::uint8_t* to = rgb.data();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
        for (int x = 0; x < width; ++x, to += 3) {
            if (bgrx) {
                to[0] = row[x * 4 + 2];
                to[1] = row[x * 4 + 1];
                to[2] = row[x * 4];
            } else {
                const unsigned long pixel = XGetPixel(image, x, y);
                to[0] = static_cast<std::uint8_t>(pixel >> 16);
                to[1] = static_cast<std::uint8_t>(pixel >> 8);
                to[2] = static_cast<std::uint8_t>(pixel);
            }
        }
    }
    XDestroyImage(image);
    return rgb;
}

bool AllBlack(const std::vector<std::uint8_t>& rgb) {
    for (const std::uint8_t v : rgb)
        if (v > 8) return false;
    return true;
}

// Draws frames until the screen shows the same picture, not a black one, twice in a
// row: the X server may show a frame a little after its present returns, and the
// first frames may come before the window is mapped. Empty after many frames without.
template <class DrawFrame>
std::vector<std::uint8_t> SettledScreen(Display* display, DrawFrame drawFrame) {
    std::vector<std::uint8_t> last;
    for (int attempt = 0; attempt < 300; ++attempt) {
        drawFrame();
        std::vector<std::uint8_t> now = ReadScreen(display);
        if (!now.empty() && now == last && !AllBlack(now)) return now;
        last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

bool WritePpm(const std::string& path, Display* display, const std::vector<std::uint8_t>& rgb) {
    const int screen = DefaultScreen(display);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << DisplayWidth(display, screen) << " " << DisplayHeight(display, screen) << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<bool>(out);
}

int Shoot(kove::I3DEngine* engine, Display* display, const std::string& prefix) {
    if (!engine->StartFullscreen(1920, 1080)) {
        std::cerr << "no full-screen start\n";
        return 2;
    }
    kove::test::KeepGLDriversLoaded();
    std::cout << "back buffer " << engine->GetWidth() << " x " << engine->GetHeight() << std::endl;
    Game game(engine);

    // The heads-up display as play shows it, before the menu's first step.
    const std::vector<std::uint8_t> hud = SettledScreen(display, [&] {
        engine->IsRunning();
        game.hud->Show(engine, 12, 0.0f, game.camera);
        engine->DrawScene(nullptr);
    });
    game.hud->Hide(engine);

    // The menu: its first frames show the logo, then the menu panel.
    for (int i = 0; i < 3 && engine->IsRunning(); ++i)
        game.Frame();
    const std::vector<std::uint8_t> menu = SettledScreen(display, [&] {
        if (engine->IsRunning()) game.Frame();
    });
    if (hud.empty() || menu.empty()) {
        std::cerr << "the screen did not settle\n";
        return 3;
    }
    if (!WritePpm(prefix + "-hud.ppm", display, hud) || !WritePpm(prefix + "-menu.ppm", display, menu)) {
        std::cerr << "cannot write the pictures\n";
        return 4;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: game_screen_shot <run folder> <picture prefix>\n";
        return 1;
    }
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // A report that waits for a key returns at once.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) return 1;
    std::error_code failed;
    std::filesystem::current_path(argv[1], failed);
    if (failed) {
        std::cerr << "cannot enter " << argv[1] << "\n";
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "no X display\n";
        return 1;
    }
    kove::I3DEngine* engine = kove::New3DEngine(kove::kVRN);
    int status = 1;
    try {
        status = Shoot(engine, display, argv[2]);
    } catch (const kove::CKovException& e) {
        std::cerr << "engine error: " << e.BoxText() << "\n";
    }
    engine->Delete();
    XCloseDisplay(display);
    return status;
}
