// Velmora: keeps a backup folder a one-way mirror of a source folder.
#include <QApplication>
#include <QObject>

#include <csignal>

#include "app/appearance.h"
#include "app/font_engine.h"
#include "app/program_icon.h"
#include "app/velmora_app.h"

int main(int argc, char* argv[]) {
#ifdef SIGPIPE
    // Diagnostic lines go to standard output, which may be a pipe nobody
    // reads any more; a failed write must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The program takes no arguments: Qt sees only the program's own path
    // (which places the window-position file), not options such as -reverse.
    int toolkit_argc = argc > 0 ? 1 : 0;
    velmora::app::choose_font_engine();
    QApplication app(toolkit_argc, argv);
    velmora::app::apply_appearance(app, velmora::app::system_colour_scheme());
    // The icon for every window and dialog; the desktop entry (velmora.desktop)
    // by which Wayland desktops find it for the taskbar.
    QApplication::setWindowIcon(velmora::app::program_icon());
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));

    // The exit action closes and destroys the window; that ends the process
    // with status 0.
    auto* window = new velmora::app::VelmoraApp;
    QObject::connect(window, &QObject::destroyed, &app, [] { QCoreApplication::exit(0); });
    window->show();
    return QApplication::exec();
}
