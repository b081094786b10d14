// The program of the journeys (support/journey_client_tool.cpp) as a child process on an X
// display: started against a demo service, asked what its windows show and where.
#pragma once

#include "core/async.h"

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace tarnel::test {

// One visible widget or menu entry with an accessible name, in screen coordinates.
struct ShownItem {
    QString top;  // the title of its top-level window
    QString kind; // its class, "QAction" for a menu entry
    QRect rect;
    bool enabled = true;
    QString name;
};

class JourneyClient {
  public:
    // Starts it on `env` (the display and the user's folders) against the demo service whose
    // folder is `demoHome`.
    JourneyClient(const QProcessEnvironment &env, const QString &demoHome);
    ~JourneyClient();
    JourneyClient(const JourneyClient &) = delete;
    JourneyClient &operator=(const JourneyClient &) = delete;

    QProcess &process() { return m_process; }

    // What is shown now; empty when the program does not answer.
    QList<ShownItem> screen();
    // The first shown item `match` accepts, waited for until `limit`.
    std::optional<ShownItem> waitFor(const std::function<bool(const ShownItem &)> &match,
                                     Millis limit = 20s);
    // The first shown item named exactly `name`, of class `kind` when it is given.
    std::optional<ShownItem> waitFor(const QString &name, const QString &kind = {},
                                     Millis limit = 20s);
    // Every name shown now, one a line, for failure messages.
    QString names();

  private:
    QProcess m_process;
};

} // namespace tarnel::test
