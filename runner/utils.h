// Process-level helpers of the host program: the console, the arguments and UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tarnel {

// Attaches to the parent process's console; when there is none and a debugger is attached,
// makes a console of its own and points the standard streams (ours and the engine's) at it.
void AttachOrCreateConsole();

// The process's command-line arguments as UTF-8, without the program path.
std::vector<std::string> CommandLineArgumentsUtf8();

// `text` as UTF-8; the empty text for null and for input that is not valid UTF-16.
std::string ToUtf8(const wchar_t *text);

} // namespace tarnel
