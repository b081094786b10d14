#include "ui/kit/accessible.h"

#include "ui/kit/text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tarnel {

namespace {

// Static text whose name is the text itself.
class TextLabelAccessible : public QAccessibleWidget {
  public:
    explicit TextLabelAccessible(TextLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<TextLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    if (className == QLatin1String("tarnel::TextLabel"))
        return new TextLabelAccessible(static_cast<TextLabel *>(w));
    if (className == QLatin1String("tarnel::LogoView") ||
        className == QLatin1String("tarnel::CountryFlag"))
        return new QAccessibleWidget(w, QAccessible::Graphic);
    if (className == QLatin1String("tarnel::Razdel"))
        return new QAccessibleWidget(w, QAccessible::Heading);
    return nullptr;
}

} // namespace

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void announce(QWidget *w)
{
    QAccessibleEvent shown(w, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

} // namespace tarnel
