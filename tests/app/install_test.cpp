// cmake --install puts the program, its desktop entry and its icon where a
// desktop finds them: the entry is valid and starts the installed program,
// and the hicolor icon theme has the icon at every size.
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "app_test_support.h"

using velmora::test::WAIT_MS;

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void desktop_entry_is_valid_and_starts_the_program();
    void theme_has_the_icon_at_each_size_data();
    void theme_has_the_icon_at_each_size();

private:
    QString installed(const QString& relative) const { return prefix_.file(relative); }
    QString entry_key(const QString& key) const {
        return QSettings(installed("share/applications/velmora.desktop"), QSettings::IniFormat)
            .value("Desktop Entry/" + key)
            .toString();
    }

    velmora::test::QtTempFolder prefix_;
};

void InstallTest::initTestCase() {
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {"--install", QStringLiteral(VELMORA_BUILD_DIR), "--prefix", prefix_.path()});
    QVERIFY(install.waitForFinished(WAIT_MS * 3));
    QCOMPARE(install.exitCode(), 0);
}

void InstallTest::desktop_entry_is_valid_and_starts_the_program() {
    QProcess validate;
    validate.setProcessChannelMode(QProcess::ForwardedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {installed("share/applications/velmora.desktop")});
    QVERIFY2(validate.waitForFinished(WAIT_MS), "desktop-file-validate is missing (package desktop-file-utils)");
    QCOMPARE(validate.exitCode(), 0);

    // The entry starts the program by name from the PATH, which holds the
    // prefix's bin folder.
    const QString exec = entry_key("Exec");
    QCOMPARE(QStandardPaths::findExecutable(exec, {installed("bin")}), installed("bin/" + exec));
    QCOMPARE(entry_key("Icon"), QStringLiteral("velmora"));
}

void InstallTest::theme_has_the_icon_at_each_size_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 64, 256}) QTest::addRow("%d px", size) << size;
}

void InstallTest::theme_has_the_icon_at_each_size() {
    QFETCH(int, size);
    // The theme's index comes from the system's hicolor theme, the icon from
    // the prefix, as a desktop combines them.
    QIcon::setThemeSearchPaths({installed("share/icons"), QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QIcon icon = QIcon::fromTheme(entry_key("Icon"));
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/velmora.png").arg(size))));
}

QTEST_MAIN(InstallTest)
#include "install_test.moc"
