// What the fuzz targets share: the input as bytes, its first-line split, and the failure of a
// property that must hold for every input.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tarnel::fuzz {

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A header value and a body in one input: "HEADER\nBODY". Without a line break the input is
// all body and the header is absent; an empty first line gives an empty header.
struct HeaderAndBody {
    std::optional<QByteArray> header;
    QByteArray body;
};

inline HeaderAndBody splitFirstLine(const QByteArray &input)
{
    const qsizetype cut = input.indexOf('\n');
    if (cut < 0)
        return {std::nullopt, input};
    return {input.left(cut), input.mid(cut + 1)};
}

// Reported like a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

} // namespace tarnel::fuzz
