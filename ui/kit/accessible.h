// How the painted controls that are not buttons meet assistive technology: their role and
// the text they are read out by.
#pragma once

#include <QStringList>

#include <functional>

class QWidget;

namespace tarnel {

// Installs, once, the interfaces for our painted text, images and headings.
void installAccessibleFactory();

// Tells assistive technology to read `w` out now (a live region's text that appeared).
void announce(QWidget *w);

// Sees every `announce`, after assistive technology was told; tests watch what is read out
// (offscreen there is no assistive technology to ask). An empty observer removes it.
using AnnounceObserver = std::function<void(QWidget *)>;
void setAnnounceObserver(AnnounceObserver observer);

// The texts assistive technology reads under `root`, in its order, visible widgets only: each
// name and description, and a text field's content or, when it is empty, its hint.
QStringList accessibleTexts(QWidget *root);

} // namespace tarnel
