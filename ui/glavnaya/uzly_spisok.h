// The node list: its head, the automatic row, and the home and street sections. Rows are laid
// out by arithmetic; tiles exist only for the rows in view and are reused as the view moves,
// so a list of a thousand nodes costs what a screenful does.
#pragma once

#include "ui/glavnaya/node_tile.h"

#include <QWidget>

#include <vector>

namespace tarnel {

class AppState;
class Razdel;
class UzlyHeader;
struct VNode;

class UzlySpisok : public QWidget {
    Q_OBJECT
  public:
    static constexpr QStringView kAuto = u"auto";

    explicit UzlySpisok(AppState &state, QWidget *parent = nullptr);

    // The part of the list in view moved or changed size (its scroll area tells).
    void viewChanged();

    QSize sizeHint() const override { return {320, m_height}; }
    QSize minimumSizeHint() const override { return {0, m_height}; }

    // What is shown, for tests and previews.
    UzlyHeader *header() const { return m_header; }
    NodeTile *autoTile() const { return m_auto; }
    Razdel *homeHeading() const { return m_homeHeading; }
    Razdel *streetHeading() const { return m_streetHeading; }
    // Ids of the listed nodes, in the order of the list.
    QStringList rowKeys() const;
    // Where row `key` lies in the list, or an empty rectangle.
    QRect rowRect(const QString &key) const;
    // The tile showing row `key` now, if the row is in view.
    NodeTile *tileFor(const QString &key) const;
    // Tiles made so far: one per row in view or near it, never one per node.
    int tilesMade() const { return int(m_pool.size()); }

  protected:
    void resizeEvent(QResizeEvent *e) override;

  private:
    struct Row {
        int node; // index into the state's nodes
        int y;
    };

    // Read only: a non-const access would copy a node list shared with the state's callers.
    const QList<VNode> &nodes() const;
    void sync();
    void layOutRows();
    void fillView();
    NodeTileLook lookOf(const Row &row) const;
    QRect viewArea() const;
    NodeTile *freeTile(const QString &key);
    void keepOrder(const std::vector<NodeTile *> &shown);

    AppState &m_state;
    UzlyHeader *m_header;
    NodeTile *m_auto;
    Razdel *m_homeHeading;
    Razdel *m_streetHeading;
    std::vector<Row> m_rows; // home rows, then street rows
    int m_rowHeight;
    int m_height = 0;
    std::vector<NodeTile *> m_pool;
    std::vector<NodeTile *> m_order; // shown tiles in row order, as last arranged
};

} // namespace tarnel
