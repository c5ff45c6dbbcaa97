// Layouts and colour formats in the graphics interface's terms: vertex
// declarations, flexible-vertex-format codes and surface formats.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/gfx/GfxTypes.h"
#include "vrn/render/SDisplayMode.h"
#include "vrn/render/SMeshDataType.h"

namespace vrn {

// Slots a declaration array needs: 64 elements and the end marker.
constexpr unsigned kMaxVertexDeclSlots = plat::gfx::kMaxDeclElements + 1;

// Flexible-vertex-format bits.
constexpr std::uint32_t kFvfXyz = 0x002;
constexpr std::uint32_t kFvfXyzRhw = 0x004;
constexpr std::uint32_t kFvfXyzB1 = 0x006;
constexpr std::uint32_t kFvfXyzB2 = 0x008;
constexpr std::uint32_t kFvfXyzB3 = 0x00A;
constexpr std::uint32_t kFvfXyzB4 = 0x00C;
constexpr std::uint32_t kFvfXyzW = 0x4002;
constexpr std::uint32_t kFvfNormal = 0x010;
constexpr std::uint32_t kFvfPSize = 0x020;
constexpr std::uint32_t kFvfDiffuse = 0x040;
constexpr std::uint32_t kFvfSpecular = 0x080;
constexpr std::uint32_t kFvfTexCountShift = 8;
constexpr std::uint32_t kFvfLastBetaUByte4 = 0x1000;
constexpr std::uint32_t kFvfLastBetaColour = 0x8000;

// Writes the declaration of the layout into out (room for kMaxVertexDeclSlots
// elements), ending with the end marker. False when the layout cannot be
// expressed; what was already written stays.
bool VertexDeclFromDataStruct(const std::vector<SMeshDataType>& layout, plat::gfx::VertexElement* out);

// The flexible-vertex-format code of the layout, 0 when it has none.
std::uint32_t FVFFromDataStruct(const std::vector<SMeshDataType>& layout);

// Surface format to colour format, 0 (unknown) for others.
EColourFormat FormatFromD3D(plat::gfx::Format format);
// Colour format to surface format, kFmtUnknown for others.
plat::gfx::Format FormatToD3D(EColourFormat format);

}  // namespace vrn
