// The subcommand registry of tarnelctl. A subcommand is registered from its own source
// file with a static `Subcommand` object; its output is an interface and stays stable.
#pragma once

#include <QMultiMap>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnel::ctl {

// Arguments after the subcommand's name. Returns the process exit code.
using Handler = std::function<int(const QStringList &args)>;

struct Subcommand {
    // `gui`: the subcommand paints, so it runs under a QApplication (offscreen by default).
    Subcommand(const char *name, const char *usage, Handler handler, bool gui = false);
};

// Reads FILE, or standard input when `file` is empty or "-". Throws on a read error.
QByteArray readInput(const QString &file);

// Writes UTF-8 text to standard output / standard error as is.
void out(const QByteArray &text);
void err(const QByteArray &text);

// Splits `args` into options and positional arguments. `valued` names the options that
// take a value; a repeated option keeps every value. Throws std::invalid_argument for an
// unknown option or a missing value.
struct ParsedArgs {
    QMultiMap<QString, QString> options; // option name (with dashes) -> value ("" for flags)
    QStringList positional;
    bool has(const QString &opt) const { return options.contains(opt); }
    std::optional<QString> value(const QString &opt) const;
    QStringList values(const QString &opt) const; // in the order given
};
// Drops the offscreen platform's harmless remarks from standard error.
void quietOffscreenNotes();

ParsedArgs parseArgs(const QStringList &args, const QStringList &flags, const QStringList &valued);

} // namespace tarnel::ctl
