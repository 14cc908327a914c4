// The built program itself, under the test run's virtual display: Ctrl+Q ends
// it with status 0, and it reopens where it was closed. The program is copied
// into a temporary folder and started there, so its position file, its
// settings and its run log stay out of the build folder.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include "support/qt_files.h"

namespace {

const int TIMEOUT_MS = 20000;
// How long the key presses go on before the test gives up on the program
// ending. Only a program that never ends waits this long; a sanitizer build
// on a busy machine can take many seconds to start, gain the focus and end.
const int EXIT_DEADLINE_MS = 60000;
// How long one key press is given to end the program before it is pressed
// again; a bound on one try, not a guess at how fast the program is.
const int PRESS_AGAIN_MS = 500;

// Runs xdotool to its end; its standard output, trimmed.
QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(TIMEOUT_MS)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

}  // namespace

class ExecutableTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ctrl_q_ends_the_program_with_status_0_data();
    void ctrl_q_ends_the_program_with_status_0();
    void program_reopens_where_it_was_closed();

private:
    // Starts the copy of the program in the scratch folder; the id of its
    // window once the window is on the screen.
    QString start_program();
    void press_and_expect_status_0(const QString& window, const QString& keys);

    std::unique_ptr<velmora::test::QtTempFolder> scratch_;
    std::unique_ptr<QProcess> program_;
};

void ExecutableTest::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs a display (the test run provides a virtual one)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("needs xdotool");
}

void ExecutableTest::init() {
    scratch_ = std::make_unique<velmora::test::QtTempFolder>();
    const QString copy = scratch_->file(QStringLiteral("velmora"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_EXECUTABLE), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::permissions(QStringLiteral(VELMORA_EXECUTABLE))));
}

void ExecutableTest::cleanup() {
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->kill();
        program_->waitForFinished();
    }
    program_.reset();
    scratch_.reset();
}

QString ExecutableTest::start_program() {
    program_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the real display, not the offscreen one
    program_->setProcessEnvironment(environment);
    program_->setWorkingDirectory(scratch_->path());
    program_->setProcessChannelMode(QProcess::ForwardedChannels);
    program_->start(scratch_->file(QStringLiteral("velmora")), {});
    if (!program_->waitForStarted(TIMEOUT_MS)) return {};
    const QString pid = QString::number(program_->processId());
    return xdotool({"search", "--sync", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts).value(0);
}

// Without a window manager nothing gives the window the keyboard focus, so
// the test does. The X server moves the focus at once, but the window turns
// active only when the program has handled its focus-in, and its shortcuts
// answer only then: a key that comes earlier is lost. So the key is pressed
// while the window holds the focus, and pressed again until the program ends
// or the time is up.
void ExecutableTest::press_and_expect_status_0(const QString& window, const QString& keys) {
    const QDeadlineTimer deadline(EXIT_DEADLINE_MS);
    while (program_->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (xdotool({"getwindowfocus"}) != window) {
            xdotool({"windowfocus", "--sync", window});
            continue;
        }
        xdotool({"key", "--window", window, keys});
        program_->waitForFinished(PRESS_AGAIN_MS);
    }
    // A press near the end may have started an exit that is still saving
    // the position: give it the time to finish.
    if (program_->state() != QProcess::NotRunning) program_->waitForFinished(TIMEOUT_MS);
    QVERIFY2(program_->state() == QProcess::NotRunning, "the program is still running");
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_->exitCode(), 0);
}

void ExecutableTest::ctrl_q_ends_the_program_with_status_0_data() {
    QTest::addColumn<QString>("keys");
    QTest::newRow("ctrl+q") << "ctrl+q";
    QTest::newRow("ctrl+shift+q") << "ctrl+shift+q";
}

void ExecutableTest::ctrl_q_ends_the_program_with_status_0() {
    QFETCH(QString, keys);
    const QString window = start_program();
    QVERIFY2(!window.isEmpty(), "no window appeared");

    press_and_expect_status_0(window, keys);
    QVERIFY(QFile::exists(scratch_->file(QStringLiteral("velmora_pos.json"))));
}

void ExecutableTest::program_reopens_where_it_was_closed() {
    QString window = start_program();
    QVERIFY2(!window.isEmpty(), "no window appeared");
    xdotool({"windowmove", "--sync", window, "137", "91"});
    press_and_expect_status_0(window, QStringLiteral("ctrl+q"));

    QFile saved(scratch_->file(QStringLiteral("velmora_pos.json")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject corner = QJsonDocument::fromJson(saved.readAll()).object();
    QCOMPARE(corner.value("x").toInt(-1), 137);
    QCOMPARE(corner.value("y").toInt(-1), 91);

    window = start_program();
    QVERIFY2(!window.isEmpty(), "no window appeared the second time");
    const QRegularExpressionMatch position =
        QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)")).match(xdotool({"getwindowgeometry", window}));
    QVERIFY(position.hasMatch());
    QCOMPARE(position.captured(1).toInt(), corner.value("x").toInt());
    QCOMPARE(position.captured(2).toInt(), corner.value("y").toInt());
    press_and_expect_status_0(window, QStringLiteral("ctrl+q"));
}

QTEST_MAIN(ExecutableTest)
#include "executable_test.moc"
