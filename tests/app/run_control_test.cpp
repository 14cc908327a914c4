// Run control on real temporary folders: the start checks and their boxes,
// the status line and on-screen lines of finished, skipping and failed runs,
// the run guard, the order in which the buttons change, and a window that
// stays usable while a run is held.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/folder_paths_file.h"
#include "app/velmora_app.h"
#include "app_test_support.h"

using velmora::app::VelmoraApp;
using velmora::test::WAIT_MS;
using velmora::test::AnsweredBox;
using velmora::test::BoxAnswerer;
using velmora::test::GatedFileSystem;
using velmora::test::build_tree;
using velmora::test::ScratchWorkingDir;
using velmora::test::read_file;

namespace {

// Title that each error box in these tests must carry, whether a start check refused the run, the
// run failed, or the worker thread could not start.
const QString ERROR_TITLE = QStringLiteral("エラー");
// The first timed line that each started run adds to the on-screen log; counting it tells how many
// runs really began.
const QString STARTED = QStringLiteral("バックアップを開始します...");
// Status before any run, and still the status after a refused start or a worker that could not
// start, which shows that nothing moved.
const QString IDLE = QStringLiteral("ステータス: 待機中");
// Shown while the copy pass is under way, checked with the run held at the source's listing.
const QString COPYING = QStringLiteral("ステータス: 差分を確認中...");
// Shown while the deletion pass is under way, checked with the run held at a target entry that the
// source lacks.
const QString DELETING = QStringLiteral("ステータス: 不要ファイル削除中...");
// Final status of a run with no skips and no failure, also after a run that had nothing to copy.
const QString FINISHED = QStringLiteral("ステータス: バックアップ完了");
// Final status when some entries could not be copied but the run still ended.
const QString FINISHED_WITH_SKIPS = QStringLiteral("ステータス: スキップありで完了");
// Status set before the failure box opens, as the failed-run test checks from inside the box.
const QString FAILED = QStringLiteral("ステータス: エラー発生");

// Colour the status label's WindowText must have: GRAY with IDLE, BLUE while a run is under way,
// GREEN when finished, ORANGE with skips, RED on failure.
const QColor GRAY(0xBE, 0xBE, 0xBE);
const QColor BLUE(0x2b, 0x6c, 0xb0);
const QColor GREEN(0x00, 0xFF, 0x00);
const QColor ORANGE(0xFF, 0xA5, 0x00);
const QColor RED(0xFF, 0x00, 0x00);

// Counts files only; for example, a run that copies a.txt and sub/b.txt and removes old.txt must
// print finished_line(2, 1), even if it also removed a folder.
QString finished_line(int copied, int deleted) {
    return QStringLiteral("\u2728 完了: コピー %1 件 / 削除 %2 件").arg(copied).arg(deleted);
}

// The count is the number of files that could not be copied; a target file standing where the
// source has a folder gives skipped_line(1).
QString skipped_line(int count) {
    return QStringLiteral("\u26A0\uFE0F 完了（一部スキップ %1 件）").arg(count);
}

// A window whose worker thread the platform refuses to start.
class UnstartableWindow : public VelmoraApp {
public:
    using VelmoraApp::VelmoraApp;

protected:
    // Returning false takes the window down its path for a worker that cannot be launched, with no
    // real platform failure needed; the test expects one error box and both buttons back on.
    bool launch_worker(QThread&) override { return false; }
};

// Records every change of the two buttons' enabled state, and whether it was
// made on the GUI thread.
class ButtonWatcher : public QObject {
public:
    // Only the start button is kept: any other watched button is reported as "close", so the
    // watcher must be given exactly these two.
    ButtonWatcher(QPushButton* start, QPushButton* close) : start_(start) {
        start->installEventFilter(this);
        close->installEventFilter(this);
    }
    // Entries such as "close off" or "start on", in the order the EnabledChange events arrived.
    QStringList changes;
    // Starts true and turns false for good at the first change made off the application's thread.
    bool all_on_gui_thread = true;

protected:
    // EnabledChange arrives after the state changed, so isEnabled() already gives the new state;
    // returning false leaves the event to the button as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            const auto* button = static_cast<QPushButton*>(watched);
            changes << QStringLiteral("%1 %2").arg(button == start_ ? "start" : "close",
                                                   button->isEnabled() ? "on" : "off");
            all_on_gui_thread = all_on_gui_thread && QThread::currentThread() == qApp->thread();
        }
        return false;
    }

private:
    QPushButton* start_;
};

}  // namespace

// Each test gets a fresh scratch folder and an active window from init(); cleanup() tears them
// down in a fixed order so a run still held cannot outlive what it uses.
class RunControlTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void start_checks_refuse_with_a_box_data();
    void start_checks_refuse_with_a_box();
    void finished_run_mirrors_and_reports();
    void run_with_nothing_to_do_still_reports_and_logs();
    void same_folder_twice_runs_and_changes_nothing();
    void run_with_skip_records_ends_orange();
    void failed_run_ends_red_with_a_box();
    void status_shows_the_pass_under_way_data();
    void status_shows_the_pass_under_way();
    void window_stays_usable_during_a_long_run();
    void second_start_during_a_run_does_nothing();
    void buttons_change_in_order_on_the_gui_thread_data();
    void buttons_change_in_order_on_the_gui_thread();
    void worker_that_cannot_start_reenables_both_buttons();

private:
    // Absolute path of a relative path under the current scratch folder.
    QString at(const QString& relative) const { return scratch_->file(relative); }
    void use_folders(const QString& source, const QString& target);
    // Presses F9 on `focus` (the window itself unless given) and waits until
    // the run is over.
    void run_and_wait(QWidget* focus = nullptr);
    // The on-screen log's messages without their times.
    QStringList log_messages() const;
    // Every entry below the scratch folder but the window's own files, to
    // tell that nothing was touched.
    std::map<std::string, std::string> tree_snapshot() const;
    // Number of runs recorded in the run log file kiroku.txt, counted by the heading that each
    // entry starts with.
    qsizetype log_entries() const;
    // Has the window's runs hold at, or fail at, the listing of one folder.
    GatedFileSystem& gate(const QString& folder, GatedFileSystem::Mode mode);
    // Takes the exact path to gate, so a single entry inside a folder can be held, not just a
    // folder's listing.
    GatedFileSystem& gate_path(const QString& path, GatedFileSystem::Mode mode);

    // Created before the window in init(), because the window is built with this folder's
    // invocation path.
    std::unique_ptr<ScratchWorkingDir> scratch_;
    std::unique_ptr<VelmoraApp> window_;
    // Outlives every run of the window, even one that a failed check left held.
    std::unique_ptr<GatedFileSystem> gated_;
};

// The window must be active, not just shown, because the F9 key clicks of the tests go to it.
void RunControlTest::init() {
    scratch_ = std::make_unique<ScratchWorkingDir>();
    window_ = std::make_unique<VelmoraApp>(scratch_->invocation_path());
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get(), WAIT_MS));
}

// Releasing the gate lets a held run finish; only once Close is back on is the run over, so the
// window goes next, then the file system it read through, and the scratch folder last.
void RunControlTest::cleanup() {
    // A run still under way must end before its window and file system go.
    if (gated_) gated_->release();
    QTRY_VERIFY_WITH_TIMEOUT(window_->btn_close->isEnabled(), WAIT_MS);
    window_.reset();
    gated_.reset();
    scratch_.reset();
}

// Holds or fails at the listing of a folder under the scratch folder.
GatedFileSystem& RunControlTest::gate(const QString& folder, GatedFileSystem::Mode mode) {
    return gate_path(at(folder), mode);
}

// Replacing gated_ destroys an earlier gate, so a test sets at most one, before its run starts.
GatedFileSystem& RunControlTest::gate_path(const QString& path, GatedFileSystem::Mode mode) {
    gated_ = std::make_unique<GatedFileSystem>(path.toStdString(), mode);
    window_->use_file_system(*gated_);
    return *gated_;
}

void RunControlTest::use_folders(const QString& source, const QString& target) {
    window_->set_source_path(source);
    window_->set_target_path(target);
}

// F9 is pressed on the focused widget, so passing a child shows the shortcut works from anywhere
// in the window.
void RunControlTest::run_and_wait(QWidget* focus) {
    if (focus) focus->setFocus();
    QTest::keyClick(focus ? focus : window_.get(), Qt::Key_F9);
    // The key click is handled at once, so Start must already be off here; a run that never began
    // would fail now instead of passing the wait below.
    QVERIFY(!window_->btn_start->isEnabled());
    // Both buttons back on marks the end of the run, including any box it opened, since boxes keep
    // both off while open.
    QTRY_VERIFY_WITH_TIMEOUT(window_->btn_start->isEnabled() && window_->btn_close->isEnabled(), WAIT_MS);
}

QStringList RunControlTest::log_messages() const {
    QStringList messages;
    // For example "[12:34:56] text" gives "text"; a line without that prefix is kept with
    // "<untimed> " in front so it still makes a comparison fail.
    static const QRegularExpression timed(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"));
    // SkipEmptyParts drops blank lines, so trailing newlines add no empty messages.
    for (const QString& line : window_->log_textbox->toPlainText().split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = timed.match(line);
        messages << (match.hasMatch() ? match.captured(1) : QStringLiteral("<untimed> ") + line);
    }
    return messages;
}

std::map<std::string, std::string> RunControlTest::tree_snapshot() const {
    // The settings file is left out because each start, even a refused one, saves the paths into
    // it.
    return velmora::test::snapshot(scratch_->path(), {velmora::app::CONFIG_FILE});
}

qsizetype RunControlTest::log_entries() const {
    const QString log = QString::fromUtf8(read_file(at("kiroku.txt")));
    // A missing run log reads as no entries, as the failed-run test relies on.
    return log.count(QStringLiteral("バックアップ日時:"));
}

void RunControlTest::start_checks_refuse_with_a_box_data() {
    QTest::addColumn<QString>("source");  // under the scratch folder; empty and blank stand as they are
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");    // %S and %T stand for the two paths

    const QString both = QStringLiteral("コピー元とコピー先を正しく指定してください。");
    const QString no_source = QStringLiteral("コピー元が存在しません:\n%S");
    const QString no_target = QStringLiteral("コピー先が存在しません:\n%T");
    const QString not_folder = QStringLiteral("コピー元がフォルダではありません:\n%S");
    const QString target_inside = QStringLiteral("コピー先がコピー元の中にあります:\n%T");
    const QString source_inside = QStringLiteral("コピー元がコピー先の中にあります:\n%S");

    QTest::newRow("empty source") << "" << "dst" << both;
    QTest::newRow("empty target") << "src" << "" << both;
    QTest::newRow("both empty") << "" << "" << both;
    QTest::newRow("missing source") << "nothing" << "dst" << no_source;
    // Three spaces are not trimmed away: the checks report the source missing rather than empty,
    // and the box shows the spaces as typed.
    QTest::newRow("blank source, untrimmed") << "   " << "dst" << no_source;
    QTest::newRow("missing target") << "src" << "nothing" << no_target;
    // With both paths missing only the source is named, so the source check comes first.
    QTest::newRow("both missing: the source first") << "nothing" << "nothing_either" << no_source;
    QTest::newRow("source is a file") << "file.txt" << "dst" << not_folder;
    QTest::newRow("target inside the source") << "src" << "src/sub" << target_inside;
#ifndef Q_OS_WIN
    // The Windows build is tested under Wine, which makes no links.
    QTest::newRow("target inside the source by a link") << "src" << "link_to_sub" << target_inside;
#endif
    QTest::newRow("source inside the target") << "dst/inner" << "dst" << source_inside;
}

void RunControlTest::start_checks_refuse_with_a_box() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, text);
    // One tree serves every row, so each row finds the folders, the file and the nesting it needs.
    std::vector<std::string> tree = {"src/a.txt", "src/sub/b.txt", "dst/old.txt", "dst/inner/c.txt", "file.txt"};
#ifndef Q_OS_WIN  // for the row with a link
    tree.push_back("link_to_sub -> " + velmora::test::absolute(at("src/sub")));
#endif
    build_tree(scratch_->path(), tree);
    // Empty and blank paths stay as they are so the checks see them; the others become absolute
    // paths under the scratch folder.
    const auto resolve = [this](const QString& p) { return p.trimmed().isEmpty() ? p : at(p); };
    source = resolve(source);
    target = resolve(target);
    use_folders(source, target);
    const auto before = tree_snapshot();
    const QString log_before = window_->log_textbox->toPlainText();

    BoxAnswerer answerer;
    bool buttons_off_while_open = false;
    // Runs while the box is still open, so it shows the state the user sees, not the state after
    // Ok.
    answerer.while_open = [&] {
        buttons_off_while_open = !window_->btn_start->isEnabled() && !window_->btn_close->isEnabled();
    };
    run_and_wait();

    QCOMPARE(answerer.count(), 1);
    const AnsweredBox& box = answerer.boxes()[0];
    QCOMPARE(box.title, ERROR_TITLE);
    // For example the row "missing target" expects its text with %T replaced by the absolute path
    // of "nothing".
    QCOMPARE(box.text, QString(text).replace("%S", source).replace("%T", target));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(buttons_off_while_open);

    // Nothing else changed: status, log, folders; the paths were saved all the same.
    QCOMPARE(window_->status_label->text(), IDLE);
    QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), GRAY);
    QCOMPARE(window_->log_textbox->toPlainText(), log_before);
    QCOMPARE(tree_snapshot(), before);
    // The refused start still saved both paths, in exactly the format that format_folder_paths
    // gives.
    QCOMPARE(read_file(QString::fromUtf8(velmora::app::CONFIG_FILE)),
             velmora::app::format_folder_paths(source, target));
}

void RunControlTest::finished_run_mirrors_and_reports() {
    build_tree(scratch_->path(), {"src/a.txt", "src/sub/b.txt", "dst/old.txt", "dst/stale/x.txt"});
    use_folders(at("src"), at("dst"));
    BoxAnswerer answerer;

    // The focus sits in the log text box, so F9 must be handled at window level, not just by the
    // window widget.
    run_and_wait(window_->log_textbox);  // F9 acts wherever the focus is

    QCOMPARE(answerer.count(), 0);
    QCOMPARE(window_->status_label->text(), FINISHED);
    QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), GREEN);
    // Files only: the stale folder goes into the run log, not the line.
    QCOMPARE(log_messages().mid(1), QStringList({STARTED, finished_line(2, 1)}));
    // Each built file holds its own tree path as content, so dst/a.txt holding "src/a.txt" shows
    // it came from the source.
    QCOMPARE(read_file(at("dst/a.txt")), QByteArray("src/a.txt"));
    QCOMPARE(read_file(at("dst/sub/b.txt")), QByteArray("src/sub/b.txt"));
    QVERIFY(!QFile::exists(at("dst/old.txt")));
    QVERIFY(!QFile::exists(at("dst/stale")));
    QCOMPARE(log_entries(), 1);
    // The run log entry names the source folder it mirrored.
    QVERIFY(QString::fromUtf8(read_file(at("kiroku.txt"))).contains(at("src")));
}

void RunControlTest::run_with_nothing_to_do_still_reports_and_logs() {
    build_tree(scratch_->path(), {"src/a.txt", "dst/"});
    use_folders(at("src"), at("dst"));
    // The first run copies a.txt; the second finds nothing to do yet still prints its line and
    // adds a run log entry.
    run_and_wait();
    run_and_wait();

    QCOMPARE(window_->status_label->text(), FINISHED);
    // mid(1) skips the line the log already holds before any run, as the worker test's count of
    // one shows.
    QCOMPARE(log_messages().mid(1), QStringList({STARTED, finished_line(1, 0), STARTED, finished_line(0, 0)}));
    QCOMPARE(log_entries(), 2);
}

void RunControlTest::same_folder_twice_runs_and_changes_nothing() {
    build_tree(scratch_->path(), {"src/a.txt"});
    // Source and target are the same folder; the checks let this through and the run must change
    // nothing.
    use_folders(at("src"), at("src"));
    const auto before = tree_snapshot();
    BoxAnswerer answerer;

    run_and_wait();

    QCOMPARE(answerer.count(), 0);
    QCOMPARE(window_->status_label->text(), FINISHED);
    QCOMPARE(log_messages().last(), finished_line(0, 0));
    auto after = tree_snapshot();
    // The run log is written into the scratch folder, so it is the only new entry allowed.
    after.erase("kiroku.txt");
    QCOMPARE(after, before);
}

void RunControlTest::run_with_skip_records_ends_orange() {
    // The source's folder d meets a file d in the target: d/f.txt cannot be copied.
    build_tree(scratch_->path(), {"src/d/f.txt", "src/g.txt", "dst/d"});
    use_folders(at("src"), at("dst"));
    BoxAnswerer answerer;

    run_and_wait();

    QCOMPARE(answerer.count(), 0);
    QCOMPARE(window_->status_label->text(), FINISHED_WITH_SKIPS);
    QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), ORANGE);
    // Only d/f.txt is skipped; g.txt is still copied, and the run is still logged.
    QCOMPARE(log_messages().mid(1), QStringList({STARTED, skipped_line(1)}));
    QCOMPARE(read_file(at("dst/g.txt")), QByteArray("src/g.txt"));
    QCOMPARE(log_entries(), 1);
}

void RunControlTest::failed_run_ends_red_with_a_box() {
    build_tree(scratch_->path(), {"src/a.txt", "dst/old.txt"});
    const std::string source = at("src").toStdString();
    gate("src", GatedFileSystem::Mode::fail);
    use_folders(at("src"), at("dst"));
    // The failing gate's exception carries this message; the box and the on-screen line must both
    // show it.
    const QString reason = QString::fromUtf8(velmora::mirror::NestingTooDeep(source).what());

    BoxAnswerer answerer;
    bool shown_after_status_and_line = false;
    bool buttons_off_while_open = false;
    // Checked from inside the box, so the status and the line are set before it opens, not after
    // the user closes it.
    answerer.while_open = [&] {
        shown_after_status_and_line = window_->status_label->text() == FAILED &&
                                      log_messages().last() == QStringLiteral("\u26A0\uFE0F エラーが発生しました: ") + reason;
        buttons_off_while_open = !window_->btn_start->isEnabled() && !window_->btn_close->isEnabled();
    };
    run_and_wait();

    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.boxes()[0].title, ERROR_TITLE);
    QCOMPARE(answerer.boxes()[0].text,
             QStringLiteral("予期せぬエラーが発生しました:\n") + reason);
    QCOMPARE(answerer.boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(shown_after_status_and_line);
    QVERIFY(buttons_off_while_open);
    QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), RED);
    // The line from before the run, STARTED, and the error line: no finished line follows.
    QCOMPARE(log_messages().size(), 3);
    // The failure came before the run log and the deletion pass.
    QVERIFY(!QFile::exists(at("kiroku.txt")));
    // old.txt still exists, so the deletion pass never ran.
    QVERIFY(QFile::exists(at("dst/old.txt")));
}

void RunControlTest::status_shows_the_pass_under_way_data() {
    QTest::addColumn<QString>("held_folder");
    QTest::addColumn<QString>("held_entry");  // none: the folder's listing
    QTest::addColumn<QString>("status");
    // The copy pass lists the source first; only the deletion pass removes
    // what the source lacks.
    QTest::newRow("copy pass") << "src" << QString() << COPYING;
    QTest::newRow("deletion pass") << "dst" << "old.txt" << DELETING;
}

void RunControlTest::status_shows_the_pass_under_way() {
    QFETCH(QString, held_folder);
    QFETCH(QString, held_entry);
    QFETCH(QString, status);
    build_tree(scratch_->path(), {"src/a.txt", "dst/old.txt"});
    // The entry's path as the engine joins it to the folder's.
    const QString held_path = held_entry.isEmpty() ? at(held_folder) : at(held_folder) + QDir::separator() + held_entry;
    // For the deletion row the gate holds at dst's old.txt, which only the deletion pass touches.
    GatedFileSystem& held = gate_path(held_path, GatedFileSystem::Mode::hold);
    use_folders(at("src"), at("dst"));

    // Called directly, not through F9, so the test keeps control while the run is held.
    window_->start_backup_thread();
    // One arrival means the worker reached the held path; the status is checked only after that.
    QTRY_COMPARE_WITH_TIMEOUT(held.arrivals(), 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), status, WAIT_MS);
    // BLUE marks a run that is still going, whichever pass it is in.
    QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), BLUE);
    QCOMPARE(log_messages().last(), STARTED);
    QVERIFY(!window_->btn_start->isEnabled());

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(window_->btn_start->isEnabled(), WAIT_MS);
    QCOMPARE(window_->status_label->text(), FINISHED);
}

void RunControlTest::window_stays_usable_during_a_long_run() {
    build_tree(scratch_->path(), {"src/a.txt", "dst/"});
    GatedFileSystem& held = gate("src", GatedFileSystem::Mode::hold);
    use_folders(at("src"), at("dst"));
    // A 5 ms timer counts turns of the GUI event loop; five more ticks while the run is held prove
    // the loop keeps turning.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    BoxAnswerer answerer;

    window_->start_backup_thread();
    QTRY_COMPARE_WITH_TIMEOUT(held.arrivals(), 1, WAIT_MS);
    const int ticks_at_hold = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticks_at_hold + 5, WAIT_MS);

    // The fields, the log link and a browse button all still answer.
    window_->src_entry->selectAll();
    QTest::keyClicks(window_->src_entry, "elsewhere");
    QCOMPARE(window_->src_entry->text(), QStringLiteral("elsewhere"));
    // Pressing the log link opens a box even during a run, counted as the first one.
    QTest::mousePress(window_->log_link, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, WAIT_MS);
    // The first push button other than Start and Close stands for a browse button; whatever box it
    // opens makes the count two.
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button != window_->btn_start && button != window_->btn_close) {
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 2, WAIT_MS);
    QVERIFY(!window_->btn_start->isEnabled());

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(window_->btn_start->isEnabled(), WAIT_MS);
    // The run kept the paths it read when it started.
    QCOMPARE(window_->status_label->text(), FINISHED);
    QCOMPARE(read_file(at("dst/a.txt")), QByteArray("src/a.txt"));
    // The field keeps the typed text, yet the run copied from src, the path it read when it
    // started.
    QCOMPARE(window_->src_entry->text(), QStringLiteral("elsewhere"));
}

void RunControlTest::second_start_during_a_run_does_nothing() {
    build_tree(scratch_->path(), {"src/a.txt", "dst/"});
    GatedFileSystem& held = gate("src", GatedFileSystem::Mode::hold);
    use_folders(at("src"), at("dst"));

    window_->start_backup_thread();
    QTRY_COMPARE_WITH_TIMEOUT(held.arrivals(), 1, WAIT_MS);
    // Paths typed now are not saved by the refused starts.
    window_->set_source_path(at("typed later"));
    // Three F9 presses, a click on Start and a direct call, all during the held run, each must be
    // refused.
    for (int i = 0; i < 3; ++i) QTest::keyClick(window_.get(), Qt::Key_F9);
    QTest::mouseClick(window_->btn_start, Qt::LeftButton);
    window_->start_backup_thread();
    QCOMPARE(velmora::app::read_folder_paths(QString::fromUtf8(velmora::app::CONFIG_FILE)).source, at("src"));

    // Still one arrival: no second worker reached the gate.
    QCOMPARE(held.arrivals(), 1);

    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(window_->btn_start->isEnabled(), WAIT_MS);
    // Pending events are handled once more, so a start queued by the refused attempts would show
    // here by turning Start off.
    QCoreApplication::processEvents();
    QVERIFY(window_->btn_start->isEnabled());
    QCOMPARE(log_messages().count(STARTED), 1);
    QCOMPARE(log_entries(), 1);
}

void RunControlTest::buttons_change_in_order_on_the_gui_thread_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<int>("boxes");
    // A refusal shows one box, a finished run none, a failed run one; the button order is the same
    // in all three.
    QTest::newRow("refused by a check") << "nothing" << false << 1;
    QTest::newRow("finished") << "src" << false << 0;
    QTest::newRow("failed") << "src" << true << 1;
}

void RunControlTest::buttons_change_in_order_on_the_gui_thread() {
    QFETCH(QString, source);
    QFETCH(bool, fail);
    QFETCH(int, boxes);
    build_tree(scratch_->path(), {"src/a.txt", "dst/"});
    // In fail mode the source's listing throws, giving the failed run.
    if (fail) gate("src", GatedFileSystem::Mode::fail);
    use_folders(at(source), at("dst"));
    ButtonWatcher watcher(window_->btn_start, window_->btn_close);
    bool log_on_gui_thread = true;
    // DirectConnection runs the lambda on whichever thread changes the text, so a change from the
    // worker would turn the flag false.
    connect(window_->log_textbox, &QPlainTextEdit::textChanged, this,
            [&] { log_on_gui_thread = log_on_gui_thread && QThread::currentThread() == qApp->thread(); },
            Qt::DirectConnection);
    BoxAnswerer answerer;

    run_and_wait();

    QCOMPARE(answerer.count(), boxes);
    // Close goes off before Start, and Start comes back before Close.
    QCOMPARE(watcher.changes, QStringList({"close off", "start off", "start on", "close on"}));
    QVERIFY(watcher.all_on_gui_thread);
    QVERIFY(log_on_gui_thread);
}

void RunControlTest::worker_that_cannot_start_reenables_both_buttons() {
    // Replaces the window from init(); cleanup() then works on this one the same way.
    window_ = std::make_unique<UnstartableWindow>(scratch_->invocation_path());
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get(), WAIT_MS));
    build_tree(scratch_->path(), {"src/", "dst/"});
    use_folders(at("src"), at("dst"));
    ButtonWatcher watcher(window_->btn_start, window_->btn_close);
    BoxAnswerer answerer;

    QTest::keyClick(window_.get(), Qt::Key_F9);

    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, WAIT_MS);
    QCOMPARE(answerer.boxes()[0].title, ERROR_TITLE);
    QCOMPARE(answerer.boxes()[0].text,
             QStringLiteral("バックアップを開始できませんでした:\n作業スレッドを起動できません。"));
    QCOMPARE(answerer.boxes()[0].icon, QMessageBox::Critical);
    // Even with no worker, the buttons change in the same order as in a normal run.
    QCOMPARE(watcher.changes, QStringList({"close off", "start off", "start on", "close on"}));
    QCOMPARE(window_->status_label->text(), IDLE);
    // Only the line from before the attempt: STARTED was never written.
    QCOMPARE(log_messages().size(), 1);
}

// QTEST_MAIN builds the application object that the windows need and runs each private slot, with
// init() and cleanup() around every test.
QTEST_MAIN(RunControlTest)
#include "run_control_test.moc"
