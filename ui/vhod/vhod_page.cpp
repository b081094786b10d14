#include "ui/vhod/vhod_page.h"

#include "core/app_state.h"
#include "tarnel/build_settings.h"
#include "ui/kit/assets.h"
#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/logo_view.h"
#include "ui/kit/pole.h"
#include "ui/kit/scrolling.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

namespace {

const QString kKeyExplanation =
    QStringLiteral("Ключ — это ваша ссылка из бота Merrow: откройте «Мой доступ» и скопируйте её.");
const QString kEmailExplanation =
    QStringLiteral("Введите почту, которую указывали при покупке на сайте. Пришлём код для входа.");
const QString kEmptyClipboard =
    QStringLiteral("В буфере пусто. Скопируйте ключ в боте и нажмите ещё раз.");
// An account operation ends with a message for every failure it expects; anything else is
// reported and the user is asked to try again.
const QString kUnexpected = QStringLiteral("Не получилось. Попробуйте ещё раз.");

constexpr int kFormGap = 12;

QString fromBuild(std::string_view value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QVBoxLayout *formColumn(QWidget *form)
{
    auto *rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kFormGap);
    return rows;
}

// The key and the code are credentials: input methods must not learn them.
constexpr Qt::InputMethodHints kSecretHints =
    Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

// `column` centred in an area that scrolls when it is short.
QScrollArea *scrollingCentred(QWidget *column)
{
    // The column takes its full width first (its heights follow that width), the margins
    // share the rest.
    auto *across = new QHBoxLayout;
    across->addStretch(1);
    across->addWidget(column, 1000);
    across->addStretch(1);
    auto *area = new QWidget;
    auto *centred = new QVBoxLayout(area);
    centred->setContentsMargins(20, 20, 20, 28);
    centred->addStretch(1);
    centred->addLayout(across);
    centred->addStretch(1);
    // The area is as tall as its content at the width it has (wrapped texts included), or as
    // the view when that is taller: not the tall minimum of texts wrapped to a sliver.
    centred->setSizeConstraint(QLayout::SetNoConstraint);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    return skyScrollArea(area);
}

} // namespace

VhodLinks VhodLinks::fromBuild()
{
    return {QUrl(tarnel::fromBuild(build::kSupportBotLink)), tarnel::fromBuild(build::kShopBase)};
}

QUrl VhodLinks::shop() const
{
    return QUrl(shopBase + QStringLiteral("/buy"));
}

VhodPage::VhodPage(AppState &state, QWidget *parent)
    : VhodPage(state, VhodLinks::fromBuild(), parent)
{
}

VhodPage::VhodPage(AppState &state, VhodLinks links, QWidget *parent)
    : QWidget(parent), m_state(state), m_links(std::move(links))
{
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scrollingCentred(column()));
    sync();
}

QWidget *VhodPage::column()
{
    auto *column = new QWidget;
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(18);
    rows->addWidget(new LogoView(assets::logo(), LogoView::Fix::height, 62, column), 0,
                    Qt::AlignLeft);
    m_explanation =
        new TextLabel({}, V::text(15, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap, column);
    rows->addWidget(m_explanation);
    auto *forms = new QWidget;
    auto *formRows = formColumn(forms);
    formRows->addWidget(_keyForm());
    formRows->addWidget(_emailForm());
    rows->addWidget(new Steklo(forms, QMargins(20, 20, 20, 20), std::nullopt, column));
    m_error =
        new TextLabel({}, V::text(14, QColor::fromRgba(V::rubin)), TextLabel::Fit::wrap, column);
    m_error->setLive(true);
    rows->addWidget(m_error);
    m_switch = new TextButton(
        {}, [this] { switchForm(); }, QColor::fromRgba(V::zoloto), column);
    rows->addWidget(m_switch, 0, Qt::AlignHCenter);
    rows->addWidget(linkRow());
    return column;
}

QWidget *VhodPage::_keyForm()
{
    m_keyForm = new QWidget;
    auto *rows = formColumn(m_keyForm);
    m_paste = new RubinButton(
        QStringLiteral("Вставить ключ из буфера"),
        [this] { detach(_pasteAndAdd(), QStringLiteral("paste key")); }, false, m_keyForm);
    m_keyField = new Pole(vPole(QStringLiteral("или вставьте ключ сюда")), V::cifra(13), m_keyForm);
    m_keyField->setInputMethodHints(kSecretHints);
    // Enter works even while an action runs; the later one's result is shown.
    connect(m_keyField, &QLineEdit::returnPressed, this, [this] { addKey(m_keyField->text()); });
    m_add = new KonturButton(QStringLiteral("Добавить ключ"), {}, QColor::fromRgba(V::zoloto),
                             m_keyForm);
    rows->addWidget(m_paste);
    rows->addWidget(m_keyField);
    rows->addWidget(m_add);
    return m_keyForm;
}

QWidget *VhodPage::_emailForm()
{
    m_emailForm = new QWidget;
    auto *rows = formColumn(m_emailForm);
    m_emailField = new Pole(vPole(QStringLiteral("Почта")), V::text(15), m_emailForm);
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_codeField = new Pole(vPole(QStringLiteral("Код из письма")), V::cifra(16), m_emailForm);
    m_codeField->setInputMethodHints(kSecretHints);
    connect(m_codeField, &QLineEdit::returnPressed, this, &VhodPage::loginByEmail);
    m_emailAction = new RubinButton(
        {},
        [this] {
            if (m_codeSent)
                loginByEmail();
            else
                detach(requestCode(), QStringLiteral("request e-mail code"));
        },
        false, m_emailForm);
    rows->addWidget(m_emailField);
    rows->addWidget(m_codeField);
    rows->addWidget(m_emailAction);
    return m_emailForm;
}

QWidget *VhodPage::linkRow()
{
    auto *row = new QWidget;
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kFormGap);
    const QColor gold = QColor::fromRgba(V::zoloto);
    auto *bot = new KonturButton(
        QStringLiteral("Открыть бот"), [this] { QDesktopServices::openUrl(m_links.supportBot); },
        gold, row);
    auto *shop = new KonturButton(
        QStringLiteral("Тарифы на сайте"), [this] { QDesktopServices::openUrl(m_links.shop()); },
        gold, row);
    // Equal widths: both take their share of the row, neither its own label's width.
    for (KonturButton *b : {bot, shop}) {
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setMinimumWidth(b->sizeHint().width());
        buttons->addWidget(b, 1);
    }
    return row;
}

VhodPage::FormState VhodPage::formState() const
{
    return {m_keyField->text(), m_emailField->text(), m_codeField->text(),
            m_byEmail,          m_codeSent,           m_busy,
            m_formError};
}

void VhodPage::setFormState(const FormState &form)
{
    m_keyField->setText(form.keyField);
    m_emailField->setText(form.emailField);
    m_codeField->setText(form.codeField);
    m_byEmail = form.byEmail;
    m_codeSent = form.codeSent;
    m_busy = form.busy;
    m_formError = form.formError;
    sync();
}

// Every change of the page's own state ends here; the widgets change in place.
void VhodPage::sync()
{
    m_explanation->setText(m_byEmail ? kEmailExplanation : kKeyExplanation);
    m_keyForm->setVisible(!m_byEmail);
    m_emailForm->setVisible(m_byEmail);
    m_codeField->setVisible(m_codeSent);
    m_paste->setBusy(m_busy);
    if (m_add->hasAction() == m_busy)
        m_add->setAction(m_busy ? Action() : [this] { addKey(m_keyField->text()); });
    m_emailAction->setBusy(m_busy);
    m_emailAction->setLabel(m_codeSent ? QStringLiteral("Войти") : QStringLiteral("Получить код"));
    m_error->setText(m_formError.value_or(QString()));
    m_error->setVisible(m_formError.has_value());
    m_switch->setLabel(m_byEmail ? QStringLiteral("Войти по ключу")
                                 : QStringLiteral("Войти по почте"));
}

void VhodPage::switchForm()
{
    m_byEmail = !m_byEmail;
    m_formError.reset();
    sync();
}

void VhodPage::addKey(const QString &text)
{
    detach(_run([state = &m_state, text] { return state->addKey(text); }),
           QStringLiteral("add key"));
}

void VhodPage::loginByEmail()
{
    detach(_run([state = &m_state, email = m_emailField->text(), code = m_codeField->text()] {
               return state->loginByEmail(email, code);
           }),
           QStringLiteral("login by e-mail"));
}

QCoro::Task<> VhodPage::requestCode()
{
    QPointer<VhodPage> self(this);
    const std::optional<QString> result =
        co_await _run([state = &m_state, email = m_emailField->text()] {
            return state->requestEmailCode(email);
        });
    // The request's own outcome decides, not what a later action shows meanwhile.
    if (!self || result)
        co_return;
    m_codeSent = true;
    sync();
}

// Runs are numbered: only the latest one clears `busy` and shows its result, so an action
// started by Enter while another runs is the one whose result stays, whichever ends first.
QCoro::Task<std::optional<QString>> VhodPage::_run(AccountAction action)
{
    const quint64 run = ++m_runs;
    m_busy = true;
    m_formError.reset();
    sync();
    QPointer<VhodPage> self(this);
    std::optional<QString> result;
    try {
        result = co_await action();
    } catch (...) {
        detachedErrorHandler()(std::current_exception(), QStringLiteral("login page action"));
        result = kUnexpected;
    }
    // A successful login may already have replaced (and deleted) the page.
    if (!self || run != m_runs)
        co_return result;
    m_busy = false;
    m_formError = result;
    sync();
    co_return result;
}

QCoro::Task<> VhodPage::_pasteAndAdd()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty()) {
        m_formError = kEmptyClipboard;
        sync();
        co_return;
    }
    m_keyField->setText(text); // the user sees what was pasted
    co_await _run([state = &m_state, text] { return state->addKey(text); });
}

} // namespace tarnel
