// Reading the few PowerShell texts the client sends: the encoded-command form and
// single-quoted strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::compat {

// The text behind "-EncodedCommand": Base64 of UTF-16LE code units. nullopt when the Base64 is
// malformed or the byte count is odd; unpaired surrogates become U+FFFD.
std::optional<std::string> decodeEncodedCommand(std::string_view base64);

// Marks the place of one single-quoted PowerShell string's content in a template.
inline constexpr char kQuoted = '\x01';

// Matches `text` against `pattern`, literal except for each kQuoted, which takes the content
// of a single-quoted string. As in PowerShell, the typographic single quotes U+2018 to U+201B
// are quotes like the apostrophe: any of them ends the string, and two in a row stand for the
// second one. Returns the unquoted contents in order, or nullopt when the text is not exactly
// of that form.
std::optional<std::vector<std::string>> matchTemplate(std::string_view text,
                                                      std::string_view pattern);

// Splits a Windows command line ("prog" arg ...) into its words; double quotes group words.
std::vector<std::string> splitCommandLine(std::string_view line);

} // namespace tarnel::compat
