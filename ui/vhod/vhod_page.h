// The login page: a subscription key, or an e-mail address and a one-time code.
#pragma once

#include "core/async.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarnel {

class AppState;
class KonturButton;
class Pole;
class RubinButton;
class TextButton;
class TextLabel;

// Where the page's two link buttons lead: the support bot, and the shop page at the
// service's main address + "/buy". The defaults are the build's.
struct VhodLinks {
    QUrl supportBot;
    QString shopBase;

    static VhodLinks fromBuild();
    QUrl shop() const;
};

class VhodPage : public QWidget {
    Q_OBJECT
  public:
    // The page's own state, as a whole: for previews and tests.
    struct FormState {
        QString keyField;
        QString emailField;
        QString codeField;
        bool byEmail = false;
        bool codeSent = false;
        bool busy = false;
        std::optional<QString> formError;
    };

    static constexpr int kColumnWidth = 440; // at most

    explicit VhodPage(AppState &state, QWidget *parent = nullptr);
    VhodPage(AppState &state, VhodLinks links, QWidget *parent = nullptr);

    FormState formState() const;
    void setFormState(const FormState &form);

  private:
    // An account operation of AppState: none on success, else the message to show.
    using AccountAction = std::function<QCoro::Task<std::optional<QString>>()>;

    QWidget *column();
    QWidget *_keyForm();
    QWidget *_emailForm();
    QWidget *linkRow();
    void sync();
    void switchForm();
    void addKey(const QString &text);
    void loginByEmail();
    QCoro::Task<> requestCode();
    QCoro::Task<std::optional<QString>> _run(AccountAction action);
    QCoro::Task<> _pasteAndAdd();

    AppState &m_state;
    VhodLinks m_links;
    bool m_byEmail = false;
    bool m_codeSent = false;
    bool m_busy = false;
    std::optional<QString> m_formError;
    quint64 m_runs = 0; // the latest run owns `busy` and `formError`

    TextLabel *m_explanation = nullptr;
    QWidget *m_keyForm = nullptr;
    RubinButton *m_paste = nullptr;
    Pole *m_keyField = nullptr;
    KonturButton *m_add = nullptr;
    QWidget *m_emailForm = nullptr;
    Pole *m_emailField = nullptr;
    Pole *m_codeField = nullptr;
    RubinButton *m_emailAction = nullptr;
    TextLabel *m_error = nullptr;
    TextButton *m_switch = nullptr;
};

} // namespace tarnel
