// The login page in the real window, through the real AppState and a fixture subscription and
// account service on 127.0.0.1: pasting or typing a key, the e-mail code and login, the form
// switch, overlapping actions, and the links.
#include "tests/support/app_harness.h"
#include "tests/support/ui_harness.h"
#include "tests/support/ui_pixels.h"
#include "ui/kit/buttons.h"
#include "ui/kit/pole.h"
#include "ui/kit/surfaces.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"
#include "ui/shell/shell.h"
#include "ui/vhod/vhod_page.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::AppHarness;
using test::findNamed;
using loopback::FixtureResponse;
using loopback::ReceivedRequest;

const QString kNotAKey =
    QStringLiteral("Это не похоже на ключ. Скопируйте ссылку целиком из бота или с сайта.");
const QString kEmptyClipboard =
    QStringLiteral("В буфере пусто. Скопируйте ключ в боте и нажмите ещё раз.");
const QString kKeyNotFound =
    QStringLiteral("Ключ не найден. Проверьте, что скопировали его целиком.");
// Request paths of the account service. Tests use them both to route fixture answers and to count
// the requests that reached each route.
const QByteArray kResendCode = "/api/web/cabinet/resend-code";
const QByteArray kLogin = "/api/web/cabinet/login";

// Delivers a press and then a release straight to `w` with sendEvent, synchronously and without
// going through focus. The widget inserts `text`, if any, as typed input.
void sendKey(QWidget *w, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// Sends one key event per character, with Key_unknown, so the widget inserts each character from
// the event text. Spaces are typed too: " 4829 " gives six events, and the page must trim them
// itself.
void typeInto(QWidget *w, const QString &text)
{
    for (QChar c : text)
        sendKey(w, Qt::Key_unknown, QString(c));
}

// Uses the Return key with "\r" as its text, which is the event a real Return key press produces.
void pressEnter(QWidget *w)
{
    sendKey(w, Qt::Key_Return, QStringLiteral("\r"));
}

// Parses a recorded request body so that it can be compared with an expected Json object.
Json bodyOf(const ReceivedRequest &r)
{
    return Json::parse(r.body.toStdString());
}

// A 400 answer carrying the given message under "error". The tests expect the page to show exactly
// that message.
FixtureResponse accountError(const QString &message)
{
    return FixtureResponse::json(
        400, QByteArray::fromStdString(Json{{"error", message.toStdString()}}.dump()));
}

// Receives what the page hands to the system to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    // URLs in the order the page asked the system to open them.
    QList<QUrl> opened;
  public slots:
    // The slot must be named "open", because it is registered with QDesktopServices by that name.
    void open(const QUrl &url) { opened << url; }
};

class VhodPageTest : public testing::Test {
  protected:
    // Applied once for the whole suite, before any window exists. The font check below compares
    // against the same theme's V::cifra.
    static void SetUpTestSuite() { V::theme().apply(*qApp); }

    void SetUp() override
    {
        // The subscription fixture offers a single node.
        h.serveNodes(Json::array({test::blackholeNode(QStringLiteral("Германия"))}));
        state = h.make();
        // init finishes before the window is attached, so the page starts from a fully loaded
        // state.
        runSync(state->init());
        window.attach(*state, [](int) {});
        // Widgets put into a shown window show from the event loop.
        ASSERT_TRUE(waitUntil(
            [&] { return window.root->vhodPage() && window.root->vhodPage()->isVisible(); }));
        // A QPointer, so tests can see the page being deleted when the shell replaces it.
        page = window.root->vhodPage();
        // Records the text of every label the page announces, in order. `said` therefore shows
        // whether a message that was cleared and shown again was read out a second time.
        setAnnounceObserver([this](QWidget *w) {
            if (auto *label = qobject_cast<TextLabel *>(w))
                said << label->text();
        });
    }

    // The observer captures `this`, so it is removed before the fixture goes away.
    void TearDown() override { setAnnounceObserver({}); }

    // These lookups return nullptr when nothing by that name is shown, and tests rely on this to
    // check that a field is absent.
    Tappable *control(const QString &name) const { return findNamed<Tappable>(page, name); }
    Pole *field(const QString &hint) const { return findNamed<Pole>(page, hint); }
    RubinButton *primary(const QString &label) const { return findNamed<RubinButton>(page, label); }
    void tap(const QString &name) const
    {
        Tappable *c = control(name);
        // A failed ASSERT inside this helper ends only the helper; the calling test goes on.
        ASSERT_NE(c, nullptr) << name.toStdString() << " is not shown";
        test::click(*c);
    }
    // Checks what assistive technology can read on the page, not the page's internal state.
    bool shows(const QString &text) const { return accessibleTexts(page).contains(text); }
    VhodPage::FormState form() const { return page->formState(); }
    bool signedInWithoutMessage() const
    {
        // Both conditions must hold. A login that reached the shell but left a TransientMessage
        // anywhere in the window does not count.
        return window.root->shell() && window.root->shell()->isVisible() &&
               window.window.findChildren<TransientMessage *>().isEmpty();
    }
    void openEmailForm() const
    {
        tap(QStringLiteral("Войти по почте"));
        ASSERT_TRUE(form().byEmail);
    }
    // The e-mail form with the code requested successfully.
    void requestCodeFor(const QString &email)
    {
        // The success route is set before the form opens. The code field appears only after the
        // answer arrives through the event loop.
        h.service.route(kResendCode, FixtureResponse::json(200, "{}"));
        openEmailForm();
        field(QStringLiteral("Почта"))->setText(email);
        tap(QStringLiteral("Получить код"));
        ASSERT_TRUE(waitUntil([&] { return field(QStringLiteral("Код из письма")) != nullptr; }));
    }

    // Members are destroyed in reverse order: the window first, then the state, then the harness
    // with its loopback servers.
    AppHarness h;
    std::unique_ptr<AppState> state;
    AppWindow window{false};
    QPointer<VhodPage> page;
    QStringList said; // what assistive technology was told to read out
};

// None of the three clipboards holds usable text. The form is switched between cases so that each
// message appears afresh and is announced again.
TEST_F(VhodPageTest, EmptyOrBlankClipboardAsksToCopyTheKeyWithoutARequest)
{
    const std::vector<std::pair<const char *, std::function<void(QClipboard *)>>> clipboards{
        {"nothing", [](QClipboard *c) { c->clear(); }},
        {"blank", [](QClipboard *c) { c->setText(QStringLiteral("  \n\t \r\n ")); }},
        {"an image only",
         [](QClipboard *c) {
             // QClipboard takes ownership of the QMimeData.
             auto *data = new QMimeData;
             // Image data only and no text format, so the clipboard's text is empty.
             data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
             c->setMimeData(data);
         }},
    };
    for (const auto &[name, fill] : clipboards) {
        SCOPED_TRACE(name);
        fill(QGuiApplication::clipboard());
        tap(QStringLiteral("Вставить ключ из буфера"));
        EXPECT_EQ(form().formError, kEmptyClipboard);
        EXPECT_TRUE(shows(kEmptyClipboard));
        EXPECT_FALSE(form().busy);
        EXPECT_EQ(form().keyField, QString());
        // The form switch clears the message; the next case shows it afresh.
        tap(QStringLiteral("Войти по почте"));
        tap(QStringLiteral("Войти по ключу"));
    }
    // Three announcements in total, one for each clipboard case.
    EXPECT_EQ(said, QStringList(3, kEmptyClipboard)); // each time it shows again
    // None of the cases reached the service.
    EXPECT_TRUE(h.service.requests().isEmpty());
}

TEST_F(VhodPageTest, PastedKeyIsTrimmedShownSentAndTheShellReplacesThePage)
{
    // The token arrives wrapped in spaces, tabs and line breaks, and the page is expected to strip
    // them.
    QGuiApplication::clipboard()->setText(QStringLiteral(" \r\n\t") + AppHarness::kToken +
                                          QStringLiteral("  \n"));
    tap(QStringLiteral("Вставить ключ из буфера"));

    // The answer comes from the event loop: meanwhile the page is busy.
    EXPECT_EQ(form().keyField, AppHarness::kToken);
    EXPECT_TRUE(shows(AppHarness::kToken));
    // The paste button shows itself busy because it started the action. The other key button is
    // disabled so that no second request can start.
    EXPECT_TRUE(primary(QStringLiteral("Вставить ключ из буфера"))->busy());
    EXPECT_FALSE(control(QStringLiteral("Добавить ключ"))->isEnabled());

    // The longer timeout covers fetching the subscription and starting the shell.
    ASSERT_TRUE(waitUntil([&] { return signedInWithoutMessage(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
    ASSERT_EQ(h.service.requests().size(), 1);
    // Exactly one request, to /api/sub/ followed by the trimmed token.
    EXPECT_EQ(h.service.requests()[0].path, "/api/sub/" + AppHarness::kToken.toUtf8());
    EXPECT_EQ(state->token, AppHarness::kToken);
}

TEST_F(VhodPageTest, UnexpectedFailureIsReportedWithoutTheKeyAndTheUserMayTryAgain)
{
    // The preferences cannot be written any more: the device identifier that the request
    // needs cannot be stored, and addKey fails with an error that is no message.
    QFile::remove(h.prefsPath());
    // A directory now sits where the preferences file was, so writing the preferences fails.
    ASSERT_TRUE(QDir().mkpath(h.prefsPath()));
    QStringList reports;
    // The handler is put back before the ASSERT below, so that a failure cannot leave a lambda
    // installed that captures the local `reports`.
    const DetachedErrorHandler previous = detachedErrorHandler();
    detachedErrorHandler() = [&](std::exception_ptr e, const QString &label) {
        reports << label + QStringLiteral(": ") + describeException(e);
    };
    field(QStringLiteral("или вставьте ключ сюда"))->setText(AppHarness::kToken);
    tap(QStringLiteral("Добавить ключ"));
    const bool ended = waitUntil([&] { return !form().busy; });
    detachedErrorHandler() = previous;
    ASSERT_TRUE(ended);
    EXPECT_TRUE(shows(QStringLiteral("Не получилось. Попробуйте ещё раз.")));
    EXPECT_TRUE(control(QStringLiteral("Добавить ключ"))->isEnabled());
    ASSERT_EQ(reports.size(), 1);
    // The reported error text must not contain the key itself.
    EXPECT_FALSE(reports[0].contains(AppHarness::kToken)) << reports[0].toStdString();
}

TEST_F(VhodPageTest, AddingAnEmptyKeySaysItIsNoKeyWithoutARequest)
{
    // The key field is empty, and both ways of submitting it must refuse it in the same way.
    const std::vector<std::pair<const char *, std::function<void()>>> triggers{
        {"Добавить ключ", [&] { tap(QStringLiteral("Добавить ключ")); }},
        {"Enter", [&] { pressEnter(field(QStringLiteral("или вставьте ключ сюда"))); }},
    };
    for (const auto &[name, trigger] : triggers) {
        SCOPED_TRACE(name);
        trigger();
        // The page refuses the empty key and sets the message without going busy.
        EXPECT_EQ(form().formError, kNotAKey);
        EXPECT_TRUE(shows(kNotAKey));
        EXPECT_FALSE(form().busy);
    }
    // The second action cleared the message and brought it back: it is read out again.
    EXPECT_EQ(said, QStringList(2, kNotAKey));
    EXPECT_TRUE(h.service.requests().isEmpty());
}

TEST_F(VhodPageTest, CodeRequestShowsTheServiceMessageOnFailureAndTheCodeFieldOnSuccess)
{
    int asked = 0;
    // The handler counts its calls: the first request gets an account error, and every later one
    // gets 200.
    h.service.route(kResendCode, [&](const ReceivedRequest &) {
        return ++asked == 1 ? accountError(QStringLiteral("Почта не найдена. Проверьте адрес."))
                            : FixtureResponse::json(200, "{}");
    });
    openEmailForm();
    Pole *email = field(QStringLiteral("Почта"));
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(email->inputMethodHints() & Qt::ImhEmailCharactersOnly);
    // The address is typed with surrounding spaces, but the request body below carries it trimmed.
    typeInto(email, QStringLiteral(" anna@example.com "));
    // Enter in the e-mail field does not request the code; only the button does.
    pressEnter(email); // does nothing on the e-mail field
    EXPECT_FALSE(form().busy);

    tap(QStringLiteral("Получить код"));
    // The button is busy at once, before any answer has arrived.
    EXPECT_TRUE(primary(QStringLiteral("Получить код"))->busy());
    ASSERT_TRUE(waitUntil([&] { return !form().busy; }));
    EXPECT_EQ(form().formError, QStringLiteral("Почта не найдена. Проверьте адрес."));
    EXPECT_TRUE(shows(QStringLiteral("Почта не найдена. Проверьте адрес.")));
    EXPECT_EQ(field(QStringLiteral("Код из письма")), nullptr);
    EXPECT_FALSE(form().codeSent);
    EXPECT_NE(primary(QStringLiteral("Получить код")), nullptr);
    // The error was announced exactly once.
    EXPECT_EQ(said, QStringList{QStringLiteral("Почта не найдена. Проверьте адрес.")});

    tap(QStringLiteral("Получить код"));
    ASSERT_TRUE(waitUntil([&] { return form().codeSent; }));
    EXPECT_NE(field(QStringLiteral("Код из письма")), nullptr);
    EXPECT_NE(primary(QStringLiteral("Войти")), nullptr);
    // The successful request clears the earlier error.
    EXPECT_EQ(form().formError, std::nullopt);
    EXPECT_FALSE(shows(QStringLiteral("Почта не найдена. Проверьте адрес.")));
    // The failed request and the successful one both reached the service.
    ASSERT_EQ(h.service.requestCount(kResendCode), 2);
    EXPECT_EQ(bodyOf(h.service.requests().last()), (Json{{"email", "anna@example.com"}}));
}

TEST_F(VhodPageTest, SwitchingFormsKeepsTheFieldsAndTheSentCodeAndClearsTheError)
{
    // Set before the switch to the e-mail form, to show that the key form keeps its own text.
    field(QStringLiteral("или вставьте ключ сюда"))->setText(QStringLiteral("half-a-key"));
    requestCodeFor(QStringLiteral("anna@example.com"));
    h.service.route(kLogin, accountError(QStringLiteral("Неверный код.")));
    Pole *code = field(QStringLiteral("Код из письма"));
    typeInto(code, QStringLiteral("111"));
    // Unlike the e-mail field, Enter in the code field submits the login.
    pressEnter(code);
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Неверный код.")); }));

    // Switching forms drops the error but keeps both forms' fields and the state of the sent code.
    tap(QStringLiteral("Войти по ключу"));
    EXPECT_EQ(form().formError, std::nullopt);
    EXPECT_FALSE(shows(QStringLiteral("Неверный код.")));
    EXPECT_TRUE(shows(QStringLiteral(
        "Ключ — это ваша ссылка из бота Merrow: откройте «Мой доступ» и скопируйте её.")));
    EXPECT_TRUE(shows(QStringLiteral("half-a-key")));
    EXPECT_EQ(field(QStringLiteral("Почта")), nullptr);

    tap(QStringLiteral("Войти по почте"));
    EXPECT_TRUE(form().codeSent);
    EXPECT_EQ(field(QStringLiteral("Код из письма"))->text(), QStringLiteral("111"));
    EXPECT_EQ(field(QStringLiteral("Почта"))->text(), QStringLiteral("anna@example.com"));
    EXPECT_NE(primary(QStringLiteral("Войти")), nullptr);
    EXPECT_EQ(form().keyField, QStringLiteral("half-a-key"));
}

class VhodLoginByEmail : public VhodPageTest, public testing::WithParamInterface<const char *> {};

TEST_P(VhodLoginByEmail, ReachesTheShellWithoutAMessage)
{
    // The login answer points back at the fixture service. The app takes the token from the end of
    // this URL, which is why state->token must equal kToken.
    const QString url = h.service.baseUrl() + QStringLiteral("/sub/") + AppHarness::kToken;
    h.service.route(kLogin, FixtureResponse::json(
                                200, QByteArray::fromStdString(
                                         Json{{"subscription_url", url.toStdString()}}.dump())));
    requestCodeFor(QStringLiteral("anna@example.com"));
    Pole *code = field(QStringLiteral("Код из письма"));
    // The code is typed with surrounding spaces; the login body must carry "4829".
    typeInto(code, QStringLiteral(" 4829 "));
    if (QLatin1String(GetParam()) == QLatin1String("Enter"))
        pressEnter(code);
    else
        tap(QStringLiteral("Войти"));

    ASSERT_TRUE(waitUntil([&] { return signedInWithoutMessage(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
    // Only the single login request is checked for its body.
    ASSERT_EQ(h.service.requestCount(kLogin), 1);
    for (const ReceivedRequest &r : h.service.requests())
        if (r.path == kLogin)
            EXPECT_EQ(bodyOf(r), (Json{{"email", "anna@example.com"}, {"code", "4829"}}));
    EXPECT_EQ(state->token, AppHarness::kToken);
}

INSTANTIATE_TEST_SUITE_P(Trigger, VhodLoginByEmail, testing::Values("Войти", "Enter"));

// A code request is running when the user switches to the key form and presses Enter there:
// whichever of the two ends first, the key action's result is the one left on the page, and
// the page stays busy until that action has ended.
struct Overlap {
    const char *name;
    // Delay before the code answer's head is sent.
    Millis codeAnswerDelay;
    QString key;           // typed into the key field before Enter
    Millis keyAnswerDelay; // for a key that reaches the service
    QString keyResult;
    // True when the key's answer arrives only after the code request has ended.
    bool keyEndsLast;
};

// Makes gtest print the case's name instead of the struct's raw bytes.
void PrintTo(const Overlap &o, std::ostream *os)
{
    *os << o.name;
}

class VhodOverlap : public VhodPageTest, public testing::WithParamInterface<Overlap> {};

TEST_P(VhodOverlap, SecondEnterWhileBusyLeavesTheLaterResult)
{
    const Overlap &o = GetParam();
    // The handlers capture `o` by reference; GetParam's value lives for the whole test.
    h.service.route(kResendCode, [&](const ReceivedRequest &) {
        FixtureResponse r = FixtureResponse::json(200, "{}");
        r.delayBeforeHead = o.codeAnswerDelay;
        return r;
    });
    // The key's subscription path answers 404 after the given delay. The "short" key is refused
    // before any request is made, so its route is never used.
    h.service.route("/api/sub/" + o.key.toUtf8(), [&](const ReceivedRequest &) {
        FixtureResponse r = FixtureResponse::text(404, "not found");
        r.delayBeforeHead = o.keyAnswerDelay;
        return r;
    });
    openEmailForm();
    field(QStringLiteral("Почта"))->setText(QStringLiteral("anna@example.com"));
    tap(QStringLiteral("Получить код"));
    // The code request is still running at this point.
    ASSERT_TRUE(form().busy);
    // Switching forms stays possible while the code request runs.
    tap(QStringLiteral("Войти по ключу")); // usable while busy
    Pole *keyField = field(QStringLiteral("или вставьте ключ сюда"));
    keyField->setText(o.key);
    pressEnter(keyField);

    // The code request ends: the code was sent, but it shows nothing of its own.
    ASSERT_TRUE(waitUntil([&] { return form().codeSent; }));
    // In the "EarlierEndsFirst" case, the code ends after 50 ms while the key's 404 comes after
    // 1200 ms. So when codeSent turns true, the key action is still running and the page must
    // still look busy.
    if (o.keyEndsLast) {
        EXPECT_TRUE(form().busy);
        EXPECT_TRUE(primary(QStringLiteral("Вставить ключ из буфера"))->busy());
        EXPECT_FALSE(control(QStringLiteral("Добавить ключ"))->isEnabled());
        EXPECT_EQ(form().formError, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !form().busy; }));
    }
    EXPECT_EQ(form().formError, o.keyResult);
    EXPECT_TRUE(shows(o.keyResult));
    EXPECT_TRUE(control(QStringLiteral("Добавить ключ"))->isEnabled());
    // Only the key's result was announced; the end of the code request added nothing.
    EXPECT_EQ(said, QStringList{o.keyResult});
}

INSTANTIATE_TEST_SUITE_P(
    Order, VhodOverlap,
    testing::Values(
        // The key is refused at once; the code request ends afterwards.
        Overlap{"EarlierEndsLast", 600ms, QStringLiteral("short"), 0ms, kNotAKey, false},
        // The code request ends first; the key's answer comes later.
        Overlap{"EarlierEndsFirst", 50ms, QStringLiteral("LaterKey123"), 1200ms, kKeyNotFound,
                true}),
    [](const testing::TestParamInfo<Overlap> &info) { return std::string(info.param.name); });

TEST_F(VhodPageTest, LinkButtonsOpenTheSupportBotAndTheShopPage)
{
    UrlRecorder recorder;
    // While the handler is set, QDesktopServices sends https URLs to the recorder's slot instead
    // of the system.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    VhodPage own(*state, {QUrl(QStringLiteral("https://bot.test/tarnel_bot?start=s_app")),
                          QStringLiteral("https://shop.test")});
    own.resize(980, 680);
    own.show();
    test::click(*findNamed<Tappable>(&own, QStringLiteral("Открыть бот")));
    test::click(*findNamed<Tappable>(&own, QStringLiteral("Тарифы на сайте")));
    // The handler is removed before the checks, so it cannot outlive the local recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(recorder.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://bot.test/tarnel_bot?start=s_app")),
                           QUrl(QStringLiteral("https://shop.test/buy"))}));
}

TEST_F(VhodPageTest, FieldsArePlainTextWithTheUsualEditingAndContextMenu)
{
    Pole *key = field(QStringLiteral("или вставьте ключ сюда"));
    EXPECT_EQ(key->font().family(), V::cifra(13).font.family());
    EXPECT_EQ(key->font().pointSizeF(), V::cifra(13).font.pointSizeF());
    // The key field is marked as sensitive data for input methods.
    EXPECT_TRUE(key->inputMethodHints() & Qt::ImhSensitiveData);

    // The markup stays literal text, and Backspace removes only the trailing "x".
    typeInto(key, QStringLiteral("<b>ключ</b>x"));
    sendKey(key, Qt::Key_Backspace);
    EXPECT_EQ(key->text(), QStringLiteral("<b>ключ</b>"));
    EXPECT_TRUE(shows(QStringLiteral("<b>ключ</b>")));

    QGuiApplication::clipboard()->setText(QStringLiteral("+tail"));
    // Opens the field's standard context menu as a mouse right-click at its centre would.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, key->rect().center(),
                                key->mapToGlobal(key->rect().center()));
    QApplication::sendEvent(key, &menuEvent);
    QMenu *menu = nullptr;
    // The menu is found among the visible top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
            menu = m;
    ASSERT_NE(menu, nullptr);
    QAction *paste = nullptr;
    // Takes the action whose text, after removing mnemonic ampersands, starts with "Paste".
    for (QAction *a : menu->actions())
        if (a->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Paste")))
            paste = a;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    // The pasted text lands at the cursor, which is at the end after typing.
    EXPECT_EQ(key->text(), QStringLiteral("<b>ключ</b>+tail"));
}

} // namespace
} // namespace tarnel

#include "ui_vhod_test.moc"
