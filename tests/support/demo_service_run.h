// The demo service program of this build (`tarnel-demo serve`) as a child process, on free
// ports and in a folder of its own: what it announced in its ready file, and its console.
#pragma once

#include "core/async.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace tarnel::test {

class DemoServiceRun {
  public:
    // <build>/demo/tarnel-demo.
    static QString program();

    // Starts it and waits for its ready file; throws when it does not get there. `home`: the
    // service's folder; empty: a private temporary one.
    explicit DemoServiceRun(QString home = {});
    ~DemoServiceRun();
    DemoServiceRun(const DemoServiceRun &) = delete;
    DemoServiceRun &operator=(const DemoServiceRun &) = delete;

    QString home() const { return m_home; }
    // From the ready file.
    QString service, site, key, email, updateKey;

    // Everything it wrote to standard output so far.
    QString console();
    // The first console line matching `pattern`, waited for until `limit`.
    std::optional<QRegularExpressionMatch> waitForLine(const QRegularExpression &pattern,
                                                       Millis limit = 10s);

  private:
    QTemporaryDir m_dir;
    QString m_home;
    QProcess m_process;
    QByteArray m_out;
};

} // namespace tarnel::test
