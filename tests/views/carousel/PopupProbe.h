#pragma once
// Opens a right-click menu the way a user does (the menu runs its own event
// loop) and reports what popped up: whether it is the program's own menu
// class, and its item texts. The menu is closed again at once.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "controls/GlyphMenu.h"

struct PoppedMenu {
    bool shown = false;
    bool glyphMenu = false;
    QStringList items;
    QList<bool> enabled;
};

inline PoppedMenu PopupOpenedBy(const std::function<void()>& open) {
    PoppedMenu seen;
    QTimer probe;
    QElapsedTimer waited;
    waited.start();
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (waited.elapsed() > 2000)
                probe.stop();
            return;
        }
        probe.stop();
        seen.shown = true;
        seen.glyphMenu = dynamic_cast<GlyphMenu*>(menu) != nullptr;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) {
                seen.items << action->text();
                seen.enabled << action->isEnabled();
            }
        menu->close();
    });
    probe.start();
    open();
    probe.stop();
    return seen;
}
