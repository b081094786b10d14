// Texts on screen: plain text whatever it contains, cut with an ellipsis where asked, and
// read out by assistive technology when a live text first shows or changes.
#include "ui/kit/accessible.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tarnel;

TEST(TextLabel, MarkupFromTheNetworkIsShownAsTyped)
{
    const QString text = QStringLiteral("<b>Узел</b> <a href='x'>здесь</a> &amp;");
    TextLabel label(text, V::text(14));
    EXPECT_EQ(label.text(), text);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), text);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->role(), QAccessible::StaticText);
    // Its natural width is that of the characters as typed, tags and entity included.
    EXPECT_EQ(label.sizeHint().width(), int(std::ceil(V::text(14).width(text))));
}

TEST(TextLabel, ElidedOnOneLineOrWrappedToItsWidth)
{
    const QString text = QStringLiteral("Нидерланды, Амстердам, очень длинное имя узла");
    TextLabel elided(text, V::text(14), TextLabel::Fit::elide);
    elided.resize(120, elided.sizeHint().height());
    EXPECT_TRUE(elided.shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(V::text(14).width(elided.shownText()), 120);
    elided.resize(2000, elided.sizeHint().height());
    EXPECT_EQ(elided.shownText(), text);

    TextLabel wrapped(text, V::text(14), TextLabel::Fit::wrap);
    const int oneLine = wrapped.heightForWidth(2000);
    EXPECT_GT(wrapped.heightForWidth(100), 2 * oneLine);
}

TEST(TextLabel, ALiveTextIsAnnouncedWhenItFirstShowsAndWhenItChanges)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *error =
        new TextLabel(QStringLiteral("Сервер не ответил."), V::text(14), TextLabel::Fit::wrap);
    error->setLive(true);
    auto *quiet = new TextLabel(QStringLiteral("Подписка"), V::text(14));
    QStringList read;
    setAnnounceObserver([&](QWidget *w) { read << static_cast<TextLabel *>(w)->text(); });
    layout->addWidget(error);
    layout->addWidget(quiet);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(read, QStringList{"Сервер не ответил."});

    error->setText(QStringLiteral("Нет связи."));
    EXPECT_EQ(read.size(), 2);

    // Hidden and shown again with the same text: not news.
    error->hide();
    error->show();
    EXPECT_EQ(read.size(), 2);

    // Gone and back: read out again.
    error->setText({});
    error->setText(QStringLiteral("Нет связи."));
    EXPECT_EQ(read, (QStringList{"Сервер не ответил.", "Нет связи.", "Нет связи."}));
    setAnnounceObserver({});
}
