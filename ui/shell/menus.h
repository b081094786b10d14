// The two menus of the shell: a side column on wide windows and a bar along the bottom on
// narrow ones, both over the same two pages.
#pragma once

#include "ui/kit/icons.h"
#include "ui/kit/tappable.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace tarnel {

class AppState;
class StatusStroka;

// One row of the page table that both menus show.
struct MenuPage {
    QString label;
    Icon icon;
};
const QList<MenuPage> &menuPages();

using SelectPage = std::function<void(int)>;

// An item of the side menu: icon and label, gold with a soft background when selected.
class MenuPunkt : public Tappable {
    Q_OBJECT
  public:
    static constexpr int kHeight = 44;
    static constexpr int kDurationMs = 200;

    MenuPunkt(const MenuPage &page, bool selected, Action onTap, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // How far the selected background has come in, 0 to 1.
    qreal selectedness() const { return m_selectedness; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    MenuPage m_page;
    bool m_selected;
    qreal m_selectedness;
    QVariantAnimation m_anim;
};

// An item of the bottom menu: icon above a small label.
class NizPunkt : public Tappable {
    Q_OBJECT
  public:
    NizPunkt(const MenuPage &page, bool selected, Action onTap, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    MenuPage m_page;
    bool m_selected;
};

class BokMenu : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 212;

    BokMenu(int page, SelectPage select, AppState &state, QWidget *parent = nullptr);
    void setPage(int page);
    QList<MenuPunkt *> items() const { return m_items; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QList<MenuPunkt *> m_items;
};

class NizMenu : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 60;

    NizMenu(int page, SelectPage select, QWidget *parent = nullptr);
    void setPage(int page);
    QList<NizPunkt *> items() const { return m_items; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QList<NizPunkt *> m_items;
};

} // namespace tarnel
