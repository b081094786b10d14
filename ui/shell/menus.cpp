/*
 * Builds two page menus from the one table that menuPages() returns. BokMenu stacks a MenuPunkt
 * per page in a fixed-width column, with a logo above and a StatusStroka at its foot. NizMenu
 * gives a NizPunkt per page an equal share of a fixed-height row. A tap only calls the SelectPage
 * callback with the item's index and changes no selection itself, so the owner must call setPage
 * back. setPage marks the item with that index as selected and clears every other one. MenuPunkt
 * fades its background through a QVariantAnimation, NizPunkt switches at once, and both paint over
 * Tappable's highlight strength.
 */
#include "ui/shell/menus.h"

#include "ui/kit/assets.h"
#include "ui/kit/logo_view.h"
#include "ui/kit/theme.h"
#include "ui/shell/status_stroka.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

const QList<MenuPage> &menuPages()
{
    // The list is built once, on the first call. Both menus index it, so its order fixes the page
    // numbers: the first entry is page 0 and the second is page 1.
    static const QList<MenuPage> pages{{QStringLiteral("Главная"), Icon::bolt},
                                       {QStringLiteral("Настройки"), Icon::sliders}};
    return pages;
}

// ---- MenuPunkt

MenuPunkt::MenuPunkt(const MenuPage &page, bool selected, Action onTap, QWidget *parent)
    : Tappable(page.label, std::move(onTap), parent), m_page(page), m_selected(selected),
      m_selectedness(selected ? 1 : 0)
{
    // The checked state mirrors the selection, so the button state reports which page is current.
    setCheckable(true);
    setChecked(selected);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_anim.setDuration(kDurationMs);
    // Each animation step stores the value and repaints, and paintEvent reads m_selectedness for
    // the background.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_selectedness = v.toReal();
        update();
    });
}

void MenuPunkt::setSelected(bool selected)
{
    setChecked(selected);
    // setChecked comes before the early return, so a checked state that drifted from m_selected is
    // put back even when the selection is unchanged.
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The animation restarts from the current m_selectedness. A reversal mid-fade therefore
    // continues from where it is: deselecting at 0.4 runs 0.4 to 0 over a full kDurationMs.
    m_anim.stop();
    m_anim.setStartValue(m_selectedness);
    m_anim.setEndValue(selected ? 1.0 : 0.0);
    m_anim.start();
    update();
}

void MenuPunkt::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    constexpr qreal kRadius = 12;
    p.setPen(Qt::NoPen);
    // Background alpha scales with the fade: 0.12 when fully selected, 0.06 halfway. The highlight
    // is drawn on top of it.
    if (m_selectedness > 0) {
        p.setBrush(withOpacity(V::zoloto, 0.12 * m_selectedness));
        p.drawRoundedRect(r, kRadius, kRadius);
    }
    if (highlightStrength() > 0) {
        p.setBrush(withOpacity(V::zoloto, highlightStrength()));
        p.drawRoundedRect(r, kRadius, kRadius);
    }
    // The ink follows m_selected and not m_selectedness, so the icon and label change colour at
    // once while the background fades.
    const QColor ink = QColor::fromRgba(m_selected ? V::zoloto : V::tekst2);
    constexpr qreal kIcon = 19;
    // The icon is vertically centred. With kHeight 44 its top is (44 - 19) / 2 = 12.5, and the
    // label starts at 14 + 19 + 12 = 45 px.
    paintIcon(p, QRectF(14, (r.height() - kIcon) / 2, kIcon, kIcon), m_page.icon, ink);
    V::text(14, ink, 500)
        .drawLine(p, r.adjusted(14 + kIcon + 12, 0, -10, 0), m_page.label, Qt::AlignLeft);
}

// ---- NizPunkt

NizPunkt::NizPunkt(const MenuPage &page, bool selected, Action onTap, QWidget *parent)
    : Tappable(page.label, std::move(onTap), parent), m_page(page), m_selected(selected)
{
    setCheckable(true);
    setChecked(selected);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void NizPunkt::setSelected(bool selected)
{
    setChecked(selected);
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void NizPunkt::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (highlightStrength() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(V::zoloto, highlightStrength()));
        // The highlight is inset 6 px at the sides and 4 px at the top and bottom of the cell.
        p.drawRoundedRect(r.adjusted(6, 4, -6, -4), 12, 12);
    }
    const QColor ink = QColor::fromRgba(m_selected ? V::zoloto : V::tusk);
    constexpr qreal kIcon = 21;
    const TextStyle label = V::text(11.5, ink, 500);
    // Icon, a 2 px gap and one label line form a block centred vertically. For a height of 59 and
    // a line box of 16, top = (59 - 21 - 2 - 16) / 2 = 10.
    const qreal top = (r.height() - kIcon - 2 - label.lineBox()) / 2;
    paintIcon(p, QRectF((r.width() - kIcon) / 2, top, kIcon, kIcon), m_page.icon, ink);
    label.drawLine(p, QRectF(0, top + kIcon + 2, r.width(), label.lineBox()), m_page.label,
                   Qt::AlignHCenter);
}

// ---- BokMenu

BokMenu::BokMenu(int page, SelectPage select, AppState &state, QWidget *parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 18, 14, 18);
    column->setSpacing(6);
    column->addWidget(new LogoView(assets::logo(), LogoView::Fix::height, 38, this), 0,
                      Qt::AlignLeft);
    column->addSpacing(18);
    // Each lambda captures select and its own i by value, so a tap reports that item's index.
    for (int i = 0; i < menuPages().size(); ++i) {
        auto *item = new MenuPunkt(
            menuPages()[i], i == page, [select, i] { select(i); }, this);
        m_items << item;
        column->addWidget(item);
    }
    // The stretch pushes the StatusStroka to the bottom of the column.
    column->addStretch(1);
    column->addWidget(new StatusStroka(state, this));
}

void BokMenu::setPage(int page)
{
    // An index that matches no item clears every item's selection.
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == page);
}

void BokMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0x660B1430));
    // Draws a one-pixel V::kontur line along the right edge.
    p.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgba(V::kontur));
}

// ---- NizMenu

NizMenu::NizMenu(int page, SelectPage select, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    // The 1 px top margin keeps the items off the line that paintEvent draws along the top edge.
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < menuPages().size(); ++i) {
        auto *item = new NizPunkt(
            menuPages()[i], i == page, [select, i] { select(i); }, this);
        m_items << item;
        row->addWidget(item, 1);
    }
}

void NizMenu::setPage(int page)
{
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == page);
}

void NizMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xCC0B1430));
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(V::kontur));
}

} // namespace tarnel
