// A private X server (Xvfb, started here) for tests that drive the program's real window
// from outside as a user would: the environment of programs shown on it, xdotool, windows by
// title, their geometry, and a picture of the whole screen.
#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

namespace tarnel::test {

struct XGeometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const XGeometry &) const = default;
};
std::ostream &operator<<(std::ostream &os, const XGeometry &g);

class XDisplay {
  public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    // Those of `programs` that are not installed.
    static QStringList missing(const QStringList &programs);

    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // ":N"; empty when the server did not start.
    QString name() const { return m_name; }
    // `base` with programs shown here, Qt ones included.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // Runs `program` on this display to its end; its standard output, trimmed.
    QString run(const QString &program, const QStringList &args,
                const QByteArray &input = {}) const;
    QString xdotool(const QStringList &args) const;

    // The first window whose whole title is `title`; empty when there is none.
    QString windowId(const QString &title, bool visibleOnly = true) const;
    XGeometry geometry(const QString &id) const;

    void click(QPoint at, int button = 1) const;
    // Presses keys by their X names ("Escape", "Return").
    void key(const QStringList &keys) const;

    // Saves the whole screen as a PNG at `path`; false when it could not.
    bool screenshot(const QString &path) const;

  private:
    QProcess m_server;
    QString m_name;
};

} // namespace tarnel::test
