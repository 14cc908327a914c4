// Velmora: keeps a backup folder a one-way mirror of a source folder.
#include <QApplication>
#include <QObject>

#include "app/appearance.h"
#include "app/velmora_app.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    velmora::app::apply_appearance(app, velmora::app::system_colour_scheme());

    // The exit action closes and destroys the window; that ends the process
    // with status 0.
    auto* window = new velmora::app::VelmoraApp;
    QObject::connect(window, &QObject::destroyed, &app, [] { QCoreApplication::exit(0); });
    window->show();
    return QApplication::exec();
}
