// The keys of the application's preferences, and the stored choice of automatic selection.
#pragma once

#include <QString>

namespace tarnel {

namespace prefkey {
inline const QString subToken = QStringLiteral("sub_token");         // sealed
inline const QString selectedNode = QStringLiteral("selected_node"); // a node id or kAutoNode
inline const QString connectOnLaunch = QStringLiteral("connect_on_launch");
inline const QString showStreet = QStringLiteral("show_street");
inline const QString connectMode = QStringLiteral("connect_mode");
inline const QString cachedNodes = QStringLiteral("cached_nodes"); // sealed: node credentials
inline const QString cachedInfo = QStringLiteral("cached_info");
inline const QString resumeConnect = QStringLiteral("resume_connect");
inline const QString deviceHwid = QStringLiteral("device_hwid");
} // namespace prefkey

// `selectedId` when the client chooses the node itself.
inline const QString kAutoNode = QStringLiteral("auto");

} // namespace tarnel
