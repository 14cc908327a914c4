// On Linux a run holds a "sleep" inhibitor of logind while it goes. Here a
// stand-in for logind answers on a private bus, which the program takes for
// the system bus, and hands out one end of a pipe as the inhibitor: the
// other end reads end-of-file once every copy of the inhibitor is closed.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "app/power_requests.h"
#include "app_test_support.h"

using velmora::test::WAIT_MS;

namespace {

// org.freedesktop.login1.Manager's Inhibit call, and nothing else.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override { close_kept_end(); }
    QStringList calls;
    // The end of the last inhibitor's pipe that logind keeps.
    int kept_end = -1;

    bool inhibitor_closed() const {
        pollfd watch{kept_end, POLLIN, 0};
        return poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP) != 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        calls << QStringList{what, who, why, mode}.join(u'|');
        close_kept_end();
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return {};
        kept_end = ends[0];
        // The descriptor object holds a copy; the reply carries it.
        const QDBusUnixFileDescriptor inhibitor(ends[1]);
        close(ends[1]);
        return inhibitor;
    }

private:
    void close_kept_end() {
        if (kept_end >= 0) close(kept_end);
        kept_end = -1;
    }
};

}  // namespace

class LogindInhibitorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void each_run_holds_an_inhibitor_until_it_ends();

private:
    velmora::test::QtTempFolder bus_dir_;
    QProcess bus_;
    FakeLogind logind_;
};

void LogindInhibitorTest::initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (package dbus-daemon)");
    bus_.setProgram(daemon);
    bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--address=unix:dir=") + bus_dir_.path(), QStringLiteral("--print-address=1")});
    bus_.start();
    QVERIFY(bus_.waitForStarted(WAIT_MS));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), WAIT_MS);
    const QByteArray address = bus_.readLine().trimmed();
    // Read by the program's first use of the system bus, which comes later.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    QDBusConnection logind_bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("logind"));
    QVERIFY(logind_bus.isConnected());
    QVERIFY(logind_bus.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(logind_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind_,
                                      QDBusConnection::ExportAllSlots));
}

void LogindInhibitorTest::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    bus_.kill();
    bus_.waitForFinished(WAIT_MS);
}

void LogindInhibitorTest::each_run_holds_an_inhibitor_until_it_ends() {
    velmora::app::PowerRequests& requests = velmora::app::system_power_requests();
    for (int run = 1; run <= 2; ++run) {
        // As in a run, a worker makes the request and withdraws it; this
        // thread answers for logind meanwhile.
        QSemaphore requested;
        QSemaphore run_over;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            requests.keep_system_awake();
            requested.release();
            run_over.acquire();
            requests.allow_sleep();
        }));
        worker->start();
        // A failed check leaves the worker waiting: let it end first.
        const auto end_worker = qScopeGuard([&] {
            if (worker->isRunning()) run_over.release();
            worker->wait();
        });
        QTRY_VERIFY_WITH_TIMEOUT(requested.available() == 1, WAIT_MS);
        QCOMPARE(logind_.calls.size(), run);
        QCOMPARE(logind_.calls.last(), QStringLiteral("sleep|Velmora|バックアップ実行中|block"));
        QVERIFY2(!logind_.inhibitor_closed(), "the inhibitor went before the run ended");

        run_over.release();
        QVERIFY(worker->wait(WAIT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(logind_.inhibitor_closed(), WAIT_MS);
    }
}

QTEST_MAIN(LogindInhibitorTest)
#include "logind_inhibitor_test.moc"
