#!/usr/bin/env python3
"""Writes every model, texture, sprite, sound, level and layout file of the game
into its run folder (game/ by default).

    python3 tools/media/make_media.py [run-folder] [--check-levels] [--preview]

--check-levels also plays each level through at 30, 60 and 144 frames a second
and fails when one cannot be finished; --preview prints the level layouts."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import images  # noqa: E402
import levels  # noqa: E402
import models  # noqa: E402
import sounds  # noqa: E402


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game")
    root = os.path.normpath(root)
    media = os.path.join(root, "media")
    model_dir = os.path.join(media, "models")
    sprite_dir = os.path.join(media, "sprites")
    sound_dir = os.path.join(media, "sounds")
    map_dir = os.path.join(root, "maps")
    for d in (model_dir, sprite_dir, sound_dir, map_dir):
        os.makedirs(d, exist_ok=True)

    if "--preview" in argv:
        for name, make in levels.LEVELS:
            print(name)
            print(make().preview())
            print()

    if "--check-levels" in argv and not levels.check_all():
        return 1

    def m(name):
        return os.path.join(model_dir, name)

    models.write_x(m("Cube.x"), models.cube(), "FloorTexture.png")
    models.write_x(m("TwoPence.x"), models.coin(), "TwoPence.png")
    models.write_x(m("Wheel.x"), models.wheel(), "saw.png")
    models.write_x(m("spike.x"), models.spike())
    models.write_x(m("jumpPad.x"), models.jump_pad())
    models.write_x(m("floor.x"), models.floor(), "menu_floor.png")
    models.write_x(m("stars.x"), models.stars(), "Background new.png")
    models.write_x(m("skyscraper02.x"), models.skyscraper(), "skyscraper02.png")
    models.write_x(m("Building03.x"), models.building03(), "Building03.png")
    models.write_x(m("Building07.x"), models.building07(), "Building07.png")
    models.write_x(m("Building09.x"), models.building09(), "Building09.png")

    images.floor_texture(m("FloorTexture.png"))
    images.player_texture(m("playertexture.png"))
    images.coin_texture(m("TwoPence.png"))
    images.saw_texture(m("saw.png"))
    images.menu_floor(m("menu_floor.png"))
    images.background(m("Background new.png"))
    images.window_texture(m("skyscraper02.png"), (0.12, 0.16, 0.3), [(0.5, 0.9, 1.0), (0.8, 0.95, 1.0)], 21)
    images.window_texture(m("Building03.png"), (0.3, 0.16, 0.12), [(1.0, 0.85, 0.4), (1.0, 0.7, 0.3)], 22)
    images.window_texture(m("Building07.png"), (0.16, 0.16, 0.2), [(0.95, 0.95, 0.85), (1.0, 0.5, 0.9)], 23, 4, 0.4)
    images.window_texture(m("Building09.png"), (0.1, 0.25, 0.25), [(1.0, 0.6, 0.25), (0.4, 1.0, 0.8)], 24)

    def s(name):
        return os.path.join(sprite_dir, name)

    images.logo(s("logo_small.png"))
    for i in range(3):
        images.menu(s("menu%d.png" % (i + 1)), i)
    images.frame(s("frame.png"))

    def a(name):
        return os.path.join(sound_dir, name)

    sounds.write_wav(a("jump.wav"), sounds.jump())
    sounds.write_wav(a("coin_pickup.wav"), sounds.coin())
    sounds.write_wav(a("death.wav"), sounds.death())
    sounds.write_wav(a("portal.wav"), sounds.portal())
    sounds.write_wav(a("Menu.wav"), sounds.menu_music(), 0.8)
    sounds.write_wav(a("Level 1.wav"), sounds.level_music(), 0.8)

    for name, make in levels.LEVELS:
        with open(os.path.join(map_dir, name), "w", newline="\n") as f:
            f.write(make().text())
    with open(os.path.join(root, "Scenery.txt"), "w", newline="\n") as f:
        f.write("\n".join(levels.SCENERY) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
