// How the painted controls that are not buttons meet assistive technology: their role and
// the text they are read out by.
#pragma once

#include <QStringList>

class QWidget;

namespace tarnel {

// Installs, once, the interfaces for our painted text, images and headings.
void installAccessibleFactory();

// Tells assistive technology to read `w` out now (a live region's text that appeared).
void announce(QWidget *w);

// The texts assistive technology reads under `root`, in its order, visible widgets only: each
// name and description, and a text field's content or, when it is empty, its hint.
QStringList accessibleTexts(QWidget *root);

} // namespace tarnel
