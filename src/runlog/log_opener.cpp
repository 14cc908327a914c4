/*
 * Opens the run log through a replaceable opener, showing a message box when the log is missing or
 * the opener fails.
 */
#include "runlog/log_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include "runlog/run_log.h"

namespace velmora::runlog {

void open_log_file(QWidget* parent) {
    // The desktop's opener starts the associated application detached, so
    // the window does not wait for it.
    open_log_file(parent, [](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

void open_log_file(QWidget* parent, const DocumentOpener& open_document) {
    // LOG_FILE is used as given, so a relative name is looked up in the working directory.
    const QFileInfo log_file(QString::fromUtf8(LOG_FILE));
    if (!log_file.exists()) {
        QMessageBox::information(parent, QStringLiteral("お知らせ"),
                                 QStringLiteral("まだログファイル (%1) が作成されていません。")
                                     .arg(QString::fromUtf8(LOG_FILE)));
        return;
    }
    const QString path = log_file.absoluteFilePath();
    // The opener gets an absolute file URL; when it returns false, only the error box follows.
    if (!open_document(QUrl::fromLocalFile(path))) {
        const QString reason =
            QStringLiteral("%1 を開くアプリケーションを起動できませんでした。").arg(QDir::toNativeSeparators(path));
        QMessageBox::critical(parent, QStringLiteral("エラー"), QStringLiteral("ファイルを開けませんでした:\n") + reason);
    }
}

}  // namespace velmora::runlog
