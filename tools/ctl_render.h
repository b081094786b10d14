// The picture-making subcommands that `tarnelctl render` dispatches to.
#pragma once

#include <QStringList>

namespace tarnel::ctl {

// tarnelctl render artwork DIR: DIR/brand/logo.png and DIR/icons/tray.ico.
int renderArtwork(const QString &dir);
// tarnelctl render screen --state FILE [--size WxH] OUT.png
int renderScreen(const QStringList &args);

} // namespace tarnel::ctl
