// The line a file the engine refuses gets on standard error, and what of text from
// elsewhere (a loading process's reason, a name) may stand in it.
//
// Contract: ReportRefusedFile writes one line for a reason of one line; OneLine makes any
// text one (a loading process's reason goes through it before it stands in a refusal).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kove {

// Text from elsewhere (a loading process, a name) fit for one line: at most maxBytes of
// it, "..." after it when there was more; its control bytes, a backslash and bytes that
// are no UTF-8 of a printable character shown as \xNN.
std::string OneLine(std::string_view text, std::size_t maxBytes);

// One line on standard error: "Can't load <what> <name>: <reason>".
void ReportRefusedFile(const char* what, const std::string& name, const std::string& reason);

}  // namespace kove
