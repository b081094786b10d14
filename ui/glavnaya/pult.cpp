/*
 * Builds the main page's control column and keeps it in step with AppState. The constructor
 * creates every child once, stacks them in one vertical column and connects AppState::changed to
 * sync, then calls sync itself so the first paint already shows the current state. sync rewrites
 * every child from the state on each change; refreshTime is the only other writer and touches only
 * the connected-time label. The text getters return empty strings whenever their part is hidden,
 * so they report what is actually on screen.
 */
#include "ui/glavnaya/pult.h"

#include "core/app_state.h"
#include "ui/glavnaya/glavnaya_texts.h"
#include "ui/glavnaya/podpiska_plashki.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_label.h"
#include "ui/paint/flag.h"
#include "ui/paint/orbit_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr int kFirstSide = 240; // the page sets the side from its height
// Padding inside both the error and the notice panel: 18 px left and right, 14 px top and bottom.
constexpr QMargins kPanelPadding(18, 14, 18, 14);

} // namespace

// The initialisers run in the field order of pult.h, which is why m_nodeLine exists before the
// flag, name and time that it parents, and m_error and m_notice before their panels; reordering
// those fields breaks this. The error and notice labels start without a parent and are passed to
// their Steklo panels as content.
Pult::Pult(AppState &state, QUrl shopPage, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_orbit(new OrbitButton(
          state.link, [&state] { detach(state.toggle(), QStringLiteral("toggle")); }, kFirstSide,
          this)),
      m_status(new TextLabel({}, V::zag(24), TextLabel::Fit::elide, this)),
      m_nodeLine(new QWidget(this)), m_flag(new CountryFlag(std::nullopt, 18, m_nodeLine)),
      m_node(new TextLabel({}, V::text(14, QColor::fromRgba(V::tekst2)), TextLabel::Fit::elide,
                           m_nodeLine)),
      m_time(new TextLabel({}, V::cifra(14, QColor::fromRgba(V::tekst2)), TextLabel::Fit::line,
                           m_nodeLine)),
      m_error(new TextLabel({}, V::text(14), TextLabel::Fit::wrap)),
      m_errorPanel(new Steklo(m_error, kPanelPadding, withOpacity(V::rubin, 0.5), this)),
      m_notice(new TextLabel({}, V::text(14), TextLabel::Fit::wrap)),
      m_noticePanel(new Steklo(m_notice, kPanelPadding, QColor::fromRgba(V::zoloto), this)),
      m_plashki(new PodpiskaPlashki(state, std::move(shopPage), this))
{
    // The error label is a live region, so text that appears in it is meant to be read out; sync
    // relies on this by setting the text before showing the panel.
    m_error->setLive(true);
    m_status->setAlignment(Qt::AlignHCenter);

    // The line shrinks to its content and stays centred; the name gives way first.
    auto *line = new QHBoxLayout(m_nodeLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addStretch(1);
    line->addWidget(m_flag);
    line->addWidget(m_node);
    line->addWidget(m_time);
    line->addStretch(1);

    auto *panels = new QVBoxLayout;
    panels->setSpacing(14);
    panels->addWidget(m_errorPanel);
    panels->addWidget(m_noticePanel);
    panels->addWidget(m_plashki);

    auto *column = new QVBoxLayout(this);
    // No margins or default spacing: every gap in the column is the explicit addSpacing below.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_orbit, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(m_status);
    column->addSpacing(6);
    column->addWidget(m_nodeLine);
    column->addSpacing(20);
    column->addLayout(panels);

    setMaximumWidth(kMaxWidth);
    // Fixed vertically: the height comes from the content, while the width grows up to kMaxWidth.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(&m_state, &AppState::changed, this, &Pult::sync);
    sync();
}

void Pult::sync()
{
    const LinkState link = m_state.link;
    m_orbit->setLink(link);
    m_status->setText(statusWord(link));
    const QColor statusColor = QColor::fromRgba(link == LinkState::on ? V::svet : V::tekst);
    // The style is replaced only when the colour really changes, so repeated changes in the same
    // link state leave the label alone.
    if (m_status->style().color != statusColor)
        m_status->setStyle(V::zag(24, statusColor));

    const VNode *node = shownNode(m_state);
    // A missing line hides the whole node line further down, flag and time included.
    const std::optional<QString> line = tarnel::nodeLineText(link, node);
    m_node->setText(line.value_or(QString()));
    m_flag->setCode(node ? node->country() : std::nullopt);
    m_time->setVisible(link == LinkState::on && m_state.connectedAt);
    // Called after the visibility is set, because refreshTime returns early while the time label
    // is hidden.
    refreshTime();
    m_nodeLine->setVisible(line.has_value());

    // The error text goes in before its panel shows, so it is read out as it appears.
    m_error->setText(m_state.error.value_or(QString()));
    m_errorPanel->setVisible(m_state.error.has_value());
    m_notice->setText(m_state.notice.value_or(QString()));
    // The error wins: with both an error and a notice, only the error panel shows.
    m_noticePanel->setVisible(!m_state.error && m_state.notice);
}

void Pult::refreshTime()
{
    if (m_time->isHidden() || !m_state.connectedAt)
        return;
    // The argument is the whole seconds from connectedAt to now, e.g. 90 for a connection made a
    // minute and a half ago.
    m_time->setText(_duration(m_state.connectedAt->secsTo(QDateTime::currentDateTime())));
}

QString Pult::statusText() const
{
    return m_status->text();
}

QColor Pult::statusColor() const
{
    return m_status->style().color;
}

QString Pult::nodeLineText() const
{
    return m_nodeLine->isHidden() ? QString() : m_node->text();
}

QString Pult::flagName() const
{
    // Empty if either the node line or the flag itself is hidden.
    return m_nodeLine->isHidden() || m_flag->isHidden() ? QString() : m_flag->accessibleName();
}

QString Pult::timeText() const
{
    return m_nodeLine->isHidden() || m_time->isHidden() ? QString() : m_time->text();
}

QString Pult::errorText() const
{
    return m_errorPanel->isHidden() ? QString() : m_error->text();
}

QString Pult::noticeText() const
{
    return m_noticePanel->isHidden() ? QString() : m_notice->text();
}

} // namespace tarnel
