// The request that keeps the machine awake surrounds a run: made after the
// start checks, before the copy pass, withdrawn after the run log is written
// or when a failure ends the run (before its box waits for the user), both
// on the worker thread; a run that a check refuses makes none.
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <memory>
#include <mutex>
#include <set>

#include "app/power_requests.h"
#include "app/velmora_app.h"
#include "app_test_support.h"

using velmora::app::VelmoraApp;
using velmora::test::BoxAnswerer;
using velmora::test::GatedFileSystem;
using velmora::test::ScratchWorkingDir;
using velmora::test::WAIT_MS;
using velmora::test::build_tree;

namespace {

// What a run did, in order, from either thread; a repeat of the last event
// is kept once.
class EventLog {
public:
    void add(const QString& event) {
        const std::lock_guard lock(mutex_);
        if (events_.isEmpty() || events_.last() != event) events_ << event;
    }
    QStringList events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    QStringList events_;
};

class RecordingPowerRequests final : public velmora::app::PowerRequests {
public:
    explicit RecordingPowerRequests(EventLog& log) : log_(log) {}
    void keep_system_awake() override {
        log_.add(QStringLiteral("awake"));
        note_thread();
    }
    void allow_sleep() override {
        log_.add(QFileInfo::exists(QStringLiteral("kiroku.txt")) ? QStringLiteral("sleep allowed, log written")
                                                                 : QStringLiteral("sleep allowed, no log"));
        note_thread();
    }
    std::set<QThread*> threads() const {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void note_thread() {
        const std::lock_guard lock(mutex_);
        threads_.insert(QThread::currentThread());
    }
    EventLog& log_;
    mutable std::mutex mutex_;
    std::set<QThread*> threads_;
};

// Notes each time the run reads the disk: the start checks' existence tests
// and the passes' listings.
class NotingFileSystem final : public velmora::test::ForwardingFileSystem {
public:
    NotingFileSystem(velmora::mirror::FileSystem& inner, EventLog& log) : ForwardingFileSystem(inner), log_(log) {}
    std::error_code status(const std::string& path, velmora::mirror::EntryStatus& out) override {
        log_.add(QStringLiteral("disk"));
        return inner().status(path, out);
    }
    std::error_code list_folder(const std::string& path, std::vector<velmora::mirror::FolderEntry>& entries) override {
        log_.add(QStringLiteral("disk"));
        return inner().list_folder(path, entries);
    }

private:
    EventLog& log_;
};

}  // namespace

class PowerRequestsTest : public QObject {
    Q_OBJECT

private slots:
    void request_surrounds_the_run_data();
    void request_surrounds_the_run();
};

void PowerRequestsTest::request_surrounds_the_run_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("fail");  // the copy pass's first listing throws
    QTest::addColumn<QStringList>("events");
    QTest::newRow("refused by a check") << "nothing" << false << QStringList{"disk", "error box"};
    QTest::newRow("finished") << "src" << false
                              << QStringList{"disk", "awake", "disk", "sleep allowed, log written"};
    QTest::newRow("ended by an exception") << "src" << true
                                           << QStringList{"disk", "awake", "disk", "sleep allowed, no log", "error box"};
}

void PowerRequestsTest::request_surrounds_the_run() {
    QFETCH(QString, source);
    QFETCH(bool, fail);
    QFETCH(QStringList, events);
    const ScratchWorkingDir scratch;
    build_tree(scratch.path(), {"src/a.txt", "dst/old.txt"});
    EventLog log;
    GatedFileSystem failing(scratch.file("src").toStdString(), GatedFileSystem::Mode::fail);
    NotingFileSystem disk(fail ? static_cast<velmora::mirror::FileSystem&>(failing) : velmora::mirror::real_file_system(),
                          log);
    RecordingPowerRequests power(log);
    VelmoraApp window(scratch.invocation_path());
    window.use_file_system(disk);
    window.use_power_requests(power);
    window.set_source_path(scratch.file(source));
    window.set_target_path(scratch.file("dst"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WAIT_MS));
    BoxAnswerer answerer;
    answerer.while_open = [&log] { log.add(QStringLiteral("error box")); };

    window.start_backup_thread();
    QTRY_VERIFY_WITH_TIMEOUT(window.btn_start->isEnabled() && window.btn_close->isEnabled(), WAIT_MS);

    QCOMPARE(log.events(), events);
    // One thread makes and withdraws the request (Windows ties it to the
    // thread), and it is the worker's.
    const std::set<QThread*> threads = power.threads();
    QCOMPARE(threads.size(), events.contains("awake") ? 1U : 0U);
    QVERIFY(!threads.contains(QThread::currentThread()));
}

QTEST_MAIN(PowerRequestsTest)
#include "power_requests_test.moc"
