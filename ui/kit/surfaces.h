// Themed surfaces that float over the pages: modal dialogs and transient messages.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace tarnel {

class TextButton;

struct DialogAction {
    QString label;
    int result; // what exec() returns when chosen
    QColor color = QColor::fromRgba(0xFFE9BC62);
    // When set, choosing the action runs this and the dialog stays open.
    std::function<void()> onTap = {};
};

// A modal dialog on the panel surface: title, content, and text-button actions on the right.
// Shown over a parent, it keeps within the parent's window (less a margin on every side).
class Dialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr qreal kRadius = 18;
    static constexpr int kInsetX = 40; // room left around a dialog in its parent's window
    static constexpr int kInsetY = 24;

    Dialog(const QString &title, QWidget *content, const std::vector<DialogAction> &actions,
           QWidget *parent = nullptr);

    // The action buttons, in the order given.
    const QList<TextButton *> &actionButtons() const { return m_actions; }

  protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *) override;

  private:
    QList<TextButton *> m_actions;
};

// A short message floating above the bottom edge of a window; it goes by itself.
class TransientMessage : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal kRadius = 12;
    static constexpr int kMargin = 16; // gap to the window's edges: it floats
    static constexpr int kDefaultMs = 4000;

    // Shows `text` in the window of `anchor`, replacing a message already shown there.
    static TransientMessage *show(QWidget *anchor, const QString &text,
                                  int durationMs = kDefaultMs);

    QString text() const { return m_text; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

  private:
    TransientMessage(QWidget *window, const QString &text, int durationMs);
    void place();

    QString m_text;
    QTimer m_life;
};

} // namespace tarnel
