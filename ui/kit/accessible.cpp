/*
 * Supplies accessibility interfaces for the kit's painted widgets through a factory that Qt
 * consults per class name, announces live text, and flattens the accessible tree into strings for
 * tests. installAccessibleFactory registers the factory at most once; announce posts an Alert
 * event and only then calls the observer, if one is set.
 */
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
        // The name is the label's current text; every other text kind falls back to the default.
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
    // Matched by the fully qualified class name, namespace included.
    if (className == QLatin1String("tarnel::TextLabel"))
        return new TextLabelAccessible(static_cast<TextLabel *>(w));
    if (className == QLatin1String("tarnel::LogoView") ||
        className == QLatin1String("tarnel::CountryFlag"))
        return new QAccessibleWidget(w, QAccessible::Graphic);
    if (className == QLatin1String("tarnel::Razdel"))
        return new QAccessibleWidget(w, QAccessible::Heading);
    // Any other class gets nullptr, which leaves it to Qt's other factories and built-in
    // interfaces.
    return nullptr;
}

void walk(QAccessibleInterface *a, QStringList &out)
{
    // An invisible interface or a hidden widget skips its whole subtree.
    if (!a || a->state().invisible)
        return;
    if (auto *w = qobject_cast<QWidget *>(a->object()); w && !w->isVisible())
        return;
    // Text fields contribute only their value, or their name when empty; their children are not
    // walked.
    if (a->role() == QAccessible::EditableText) {
        const QString value = a->text(QAccessible::Value);
        out << (value.isEmpty() ? a->text(QAccessible::Name) : value);
        return;
    }
    const QString name = a->text(QAccessible::Name);
    if (!name.isEmpty())
        out << name;
    const QString description = a->text(QAccessible::Description);
    // A description equal to the name is left out, so no text is listed twice.
    if (!description.isEmpty() && description != name)
        out << description;
    for (int i = 0; i < a->childCount(); ++i)
        walk(a->child(i), out);
}

AnnounceObserver &announceObserver()
{
    static AnnounceObserver observer;
    return observer;
}

} // namespace

QStringList accessibleTexts(QWidget *root)
{
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(root), out);
    return out;
}

void installAccessibleFactory()
{
    // The lambda runs once, at the first call, as part of the static initialisation.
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
    // An empty std::function tests false, so with no observer set only assistive technology is
    // told.
    if (announceObserver())
        announceObserver()(w);
}

void setAnnounceObserver(AnnounceObserver observer)
{
    announceObserver() = std::move(observer);
}

} // namespace tarnel
