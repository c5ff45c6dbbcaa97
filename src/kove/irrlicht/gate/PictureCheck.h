// Whether Irrlicht 1.8's picture decoders stay within their buffers on a file: the
// run-length decoders of BMP (RLE8, RLE4), PCX and TGA (RLE) trust the runs they read,
// and its JPEG reader keeps a row's length in 16 bits. The file is walked as those
// decoders walk it, without decoding a pixel, in time bounded by the file's size and
// memory independent of the sizes it declares.
//
// A file is checked as every decoder Irrlicht runs on it: Irrlicht asks its loaders by
// the name's extension (case-blind), then by content (a bitmap starts "BM", a JPEG
// picture FF D8 FF, a PCX picture byte 0x0a, a TGA picture ends with TGA's footer),
// each round in the order bitmap, JPEG, PNG, TGA, PCX, then the rest, and keeps the
// first picture a decoder makes. A decoder that gives up on the file's header leaves it
// to the next; the walk stops at one that surely makes a picture. Pictures of other kinds
// and other encodings pass: the probe (MediaProbe.h) covers them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kove {

// Nothing when the picture can be handed to Irrlicht; else why not, for one line of
// standard error: a header cut short, a run that writes past the buffer Irrlicht makes
// for the pixels, a run that reads past the pixel data or the file's end, sizes out of
// the decoder's range, or a JPEG row longer than 65535 bytes.
std::optional<std::string> PictureFault(const unsigned char* data, std::size_t size, const std::string& name);

}  // namespace kove
