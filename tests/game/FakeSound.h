// The game's sound functions, recorded instead of played: each call appends its name.
#pragma once

#include <string>
#include <vector>

namespace fake {

std::vector<std::string>& SoundCalls();

}  // namespace fake
