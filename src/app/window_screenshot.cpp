// Saves the main window as PNG files, once in the light and once in the dark
// appearance: velmora-light.png and velmora-dark.png in the folder given as
// the only argument (the working directory without one). The window is built
// in a scratch folder, so it shows the default paths and saves nothing of
// the user's.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>

#include <utility>

#include "app/appearance.h"
#include "app/velmora_app.h"

namespace {

bool save_window(const QString& scratch, const QString& file) {
    velmora::app::VelmoraApp window(scratch + QStringLiteral("/velmora"));
    window.show();
    QApplication::processEvents();
    return window.grab().save(file);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // Made absolute before the scratch folder becomes the working directory.
    const QDir out(QDir(arguments.size() > 1 ? arguments.at(1) : QDir::currentPath()).absolutePath());

    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) return 1;

    QTextStream report(stdout);
    int status = 0;
    for (const auto& [scheme, name] : {std::pair{velmora::app::ColourScheme::light, "velmora-light.png"},
                                       std::pair{velmora::app::ColourScheme::dark, "velmora-dark.png"}}) {
        velmora::app::apply_appearance(app, scheme);
        const QString file = out.absoluteFilePath(QString::fromUtf8(name));
        if (save_window(scratch.path(), file)) {
            report << file << Qt::endl;
        } else {
            report << "could not save " << file << Qt::endl;
            status = 1;
        }
    }
    return status;
}
