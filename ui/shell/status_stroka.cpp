/*
 * StatusStroka shows a coloured dot and a word for AppState::link, and re-reads the state on every
 * AppState::changed. linkStatusLook maps each link state to a colour and a text. sync puts the
 * text into a child TextLabel and keeps the colour for paintEvent, which draws only the dot.
 */
#include "ui/shell/status_stroka.h"

#include "core/app_state.h"
#include "ui/kit/text_label.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tarnel {

namespace {
constexpr int kDot = 8;
}

LinkStatusLook linkStatusLook(LinkState link)
{
    switch (link) {
    case LinkState::off:
        return {V::tusk, QStringLiteral("Отключено")};
    case LinkState::connecting:
        return {V::zoloto, QStringLiteral("Подключаем")};
    case LinkState::on:
        return {V::zelen, QStringLiteral("Связь есть")};
    case LinkState::failed:
        // failed breaks to the final return, so failed and any value not listed get V::rubin.
        break;
    }
    return {V::rubin, QStringLiteral("Нет связи")};
}

StatusStroka::StatusStroka(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_text(
          new TextLabel({}, V::text(13, QColor::fromRgba(V::tekst2)), TextLabel::Fit::elide, this))
{
    auto *row = new QHBoxLayout(this);
    // The left margin of 12 + 8 + 10 = 30 leaves room for the dot drawn at x 12 plus a 10 px gap.
    row->setContentsMargins(12 + kDot + 10, 6, 8, 6);
    row->addWidget(m_text, 1);
    connect(&m_state, &AppState::changed, this, &StatusStroka::sync);
    // The first sync shows the current state before any change signal arrives.
    sync();
}

QString StatusStroka::text() const
{
    return m_text->text();
}

void StatusStroka::sync()
{
    const LinkStatusLook look = linkStatusLook(m_state.link);
    m_text->setText(look.text);
    // The text goes to the label every time, but only a change of colour schedules a repaint of
    // the dot.
    if (look.dot != m_dot) {
        m_dot = look.dot;
        update();
    }
}

void StatusStroka::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(m_dot));
    // The dot is centred vertically: at height 30 its top is (30 - 8) / 2 = 11.
    p.drawEllipse(QRectF(12, (height() - kDot) / 2.0, kDot, kDot));
}

} // namespace tarnel
