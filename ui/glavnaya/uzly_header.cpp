/*
 * Draws the refresh pill and the head of the node list, and routes a tap to
 * AppState::updateSubscription. The header listens to AppState::changed; sync writes the last
 * update time and passes state.refreshing to the button. While refreshing, the button swaps its
 * tap action for an empty one and its arrow for a spinner. The spinner runs only while the button
 * is both refreshing and shown, which setRefreshing, showEvent and hideEvent keep true between
 * them.
 */
#include "ui/glavnaya/uzly_header.h"

#include "core/app_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/surfaces.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// Pill geometry in pixels; sizeHint and paintEvent both lay out from these, so they must agree.
constexpr qreal kIcon = 18;
constexpr qreal kSpinner = 15;
constexpr qreal kPadLeft = 14;
constexpr qreal kPadRight = 18;
constexpr qreal kIconGap = 8;

TextStyle labelStyle(QColor color)
{
    return V::text(13.5, color, 500);
}

const QString &label()
{
    // One static string, so the painted label and the width measured in sizeHint are always the
    // same text.
    static const QString text = QStringLiteral("Обновить");
    return text;
}

} // namespace

// The action is kept in m_onTap as well, so setRefreshing can put it back after clearing it.
ObnovitButton::ObnovitButton(Action onTap, QWidget *parent)
    : Tappable(label(), onTap, parent), m_onTap(std::move(onTap)), m_spinner(this)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ObnovitButton::setRefreshing(bool refreshing)
{
    if (refreshing == m_refreshing)
        return;
    m_refreshing = refreshing;
    setAction(refreshing ? Action() : m_onTap);
    // A hidden button does not spin; showEvent starts the spinner later if the refresh is still
    // running.
    m_spinner.setRunning(refreshing && isVisible());
    update();
}

QSize ObnovitButton::sizeHint() const
{
    // Rounded up so the label is never clipped: a 61.3 px label gives 62, and the hint is 14 + 18
    // + 8 + 62 + 18 = 120 px wide.
    const qreal text = std::ceil(labelStyle(QColor::fromRgba(V::zoloto)).width(label()));
    return {int(kPadLeft + kIcon + kIconGap + text + kPadRight), kHeight};
}

void ObnovitButton::showEvent(QShowEvent *e)
{
    Tappable::showEvent(e);
    m_spinner.setRunning(m_refreshing);
}

void ObnovitButton::hideEvent(QHideEvent *e)
{
    Tappable::hideEvent(e);
    m_spinner.setRunning(false);
}

void ObnovitButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath pill;
    // A corner radius of half the height turns the rectangle into a full pill.
    pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor gold = QColor::fromRgba(V::zoloto);
    // Disabled while refreshing: the usual greyed frame and label, the spinner stays gold.
    const bool enabled = isEnabled();
    if (enabled && highlightStrength() > 0)
        p.fillPath(pill, withOpacity(V::zoloto, highlightStrength()));
    p.setPen(QPen(enabled ? withOpacity(V::zoloto, 0.45) : withOpacity(V::tekst, 0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pill);

    const qreal cy = r.center().y();
    if (m_refreshing) {
        // Centres the 15 px spinner in the 18 px icon box: (18 - 15) / 2 = 1.5 px on each side.
        const qreal inset = (kIcon - kSpinner) / 2;
        m_spinner.paint(p, QRectF(kPadLeft + inset, cy - kSpinner / 2, kSpinner, kSpinner), gold,
                        2);
    } else {
        paintIcon(p, QRectF(kPadLeft, cy - kIcon / 2, kIcon, kIcon), Icon::refresh, gold);
    }
    const qreal textLeft = kPadLeft + kIcon + kIconGap;
    labelStyle(enabled ? gold : withOpacity(V::tekst, 0.38))
        .drawLine(p, QRectF(textLeft, 0, width() - textLeft - kPadRight + 4, height()), label(),
                  Qt::AlignLeft);
}

UzlyHeader::UzlyHeader(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_title(new TextLabel(QStringLiteral("Узлы"), V::zag(20), TextLabel::Fit::elide, this)),
      m_updated(
          new TextLabel({}, V::text(12.5, QColor::fromRgba(V::tusk)), TextLabel::Fit::elide, this)),
      m_refresh(new ObnovitButton(
          [this] { detach(refresh(), QStringLiteral("updateSubscription")); }, this))
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_updated);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(&m_state, &AppState::changed, this, &UzlyHeader::sync);
    sync();
}

QString UzlyHeader::updatedText() const
{
    return m_updated->text();
}

// The time line keeps its height while empty, so the rows below never shift.
void UzlyHeader::sync()
{
    // Empty until the state has an updatedAt; the time is shown as hours and minutes only.
    m_updated->setText(m_state.updatedAt ? QStringLiteral("Обновлено в ") +
                                               m_state.updatedAt->toString(QStringLiteral("HH:mm"))
                                         : QString());
    m_refresh->setRefreshing(m_state.refreshing);
}

// The button's result, shown once the refresh and its measurement have started.
QCoro::Task<> UzlyHeader::refresh()
{
    // The widget may be destroyed while the update is awaited; the guard turns null then, and no
    // message is shown.
    QPointer<UzlyHeader> self(this);
    const QString message = co_await m_state.updateSubscription();
    if (self)
        TransientMessage::show(self, message);
}

} // namespace tarnel
