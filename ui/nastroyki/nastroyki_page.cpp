/*
 * Shows and edits the application settings held in AppState. The constructor builds a fixed column
 * of panels once and keeps pointers to the controls whose state comes from AppState. sync rewrites
 * all of them on every AppState::changed. A user action never changes a control directly: it
 * starts a detached AppState task, and the next changed signal brings the new values back. The
 * device number arrives later from an asynchronous read, and each dialog is created per click,
 * opened window-modal and deletes itself when closed.
 */
#include "ui/nastroyki/nastroyki_page.h"

#include "core/app_state.h"
#include "tarnel/build_settings.h"
#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/scrolling.h"
#include "ui/kit/surfaces.h"
#include "ui/kit/switch.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"
#include "ui/nastroyki/nastroyki_dialogs.h"
#include "ui/nastroyki/zhurnal_dialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr int kMaxColumn = 720; // the column stops growing here on wide windows

// The size is passed explicitly because a string_view need not be null-terminated.
QString fromView(std::string_view v)
{
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// A link that cannot be opened (no browser, no mail program) has no visible effect.
void openLink(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link));
}

// Every panel on the page goes through here; callers that need tighter or uneven padding pass
// their own margins.
Steklo *panel(QWidget *content, QMargins padding = QMargins(18, 14, 18, 16))
{
    return new Steklo(content, padding);
}

// Used for the wrapped notes under switches, and in ruby for the autostart error.
TextLabel *subtitle(const QString &text, QRgb color = V::tekst2)
{
    return new TextLabel(text, V::text(13, QColor::fromRgba(color)), TextLabel::Fit::wrap);
}

} // namespace

// Positional initialisation: the order must match the field order of NastroykiValues. All fields
// are QString, so a reordered field would silently swap texts.
NastroykiValues NastroykiValues::fromBuild()
{
    return {fromView(build::kAppVersion),       fromView(build::kSupportBotLink),
            fromView(build::kSupportBotHandle), fromView(build::kSupportEmail),
            fromView(build::kCoreProjectLink),  fromView(build::kTunDriverLink)};
}

// Delegates with default options, i.e. the build values and the deviceHwid read.
NastroykiPage::NastroykiPage(AppState &state, QWidget *parent)
    : NastroykiPage(state, NastroykiOptions{}, parent)
{
}

// Only options.values is moved here; options.readDeviceNumber stays intact until the read is
// started at the end of the constructor.
NastroykiPage::NastroykiPage(AppState &state, NastroykiOptions options, QWidget *parent)
    : QWidget(parent), m_state(state), m_values(std::move(options.values))
{
    auto *column = new QWidget;
    column->setMaximumWidth(kMaxColumn);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(24, 14, 24, 28);
    rows->setSpacing(14);
    rows->addWidget(new TextLabel(QStringLiteral("Настройки"), V::zag(24), TextLabel::Fit::line));
    // The build functions set the m_ control pointers that sync dereferences, so they must all run
    // before the first sync.
    rows->addWidget(buildModePanel());
    rows->addWidget(buildSwitchPanels());
    rows->addWidget(buildActionsPanel());
    rows->addWidget(buildAboutPanel());
    rows->addStretch(1);

    // The extra row with Qt::AlignLeft keeps the capped column at the left, leaving any extra
    // width of a wide window to its right.
    auto *area = new QWidget;
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(column, 1, Qt::AlignLeft);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(skyScrollArea(area));

    // Connected before the first sync so that no change is missed; each changed signal rewrites
    // every control from the state.
    connect(&m_state, &AppState::changed, this, &NastroykiPage::sync);
    // Fills the controls once, since no changed signal has come yet.
    sync();
    // Started last, once m_device exists. The task is detached, and showDeviceNumber runs whenever
    // the read answers.
    detach(_readDeviceNumber(std::move(options.readDeviceNumber)), QStringLiteral("device number"));
}

QWidget *NastroykiPage::buildModePanel()
{
    // A nullopt choice is ignored; only a real mode that differs from the current one reaches
    // setMode.
    m_mode = new VariantGroup(m_state.mode, [this](std::optional<ConnectMode> chosen) {
        // The mode already in use is not set again: that would rebuild a link that is up.
        if (chosen && *chosen != m_state.mode)
            detach(m_state.setMode(*chosen), QStringLiteral("setMode"));
    });
    auto *options = new QVBoxLayout(m_mode);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(2);
    options->addWidget(new Variant(
        ConnectMode::tun, QStringLiteral("Весь компьютер"),
        QStringLiteral(
            "Все программы и игры. Windows один раз спросит разрешение при подключении.")));
    options->addWidget(new Variant(
        ConnectMode::systemProxy, QStringLiteral("Только браузеры"),
        QStringLiteral("Без запроса разрешения. Подойдёт, если первый способ не сработал.")));
    return panel(m_mode, QMargins(8, 8, 8, 8));
}

QWidget *NastroykiPage::buildSwitchPanels()
{
    // The lambdas capture s, which names m_state itself, so they stay usable after this function
    // returns for as long as the AppState outlives the page.
    AppState &s = m_state;
    m_connectOnLaunch =
        new Switch(QStringLiteral("Подключаться при запуске"), s.connectOnLaunch, [&s](bool v) {
            detach(s.setConnectOnLaunch(v), QStringLiteral("setConnectOnLaunch"));
        });
    m_showStreet =
        new Switch(QStringLiteral("Показывать уличные узлы"), s.showStreet,
                   [&s](bool v) { detach(s.setShowStreet(v), QStringLiteral("setShowStreet")); });
    // Built without a toggle handler: syncAutostart installs or removes it depending on
    // autostartBusy.
    m_autostart = new Switch(QStringLiteral("Запускать вместе с Windows"), s.startWithWindows, {});
    // The note and the error start empty; syncAutostart fills them and picks which one shows.
    m_autostartNote = subtitle({});
    m_autostartError = subtitle({}, V::rubin);
    m_autostartError->setLive(true);

    // Stacks its items 2 pixels apart in one panel with the switch panels' padding.
    auto makePanel = [](QList<QWidget *> items) {
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        for (QWidget *item : items)
            rows->addWidget(item);
        return panel(content, QMargins(18, 8, 14, 12));
    };
    auto *panels = new QWidget;
    auto *rows = new QVBoxLayout(panels);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    rows->addWidget(makePanel({m_connectOnLaunch}));
    rows->addWidget(makePanel(
        {m_showStreet, subtitle(QStringLiteral("Нужны, если компьютер работает от мобильного "
                                               "интернета. Расходуют гигабайты тарифа."))}));
    rows->addWidget(makePanel({m_autostart, m_autostartNote, m_autostartError}));
    return panels;
}

QWidget *NastroykiPage::buildActionsPanel()
{
    const QColor zoloto = QColor::fromRgba(V::zoloto);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    // The link is captured by value, so this button's action does not touch the page.
    rows->addWidget(new KonturButton(
        QStringLiteral("Написать в поддержку"),
        [link = m_values.supportBotLink] { openLink(link); }, zoloto));
    rows->addWidget(new KonturButton(
        QStringLiteral("Журнал подключения"), [this] { _showLog(); }, zoloto));
    // Removal always goes through the confirmation dialog, never straight to AppState.
    rows->addWidget(new KonturButton(
        QStringLiteral("Удалить ключ с этого устройства"), [this] { _confirmRemoveKey(); },
        QColor::fromRgba(V::rubin)));
    return panel(content, QMargins(18, 16, 18, 16));
}

QWidget *NastroykiPage::buildAboutPanel()
{
    const NastroykiValues &v = m_values;
    // The value stays empty and the row untappable until showDeviceNumber receives a number.
    m_device = new Stroka(QStringLiteral("Номер устройства"), {}, true,
                          QStringLiteral("Скопировать номер"));
    m_updateMessage = new TextLabel({}, V::text(13.5), TextLabel::Fit::wrap);
    // Created without an action; sync installs it, or withholds it during a check.
    m_checkUpdate =
        new KonturButton(QStringLiteral("Проверить обновления"), {}, QColor::fromRgba(V::zoloto));
    // "Проверяем…" is shorter: the button keeps its width so that "Лицензии" stays in place.
    m_checkUpdate->setMinimumWidth(m_checkUpdate->sizeHint().width());

    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // Texts outside the rows start where the rows' labels do.
    auto *heading = new QVBoxLayout;
    // Indented by Stroka::kInset, so the heading lines up with the row labels below it.
    heading->setContentsMargins(Stroka::kInset, 0, 0, 6);
    heading->addWidget(new Razdel(QStringLiteral("О приложении"), {}));
    rows->addLayout(heading);
    rows->addWidget(new Stroka(QStringLiteral("Версия"), v.appVersion, true));
    rows->addWidget(m_device);
    rows->addWidget(new Stroka(QStringLiteral("Telegram"), v.supportBotHandle, false,
                               QStringLiteral("Открыть бот"),
                               [link = v.supportBotLink] { openLink(link); }));
    // The address is turned into a mailto: link when the row is tapped.
    rows->addWidget(new Stroka(
        QStringLiteral("Почта"), v.supportEmail, false, QStringLiteral("Написать письмо"),
        [mail = v.supportEmail] { openLink(QStringLiteral("mailto:") + mail); }));
    auto *update = new QVBoxLayout;
    update->setContentsMargins(Stroka::kInset, 10, 0, 0);
    update->setSpacing(10);
    update->addWidget(m_updateMessage);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_checkUpdate);
    buttons->addWidget(new TextButton(QStringLiteral("Лицензии"), [this] { _showLicenses(); }));
    buttons->addStretch(1);
    update->addLayout(buttons);
    rows->addLayout(update);
    return panel(content, QMargins(8, 16, 14, 14));
}

// Recomputes everything from the state, so calling it any number of times leaves the same result.
void NastroykiPage::sync()
{
    const AppState &s = m_state;
    m_mode->setSelected(s.mode);
    m_connectOnLaunch->setOn(s.connectOnLaunch);
    m_showStreet->setOn(s.showStreet);
    syncAutostart();

    // The message is both cleared and hidden when the state holds none, so no stale text survives.
    m_updateMessage->setText(s.updateMessage.value_or(QString()));
    m_updateMessage->setVisible(s.updateMessage.has_value());
    m_checkUpdate->setLabel(s.checkingUpdate ? QStringLiteral("Проверяем…")
                                             : QStringLiteral("Проверить обновления"));
    // While a check runs the button has no action, so repeated presses cannot start a second
    // check; the next sync after the check ends restores the action.
    if (s.checkingUpdate)
        m_checkUpdate->setAction({});
    else
        m_checkUpdate->setAction([&state = m_state] {
            detach(state.checkForUpdate(true), QStringLiteral("checkForUpdate"));
        });
}

void NastroykiPage::syncAutostart()
{
    const AppState &s = m_state;
    // The switch position is always taken from the state, not from the user's last toggle.
    m_autostart->setOn(s.startWithWindows);
    // While Windows asks, the switch waits; an earlier failure gives way to the request.
    if (s.autostartBusy) {
        m_autostart->setOnToggle({});
    } else {
        m_autostart->setOnToggle([&state = m_state](bool v) {
            detach(state.setStartWithWindows(v), QStringLiteral("setStartWithWindows"));
        });
    }
    // Three cases. When busy, the note asks the user to confirm and the error is hidden. When idle
    // with an error, the note is hidden and the error text shows. When idle without an error, the
    // default note shows.
    const bool failed = !s.autostartBusy && s.autostartError.has_value();
    m_autostartNote->setText(
        s.autostartBusy ? QStringLiteral("Подтвердите запрос Windows.")
                        : QStringLiteral("Приложение стартует свёрнутым в трей, без запроса "
                                         "разрешения."));
    m_autostartNote->setVisible(!failed);
    m_autostartError->setText(failed ? *s.autostartError : QString());
    m_autostartError->setVisible(failed);
}

// m_deviceNumber backs deviceNumber() and is read by the copy lambda when the row is tapped. An
// empty number removes the tap, so nothing empty can be copied.
void NastroykiPage::showDeviceNumber(const QString &number)
{
    m_deviceNumber = number;
    m_device->setValue(number);
    if (number.isEmpty())
        m_device->setOnTap({});
    else
        m_device->setOnTap([this] { _copy(m_deviceNumber); });
}

// After the co_await the page may already be deleted, so it is reached only through the QPointer.
// m_state is used only before the first suspension.
QCoro::Task<> NastroykiPage::_readDeviceNumber(std::function<QCoro::Task<QString>()> read)
{
    QPointer<NastroykiPage> self(this);
    QString number;
    if (read)
        number = co_await read();
    else
        number = co_await deviceHwid(m_state.preferences);
    if (self)
        self->showDeviceNumber(number);
}

void NastroykiPage::_copy(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    TransientMessage::show(this, QStringLiteral("Номер устройства скопирован"));
}

// Opened::removeKey leaves the switch and reaches the final return, so every path returns a
// dialog.
QWidget *NastroykiPage::openForPreview(Opened which, const ZhurnalSource &log)
{
    switch (which) {
    case Opened::log:
        return _showLog(log);
    case Opened::licenses:
        return _showLicenses();
    case Opened::removeKey:
        break;
    }
    return _confirmRemoveKey();
}

ZhurnalDialog *NastroykiPage::_showLog()
{
    return _showLog(ZhurnalSource::of(m_state.engine));
}

// Parented to the page. open() returns at once, and WA_DeleteOnClose means the returned pointer is
// valid only until the dialog closes.
ZhurnalDialog *NastroykiPage::_showLog(ZhurnalSource source)
{
    auto *dialog = new ZhurnalDialog(std::move(source), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

Dialog *NastroykiPage::_showLicenses()
{
    Dialog *dialog = licensesDialog(licensesText(m_values), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// finished is connected before open() and with the page as context, so the answer is handled only
// while the page exists.
Dialog *NastroykiPage::_confirmRemoveKey()
{
    Dialog *dialog = removeKeyQuestion(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this](int answer) {
        if (answer == QDialog::Accepted)
            detach(m_state.removeKey(), QStringLiteral("removeKey"));
    });
    dialog->open();
    return dialog;
}

} // namespace tarnel
