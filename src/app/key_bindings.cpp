// F9 starts a run and Ctrl+Q closes, whichever widget has the focus.
#include <QKeySequence>
#include <QShortcut>

#include "app/velmora_app.h"

namespace velmora::app {

void VelmoraApp::setup_keybinds() {
    auto* start = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(start, &QShortcut::activated, this, &VelmoraApp::start_backup_thread);

    // Qt reports Q as one key whatever the letter case (Caps Lock is no
    // modifier); Shift is, so Ctrl+Shift+Q needs its own binding.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Q, Qt::CTRL | Qt::SHIFT | Qt::Key_Q}) {
        auto* close = new QShortcut(QKeySequence(keys), this);
        connect(close, &QShortcut::activated, this, [this] { exit_app(); });
    }
}

}  // namespace velmora::app
