// The update offer above the pages: the offer, the download with its percentage, the
// installation, and a failure under the offer.
#pragma once

#include <QWidget>

#include <optional>

namespace tarnel {

class AppState;
class ProgressBar;
class RubinButton;
class TextButton;
class TextLabel;

// "Скачиваем: N%" for a download progress of 0 to 1, halves rounded away from zero.
QString downloadText(double progress);

class UpdateBanner : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxNotes = 4;

    explicit UpdateBanner(AppState &state, QWidget *parent = nullptr);

    // What is shown now, for tests and previews.
    QString title() const;
    QStringList notes() const;
    bool offersButtons() const;
    std::optional<double> barFraction() const;
    QString progressText() const;
    bool showsInstalling() const;
    QString errorText() const;

  private:
    void sync();

    AppState &m_state;
    TextLabel *m_title;
    QList<TextLabel *> m_notes;
    TextButton *m_later;
    RubinButton *m_install;
    ProgressBar *m_bar;
    TextLabel *m_progress;
    TextLabel *m_installing;
    TextLabel *m_error;
};

} // namespace tarnel
