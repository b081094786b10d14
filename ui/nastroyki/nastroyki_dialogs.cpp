/*
 * Builds the settings page's dialogs without opening them. Each function returns a new Dialog with
 * its body label and buttons; the caller sets its attributes, opens it and reacts to how it
 * closes. The licence text is built apart from its dialog so that the page can fill it from its
 * own build values.
 */
#include "ui/nastroyki/nastroyki_dialogs.h"

#include "ui/kit/surfaces.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"
#include "ui/nastroyki/nastroyki_page.h"

#include <QStringList>

namespace tarnel {

namespace {
constexpr int kLicensesWidth = 460;
}

// The body wraps in the secondary text colour and the accepting button is drawn in ruby. The
// dialog comes back unopened, and the caller decides what Accepted does.
Dialog *removeKeyQuestion(QWidget *parent)
{
    auto *text = new TextLabel(
        QStringLiteral("Подписка останется, ключ можно будет вставить снова из бота."),
        V::text(14, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap);
    return new Dialog(
        QStringLiteral("Удалить ключ с этого устройства?"), text,
        {{QStringLiteral("Оставить"), QDialog::Rejected},
         {QStringLiteral("Удалить ключ"), QDialog::Accepted, QColor::fromRgba(V::rubin)}},
        parent);
}

// The empty strings become blank lines once joined, setting the heading and the closing note apart
// from the list.
QString licensesText(const NastroykiValues &values)
{
    // Qt is used under the LGPL 3.0 (not BSD); the libraries compiled into the program are
    // named with their licences too. Their texts are installed in the engine folder.
    return QStringList{
        QStringLiteral("Tarnel использует открытые компоненты:"),
        QString(),
        QStringLiteral("Xray-core — Mozilla Public License 2.0, ") + values.coreProjectLink,
        QStringLiteral("Wintun — WireGuard LLC, Prebuilt Binaries License, ") +
            values.tunDriverLink,
        QStringLiteral("Qt — LGPL-3.0"),
        QStringLiteral("QCoro — MIT"),
        QStringLiteral("nlohmann/json — MIT"),
        QStringLiteral("libsodium — ISC"),
        QStringLiteral("Шрифты Unbounded, Onest, JetBrains Mono — SIL Open Font License 1.1"),
        QString(),
        QStringLiteral("Тексты лицензий лежат в папке программы, в engine."),
    }
        .join(QLatin1Char('\n'));
}

Dialog *licensesDialog(const QString &text, QWidget *parent)
{
    auto *body =
        new TextLabel(text, V::text(13.5, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap);
    // Caps the wrapped body at 460 logical pixels, so long lines break instead of widening the
    // dialog.
    body->setMaximumWidth(kLicensesWidth);
    body->setMinimumWidth(0);
    return new Dialog(QStringLiteral("Лицензии"), body,
                      {{QStringLiteral("Закрыть"), QDialog::Rejected}}, parent);
}

} // namespace tarnel
