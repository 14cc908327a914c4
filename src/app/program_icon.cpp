#include "app/program_icon.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::app {

QIcon program_icon() {
    // The resource holds one PNG file per size; QIcon reads each one's size.
    QIcon icon;
    for (const QFileInfo& drawing : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
        icon.addFile(drawing.filePath());
    return icon;
}

}  // namespace velmora::app
