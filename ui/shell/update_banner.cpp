/*
 * UpdateBanner shows the update held in AppState: a version title, up to kMaxNotes notes, buttons
 * to put the update off or install it, a bar and percentage while downloading, an installing
 * message and an error line. The constructor builds every widget once and wraps them in a Steklo
 * frame. On each AppState::changed, sync only switches visibility and sets texts. The query
 * methods read back what sync last made visible.
 */
#include "ui/shell/update_banner.h"

#include "core/app_state.h"
#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/progress_bar.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr int kIcon = 20;

// The update icon in its own small widget, so the row's layout places it.
class UpdateIcon : public QWidget {
  public:
    // The fixed size makes the row reserve exactly a kIcon square.
    explicit UpdateIcon(QWidget *parent) : QWidget(parent) { setFixedSize(kIcon, kIcon); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), Icon::download, QColor::fromRgba(V::zoloto));
    }
};

} // namespace

QString downloadText(double progress)
{
    // For example 0.425 becomes 42.5, which std::lround turns into 43.
    return QStringLiteral("Скачиваем: %1%").arg(std::lround(progress * 100));
}

UpdateBanner::UpdateBanner(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_title(new TextLabel({}, V::text(14.5, std::nullopt, 600), TextLabel::Fit::wrap, this)),
      m_later(new TextButton(
          QStringLiteral("Позже"), [&state] { state.hideUpdate(); }, QColor::fromRgba(V::zoloto),
          this)),
      m_install(new RubinButton(
          QStringLiteral("Обновить"),
          [&state] { detach(state.installUpdate(), QStringLiteral("installUpdate")); }, false,
          this)),
      m_bar(new ProgressBar(QColor::fromRgba(V::zoloto), this)),
      m_progress(new TextLabel({}, V::cifra(12.5, QColor::fromRgba(V::tekst2)),
                               TextLabel::Fit::line, this)),
      m_installing(new TextLabel(QStringLiteral("Устанавливаем. Приложение закроется и откроется "
                                                "само, связь вернётся через минуту."),
                                 V::text(13, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap,
                                 this)),
      m_error(
          new TextLabel({}, V::text(13, QColor::fromRgba(V::rubin)), TextLabel::Fit::wrap, this))
{
    m_error->setLive(true);
    m_install->setFixedWidth(118);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    // Every note label is created up front. sync fills and shows the first notes.size() of them,
    // and notes past kMaxNotes are never shown.
    for (int i = 0; i < kMaxNotes; ++i) {
        auto *note =
            new TextLabel({}, V::text(13, QColor::fromRgba(V::tekst2)), TextLabel::Fit::wrap, this);
        m_notes << note;
        texts->addWidget(note);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new UpdateIcon(this), 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(m_later, 0, Qt::AlignVCenter);
    actions->addWidget(m_install, 0, Qt::AlignVCenter);
    row->addLayout(actions);
    // The buttons sit at the top of the row when the notes make the text column taller.
    row->setAlignment(actions, Qt::AlignTop);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(row);
    column->addWidget(m_bar);
    column->addWidget(m_progress);
    column->addWidget(m_installing);
    column->addWidget(m_error);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(new Steklo(content, QMargins(18, 14, 18, 14), withOpacity(V::zoloto, 0.7)));

    // Connecting before the first sync means no change is missed between construction and the
    // first signal.
    connect(&m_state, &AppState::changed, this, &UpdateBanner::sync);
    sync();
}

void UpdateBanner::sync()
{
    const AppState &s = m_state;
    // The banner needs an update. "Hidden" only wins while idle: with updateHidden set and a
    // download at 0.3, the banner still shows.
    const bool busy = s.downloadProgress.has_value() || s.installing;
    const bool shown = s.update && (!s.updateHidden || busy);
    setVisible(shown);
    // While hidden, the children keep their last texts and visibility.
    if (!shown)
        return;
    m_title->setText(QStringLiteral("Доступна версия ") + s.update->version);
    for (int i = 0; i < kMaxNotes; ++i) {
        const bool has = i < s.update->notes.size();
        m_notes[i]->setText(has ? QStringLiteral("• ") + s.update->notes[i] : QString());
        m_notes[i]->setVisible(has);
    }
    // During a download or an install both buttons go away, so offersButtons is false.
    m_later->setVisible(!busy);
    m_install->setVisible(!busy);
    m_bar->setVisible(s.downloadProgress.has_value());
    m_progress->setVisible(s.downloadProgress.has_value());
    // The bar and the percentage are updated only while a download runs; otherwise they are hidden
    // with their old values.
    if (s.downloadProgress) {
        m_bar->setFraction(*s.downloadProgress);
        m_progress->setText(downloadText(*s.downloadProgress));
    }
    m_installing->setVisible(s.installing);
    // The error line is independent of the other states and can show beside the offer, a download
    // or the installing message.
    m_error->setText(s.updateError.value_or(QString()));
    m_error->setVisible(s.updateError.has_value());
}

QString UpdateBanner::title() const
{
    return m_title->text();
}

QStringList UpdateBanner::notes() const
{
    QStringList shown;
    // isHidden reflects only sync's explicit setVisible calls, so it works even while the banner
    // or its window is not on screen, unlike isVisible.
    for (const TextLabel *note : m_notes)
        if (!note->isHidden())
            shown << note->text();
    return shown;
}

bool UpdateBanner::offersButtons() const
{
    return !m_install->isHidden() && !m_later->isHidden();
}

std::optional<double> UpdateBanner::barFraction() const
{
    // No download means no bar, reported as nullopt rather than a fraction.
    if (m_bar->isHidden())
        return std::nullopt;
    return m_bar->fraction();
}

QString UpdateBanner::progressText() const
{
    return m_progress->isHidden() ? QString() : m_progress->text();
}

bool UpdateBanner::showsInstalling() const
{
    return !m_installing->isHidden();
}

QString UpdateBanner::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

} // namespace tarnel
