// One row of the node list: a status dot, the flag, the title (and a subtitle) and the ping,
// on a rounded tile whose fill and border show the selection.
#pragma once

#include "ui/kit/tappable.h"

#include <QVariantAnimation>

#include <optional>

namespace tarnel {

// What one row shows.
struct NodeTileLook {
    QString title;
    QString subtitle;               // empty: none
    std::optional<QString> country; // drawn only for the countries with a flag
    bool selected = false;
    bool active = false;
    bool measured = false; // the ping map has an entry, even one without value
    std::optional<int> ping;
    bool operator==(const NodeTileLook &) const = default;
};

class NodeTile : public Tappable {
    Q_OBJECT
  public:
    static constexpr qreal kRadius = 13;
    static constexpr int kFadeMs = 200;
    static constexpr int kFlagWidth = 22;
    static constexpr int kDot = 8;

    using OnTap = std::function<void(const QString &key)>;
    // `onTap` gets the key of the row the tile shows when it is tapped.
    explicit NodeTile(OnTap onTap, QWidget *parent = nullptr);

    QString key() const { return m_key; }
    const NodeTileLook &look() const { return m_look; }
    // Shows row `key`. For the row already shown (and `ease`) a change of selection eases over
    // 200 ms; another row, or a tile coming back from the pool, shows at once.
    void setRow(const QString &key, const NodeTileLook &look, bool ease = true);

    static int heightFor(bool withSubtitle);
    // Fill and border between unselected (0) and selected (1).
    static QColor fillAt(qreal selectedness);
    static QColor borderAt(qreal selectedness);
    qreal selectedness() const { return m_selectedness; }
    QColor dotColor() const;

  protected:
    // The selection is the state's, set by setRow; a tap only asks for it.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override;

  private:
    void describe();

    QString m_key;
    NodeTileLook m_look;
    qreal m_selectedness = 0;
    QVariantAnimation m_fade;
};

} // namespace tarnel
