// The window carries Velmora's icon at every size that the desktop and
// Windows ask for, each drawn for its size in the window's blue.
#include <QIcon>
#include <QImage>
#include <QTest>

#include <memory>

#include "app/velmora_app.h"
#include "app_test_support.h"

using velmora::app::VelmoraApp;
using velmora::test::ScratchWorkingDir;

class ProgramIconTest : public QObject {
    Q_OBJECT

private slots:
    void window_has_the_icon_at_each_size_data();
    void window_has_the_icon_at_each_size();
};

void ProgramIconTest::window_has_the_icon_at_each_size_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 64, 256}) QTest::addRow("%d px", size) << size;
}

void ProgramIconTest::window_has_the_icon_at_each_size() {
    QFETCH(int, size);
    const ScratchWorkingDir scratch;
    const VelmoraApp window(scratch.invocation_path());
    const QIcon icon = window.windowIcon();

    QVERIFY(!icon.isNull());
    QVERIFY2(icon.availableSizes().contains(QSize(size, size)), "no drawing of this size");
    // The drawing of that size itself, not another one scaled: its top
    // edge's middle is the background, in the window's blue.
    const QImage drawing = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(drawing.size(), QSize(size, size));
    QCOMPARE(drawing.pixelColor(size / 2, size / 10), QColor(0x2b, 0x6c, 0xb0));
}

QTEST_MAIN(ProgramIconTest)
#include "program_icon_test.moc"
