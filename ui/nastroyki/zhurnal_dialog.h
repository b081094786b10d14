// The connection log dialog: the log file's path and the newest lines of the log, reloaded
// every 2 seconds while the dialog is open, with a button that copies what is shown.
#pragma once

#include "core/async.h"
#include "ui/kit/surfaces.h"

#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace tarnel {

class TextButton;
class WindowsEngine;
class ZhurnalBox;

// Where the dialog reads the log: the engine, or fixed lines (previews).
struct ZhurnalSource {
    std::function<QCoro::Task<QStringList>()> read;
    std::optional<QString> path;

    static ZhurnalSource of(const WindowsEngine &engine);
    static ZhurnalSource fixed(QStringList lines, std::optional<QString> path);
};

class ZhurnalDialog : public Dialog {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 2000;
    static constexpr int kBoxWidth = 720;
    static constexpr int kBoxHeight = 420;

    explicit ZhurnalDialog(ZhurnalSource source, QWidget *parent = nullptr);

    QStringList shownLines() const { return m_shownLines; }
    bool copied() const { return m_copied; }
    TextButton *copyButton() const { return actionButtons().first(); }
    QPlainTextEdit *linesView() const;
    QPlainTextEdit *pathView() const;
    QWidget *emptyText() const;
    const QTimer &refreshTimer() const { return m_refresh; }

  protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

  private:
    ZhurnalDialog(ZhurnalSource source, ZhurnalBox *box, QWidget *parent);
    QCoro::Task<> _load();
    void showLines(const QStringList &lines);
    void scrollToEnd();
    void _copy();

    ZhurnalSource m_source;
    QStringList m_shownLines;
    bool m_copied = false;
    bool m_open = false;
    QTimer m_refresh; // lives and dies with the dialog; runs only while it is open
    ZhurnalBox *m_box;
};

} // namespace tarnel
