/*
 * Tests open_log_file, which works on kiroku.txt in the current working directory. If there is no
 * log, it shows an information box and makes no request. If the log exists, it passes the log's
 * file URL to the given opener. If the opener returns false, it shows an error box with the native
 * path. BoxAnswerer records and closes any modal box. init and cleanup give each test its own
 * empty working directory.
 */
#include "runlog/log_opener.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include <optional>

#include "support/qt_files.h"

namespace {

// What a modal box showed before it was closed.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool modal = false;
};

// Closes the next modal box as soon as it shows and records it, so that no
// test is ever left waiting on a box. It looks until it is destroyed: the
// timer goes with it, so a test that shows no box leaves nothing behind.
class BoxAnswerer {
public:
    BoxAnswerer() {
        // The tests check the box right after open_log_file returns. They rely on the modal box
        // running its own event loop, in which this 10 ms timer fires.
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start();
    }
    const std::optional<ShownBox>& shown() const { return shown_; }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Polling stops at the first box, so only one box is ever recorded.
        poll_.stop();
        shown_ = ShownBox{box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                          box->windowModality() != Qt::NonModal};
        box->close();
    }

    QTimer poll_;
    std::optional<ShownBox> shown_;
};

}  // namespace

class LogOpenerTest : public QObject {
    Q_OBJECT

private slots:
    // Every test starts in a fresh, empty working directory.
    void init() {
        // The new folder is made before the switch, and the previous directory is saved so that
        // cleanup can return to it.
        work_.emplace();
        previous_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work_->path()));
    }

    void cleanup() {
        // The directory is restored before the folder is destroyed, so the folder being removed is
        // not the current directory.
        QDir::setCurrent(previous_);
        work_.reset();
    }

    void noLogYetShowsTheInformationBox() {
        QWidget window;
        int requests = 0;
        const BoxAnswerer answerer;
        // The comma operator counts the call and still returns true.
        velmora::runlog::open_log_file(&window, [&](const QUrl&) { return ++requests, true; });
        QCOMPARE(requests, 0);
        QVERIFY(answerer.shown().has_value());
        QCOMPARE(answerer.shown()->title, QStringLiteral("お知らせ"));
        QCOMPARE(answerer.shown()->text, QStringLiteral("まだログファイル (kiroku.txt) が作成されていません。"));
        QCOMPARE(answerer.shown()->icon, QMessageBox::Information);
        QCOMPARE(answerer.shown()->parent, &window);
        QVERIFY(answerer.shown()->modal);
    }

    void anExistingLogIsHandedToTheDesktopWithoutABox() {
        createLog();
        QWidget window;
        QList<QUrl> requested;
        const BoxAnswerer answerer;
        velmora::runlog::open_log_file(&window, [&](const QUrl& url) { return requested.append(url), true; });
        QCOMPARE(requested, QList<QUrl>{QUrl::fromLocalFile(QDir(work_->path()).absoluteFilePath("kiroku.txt"))});
        // Pending events run first, so any box posted late would show up before the check.
        QCoreApplication::processEvents();
        QVERIFY(!answerer.shown().has_value());
    }

    void aFailedRequestShowsTheErrorBox() {
        createLog();
        QWidget window;
        const BoxAnswerer answerer;
        velmora::runlog::open_log_file(&window, [](const QUrl&) { return false; });
        QVERIFY(answerer.shown().has_value());
        QCOMPARE(answerer.shown()->title, QStringLiteral("エラー"));
        // The error text uses the native separators of the absolute path.
        const QString path = QDir::toNativeSeparators(QDir(work_->path()).absoluteFilePath("kiroku.txt"));
        QCOMPARE(answerer.shown()->text,
                 QStringLiteral("ファイルを開けませんでした:\n%1 を開くアプリケーションを起動できませんでした。").arg(path));
        QCOMPARE(answerer.shown()->icon, QMessageBox::Critical);
        QCOMPARE(answerer.shown()->parent, &window);
        QVERIFY(answerer.shown()->modal);
    }

private:
    void createLog() {
        QFile log(QDir(work_->path()).absoluteFilePath("kiroku.txt"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // The QFile closes when it leaves scope, flushing this line before the test goes on.
        log.write("========================================\n");
    }

    // Kept in an optional so that each init makes a fresh folder and cleanup removes it.
    std::optional<velmora::test::QtTempFolder> work_;
    QString previous_;
};

QTEST_MAIN(LogOpenerTest)
#include "log_opener_test.moc"
