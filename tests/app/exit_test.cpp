// Every way of closing the window: with no run under way it saves the window
// position and destroys the window; during a run it does nothing.
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <memory>

#include "app/settings/window_position_file.h"
#include "app/velmora_app.h"
#include "app_test_support.h"

using velmora::app::VelmoraApp;
using velmora::test::WAIT_MS;
using velmora::test::GatedFileSystem;
using velmora::test::ScratchWorkingDir;

// Each ways-out row runs twice: once with the window idle and once while a run is held at the
// source folder's listing.
class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void each_way_out_saves_the_position_and_destroys_the_window_data();
    void each_way_out_saves_the_position_and_destroys_the_window();
    void no_way_out_works_during_a_run_data();
    void no_way_out_works_during_a_run();

private:
    void add_ways_out();
    void take_way_out(const QString& way);

    std::unique_ptr<ScratchWorkingDir> scratch_;
    // QPointer turns null when a close destroys the window, which lets the tests see the
    // destruction.
    QPointer<VelmoraApp> window_;
    // Outlives every run of the window, even one that a failed check left held.
    std::unique_ptr<GatedFileSystem> held_;
};

void ExitTest::init() {
    scratch_ = std::make_unique<ScratchWorkingDir>();
    window_ = new VelmoraApp(scratch_->invocation_path());
    window_->move(40, 30);
    window_->show();
    window_->activateWindow();
    // Shortcuts answer only in an active window, so the key rows would be lost without this wait.
    QVERIFY(QTest::qWaitForWindowActive(window_, WAIT_MS));
}

void ExitTest::cleanup() {
    // A held run is released and allowed to finish before the window is deleted. held_ is reset
    // only afterwards, because the run calls into it.
    if (held_) {
        held_->release();
        QTRY_VERIFY_WITH_TIMEOUT(window_.isNull() || window_->btn_close->isEnabled(), WAIT_MS);
    }
    // When a close already destroyed the window, data() is null and the delete does nothing.
    delete window_.data();
    held_.reset();
    scratch_.reset();
}

void ExitTest::add_ways_out() {
    QTest::addColumn<QString>("way");
    // The caps-lock rows differ from the others only in the letter's case, as Caps Lock shows only
    // in the key's text.
    for (const char* way : {"close button", "title bar", "ctrl+q", "ctrl+Q with caps lock", "ctrl+shift+Q",
                            "ctrl+shift+q with caps lock", "ctrl+q in the log view"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

// Caps Lock is no modifier to Qt: it shows only in the key's text.
void ExitTest::take_way_out(const QString& way) {
    // Focus sits in a text field, so a shortcut must work even while an editor takes the keys.
    window_->src_entry->setFocus();
    if (way == "close button") {
        QTest::mouseClick(window_->btn_close, Qt::LeftButton);
    } else if (way == "title bar") {
        // QWindow::close goes through the same close event as the title bar's button.
        window_->windowHandle()->close();  // the window manager's close request
    } else if (way == "ctrl+q") {
        QTest::keyClick(window_->src_entry, 'q', Qt::ControlModifier);
    } else if (way == "ctrl+Q with caps lock") {
        QTest::keyClick(window_->src_entry, 'Q', Qt::ControlModifier);
    } else if (way == "ctrl+shift+Q") {
        QTest::keyClick(window_->src_entry, 'Q', Qt::ControlModifier | Qt::ShiftModifier);
    } else if (way == "ctrl+shift+q with caps lock") {
        QTest::keyClick(window_->src_entry, 'q', Qt::ControlModifier | Qt::ShiftModifier);
    } else if (way == "ctrl+q in the log view") {
        window_->log_textbox->setFocus();
        QTest::keyClick(window_->log_textbox, 'q', Qt::ControlModifier);
    } else {
        QFAIL("unknown way out");
    }
}

void ExitTest::each_way_out_saves_the_position_and_destroys_the_window_data() { add_ways_out(); }

void ExitTest::each_way_out_saves_the_position_and_destroys_the_window() {
    QFETCH(QString, way);
    // Taken before closing: the saved file must equal format_window_position of this corner.
    const QPoint corner = window_->pos();

    take_way_out(way);

    // QTRY keeps processing events, so a deferred deletion of the window gets its chance to run.
    QTRY_VERIFY_WITH_TIMEOUT(window_.isNull(), WAIT_MS);
    QCOMPARE(velmora::test::read_file(scratch_->position_file()),
             velmora::app::format_window_position(corner));
}

void ExitTest::no_way_out_works_during_a_run_data() { add_ways_out(); }

void ExitTest::no_way_out_works_during_a_run() {
    QFETCH(QString, way);
    const QString source = scratch_->file("src");
    const QString target = scratch_->file("dst");
    velmora::test::build_tree(scratch_->path(), {"src/a.txt", "dst/"});
    // The gate sits on the source folder, so the run stops at its first listing.
    held_ = std::make_unique<GatedFileSystem>(source.toStdString(), GatedFileSystem::Mode::hold);
    GatedFileSystem& held = *held_;
    window_->use_file_system(held);
    window_->set_source_path(source);
    window_->set_target_path(target);

    window_->start_backup_thread();
    // One arrival means the run is blocked inside that listing, so the way out is taken mid-run.
    QTRY_COMPARE_WITH_TIMEOUT(held.arrivals(), 1, WAIT_MS);
    take_way_out(way);
    QCoreApplication::processEvents();
    // processEvents alone does not run deleteLater requests; this runs them now, so a window
    // scheduled for deletion would already be gone at the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!window_.isNull());
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->btn_close->isEnabled());
    // No position file means nothing was saved during the run.
    QVERIFY(!QFile::exists(scratch_->position_file()));

    // The run must end before cleanup, and the close button turns enabled again once it has.
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(window_->btn_close->isEnabled(), WAIT_MS);
}

QTEST_MAIN(ExitTest)
#include "exit_test.moc"
