/*
 * Builds two floating surfaces that paint the same bordered panel shape. The first is a frameless,
 * translucent modal Dialog laid out as a heading, optional content and a right-aligned row of text
 * buttons. The second is a TransientMessage near the bottom of its window. The dialog sizes itself
 * in showEvent, before QDialog places it. The message places itself on construction and again on
 * every resize of its window, which it learns through an event filter, and deletes itself when its
 * single-shot timer fires.
 */
#include "ui/kit/surfaces.h"

#include "ui/kit/accessible.h"
#include "ui/kit/buttons.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarnel {

namespace {

void paintPanel(QWidget *w, qreal radius)
{
    QPainter p(w);
    paintBorderedShape(p, QRectF(w->rect()), radius, QColor::fromRgba(V::panel),
                       QColor::fromRgba(V::kontur));
}

TextLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    return new TextLabel(text, style, TextLabel::Fit::wrap, parent);
}

} // namespace

Dialog::Dialog(const QString &title, QWidget *content, const std::vector<DialogAction> &actions,
               QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Translucent so the corners outside the rounded panel painted in paintEvent stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(title);
    setModal(true);
    auto *column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetNoConstraint); // sized when shown, see showEvent
    column->setContentsMargins(24, 22, 16, 12);
    column->setSpacing(14);
    auto *heading = styledLabel(title, V::text(17, std::nullopt, 600), this);
    heading->setContentsMargins(0, 0, 8, 0);
    column->addWidget(heading);
    if (content) {
        // Reparented so the dialog owns the content and deletes it along with itself.
        content->setParent(this);
        column->addWidget(content);
    }
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    for (const DialogAction &a : actions) {
        // An action with onTap runs it and leaves the dialog open; any other action closes the
        // dialog with its result, which exec() then returns.
        Action tap = a.onTap ? Action(a.onTap) : Action([this, r = a.result] { done(r); });
        m_actions << new TextButton(a.label, std::move(tap), a.color, this);
        row->addWidget(m_actions.last());
    }
    column->addLayout(row);
}

void Dialog::showEvent(QShowEvent *e)
{
    // Sized before QDialog centres it over the parent: as wide as it asks within the window,
    // and as tall as its wrapped texts are at that width. The layout's own minimum (wrapped
    // texts at their narrowest) would make it far taller than it needs.
    if (QWidget *over = parentWidget(); over && !e->spontaneous()) {
        // The window size less the insets on both sides: an 800x600 window leaves 720x552.
        const QSize room = over->window()->size() - QSize(2 * kInsetX, 2 * kInsetY);
        const int w = std::min(sizeHint().width(), room.width());
        // With wrapped labels the layout gives the height those texts need at width w; otherwise
        // the size hint's height is used.
        const int h =
            layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
        resize(w, std::min(h, room.height()));
    }
    QDialog::showEvent(e);
}

void Dialog::paintEvent(QPaintEvent *)
{
    paintPanel(this, kRadius);
}

TransientMessage *TransientMessage::show(QWidget *anchor, const QString &text, int durationMs)
{
    QWidget *window = anchor->window();
    // Earlier messages in the same window are deleted once control returns to the event loop, so
    // the new one replaces them.
    for (auto *old : window->findChildren<TransientMessage *>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto *message = new TransientMessage(window, text, durationMs);
    // QWidget::show is named explicitly because the static show() hides it in this class.
    message->QWidget::show();
    message->raise();
    announce(message);
    return message;
}

TransientMessage::TransientMessage(QWidget *window, const QString &text, int durationMs)
    : QWidget(window), m_text(text)
{
    setAccessibleName(text);
    // Clicks pass through to whatever lies beneath the message.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->addWidget(styledLabel(text, V::text(14), this));
    m_life.setSingleShot(true);
    connect(&m_life, &QTimer::timeout, this, &QObject::deleteLater);
    m_life.start(durationMs);
    // Watching the window lets eventFilter re-place the message on every resize.
    window->installEventFilter(this);
    place();
}

void TransientMessage::place()
{
    const QWidget *window = parentWidget();
    // Capped at 560: a 1000 px window gives 560, a 400 px window gives 368 (400 less two 16 px
    // margins).
    const int width = std::min(window->width() - 2 * kMargin, 560);
    // A non-positive answer means the layout has no height-for-width, so the size hint's height is
    // used instead.
    const int height =
        layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    // Centred horizontally, with its bottom edge kMargin above the window's bottom.
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
}

bool TransientMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // Returns the base result, so the resize still reaches the window.
    return QWidget::eventFilter(watched, event);
}

void TransientMessage::paintEvent(QPaintEvent *)
{
    paintPanel(this, kRadius);
}

} // namespace tarnel
