#include "ui/nastroyki/zhurnal_dialog.h"

#include "core/windows_engine.h"
#include "ui/kit/buttons.h"
#include "ui/kit/scrolling.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

QCoro::Task<QStringList> readyLines(QStringList lines)
{
    co_return lines;
}

// Selectable plain text in `style`, wrapped by `wrap`. Read-only and selectable by mouse, so
// no caret shows.
void makeSelectableText(QPlainTextEdit *view, const TextStyle &style, QTextOption::WrapMode wrap)
{
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(wrap);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->document()->setDocumentMargin(0);
    themeScrollArea(view);
    view->setFont(style.font);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, style.color);
    palette.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(palette);
}

// The log file's path: as tall as its wrapped lines, never scrolling. A path has no words,
// so it wraps anywhere and fills its lines.
class PathText : public QPlainTextEdit {
  public:
    PathText(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent)
    {
        makeSelectableText(this, V::cifra(11.5, QColor::fromRgba(V::tusk)),
                           QTextOption::WrapAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QTextLayout layout(toPlainText(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1));
            height += line.height();
        }
        layout.endLayout();
        return int(std::ceil(height)) + 2;
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, heightForWidth(40)}; }
};

} // namespace

ZhurnalSource ZhurnalSource::of(const WindowsEngine &engine)
{
    return {[&engine] { return engine.readLog(); }, engine.logPath()};
}

ZhurnalSource ZhurnalSource::fixed(QStringList lines, std::optional<QString> path)
{
    return {[lines = std::move(lines)] { return readyLines(lines); }, std::move(path)};
}

// The box under the title: the path, then the empty text or the lines, which scroll.
class ZhurnalBox : public QWidget {
  public:
    explicit ZhurnalBox(const std::optional<QString> &logPath)
        : path(new PathText(logPath.value_or(QString()), this)),
          empty(new TextLabel(QStringLiteral("Записей пока нет. Нажмите кнопку питания, и здесь "
                                             "появится ход подключения."),
                              V::text(14, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap,
                              this)),
          lines(new QPlainTextEdit(this))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Texts of the log and the path are shown as they are, never read as markup.
        path->setAccessibleName(QStringLiteral("Файл журнала"));
        path->setVisible(logPath.has_value());
        makeSelectableText(lines, V::cifra(11.5, QColor::fromRgba(V::tekst2)),
                           QTextOption::WrapAtWordBoundaryOrAnywhere);
        lines->setAccessibleName(QStringLiteral("Журнал подключения"));
        lines->hide();

        auto *rows = new QVBoxLayout(this);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        rows->addWidget(path);
        rows->addWidget(empty, 1, Qt::AlignTop);
        rows->addWidget(lines, 1);
    }

    // A box of a fixed size that gives way in a small window; its texts do not size it.
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override
    {
        return {ZhurnalDialog::kBoxWidth, ZhurnalDialog::kBoxHeight};
    }
    QSize minimumSizeHint() const override { return {200, 160}; }

    PathText *path;
    TextLabel *empty;
    QPlainTextEdit *lines;
};

ZhurnalDialog::ZhurnalDialog(ZhurnalSource source, QWidget *parent)
    : ZhurnalDialog(source, new ZhurnalBox(source.path), parent)
{
}

ZhurnalDialog::ZhurnalDialog(ZhurnalSource source, ZhurnalBox *box, QWidget *parent)
    : Dialog(QStringLiteral("Журнал подключения"), box,
             {{QStringLiteral("Скопировать"), 0, QColor::fromRgba(V::zoloto), [] {}},
              {QStringLiteral("Закрыть"), QDialog::Rejected}},
             parent),
      m_source(std::move(source)), m_box(box)
{
    copyButton()->setAction({}); // nothing to copy yet
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this,
            [this] { detach(_load(), QStringLiteral("log reload")); });
}

QPlainTextEdit *ZhurnalDialog::linesView() const
{
    return m_box->lines;
}

QPlainTextEdit *ZhurnalDialog::pathView() const
{
    return m_box->path;
}

QWidget *ZhurnalDialog::emptyText() const
{
    return m_box->empty;
}

void ZhurnalDialog::showEvent(QShowEvent *e)
{
    Dialog::showEvent(e);
    if (e->spontaneous() || m_open)
        return;
    m_open = true;
    detach(_load(), QStringLiteral("log load"));
    m_refresh.start();
}

void ZhurnalDialog::hideEvent(QHideEvent *e)
{
    Dialog::hideEvent(e);
    if (e->spontaneous())
        return;
    m_open = false;
    m_refresh.stop();
}

QCoro::Task<> ZhurnalDialog::_load()
{
    QPointer<ZhurnalDialog> self(this);
    const QStringList lines = co_await m_source.read();
    if (!self || !self->m_open)
        co_return; // closed while the log was read
    // Unchanged lines leave the view alone: a reader who scrolled up stays where he is.
    if (lines != self->m_shownLines)
        self->showLines(lines);
}

void ZhurnalDialog::showLines(const QStringList &lines)
{
    m_shownLines = lines;
    const bool empty = lines.isEmpty();
    m_box->empty->setVisible(empty);
    m_box->lines->setVisible(!empty);
    m_box->lines->setPlainText(lines.join(QLatin1Char('\n')));
    if (empty)
        copyButton()->setAction({});
    else
        copyButton()->setAction([this] { _copy(); });
    // Once the new text is laid out and drawn, the newest line comes into view.
    QMetaObject::invokeMethod(this, &ZhurnalDialog::scrollToEnd, Qt::QueuedConnection);
}

void ZhurnalDialog::scrollToEnd()
{
    QPlainTextEdit *view = m_box->lines;
    view->moveCursor(QTextCursor::End);
    view->ensureCursorVisible();
}

void ZhurnalDialog::_copy()
{
    QGuiApplication::clipboard()->setText(m_shownLines.join(QLatin1Char('\n')));
    m_copied = true;
    copyButton()->setLabel(QStringLiteral("Скопировано"));
}

} // namespace tarnel
