/*
 * Tests the folder chooser in two parts. First, chosen_folder_path is checked against a table of
 * raw dialog answers under both Windows and POSIX path rules. Second, choose_folder is driven
 * through a real modal QFileDialog. Because choose_folder blocks inside the dialog's own event
 * loop, each dialog test first arms when_chooser_opens, whose timer finds the dialog and then
 * cancels or accepts it from inside that loop. Both dialog tests show a parent window first, and
 * their answer lambdas capture locals by reference, which stay alive because choose_folder returns
 * only once the dialog has closed.
 */
#include "app/settings/folder_chooser.h"
#include "app/settings/path_normalise.h"
#include "support/qt_files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace velmora::app {
namespace {

// Runs `answer` on the chooser once it is up and waiting modally.
void when_chooser_opens(std::function<void(QFileDialog*)> answer) {
    // The timer has no parent and is freed by deleteLater inside its own slot. It polls every 10
    // ms because the dialog exists only after choose_folder has entered its modal loop, and the
    // test cannot act from outside that loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Before the dialog is created the active modal widget is null, and it may exist but not
        // yet be shown; either way this tick is skipped and the timer tries again.
        if (dialog == nullptr || !dialog->isVisible()) return;
        // Stopping before answer runs keeps a later tick from answering the same dialog twice.
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(10);
}

}  // namespace

class FolderChooserTest : public QObject {
    Q_OBJECT

private slots:
    void makes_chooser_answer_a_path_data();
    void makes_chooser_answer_a_path();
    void cancel_changes_nothing();
    void chosen_folder_is_returned();
};

void FolderChooserTest::makes_chooser_answer_a_path_data() {
    QTest::addColumn<PathRules>("rules");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("path");

    // Under Windows rules a bare drive letter, in either case, gains a backslash, so "D:" becomes
    // "D:\\". A two-character answer without a colon, as "ab", is left as it is.
    QTest::newRow("windows: empty") << PathRules::windows << "" << "";
    QTest::newRow("windows: bare drive") << PathRules::windows << "D:" << "D:\\";
    QTest::newRow("windows: bare lower-case drive") << PathRules::windows << "e:" << "e:\\";
    QTest::newRow("windows: drive root with a slash") << PathRules::windows << "D:/" << "D:\\";
    QTest::newRow("windows: slashes") << PathRules::windows << "D:/Photos/2024/" << "D:\\Photos\\2024";
    QTest::newRow("windows: share") << PathRules::windows << "//nas/backup/./Photos" << "\\\\nas\\backup\\Photos";
    QTest::newRow("windows: two characters, no colon") << PathRules::windows << "ab" << "ab";
    QTest::newRow("windows: non-ASCII") << PathRules::windows << QString::fromUtf8("D:/写真/") << QString::fromUtf8("D:\\写真");
    QTest::newRow("posix: empty") << PathRules::posix << "" << "";
    QTest::newRow("posix: folder") << PathRules::posix << "/home//user/Photos/" << "/home/user/Photos";
    QTest::newRow("posix: root") << PathRules::posix << "/" << "/";
    // The bare-drive rule holds under POSIX rules too, so "D:" still becomes "D:\\", though POSIX
    // paths otherwise treat backslashes as part of a name.
    QTest::newRow("posix: bare drive gets its backslash too") << PathRules::posix << "D:" << "D:\\";
}

void FolderChooserTest::makes_chooser_answer_a_path() {
    QFETCH(PathRules, rules);
    QFETCH(QString, answer);
    QFETCH(QString, path);

    QCOMPARE(chosen_folder_path(answer, rules), path);
    // The one-argument overload is checked only on rows whose rules equal PLATFORM_PATH_RULES; the
    // other platform's rows go through the explicit rules alone.
    if (rules == PLATFORM_PATH_RULES) QCOMPARE(chosen_folder_path(answer), path);
}

void FolderChooserTest::cancel_changes_nothing() {
    QWidget window;
    window.show();
    QString title;
    bool modal_to_window = false;
    when_chooser_opens([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        modal_to_window = dialog->isModal() && dialog->parentWidget() == &window;
        // Rejecting is the cancel. Title and modality are recorded first, while the dialog is
        // still open.
        dialog->reject();
    });

    // Cancel must give an empty optional, not an empty string.
    QCOMPARE(choose_folder(&window, QString::fromUtf8(SOURCE_CHOOSER_TITLE)), std::optional<QString>());
    QCOMPARE(title, QString::fromUtf8(SOURCE_CHOOSER_TITLE));
    QVERIFY(modal_to_window);
}

void FolderChooserTest::chosen_folder_is_returned() {
    const test::QtTempFolder dir;
    const QString folder = dir.file("Photos");
    QVERIFY(QDir().mkpath(folder));
    QWidget window;
    window.show();
    when_chooser_opens([&](QFileDialog* dialog) {
        // The directory is set with a doubled slash and a trailing dot, so the result only matches
        // chosen_folder_path(folder) once it has been normalised.
        dialog->setDirectory(folder + "//./");
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog
    });

    QCOMPARE(choose_folder(&window, QString::fromUtf8(TARGET_CHOOSER_TITLE)),
             std::optional<QString>(chosen_folder_path(folder)));
}

}  // namespace velmora::app

QTEST_MAIN(velmora::app::FolderChooserTest)
#include "folder_chooser_test.moc"
