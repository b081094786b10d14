#include "ui/glavnaya/uzly_spisok.h"

#include "core/app_state.h"
#include "ui/glavnaya/uzly_header.h"
#include "ui/kit/controls.h"

#include <QResizeEvent>

#include <algorithm>

namespace tarnel {

namespace {

constexpr int kAfterHeader = 14;
constexpr int kSectionGap = 22;
constexpr int kAfterHeading = 10;
constexpr int kRowGap = 8;
constexpr int kBottom = 16;
constexpr int kHeadingInset = 4; // headings line up with the tiles' text, not their edge

} // namespace

UzlySpisok::UzlySpisok(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_header(new UzlyHeader(state, this)),
      m_auto(new NodeTile(
          [&state](const QString &) {
              detach(state.selectNode(kAuto.toString()), QStringLiteral("selectNode"));
          },
          this)),
      m_homeHeading(new Razdel(QStringLiteral("Дома и по Wi-Fi"),
                               QStringLiteral("Трафик не считается"), this)),
      m_streetHeading(
          new Razdel(QStringLiteral("На улице"),
                     QStringLiteral("Для мобильного интернета, расходует гигабайты тарифа"), this)),
      m_rowHeight(NodeTile::heightFor(false))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_state, &AppState::changed, this, &UzlySpisok::sync);
    sync();
}

const QList<VNode> &UzlySpisok::nodes() const
{
    return m_state.nodes;
}

void UzlySpisok::sync()
{
    NodeTileLook automatic;
    automatic.title = QStringLiteral("Авто · лучший канал");
    automatic.subtitle = m_state.showStreet
                             ? QStringLiteral("Сначала домашние узлы, улица в запасе")
                             : QStringLiteral("Подключает лучший из домашних узлов");
    automatic.selected = m_state.selectedId == kAuto;
    automatic.active = automatic.selected && m_state.link == LinkState::on;
    m_auto->setRow(kAuto.toString(), automatic);
    layOutRows();
    fillView();
}

void UzlySpisok::viewChanged()
{
    fillView();
}

void UzlySpisok::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layOutRows();
    fillView();
}

// Positions of everything in the list; the node rows are only numbers until they come into view.
void UzlySpisok::layOutRows()
{
    const int w = width();
    int y = 0;
    const int headerHeight = m_header->sizeHint().height();
    m_header->setGeometry(0, y, w, headerHeight);
    y += headerHeight + kAfterHeader;
    const int autoHeight = NodeTile::heightFor(true);
    m_auto->setGeometry(0, y, w, autoHeight);
    y += autoHeight;

    std::vector<int> home;
    std::vector<int> street;
    for (int i = 0; i < nodes().size(); ++i) {
        const VNode &node = nodes()[i];
        if (node.isStreet()) {
            if (m_state.showStreet)
                street.push_back(i);
        } else if (!node.isAuto()) {
            home.push_back(i);
        }
    }
    m_rows.clear();
    m_rows.reserve(home.size() + street.size());
    const auto section = [&](Razdel *heading, const std::vector<int> &nodes) {
        heading->setVisible(!nodes.empty());
        if (nodes.empty())
            return;
        y += kSectionGap;
        const int headingHeight = heading->sizeHint().height();
        heading->setGeometry(kHeadingInset, y, w - kHeadingInset, headingHeight);
        y += headingHeight + kAfterHeading;
        for (int node : nodes) {
            m_rows.push_back({node, y});
            y += m_rowHeight + kRowGap;
        }
        y -= kRowGap;
    };
    section(m_homeHeading, home);
    section(m_streetHeading, street);
    y += kBottom;
    if (y != m_height) {
        m_height = y;
        updateGeometry();
    }
}

// The part of the page its scroll area shows, in this widget's coordinates; it may lie wholly
// above or below the list (the list under the panel in one column).
QRect UzlySpisok::viewArea() const
{
    if (!parentWidget() || isWindow())
        return rect();
    QPoint origin = -pos(); // the parent's top left corner, in this widget's coordinates
    QRect area(origin, parentWidget()->size());
    for (const QWidget *w = parentWidget(); !w->isWindow() && w->parentWidget();
         w = w->parentWidget()) {
        origin -= w->pos();
        area &= QRect(origin, w->parentWidget()->size());
    }
    return area;
}

NodeTileLook UzlySpisok::lookOf(const Row &row) const
{
    const VNode &node = nodes()[row.node];
    NodeTileLook look;
    look.title = node.title;
    look.country = node.country();
    look.selected = m_state.selectedId == node.id;
    look.active =
        m_state.link == LinkState::on && m_state.activeNode && m_state.activeNode->id == node.id;
    const auto ping = m_state.pings.find(node.id);
    look.measured = ping != m_state.pings.end();
    if (look.measured)
        look.ping = ping->second;
    return look;
}

NodeTile *UzlySpisok::tileFor(const QString &key) const
{
    for (NodeTile *tile : m_pool)
        if (!tile->isHidden() && tile->key() == key)
            return tile;
    return nullptr;
}

// A free tile, preferably the one that showed `key` before: a row that comes back into view
// (or a list that moved to the other layout) finds its own tile again.
NodeTile *UzlySpisok::freeTile(const QString &key)
{
    NodeTile *any = nullptr;
    for (NodeTile *tile : m_pool) {
        if (!tile->isHidden())
            continue;
        if (tile->key() == key)
            return tile;
        if (!any)
            any = tile;
    }
    if (any)
        return any;
    m_pool.push_back(new NodeTile(
        [this](const QString &key) {
            detach(m_state.selectNode(key), QStringLiteral("selectNode"));
        },
        this));
    return m_pool.back();
}

// Tiles over the rows in view and a screenful beyond each edge: the keyboard and assistive
// technology reach the rows near the view, and the scroll area follows the focus. Only the
// tiles in view are painted. A tile stays with its row while the row is wanted, and while it has
// the focus or the pointer even outside; the others go back to the pool.
void UzlySpisok::fillView()
{
    const QRect area = viewArea();
    const int top = area.top() - area.height();
    const int bottom = area.bottom() + area.height();
    std::vector<const Row *> wanted;
    if (!area.isEmpty()) {
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), top,
                                   [this](const Row &r, int y) { return r.y + m_rowHeight < y; });
        for (; it != m_rows.end() && it->y <= bottom; ++it)
            wanted.push_back(&*it);
    }
    const auto keyOf = [this](const Row &row) -> const QString & { return nodes()[row.node].id; };

    std::vector<std::pair<NodeTile *, const Row *>> placed;
    for (NodeTile *tile : m_pool) {
        if (tile->isHidden())
            continue;
        const auto w = std::find_if(wanted.begin(), wanted.end(),
                                    [&](const Row *r) { return keyOf(*r) == tile->key(); });
        const Row *row = w != wanted.end() ? *w : nullptr;
        if (!row && (tile->hasFocus() || tile->underMouse())) {
            const auto held = std::find_if(m_rows.begin(), m_rows.end(),
                                           [&](const Row &r) { return keyOf(r) == tile->key(); });
            row = held != m_rows.end() ? &*held : nullptr;
        }
        if (row) {
            tile->setRow(keyOf(*row), lookOf(*row));
            placed.emplace_back(tile, row);
        } else {
            tile->hide();
        }
    }
    for (const Row *row : wanted) {
        if (tileFor(keyOf(*row)))
            continue;
        NodeTile *tile = freeTile(keyOf(*row));
        tile->setRow(keyOf(*row), lookOf(*row), false);
        placed.emplace_back(tile, row);
        tile->show();
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto &a, const auto &b) { return a.second->y < b.second->y; });
    std::vector<NodeTile *> shown;
    for (const auto &[tile, row] : placed) {
        tile->setGeometry(0, row->y, width(), m_rowHeight);
        shown.push_back(tile);
    }
    keepOrder(shown);
}

// Assistive technology reads children in their stacking order and Tab follows the tab chain:
// both are put in the order of the rows whenever the tiles in view change.
void UzlySpisok::keepOrder(const std::vector<NodeTile *> &shown)
{
    if (shown == m_order)
        return;
    m_order = shown;
    std::vector<QWidget *> rows{m_header, m_auto, m_homeHeading, m_streetHeading};
    rows.insert(rows.end(), shown.begin(), shown.end());
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QWidget *previous = m_header->refreshButton();
    for (QWidget *w : rows) {
        w->raise();
        if (auto *tile = qobject_cast<NodeTile *>(w)) {
            QWidget::setTabOrder(previous, tile);
            previous = tile;
        }
    }
}

QStringList UzlySpisok::rowKeys() const
{
    QStringList keys;
    keys.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        keys << nodes()[row.node].id;
    return keys;
}

QRect UzlySpisok::rowRect(const QString &key) const
{
    for (const Row &row : m_rows)
        if (nodes()[row.node].id == key)
            return {0, row.y, width(), m_rowHeight};
    return {};
}

} // namespace tarnel
