// The settings page: the connection mode, three switches, the support and log actions, the
// key removal and what there is to know about the application.
#pragma once

#include "core/async.h"

#include <QWidget>

#include <functional>

namespace tarnel {

class AppState;
class Dialog;
class KonturButton;
class Stroka;
class Switch;
class TextLabel;
class VariantGroup;
class ZhurnalDialog;
struct ZhurnalSource;

// What the page shows and opens that is fixed when the program is built.
struct NastroykiValues {
    QString appVersion;
    QString supportBotLink; // carries "start=s_app"
    QString supportBotHandle;
    QString supportEmail;
    QString coreProjectLink; // named in the licences
    QString tunDriverLink;

    static NastroykiValues fromBuild();
};

struct NastroykiOptions {
    NastroykiValues values = NastroykiValues::fromBuild();
    // Reads the device number; empty: `deviceHwid` on the state's preferences.
    std::function<QCoro::Task<QString>()> readDeviceNumber;
};

class NastroykiPage : public QWidget {
    Q_OBJECT
  public:
    explicit NastroykiPage(AppState &state, QWidget *parent = nullptr);
    NastroykiPage(AppState &state, NastroykiOptions options, QWidget *parent = nullptr);

    // Empty until the read started with the page has answered.
    QString deviceNumber() const { return m_deviceNumber; }
    // Shows `number` as the device number, as the read does when it answers.
    void showDeviceNumber(const QString &number);

    // Opens one of the page's dialogs as its button would, for a picture of the screen; the
    // log dialog then shows `log` (its lines and path) instead of the engine's.
    enum class Opened { log, licenses, removeKey };
    QWidget *openForPreview(Opened which, const ZhurnalSource &log);

  private:
    // The dialogs, opened without blocking (window-modal); each deletes itself when closed.
    // The log dialog reads the engine's log, or `source` when one is given.
    ZhurnalDialog *_showLog();
    ZhurnalDialog *_showLog(ZhurnalSource source);
    Dialog *_showLicenses();
    // Only "Удалить ключ" removes the key; any other way of closing keeps it.
    Dialog *_confirmRemoveKey();
    // Puts `text` on the clipboard and says so at the bottom of the window.
    void _copy(const QString &text);

    QWidget *buildModePanel();
    QWidget *buildSwitchPanels();
    QWidget *buildActionsPanel();
    QWidget *buildAboutPanel();
    void sync();
    void syncAutostart();
    QCoro::Task<> _readDeviceNumber(std::function<QCoro::Task<QString>()> read);

    AppState &m_state;
    NastroykiValues m_values;
    QString m_deviceNumber;
    VariantGroup *m_mode = nullptr;
    Switch *m_connectOnLaunch = nullptr;
    Switch *m_showStreet = nullptr;
    Switch *m_autostart = nullptr;
    TextLabel *m_autostartNote = nullptr;
    TextLabel *m_autostartError = nullptr;
    Stroka *m_device = nullptr;
    TextLabel *m_updateMessage = nullptr;
    KonturButton *m_checkUpdate = nullptr;
};

} // namespace tarnel
