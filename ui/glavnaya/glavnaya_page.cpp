/*
 * Lays out the main page as one or two scrolling columns, chosen by width, and runs the
 * connected-time clock. The constructor puts the control panel and node list into two transparent
 * scroll areas. arrange() moves them between the column layouts whenever a resize crosses
 * kTwoColumnsFrom. Scrolling, viewport resizes and page resizes all tell the node list that its
 * view changed. A single-shot timer is re-armed from the state's changed signal, from show and
 * hide, and from the window's state changes; it asks the panel to refresh its time once a second
 * while the link is on and the time can be seen.
 */
#include "ui/glavnaya/glavnaya_page.h"

#include "core/app_state.h"
#include "tarnel/build_settings.h"
#include "ui/glavnaya/pult.h"
#include "ui/glavnaya/uzly_spisok.h"
#include "ui/paint/orbit_button.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr int kEdge = 20;    // between the page's content and its edges
constexpr int kBetween = 10; // half the gap between the two columns
constexpr int kTop = 8;

// A transparent column that scrolls vertically; the sky shows through.
QScrollArea *scrollColumn(QVBoxLayout *&column, QWidget *parent)
{
    auto *content = new QWidget;
    column = new QVBoxLayout(content);
    column->setSpacing(0);
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(233, 188, 98, 56); border-radius: 3px;"
        " min-height: 36px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(233, 188, 98, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    return area;
}

} // namespace

QUrl GlavnayaPage::defaultShopPage()
{
    // kShopBase is read as UTF-8 from its data and size, and "/buy" is appended.
    return QUrl(QString::fromUtf8(build::kShopBase.data(), qsizetype(build::kShopBase.size())) +
                QStringLiteral("/buy"));
}

int GlavnayaPage::orbitSide(int height, bool twoColumns)
{
    // Example: a height of 720 gives 0.42 × 720 = 302.4, rounded to 302; a height of 400 gives
    // 168, raised to the floor of 200.
    if (twoColumns)
        return int(std::lround(std::clamp(0.42 * height, 200.0, 310.0)));
    // One column: a height of 640 gives 0.38 × 640 = 243.2, so 243; results stay between 190 and
    // 280.
    return int(std::lround(std::clamp(0.38 * height, 190.0, 280.0)));
}

GlavnayaPage::GlavnayaPage(AppState &state, QWidget *parent, QUrl shopPage)
    : QWidget(parent), m_state(state), m_left(scrollColumn(m_leftColumn, this)),
      m_right(scrollColumn(m_rightColumn, this))
{
    // Both start in the left and right content widgets; arrange() then decides where each one
    // sits.
    m_pult = new Pult(state, std::move(shopPage), m_left->widget());
    m_uzly = new UzlySpisok(state, m_right->widget());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_left, 11);
    row->addWidget(m_right, 10);
    // Viewport resizes reach eventFilter(), and scrolling either column tells the list that its
    // visible area moved.
    for (QScrollArea *area : {m_left, m_right}) {
        area->viewport()->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, m_uzly,
                &UzlySpisok::viewChanged);
    }
    // Uses the width at construction; resizeEvent() rearranges once the real size is known.
    arrange(width() >= kTwoColumnsFrom);

    m_clock.setSingleShot(true);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, &GlavnayaPage::tick);
    // Any state change may start or stop the clock.
    connect(&m_state, &AppState::changed, this, &GlavnayaPage::armClock);
}

// Moves the panel and the list between the layouts; both widgets live on, only their place
// changes.
void GlavnayaPage::arrange(bool twoColumns)
{
    // m_arranged makes the first call build the layout even when it asks for the default single
    // column.
    if (m_arranged && twoColumns == m_twoColumns)
        return;
    m_arranged = true;
    m_twoColumns = twoColumns;
    // Deletes only the layout items (stretches, spacing and widget slots), never the widgets
    // themselves.
    for (QVBoxLayout *column : {m_leftColumn, m_rightColumn})
        while (QLayoutItem *item = column->takeAt(0))
            delete item;
    if (twoColumns) {
        m_leftColumn->setContentsMargins(kEdge, kTop, kBetween, kEdge);
        m_leftColumn->addStretch(1);
        m_leftColumn->addWidget(m_pult, 0, Qt::AlignHCenter);
        m_leftColumn->addStretch(1);
        m_rightColumn->setContentsMargins(kBetween, kTop, kEdge, kEdge);
        m_rightColumn->addWidget(m_uzly);
        m_rightColumn->addStretch(1);
    } else {
        m_leftColumn->setContentsMargins(kEdge, kTop, kEdge, kEdge);
        m_leftColumn->addWidget(m_pult, 0, Qt::AlignHCenter);
        m_leftColumn->addSpacing(28);
        // In one column the list moves into the left content widget, beneath the panel.
        m_leftColumn->addWidget(m_uzly);
        m_leftColumn->addStretch(1);
    }
    m_uzly->show(); // a move to another parent hides a widget
    // Hidden in one column, so only the left area scrolls.
    m_right->setVisible(twoColumns);
}

void GlavnayaPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const bool two = e->size().width() >= kTwoColumnsFrom;
    arrange(two);
    m_pult->orbit()->setSide(orbitSide(e->size().height(), two));
    m_uzly->viewChanged();
}

bool GlavnayaPage::eventFilter(QObject *watched, QEvent *event)
{
    // Viewport resizes change what the list can see; the watched window's own resizes are left
    // out.
    if (event->type() == QEvent::Resize && watched != m_watchedWindow)
        m_uzly->viewChanged();
    // Minimising makes armClock() stop the clock; restoring refreshes the time and starts the
    // clock again.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        m_pult->refreshTime();
        armClock();
    }
    // Events pass on unfiltered.
    return QWidget::eventFilter(watched, event);
}

void GlavnayaPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Minimising and restoring are told to the window, not to the page.
    if (m_watchedWindow != window()) {
        // Moves the filter when the page has been reparented into another top-level window, so
        // only one window is watched.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    m_pult->refreshTime();
    armClock();
}

void GlavnayaPage::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    m_clock.stop();
}

// The clock wakes just after each whole second of the connected time, and only while that
// time can be seen: the link on, the page shown, the window not minimised.
void GlavnayaPage::armClock()
{
    const bool counting = m_state.link == LinkState::on && m_state.connectedAt && isVisible() &&
                          !window()->isMinimized();
    if (!counting) {
        m_clock.stop();
        return;
    }
    // A clock that is already armed is left alone, so repeated state changes do not push its
    // deadline back.
    if (m_clock.isActive())
        return;
    // Milliseconds past the last whole second of connected time. Example: connected 2,350 ms ago
    // gives 350, so the clock fires after 1000 − 350 + 5 = 655 ms, just after second 3. (into +
    // 1000) % 1000 turns a negative remainder into its positive counterpart.
    const qint64 into = m_state.connectedAt->msecsTo(QDateTime::currentDateTime()) % 1000;
    m_clock.start(int(1000 - (into + 1000) % 1000) + 5);
}

void GlavnayaPage::tick()
{
    // The single-shot timer is inactive here, so armClock() arms the next second afresh or leaves
    // the clock stopped.
    m_pult->refreshTime();
    armClock();
}

} // namespace tarnel
