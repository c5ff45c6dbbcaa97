// The gate before Irrlicht's picture decoders: an image loader added to a video driver
// last, so that Irrlicht asks it first of every picture it loads (skins, fonts'
// pictures, a mesh's textures, textures inside an archive). It reads the file (at most
// kMaxMediaFileSize bytes) and checks it (PictureCheck.h). A picture that passes is
// left to Irrlicht's own loaders (the file is put back at its start); for one that
// fails, the callback is told the file's name and why, and a 1 x 1 white picture is
// answered in its place, since a loader that answered nothing would let Irrlicht's
// own decoders read it after all.
//
// A name that is there but is no regular file (a folder, such as the one an empty
// texture name leads to, a FIFO, a device) is served as 64 zero bytes, which no loader
// of Irrlicht's makes a picture of: the texture is missing, as plain Irrlicht leaves a
// folder's, and a FIFO is never opened. Added first, this archive is asked before the
// ones added after it.
#pragma once

#include <irrlicht.h>

#include <string>

namespace kove {

using PictureRefused = void (*)(const std::string& name, const std::string& reason);

// Adds the gate to the device's driver and file system; refused is called for every
// picture that fails its check.
void AddPictureCheck(irr::IrrlichtDevice* device, PictureRefused refused);

}  // namespace kove
