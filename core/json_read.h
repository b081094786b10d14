// Reading JSON that comes from outside: the service's answers, the update manifest and the
// preferences. Nesting is refused before it is built, so no later copy, dump or destruction
// of a value read here recurses deeper than the limit, even on a 1 MB stack.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tarnel {

using Json = nlohmann::ordered_json;

// Containers inside one another, the outermost counting as 1. Node configurations nest under
// ten; the bound leaves room and keeps recursion over a value to a few kilobytes of stack.
inline constexpr int kJsonDepthLimit = 64;

// Any failure to read a JSON text: syntax, a number out of range, nesting past the limit.
// The text names a byte position at most, never a piece of the input: a broken body may
// carry node credentials, and a mirror could otherwise write into the logs.
class JsonFormatError : public std::runtime_error {
  public:
    JsonFormatError(const std::string &what, std::optional<std::size_t> byte, bool tooDeep);
    std::optional<std::size_t> byte() const { return m_byte; }
    bool tooDeep() const { return m_tooDeep; }

  private:
    std::optional<std::size_t> m_byte;
    bool m_tooDeep;
};

// The value of one complete JSON text in UTF-8. Throws JsonFormatError.
Json readJson(std::string_view text, int depthLimit = kJsonDepthLimit);

} // namespace tarnel
