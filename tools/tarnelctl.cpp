// tarnelctl: runs the client's own functions on files and prints what the client would do.
#include "tools/ctl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarnel::ctl {

namespace {
// One registered command: the usage line that usage() prints, the handler that main calls with the
// arguments after the command name, and whether the command needs a QApplication on a GUI platform
// rather than a QCoreApplication.
struct Entry {
    const char *usage;
    Handler handler;
    bool gui;
};

// The map is built on first use, so a Subcommand constructed during the static initialisation of
// any translation unit finds it ready, whatever the order of initialisation.
std::map<std::string, Entry> &registry()
{
    static std::map<std::string, Entry> commands;
    return commands;
}

// Prints the usage lines of all registered commands on stderr in name order, since std::map sorts
// its keys, and returns 2, the same code main uses for bad arguments.
int usage()
{
    std::string text = "usage: tarnelctl COMMAND [ARGS...]\n";
    for (const auto &[name, entry] : registry())
        text += std::string("  ") + entry.usage + "\n";
    std::fputs(text.c_str(), stderr);
    return 2;
}
} // namespace

Subcommand::Subcommand(const char *name, const char *usageText, Handler handler, bool gui)
{
    // A second registration under the same name replaces the first.
    registry()[name] = Entry{usageText, std::move(handler), gui};
}

QByteArray readInput(const QString &file)
{
    QFile f;
    bool opened = false;
    // An empty name or "-" reads standard input.
    if (file.isEmpty() || file == QLatin1String("-")) {
        opened = f.open(stdin, QIODevice::ReadOnly);
    } else {
        f.setFileName(file);
        opened = f.open(QIODevice::ReadOnly);
    }
    // The runtime_error reaches main, which exits with code 3.
    if (!opened)
        throw std::runtime_error(("cannot read " + file + ": " + f.errorString()).toStdString());
    return f.readAll();
}

void out(const QByteArray &text)
{
    // Bytes are written unconverted and flushed at once, so stdout and stderr output keep their
    // relative order.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void err(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// The last occurrence wins: "--x a --x b" gives "b".
std::optional<QString> ParsedArgs::value(const QString &opt) const
{
    const auto all = values(opt);
    if (all.isEmpty())
        return std::nullopt;
    return all.last();
}

QStringList ParsedArgs::values(const QString &opt) const
{
    QStringList all = options.values(opt); // QMultiMap gives the newest first
    // QMultiMap::values lists the newest value first, so the list is reversed into command-line
    // order.
    std::reverse(all.begin(), all.end());
    return all;
}

ParsedArgs parseArgs(const QStringList &args, const QStringList &flags, const QStringList &valued)
{
    ParsedArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Only arguments of two or more characters starting with "--" are options; "-" and "-x"
        // are positional, and a bare "--" is an unknown option and throws.
        if (a.size() > 1 && a.startsWith(QLatin1String("--"))) {
            if (flags.contains(a)) {
                parsed.options.insert(a, QString());
            } else if (valued.contains(a)) {
                // A valued option in last place throws; otherwise the next argument is taken as
                // its value even if it starts with "--".
                if (i + 1 >= args.size())
                    throw std::invalid_argument(("missing value for " + a).toStdString());
                parsed.options.insert(a, args[++i]);
            } else {
                throw std::invalid_argument(("unknown option " + a).toStdString());
            }
        } else {
            parsed.positional << a;
        }
    }
    return parsed;
}

// The offscreen platform remarks on what it cannot do (raising windows, size hints, a tray)
// and on a missing runtime folder; none concerns a picture, and they would bury real errors.
void quietOffscreenNotes()
{
    // The handler is installed once, however often this is called; `previous` keeps the handler it
    // replaced, and every message not matched below is passed on to it.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (message.startsWith(QLatin1String("This plugin does not support")) ||
                message.contains(QLatin1String("systemTrayWindowChanged")) ||
                message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
                return;
            previous(type, context, message);
        });
}

} // namespace tarnel::ctl

int main(int argc, char **argv)
{
    // No command name, or one that is not registered, prints the usage and exits with 2.
    if (argc < 2)
        return tarnel::ctl::usage();
    const auto it = tarnel::ctl::registry().find(argv[1]);
    if (it == tarnel::ctl::registry().end())
        return tarnel::ctl::usage();
    std::unique_ptr<QCoreApplication> app;
    if (it->second.gui) {
        // A platform already chosen in the environment is kept; otherwise offscreen lets GUI
        // commands run without a display.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The filter goes in before the QApplication exists, so notes printed while the platform
        // starts are filtered too.
        tarnel::ctl::quietOffscreenNotes();
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // mid(2) drops the program path and the command name.
    QStringList args = QCoreApplication::arguments().mid(2);
    try {
        return it->second.handler(args);
    } catch (const std::invalid_argument &e) {
        tarnel::ctl::err(QByteArray("tarnelctl: ") + e.what() + "\n");
        return 2;
    } catch (const std::exception &e) {
        tarnel::ctl::err(QByteArray("tarnelctl: ") + e.what() + "\n");
        return 3;
    }
}
