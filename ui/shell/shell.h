// What a signed-in user sees below the caption strip: a menu over two pages (side column on
// wide windows, bottom bar on narrow ones) and the update banner above the pages.
#pragma once

#include <QWidget>

class QStackedWidget;

namespace tarnel {

class AppState;
class BokMenu;
class GlavnayaPage;
class NastroykiPage;
class NizMenu;
class UpdateBanner;

class Shell : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSideMenuFrom = 760; // width from which the side menu shows

    explicit Shell(AppState &state, QWidget *parent = nullptr);

    int page() const { return m_page; }
    // Shows page 0 (main) or 1 (settings); both pages live on, the hidden one keeps its state.
    void setPage(int page);
    bool sideMenuShown() const;

    GlavnayaPage *glavnaya() const { return m_glavnaya; }
    NastroykiPage *nastroyki() const { return m_nastroyki; }
    UpdateBanner *banner() const { return m_banner; }
    BokMenu *bokMenu() const { return m_bok; }
    NizMenu *nizMenu() const { return m_niz; }

  protected:
    void resizeEvent(QResizeEvent *e) override;

  private:
    void placeMenu(int width);

    int m_page = 0;
    BokMenu *m_bok;
    NizMenu *m_niz;
    UpdateBanner *m_banner;
    QStackedWidget *m_pages;
    GlavnayaPage *m_glavnaya;
    NastroykiPage *m_nastroyki;
};

} // namespace tarnel
