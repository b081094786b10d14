// How the painted controls that are not buttons meet assistive technology: their role and
// the text they are read out by.
#pragma once

class QWidget;

namespace tarnel {

// Installs, once, the interfaces for our painted text, images and headings.
void installAccessibleFactory();

// Tells assistive technology to read `w` out now (a live region's text that appeared).
void announce(QWidget *w);

} // namespace tarnel
