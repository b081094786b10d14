/*
 * Builds the subscription and street-traffic cards and keeps them in step with the app state.
 * PodpiskaPlashki lays the two Steklo cards side by side at equal width, with an offline note
 * below. sync() runs at construction and on each state change, refilling the days, the expiry date
 * or renewal link, the gigabytes and the bar. FigureLine draws a figure and its unit on one
 * baseline while reserving the height of the largest figure. TextLink is a tappable label that is
 * underlined when highlighted.
 */
#include "ui/glavnaya/podpiska_plashki.h"

#include "core/app_state.h"
#include "ui/glavnaya/glavnaya_texts.h"
#include "ui/kit/controls.h"
#include "ui/kit/progress_bar.h"
#include "ui/kit/text_label.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

TextStyle unitStyle()
{
    return V::text(14, QColor::fromRgba(V::tekst2));
}

TextStyle bigFigure()
{
    return V::cifra(24, QColor::fromRgba(V::svet));
}

TextStyle noFigure()
{
    return V::cifra(22);
}

// Wraps rather than cuts: two cards side by side in a narrow column have little room.
TextLabel *caption(const QString &text, QWidget *parent)
{
    return new TextLabel(text, V::text(13, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap,
                         parent);
}

// A card's content column; the cards share one height, so the column keeps to the top.
QWidget *cardColumn(std::initializer_list<QWidget *> items, QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (QWidget *item : items)
        column->addWidget(item);
    // The final stretch keeps the items at the top when the card is taller than its content.
    column->addStretch(1);
    return content;
}

} // namespace

// ---- FigureLine

FigureLine::FigureLine(QWidget *parent)
    : TextLabel({}, noFigure(), Fit::line, parent), m_figureStyle(noFigure()),
      m_unitStyle(unitStyle())
{
    // Height comes fixed from sizeHint().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FigureLine::set(const QString &figure, const TextStyle &figureStyle, const QString &unit)
{
    // Only the style's font and colour are compared; unchanged parts return without a relayout.
    if (figure == m_figure && unit == m_unit && figureStyle.font == m_figureStyle.font &&
        figureStyle.color == m_figureStyle.color)
        return;
    m_figure = figure;
    m_unit = unit;
    m_figureStyle = figureStyle;
    // The base label gets the joined text: "12 " plus "дней" becomes "12 дней", and "—" without a
    // unit trims to itself.
    setText((figure + unit).trimmed());
    updateGeometry(); // the parts changed before the label could compare sizes
    update();
}

// Every figure takes the line of the largest one, so the cards keep their height.
QSize FigureLine::sizeHint() const
{
    const qreal w = m_figureStyle.width(m_figure) + m_unitStyle.width(m_unit);
    // A "—" in the size-22 style still gets the line height of the size-24 figure, so switching
    // between them keeps the card's height.
    const qreal h =
        std::max({m_figureStyle.lineBox(), m_unitStyle.lineBox(), bigFigure().lineBox()});
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void FigureLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(m_figureStyle.font);
    // Centres the figure font's ascent plus descent in the widget; the unit shares this baseline.
    const qreal baseline = (height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    p.setFont(m_figureStyle.font);
    p.setPen(m_figureStyle.color);
    p.drawText(QPointF(0, baseline), m_figure);
    if (m_unit.isEmpty())
        return;
    p.setFont(m_unitStyle.font);
    p.setPen(m_unitStyle.color);
    // The unit starts where the figure's advance ends, which is why figures carry their own
    // trailing space.
    p.drawText(QPointF(fm.horizontalAdvance(m_figure), baseline), m_unit);
}

// ---- TextLink

TextLink::TextLink(const QString &label, const TextStyle &style, Action onTap, QWidget *parent)
    : Tappable(label, std::move(onTap), parent), m_label(label), m_style(style)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLink::sizeHint() const
{
    return {int(std::ceil(m_style.width(m_label))), int(std::ceil(m_style.lineBox()))};
}

void TextLink::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_style.drawLine(p, rect(), m_label, Qt::AlignLeft);
    // Hover and keyboard focus underline the link.
    if (highlightStrength() > 0) {
        const QFontMetricsF fm(m_style.font);
        // A vertically centred line has its baseline at (h − ascent − descent)/2 + ascent; the
        // underline sits 2 px below it.
        const qreal y = (height() + fm.ascent() + fm.descent()) / 2 - fm.descent() + 2;
        p.fillRect(QRectF(0, y, width(), 1), m_style.color);
    }
}

// ---- PodpiskaPlashki

PodpiskaPlashki::PodpiskaPlashki(AppState &state, QUrl shopPage, QWidget *parent)
    : QWidget(parent), m_state(state), m_shopPage(std::move(shopPage)),
      m_days(new FigureLine(this)),
      m_renew(new TextLink(
          QStringLiteral("Продлить"), V::text(13, QColor::fromRgba(V::zoloto), 600),
          [this] { QDesktopServices::openUrl(m_shopPage); }, this)),
      m_expiry(
          new TextLabel({}, V::text(13, QColor::fromRgba(V::tusk)), TextLabel::Fit::elide, this)),
      m_gigabytes(new FigureLine(this)), m_bar(new ProgressBar(QColor::fromRgba(V::zoloto), this))
{
    const QMargins padding(16, 14, 16, 16);
    auto *lastLine = new QWidget(this);
    auto *lastRow = new QHBoxLayout(lastLine);
    lastRow->setContentsMargins(0, 0, 0, 0);
    lastRow->addWidget(m_renew);
    lastRow->addWidget(m_expiry, 1);
    lastRow->addStretch(0); // keeps the link at the left while the date line is hidden
    // Each card lists its caption, then the figure line, then the row holding either the link or
    // the date.
    m_sub =
        new Steklo(cardColumn({caption(QStringLiteral("Подписка"), this), m_days, lastLine}, this),
                   padding, std::nullopt, this);
    auto *barGap = new QWidget(this);
    // A fixed 6 px gap separates the figure from the bar.
    barGap->setFixedHeight(6);
    m_street = new Steklo(cardColumn({caption(QStringLiteral("Гигабайты на улице"), this),
                                      m_gigabytes, barGap, m_bar},
                                     this),
                          padding, std::nullopt, this);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Equal stretch factors, together with the Ignored policy set below, give each card half the
    // width.
    cards->addWidget(m_sub, 1);
    cards->addWidget(m_street, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(cards);
    // Made after the cards: assistive technology reads children in the order they were made.
    m_offline =
        new TextLabel(QStringLiteral("Сервер сейчас не отвечает, показаны сохранённые данные."),
                      V::text(13, QColor::fromRgba(V::tusk)), TextLabel::Fit::wrap, this);
    m_offline->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_offline);
    for (Steklo *card : {m_sub, m_street}) {
        // Equal shares of the width, whatever their content asks for.
        QSizePolicy policy = card->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        card->setSizePolicy(policy);
    }

    // Days left are recomputed from the current time only when sync() runs.
    connect(&m_state, &AppState::changed, this, &PodpiskaPlashki::sync);
    sync();
}

void PodpiskaPlashki::sync()
{
    syncSubscription();
    syncStreet();
    m_offline->setVisible(m_state.offline);
}

void PodpiskaPlashki::syncSubscription()
{
    const SubInfo &info = m_state.info;
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<qint64> days = info.daysLeft(now);
    const bool expired = info.expired(now);
    // Unknown days show "—" even when expired; otherwise expiry takes precedence over the count.
    if (!days)
        m_days->set(QStringLiteral("—"), noFigure());
    else if (expired)
        m_days->set(QStringLiteral("Закончилась"), V::text(17, QColor::fromRgba(V::rubin), 600));
    else
        m_days->set(QString::number(*days) + QLatin1Char(' '), bigFigure(), dayWord(*days));
    // Exactly one of the link and the date shows.
    const bool renew = renewOffered(info, now);
    m_renew->setVisible(renew);
    m_expiry->setVisible(!renew);
    m_expiry->setText(renew ? QString() : expiryLine(info));
    m_sub->setBorderColor(expired ? withOpacity(V::rubin, 0.6) : QColor::fromRgba(V::kontur));
}

void PodpiskaPlashki::syncStreet()
{
    m_street->setVisible(m_state.showStreet);
    const SubInfo &info = m_state.info;
    // Example: 20 GiB in total with 7.5 used shows "12,5" in the large style and " из 20,0" as the
    // unit.
    if (info.total > 0)
        m_gigabytes->set(gigabytesText(bytesLeft(info)), bigFigure(),
                         QStringLiteral(" из ") + gigabytesText(double(info.total)));
    else
        m_gigabytes->set(QStringLiteral("—"), noFigure());
    // The bar shows what is left: 9.5 of 10 used gives 0.95, so the bar stands at 0.05 in
    // V::rubin, as it does for any use above 0.9. Without an allowance the fraction is 0, so the
    // bar is full in V::zoloto.
    const double used = usedFraction(info);
    m_bar->setFraction(1 - used);
    m_bar->setFill(QColor::fromRgba(used > 0.9 ? V::rubin : V::zoloto));
}

QString PodpiskaPlashki::expiryText() const
{
    // isHidden() reflects the label's own hide flag, so this gives an answer before the window is
    // shown.
    return m_expiry->isHidden() ? QString() : m_expiry->text();
}

bool PodpiskaPlashki::offlineShown() const
{
    // As in expiryText(), this is judged by the label's own flag, not by whether an ancestor is
    // visible.
    return !m_offline->isHidden();
}

} // namespace tarnel
