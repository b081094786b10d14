// The settings page, the connection log dialog and the confirmation dialogs, driven like a
// user would, through the real AppState with the stand-ins, the engine's log and the local
// service.
#include "tests/support/app_harness.h"
#include "tests/support/engine_harness.h"
#include "tests/support/ui_harness.h"
#include "tests/support/ui_pixels.h"
#include "loopback/v2ray_node.h"
#include "ui/app/app_window.h"
#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/surfaces.h"
#include "ui/kit/switch.h"
#include "ui/kit/text_label.h"
#include "ui/nastroyki/nastroyki_dialogs.h"
#include "ui/nastroyki/nastroyki_page.h"
#include "ui/nastroyki/zhurnal_dialog.h"
#include "ui/shell/shell.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace test;
using namespace loopback;

// The refusal the page shows when the autostart change was declined. The autostart test looks for
// it among all the page's accessible texts rather than in one known label.
const QString kDeclined = QStringLiteral(
    "Не получилось изменить: Windows не дал разрешение. Нажмите ещё раз и подтвердите запрос.");
// The note under the autostart switch at rest. The test expects kAskWindows to replace it while a
// request is pending, and expects it back once the switch is on.
const QString kAutostartNote =
    QStringLiteral("Приложение стартует свёрнутым в трей, без запроса разрешения.");
// The note shown while an autostart request is pending. It replaces both kAutostartNote and any
// earlier refusal.
const QString kAskWindows = QStringLiteral("Подтвердите запрос Windows.");

// Records the links the page asks the system to open.
class LinkRecorder : public QObject {
    Q_OBJECT
  public:
    // Registers this object as the handler for both schemes, so QDesktopServices::openUrl calls
    // for them reach open() instead of the system. Qt finds the slot by the name given as the
    // third argument.
    LinkRecorder()
    {
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Unregisters both schemes, so links opened after this recorder is gone are no longer sent to
    // it.
    ~LinkRecorder() override
    {
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Every opened URL in call order, duplicates included, so a test can compare the whole
    // sequence.
    QStringList opened;

  public slots:
    // Found through the name passed to setUrlHandler, so it must stay a slot under this name.
    void open(const QUrl &url) { opened << url.toString(); }
};

// The visible top-level dialog of type T, if one is open.
template <class T = Dialog> T *openDialog()
{
    // Returns the first visible top-level widget of type T. A hidden dialog left from an earlier
    // answer is skipped. If several are visible, the order of topLevelWidgets decides which one is
    // returned.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Looks for an exact label match among the dialog's action buttons, and returns null when no
// button has that label.
TextButton *action(Dialog *dialog, const QString &label)
{
    for (TextButton *b : dialog->actionButtons())
        if (b->label() == label)
            return b;
    return nullptr;
}

// The log file as the engine writes it: one line and a line feed each, UTF-8.
void writeLogFile(const QString &path, const QStringList &lines)
{
    // Creates the parent folder first, because opening the file for writing does not create
    // missing directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT here returns from this helper only, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each line gets its own line feed, so the last line is terminated too, as the engine writes
    // it.
    for (const QString &line : lines)
        file.write((line + QLatin1Char('\n')).toUtf8());
}

// Whether the last line of the log view is inside its visible area.
bool newestLineInView(QPlainTextEdit *view)
{
    // A cursor at the document's end marks the last character. Its rectangle, in viewport
    // coordinates, shows whether that line is scrolled into view.
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    const QRect at = view->cursorRect(end);
    // Only the centre point is tested, so a line whose edges are clipped still counts as in view.
    return view->viewport()->rect().contains(at.center());
}

class Nastroyki : public testing::Test {
  protected:
    // The theme is applied once, before any window exists, so every test lays out with the same
    // fonts and sizes.
    static void SetUpTestSuite() { V::theme().apply(*qApp); }

    // The program's window for `s`, with the settings page shown.
    void openWindow(std::unique_ptr<AppState> s)
    {
        // The fixture keeps the state and the window, so both outlive this helper and stay alive
        // for the rest of the test.
        state = std::move(s);
        window = std::make_unique<AppWindow>(false);
        window->attach(*state, [](int) {});
        ASSERT_NE(window->root->shell(), nullptr);
        // Index 1 is the page that page() reads back through shell()->nastroyki(); the wait below
        // confirms it is the one shown.
        window->root->shell()->setPage(1);
        // Showing happens through events, so the helper waits until the page is visible before
        // tests click widgets on it.
        ASSERT_TRUE(waitUntil([&] { return page()->isVisible(); })) << "the window shows";
    }
    // A signed-in state with a single node named Берлин. The test that needs a live link builds
    // its own state through openWindow.
    void signedIn() { openWindow(h.signedIn(Json::array({blackholeNode("🇩🇪 Берлин")}))); }

    NastroykiPage *page() const { return window->root->shell()->nastroyki(); }
    // Looks a child up by name under the settings page. A missing widget is recorded as a failure,
    // but null is still returned.
    template <class T> T *named(const QString &name) const
    {
        T *w = findNamed<T>(page(), name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    TextLabel *label(const QString &text) const { return named<TextLabel>(text); }
    // Opens the log dialog through its button on the page, as a user would. It returns the visible
    // ZhurnalDialog, or null after recording a failure.
    ZhurnalDialog *openLog()
    {
        click(*named<KonturButton>(QStringLiteral("Журнал подключения")));
        auto *dialog = openDialog<ZhurnalDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Members are destroyed in reverse order: first the window, then the state it is attached to,
    // then the harness.
    AppHarness h;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppWindow> window;
};

// The longest wait for a refresh to show new lines: one full refresh period plus 1.5 s of slack.
// For example, a 1000 ms period would give 2500 ms.
constexpr Millis kReload = Millis(ZhurnalDialog::kRefreshMs) + 1500ms;

// ---- mode and switches

TEST_F(Nastroyki, ChoosingTheModeInUseLeavesTheLinkUpAndTheOtherModeIsSet)
{
    // The test needs a real link, so it skips, rather than fails, where v2ray is not installed.
    if (!V2rayNodeServer::available())
        GTEST_SKIP() << "v2ray is not installed";
    V2rayNodeServer live;
    ASSERT_TRUE(live.waitListening());
    // Consent is declined, so the later switch to whole-computer mode, which asks for elevation,
    // ends in failure.
    h.compat.setConsent(false);
    openWindow(h.signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")})));
    runSync(state->connect(), 30s);
    ASSERT_EQ(state->link, LinkState::on);
    // Attempt number, core process and log length are taken as a baseline. Rebuilding the link
    // would change them.
    const int attempt = state->attempt;
    const auto core = state->engine.process();
    const int lines = int(state->engine.logLines().size());

    auto *browsers = named<Variant>(QStringLiteral("Только браузеры"));
    auto *whole = named<Variant>(QStringLiteral("Весь компьютер"));
    EXPECT_TRUE(browsers->isChecked());
    // Clicking the mode already in use; every baseline value is compared right after the click,
    // with no wait.
    click(*browsers);
    // A disconnect would have taken a new attempt number at once.
    EXPECT_EQ(state->attempt, attempt);
    EXPECT_EQ(state->link, LinkState::on);
    EXPECT_EQ(state->engine.process(), core);
    EXPECT_EQ(state->engine.logLines().size(), lines);

    // Choosing the other mode changes the attempt number synchronously, but the mode is set only
    // later. Hence the wait before checking the mode and the stored preference.
    click(*whole);
    EXPECT_NE(state->attempt, attempt) << "the link is rebuilt in the new mode";
    ASSERT_TRUE(waitUntil([&] { return state->mode == ConnectMode::tun; }, 20s));
    EXPECT_TRUE(whole->isChecked());
    EXPECT_FALSE(browsers->isChecked());
    // Read back through the harness's stored preferences, so the choice must have been written
    // out, not only held in the state.
    EXPECT_EQ(h.storedPrefs().string(QStringLiteral("connect_mode")), QStringLiteral("tun"));
    // The elevation the new mode asks for is declined; the attempt ends there.
    EXPECT_TRUE(waitUntil([&] { return state->link == LinkState::failed; }, 30s));
}

TEST_F(Nastroyki, SwitchesShowTheSettingAndStoreEachChange)
{
    signedIn();
    // Each case ties a switch's label to the AppState member it drives and to its preference key,
    // so one loop covers both switches.
    struct Case {
        const char *title;
        // A pointer to a bool member of AppState, read as (*state).*field.
        bool AppState::*field;
        const char *key;
    };
    for (const Case &c :
         {Case{"Подключаться при запуске", &AppState::connectOnLaunch, "connect_on_launch"},
          Case{"Показывать уличные узлы", &AppState::showStreet, "show_street"}}) {
        SCOPED_TRACE(c.title);
        auto *sw = named<Switch>(QString::fromUtf8(c.title));
        // Each switch starts off, so the inner loop turns it on and then off again.
        ASSERT_FALSE(sw->isOn());
        for (bool wanted : {true, false}) {
            click(*sw);
            // The wait is on the state, not the widget. After that, the widget, its accessible
            // state and the stored preference must all agree with it.
            ASSERT_TRUE(waitUntil([&] { return (*state).*c.field == wanted; }));
            EXPECT_EQ(sw->isOn(), wanted);
            // The checked flag is read through QAccessible as well as from the widget, so both
            // views must match.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(sw)->state().checked, wanted);
            EXPECT_EQ(h.storedPrefs().boolean(QString::fromLatin1(c.key)), wanted);
        }
    }
}

TEST_F(Nastroyki, AutostartSwitchWaitsForWindowsAndShowsWhatTheSystemReports)
{
    signedIn();
    auto *sw = named<Switch>(QStringLiteral("Запускать вместе с Windows"));
    TextLabel *note = label(kAutostartNote);
    // The refusal is looked for among all accessible texts of the page, wherever the page places
    // it.
    auto shownError = [&] {
        const QStringList texts = accessibleTexts(page());
        return texts.contains(kDeclined);
    };

    // Declined at the consent prompt: the switch stays off and says why.
    h.compat.setConsent(false);
    click(*sw);
    // Straight after the tap, before any answer, the switch is disabled and the note asks for
    // consent.
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_EQ(note->text(), kAskWindows);
    click(*sw); // ignored while Windows asks
    // autostartBusy clears once the system has answered; 20 s covers the whole round trip.
    ASSERT_TRUE(waitUntil([&] { return !state->autostartBusy; }, 20s));
    EXPECT_FALSE(sw->isOn());
    EXPECT_TRUE(sw->isEnabled());
    EXPECT_TRUE(shownError());
    // While the refusal is shown, the note is hidden, not only changed.
    EXPECT_FALSE(note->isVisible());

    // Accepted: while asking, the request's note replaces the earlier refusal.
    h.compat.setConsent(true);
    click(*sw);
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), kAskWindows);
    EXPECT_FALSE(shownError());
    ASSERT_TRUE(waitUntil([&] { return !state->autostartBusy; }, 20s));
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(note->text(), kAutostartNote);
    // Exactly one scheduled task: the accepted tap made it, and the refused tap made none.
    ASSERT_EQ(h.compat.tasks().size(), 1);
    EXPECT_EQ(h.compat.tasks()[0].name, QStringLiteral("Tarnel"));
    EXPECT_EQ(h.compat.journal(QStringLiteral("powershell")).size(), 2)
        << "one run per accepted tap; the tap while busy ran nothing";

    // Busy wins over an error still in the state, whoever left it there.
    state->autostartError = kDeclined;
    state->autostartBusy = true;
    emit state->changed();
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_EQ(note->text(), kAskWindows);
    EXPECT_FALSE(shownError());
    // Clearing busy alone brings the stored error back: it was hidden, not discarded.
    state->autostartBusy = false;
    emit state->changed();
    EXPECT_TRUE(shownError());
}

// ---- about panel

TEST_F(Nastroyki, UpdateCheckSaysItIsCheckingThenShowsTheAnswerAboveTheButton)
{
    signedIn();
    auto *button = named<KonturButton>(QStringLiteral("Проверить обновления"));
    // Each case pairs what the update service serves with the message the page must show.
    struct Case {
        const char *served; // null: no manifest at all
        QString message;
    };
    for (const Case &c :
         {Case{"0.3.7", QStringLiteral("У вас последняя версия")},
          Case{"0.4.0", QStringLiteral("Доступна версия 0.4.0")},
          Case{nullptr, QStringLiteral("Не удалось проверить. Попробуйте позже.")}}) {
        SCOPED_TRACE(c.message.toStdString());
        // Serves a signed manifest naming the given version, or a 404. The first two cases expect
        // 0.3.7 to count as not newer than the built version, and 0.4.0 as newer.
        h.updates.route("/downloads/tarnel/version.json",
                        c.served ? FixtureResponse::json(
                                       200, h.signer.envelope(windowsPayload(
                                                QString::fromLatin1(c.served),
                                                QStringLiteral("Tarnel.exe"), sha256Hex("x"), 1)))
                                 : FixtureResponse::text(404, {}));
        click(*button);
        // Label and disabled state are read right after the click, so the page must switch to
        // checking before any reply arrives.
        EXPECT_EQ(button->label(), QStringLiteral("Проверяем…"));
        EXPECT_FALSE(button->isEnabled());
        click(*button); // nothing while checking
        ASSERT_TRUE(waitUntil([&] { return !state->checkingUpdate; }, 20s));
        EXPECT_EQ(button->label(), QStringLiteral("Проверить обновления"));
        EXPECT_TRUE(button->isEnabled());
        TextLabel *message = label(c.message);
        ASSERT_NE(message, nullptr);
        // The bottom of the message, mapped into page coordinates, must not lie below the button's
        // top edge, so the answer sits above the button.
        EXPECT_LT(message->mapTo(page(), QPoint(0, message->height())).y(),
                  button->mapTo(page(), QPoint()).y() + 1);
    }
    // Three requests for three cases shows that the second tap during each check sent nothing.
    EXPECT_EQ(h.updates.requests().size(), 3) << "one check per tap";
}

TEST_F(Nastroyki, DeviceNumberIsEmptyAndInertUntilTheReadAnswers)
{
    auto s = h.make();
    // Holding the read back on this timer lets the test look at the row before any value exists.
    QTimer gate; // the read answers when this fires
    gate.setSingleShot(true);
    NastroykiOptions options;
    // Replaces the page's device-number read with one that waits for the gate and then reads the
    // number through deviceHwid.
    options.readDeviceNumber = [&gate, prefs = &s->preferences]() -> QCoro::Task<QString> {
        // The gate and preferences are passed as parameters, not captures. A coroutine lambda's
        // captures live in the lambda object, which is gone once the outer call returns;
        // parameters are kept in the coroutine frame.
        return [](QTimer *gate, Preferences *prefs) -> QCoro::Task<QString> {
            FirstOf opened(-1ms);
            // The gate's timeout is the one signal registered, so awaiting opened resumes once the
            // gate fires.
            opened.on(gate, &QTimer::timeout, 0);
            co_await opened;
            co_return co_await deviceHwid(*prefs);
        }(&gate, prefs);
    };
    // A bare widget instead of AppWindow, so the page runs on the given options alone.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *nastroyki = new NastroykiPage(*s, options);
    layout->addWidget(nastroyki);
    window.resize(980, 720);
    window.show();
    auto *row = findNamed<Stroka>(nastroyki, QStringLiteral("Номер устройства"));
    ASSERT_NE(row, nullptr);
    auto messages = [&] { return window.findChildren<TransientMessage *>(); };

    // The clipboard is primed with a marker, so any copy, even of an empty value, would show.
    QGuiApplication::clipboard()->setText(QStringLiteral("до"));
    EXPECT_EQ(row->value(), QString());
    // Until the read answers, the row has no value and is not tappable. A click then must leave
    // the clipboard alone and show no message.
    EXPECT_FALSE(row->isTappable()) << "its value in the plain colour";
    click(*row);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("до"));
    EXPECT_TRUE(messages().isEmpty());

    // Firing the gate lets the read go on; the row must then show the number kept in the
    // preferences.
    gate.start(0);
    ASSERT_TRUE(waitUntil([&] { return !nastroyki->deviceNumber().isEmpty(); }));
    // Dereferenced directly, because once the read has answered the preference must hold the
    // number.
    const QString stored = *s->preferences.string(QStringLiteral("device_hwid"));
    EXPECT_EQ(row->value(), stored);
    EXPECT_TRUE(row->isTappable());
    click(*row);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), stored);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0]->text(), QStringLiteral("Номер устройства скопирован"));
}

TEST_F(Nastroyki, LinksAndLicencesComeFromTheValuesTheProgramIsBuiltWith)
{
    auto s = h.make();
    // Stand-alone values, so each link and label the page shows can be traced back to this struct.
    NastroykiValues values{QStringLiteral("9.8.7"),
                           QStringLiteral("https://bot.example/support?start=s_app"),
                           QStringLiteral("@example_bot"),
                           QStringLiteral("help@example.org"),
                           QStringLiteral("https://core.example"),
                           QStringLiteral("https://driver.example")};
    // The options carry no reader of their own, so the page's own device-number read is used.
    NastroykiPage nastroyki(*s, NastroykiOptions{values, {}});
    nastroyki.resize(700, 1400);
    nastroyki.show();
    // Installed before the first click, so every link opened from here to the end of the test is
    // recorded.
    LinkRecorder links;
    click(*findNamed<KonturButton>(&nastroyki, QStringLiteral("Написать в поддержку")));
    click(*findNamed<Stroka>(&nastroyki, QStringLiteral("Telegram")));
    click(*findNamed<Stroka>(&nastroyki, QStringLiteral("Почта")));
    // The support button and the Telegram row both open the bot link. The mail row opens a mailto
    // URL built from the address.
    EXPECT_EQ(links.opened, (QStringList{values.supportBotLink, values.supportBotLink,
                                         QStringLiteral("mailto:help@example.org")}));
    EXPECT_EQ(findNamed<Stroka>(&nastroyki, QStringLiteral("Версия"))->value(),
              QStringLiteral("9.8.7"));
    EXPECT_EQ(findNamed<Stroka>(&nastroyki, QStringLiteral("Telegram"))->value(),
              QStringLiteral("@example_bot"));
    // The page's own read shows the number kept in the preferences.
    ASSERT_TRUE(waitUntil([&] { return !nastroyki.deviceNumber().isEmpty(); }));
    EXPECT_EQ(nastroyki.deviceNumber(), s->preferences.string(QStringLiteral("device_hwid")));

    click(*findNamed<TextButton>(&nastroyki, QStringLiteral("Лицензии")));
    // With the default template argument, any visible Dialog is found.
    Dialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Лицензии"));
    // licensesText is called with the same values, and the dialog must hold a label with exactly
    // this text.
    const QString text = licensesText(values);
    EXPECT_NE(findNamed<TextLabel>(dialog, text), nullptr);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tarnel использует открытые компоненты:\n\n")));
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("\n\nТексты лицензий лежат в папке программы, в engine.")));
    // Every licence named has its text in the engine folder of the build.
    const QDir engine(QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath("engine/licenses"));
    // Each entry ties a line of the licence text to a file and a phrase that file must contain.
    // One line can cover several files, as it does for Qt and the fonts.
    struct Named {
        QString line;
        const char *file;
        QByteArray title;
    };
    for (const Named &n :
         {Named{QStringLiteral("Xray-core — Mozilla Public License 2.0, https://core.example"),
                "Xray-core.MPL-2.0.txt", "Mozilla Public License Version 2.0"},
          Named{QStringLiteral("Qt — LGPL-3.0"), "Qt.LGPL-3.0.txt",
                "GNU LESSER GENERAL PUBLIC LICENSE"},
          Named{QStringLiteral("Qt — LGPL-3.0"), "Qt.GPL-3.0.txt", "GNU GENERAL PUBLIC LICENSE"},
          Named{QStringLiteral("QCoro — MIT"), "QCoro.MIT.txt", "Permission is hereby granted"},
          Named{QStringLiteral("nlohmann/json — MIT"), "nlohmann-json.MIT.txt",
                "Permission is hereby granted"},
          Named{QStringLiteral("libsodium — ISC"), "libsodium.ISC.txt",
                "Permission to use, copy, modify"},
          Named{
              QStringLiteral("Шрифты Unbounded, Onest, JetBrains Mono — SIL Open Font License 1.1"),
              "Onest.OFL-1.1.txt", "SIL OPEN FONT LICENSE Version 1.1"},
          Named{
              QStringLiteral("Шрифты Unbounded, Onest, JetBrains Mono — SIL Open Font License 1.1"),
              "Unbounded.OFL-1.1.txt", "SIL OPEN FONT LICENSE Version 1.1"},
          Named{
              QStringLiteral("Шрифты Unbounded, Onest, JetBrains Mono — SIL Open Font License 1.1"),
              "JetBrainsMono.OFL-1.1.txt", "SIL OPEN FONT LICENSE Version 1.1"}}) {
        SCOPED_TRACE(n.file);
        // The licence line must be a whole line of the text, not only a substring of one.
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(n.line));
        QFile file(engine.filePath(QString::fromLatin1(n.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(n.title));
    }
    click(*action(dialog, QStringLiteral("Закрыть")));
    EXPECT_FALSE(dialog->isVisible());
}

// ---- key removal

TEST_F(Nastroyki, OnlyDeleteRemovesTheKeyAndTheLoginPageFollows)
{
    signedIn();
    // Opens the removal prompt and checks that it is modal and has the question as its title. The
    // QPointer lets callers see when the dialog is deleted.
    const auto ask = [&] {
        click(*named<KonturButton>(QStringLiteral("Удалить ключ с этого устройства")));
        Dialog *dialog = openDialog();
        EXPECT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Удалить ключ с этого устройства?"));
        EXPECT_TRUE(dialog->isModal());
        return QPointer<Dialog>(dialog);
    };
    // Three ways of keeping the key: the keep button, Escape, and a close event like the one the
    // window system sends. Each must leave everything unchanged.
    const std::vector<std::pair<const char *, std::function<void(Dialog *)>>> keeping{
        {"Оставить", [](Dialog *d) { click(*action(d, QStringLiteral("Оставить"))); }},
        {"Escape",
         [](Dialog *d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d, &esc);
         }},
        {"closed by the window system (Alt+F4)", [](Dialog *d) {
             QCloseEvent close;
             QApplication::sendEvent(d, &close);
         }}};
    const int attempt = state->attempt; // a removal's disconnect would take a new one at once
    for (const auto &[how, answer] : keeping) {
        SCOPED_TRACE(how);
        QPointer<Dialog> dialog = ask();
        ASSERT_TRUE(dialog);
        answer(dialog);
        // A QPointer turns null only at deletion, so the dialog must be deleted, not just hidden.
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "gone once answered";
        EXPECT_EQ(state->attempt, attempt);
        EXPECT_EQ(state->token, AppHarness::kToken);
        EXPECT_NE(window->root->shell(), nullptr);
        // The token must still be in protected storage, not only in memory.
        EXPECT_TRUE(h.storedPrefs().protectedString(QStringLiteral("sub_token")).has_value());
    }

    QPointer<Dialog> dialog = ask();
    ASSERT_TRUE(dialog);
    click(*action(dialog, QStringLiteral("Удалить ключ")));
    // Removal replaces the shell with the login page; that page appearing marks the end of the
    // removal.
    ASSERT_TRUE(waitUntil([&] { return window->root->vhodPage() != nullptr; }, 20s));
    EXPECT_EQ(state->token, std::nullopt);
    EXPECT_EQ(h.storedPrefs().protectedString(QStringLiteral("sub_token")), std::nullopt);
}

// ---- the log dialog

TEST_F(Nastroyki, LogDialogShowsTheEmptyTextThenArrivingLinesWithTheNewestInView)
{
    signedIn();
    ASSERT_TRUE(state->engine.logLines().isEmpty());
    ZhurnalDialog *dialog = openLog();
    ASSERT_NE(dialog, nullptr);
    // The path is shown even though the file does not exist yet.
    EXPECT_EQ(dialog->pathView()->toPlainText(), *state->engine.logPath());
    EXPECT_TRUE(dialog->pathView()->isVisible()) << "shown before the file exists";
    EXPECT_TRUE(dialog->emptyText()->isVisible());
    EXPECT_FALSE(dialog->linesView()->isVisible());
    EXPECT_FALSE(dialog->copyButton()->isEnabled());

    state->engine.note(QStringLiteral("Подключаю: Берлин (DE)"));
    // New lines appear on a refresh tick, so the wait is bounded by kReload.
    ASSERT_TRUE(waitUntil([&] { return dialog->shownLines().size() == 1; }, kReload));
    EXPECT_FALSE(dialog->emptyText()->isVisible());
    EXPECT_TRUE(dialog->linesView()->isVisible());
    EXPECT_TRUE(dialog->copyButton()->isEnabled());
    EXPECT_TRUE(dialog->linesView()->toPlainText().endsWith(u"Подключаю: Берлин (DE)"));

    // 80 more lines, so the view overflows and must scroll.
    for (int i = 1; i <= 80; ++i)
        tarnel::test::EngineSteps::addLog(state->engine, QStringLiteral("core line %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return dialog->shownLines().size() == 81; }, kReload));
    QScrollBar *bar = dialog->linesView()->verticalScrollBar();
    // Once the view overflows, the scroll bar must sit at its maximum, following the newest line.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    EXPECT_TRUE(newestLineInView(dialog->linesView()));

    click(*action(dialog, QStringLiteral("Закрыть")));
    // Closing stops the refresh timer, so the closed dialog no longer reloads.
    EXPECT_FALSE(dialog->refreshTimer().isActive());
}

TEST_F(Nastroyki, LogDialogKeepsTheNewest500LinesAndLeavesAReaderWhereHeIs)
{
    // 600 lines, more than the 500 the dialog keeps.
    QStringList file;
    for (int i = 1; i <= 600; ++i)
        file << QStringLiteral("строка %1").arg(i);
    signedIn();
    writeLogFile(*state->engine.logPath(), file);
    ZhurnalDialog *dialog = openLog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->shownLines(), file.mid(100));
    QPlainTextEdit *view = dialog->linesView();
    ASSERT_TRUE(waitUntil([&] { return newestLineInView(view); }));

    // A reload that finds nothing new leaves a reader who scrolled up where he is.
    view->verticalScrollBar()->setValue(0);
    // Counts refresh ticks, so the scroll position is checked only after at least one reload.
    int ticks = 0;
    QObject::connect(&dialog->refreshTimer(), &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks >= 1; }, kReload));
    // Lets events queued by the reload run before the position is read.
    QApplication::processEvents();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    state->engine.note(QStringLiteral("новая строка"));
    ASSERT_TRUE(
        waitUntil([&] { return dialog->shownLines().last().endsWith(u"новая строка"); }, kReload));
    EXPECT_EQ(dialog->shownLines().size(), 500);
    EXPECT_EQ(dialog->shownLines().first(), QStringLiteral("строка 102"));
    // New content brings the view back to the newest line, even though the reader had scrolled up.
    EXPECT_TRUE(waitUntil([&] { return newestLineInView(view); }));
}

TEST_F(Nastroyki, CopiedStaysWhileLinesArriveAndTheClipboardHoldsTheLinesOfThePress)
{
    signedIn();
    state->engine.note(QStringLiteral("Подключаю: Берлин (DE)"));
    state->engine.note(QStringLiteral("Подключено: Берлин"));
    ZhurnalDialog *dialog = openLog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->shownLines().size(), 2);
    // What a press should copy: the shown lines joined by line feeds.
    const QString pressed = dialog->shownLines().join(QLatin1Char('\n'));
    TextButton *copy = dialog->copyButton();
    EXPECT_EQ(copy->label(), QStringLiteral("Скопировать"));
    click(*copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pressed);
    EXPECT_EQ(copy->label(), QStringLiteral("Скопировано"));
    EXPECT_TRUE(dialog->isVisible()) << "copying does not close";

    state->engine.note(QStringLiteral("Связь пропала, переподключаю"));
    ASSERT_TRUE(waitUntil([&] { return dialog->shownLines().size() == 3; }, kReload));
    // The label and the clipboard stay as they were while a new line arrives.
    EXPECT_EQ(copy->label(), QStringLiteral("Скопировано"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pressed);
}

} // namespace
} // namespace tarnel

#include "ui_nastroyki_test.moc"
