/*
 * Shell builds both menus and a QStackedWidget holding GlavnayaPage and NastroykiPage, with
 * UpdateBanner in a row above the pages. Each menu gets a callback into setPage, and setPage is
 * the one place that changes the current page and moves both menus' selection. Only one menu is
 * visible at a time. placeMenu picks it by width when the Shell is built and again on each resize.
 */
#include "ui/shell/shell.h"

#include "core/app_state.h"
#include "ui/glavnaya/glavnaya_page.h"
#include "ui/nastroyki/nastroyki_page.h"
#include "ui/shell/menus.h"
#include "ui/shell/update_banner.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnel {

Shell::Shell(AppState &state, QWidget *parent) : QWidget(parent)
{
    // The callback captures this, so taps in either menu come back through setPage and its checks.
    const SelectPage select = [this](int page) { setPage(page); };
    // m_page is still 0 here, so both menus start with the first item selected, matching the
    // stack's first widget.
    m_bok = new BokMenu(m_page, select, state, this);
    m_banner = new UpdateBanner(state, this);
    m_pages = new QStackedWidget(this);
    m_glavnaya = new GlavnayaPage(state, m_pages);
    m_nastroyki = new NastroykiPage(state, m_pages);
    // The order of insertion gives the stack indices 0 and 1, which must match the order of
    // menuPages().
    m_pages->addWidget(m_glavnaya);
    m_pages->addWidget(m_nastroyki);
    m_niz = new NizMenu(m_page, select, this);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(16, 4, 16, 8);
    bannerRow->addWidget(m_banner);
    column->addLayout(bannerRow);
    column->addWidget(m_pages, 1);
    column->addWidget(m_niz);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_bok);
    row->addLayout(column, 1);
    // This uses the width the widget has at construction; resizeEvent corrects the choice once a
    // real size arrives.
    placeMenu(width());
}

void Shell::setPage(int page)
{
    // Repeated and out-of-range indices are ignored, so the stack and both menus always agree on
    // one valid page.
    if (page == m_page || page < 0 || page >= m_pages->count())
        return;
    m_page = page;
    m_pages->setCurrentIndex(page);
    m_bok->setPage(page);
    m_niz->setPage(page);
}

bool Shell::sideMenuShown() const
{
    return !m_bok->isHidden();
}

void Shell::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeMenu(e->size().width());
}

void Shell::placeMenu(int width)
{
    // A width of 760 shows the BokMenu and 759 shows the NizMenu; the two are always opposite.
    const bool side = width >= kSideMenuFrom;
    m_bok->setVisible(side);
    m_niz->setVisible(!side);
}

} // namespace tarnel
