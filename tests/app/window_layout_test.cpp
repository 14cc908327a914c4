// The window as the user sees it: title, fixed size, texts in their order,
// fonts, colours, sizes, nothing clipped or overlapping, the on-screen log,
// the log link and the browse buttons.
#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>

#include "app/fonts.h"
#include "app/settings/folder_paths_file.h"
#include "app/velmora_app.h"
#include "app_test_support.h"

using velmora::app::VelmoraApp;
using velmora::test::WAIT_MS;
using velmora::test::BoxAnswerer;
using velmora::test::ScratchWorkingDir;

namespace {

// The texts, spelled with escapes where a look-alike character could slip in.
const QString TITLE = QStringLiteral("\U0001F680 Velmora");
const QString SOURCE_CAPTION = QStringLiteral("\u2460 コピー元（バックアップ元）:");
const QString TARGET_CAPTION = QStringLiteral("\u2461 コピー先（元にないファイルは自動削除）:");
const QString BROWSE = QStringLiteral("参照...");
const QString IDLE_STATUS = QStringLiteral("ステータス: 待機中");
const QString LOG_LINK = QStringLiteral("\U0001F4CB ログを開く (kiroku.txt)");
const QString START = QStringLiteral("\U0001F4C1 バックアップ開始 (F9)");
const QString CLOSE = QStringLiteral("\u274C 閉じる (Ctrl+Q)");
const QString STARTUP_LINE = QStringLiteral("Velmora が起動しました。\u300CF9\u300Dキーで実行できます。");

// The text as the window shows it: on Windows without its emoji font the
// leading pictograph and its space are left out.
QString as_shown(const QString& text) {
    // When the pictographs are shown, every text is compared as written. Otherwise only the first
    // listed prefix that matches is cut, together with its trailing space. For example, LOG_LINK
    // loses its leading pictograph and space and keeps the rest, while a text without one of these
    // prefixes is returned unchanged.
    if (velmora::app::pictographs_shown()) return text;
    for (const QString& pictograph : {QStringLiteral("\U0001F680 "), QStringLiteral("\U0001F4CB "),
                                      QStringLiteral("\U0001F4C1 "), QStringLiteral("\u274C ")}) {
        if (text.startsWith(pictograph)) return text.mid(pictograph.size());
    }
    return text;
}

// Only labels and buttons yield a text. Fields, the log view and any other widget give an empty
// string, which the tests use to tell the text widgets from the others.
QString text_of(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    return {};
}

}  // namespace

// Qt Test runs each private slot as a test function. init and cleanup run around every one of
// them, so each test gets its own working folder and a freshly opened window.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test. It makes a new scratch working folder and opens the window there, so
    // no saved paths or log carry over from the previous test.
    void init();
    // The window is destroyed before the scratch folder it was opened in, which is the reverse of
    // the order init builds them.
    void cleanup();

    void window_has_its_title_and_a_fixed_size();
    void texts_stand_top_to_bottom_in_order();
    // Qt Test pairs this with fonts() by name and runs fonts() once per row added here.
    void fonts_data();
    void fonts();
    void colours_and_cursor();
    void sizes_and_paddings();
    void nothing_is_clipped_or_overlapping();
    void first_line_is_the_startup_line();
    void log_message_appends_a_timed_line_and_shows_the_end();
    void fields_hold_the_saved_paths_or_the_defaults();
    void log_link_acts_on_the_left_button_press();
    void browse_buttons_fill_and_save_their_field_data();
    void browse_buttons_fill_and_save_their_field();
    void cancelled_browse_changes_nothing();

private:
    // Shared by init and fields_hold_the_saved_paths_or_the_defaults, which closes the window and
    // opens it again after writing a paths file.
    void open_window();
    QWidget* labelled(const QString& text) const;
    // Visible labels and buttons, top to bottom, left to right.
    QList<QWidget*> texts_in_reading_order() const;
    QRect rect_in_window(const QWidget* widget) const;

    std::unique_ptr<ScratchWorkingDir> scratch_;
    std::unique_ptr<VelmoraApp> window_;
};

void WindowLayoutTest::init() {
    scratch_ = std::make_unique<ScratchWorkingDir>();
    open_window();
}

void WindowLayoutTest::cleanup() {
    window_.reset();
    scratch_.reset();
}

void WindowLayoutTest::open_window() {
    // The window is built from the scratch folder's invocation path, so whatever it reads or
    // writes by relative name stays inside that folder.
    window_ = std::make_unique<VelmoraApp>(scratch_->invocation_path());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), WAIT_MS));
}

// Returns the first child in findChildren order whose shown text equals the adjusted text, or
// nullptr when none does. BROWSE names two buttons, so it is not looked up this way.
QWidget* WindowLayoutTest::labelled(const QString& text) const {
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        if (text_of(widget) == as_shown(text)) return widget;
    }
    return nullptr;
}

QList<QWidget*> WindowLayoutTest::texts_in_reading_order() const {
    QList<QWidget*> widgets;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        // Hidden widgets are left out, so only texts the user can see count toward the order.
        if ((qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)) && widget->isVisible())
            widgets.append(widget);
    }
    // Sorts by top edge first, then by left edge. Two widgets with top 100 at lefts 20 and 500
    // therefore come out in that order. Widgets with the same top and left may come out in either
    // order.
    std::sort(widgets.begin(), widgets.end(), [this](const QWidget* a, const QWidget* b) {
        const QRect ra = rect_in_window(a), rb = rect_in_window(b);
        return std::pair(ra.top(), ra.left()) < std::pair(rb.top(), rb.left());
    });
    return widgets;
}

QRect WindowLayoutTest::rect_in_window(const QWidget* widget) const {
    // mapTo gives the widget's origin in window coordinates, and the widget's own size completes
    // the rectangle.
    return QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size());
}

void WindowLayoutTest::window_has_its_title_and_a_fixed_size() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Velmora - バックアップツール"));
    QCOMPARE(window_->window_width, 620);
    QCOMPARE(window_->window_height, 470);
    QCOMPARE(window_->size(), QSize(620, 470));
    // With equal minimum and maximum sizes, the resize below cannot take effect and the window
    // stays 620 by 470.
    QCOMPARE(window_->minimumSize(), QSize(620, 470));
    QCOMPARE(window_->maximumSize(), QSize(620, 470));

    window_->resize(800, 300);
    QCOMPARE(window_->size(), QSize(620, 470));
}

void WindowLayoutTest::texts_stand_top_to_bottom_in_order() {
    QStringList texts;
    for (const QWidget* widget : texts_in_reading_order()) texts.append(text_of(widget));
    QStringList expected;
    // BROWSE appears twice, once after each caption, because each field has its own button on the
    // caption's row.
    for (const QString& text :
         {TITLE, SOURCE_CAPTION, BROWSE, TARGET_CAPTION, BROWSE, IDLE_STATUS, LOG_LINK, START, CLOSE})
        expected.append(as_shown(text));
    QCOMPARE(texts, expected);
}

void WindowLayoutTest::fonts_data() {
    // When the field column is set, the widget is picked by that member name and the text column
    // is ignored.
    QTest::addColumn<QString>("text");  // the widget, by its text; empty for the fields and the log
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");

    QTest::newRow("title") << TITLE << "" << false << 20 << true << false;
    QTest::newRow("source caption") << SOURCE_CAPTION << "" << false << 13 << true << false;
    QTest::newRow("target caption") << TARGET_CAPTION << "" << false << 13 << true << false;
    QTest::newRow("browse") << BROWSE << "" << false << 13 << true << false;
    QTest::newRow("status") << IDLE_STATUS << "" << false << 13 << true << false;
    QTest::newRow("log link") << LOG_LINK << "" << false << 12 << false << true;
    QTest::newRow("start") << START << "" << false << 15 << true << false;
    QTest::newRow("close") << CLOSE << "" << false << 15 << true << false;
    QTest::newRow("source field") << "" << "src_entry" << true << 13 << false << false;
    QTest::newRow("target field") << "" << "tgt_entry" << true << 13 << false << false;
    QTest::newRow("log view") << "" << "log_textbox" << true << 13 << false << false;
}

void WindowLayoutTest::fonts() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(bool, mono);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(bool, underline);

    // The three named members are taken from the window directly; any other row is found through
    // its shown text.
    const QWidget* widget = field == "src_entry"     ? window_->src_entry
                            : field == "tgt_entry"   ? window_->tgt_entry
                            : field == "log_textbox" ? static_cast<QWidget*>(window_->log_textbox)
                                                     : labelled(text);
    QVERIFY(widget);
    const QFont font = widget->font();
    QCOMPARE(font.pointSize(), points);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.underline(), underline);
    // The Windows family where it is installed, else its stand-in with
    // Japanese glyphs; the font actually used is one of the two.
    const QStringList wanted = mono ? QStringList{"Consolas", "Noto Sans Mono CJK JP"}
                                    : QStringList{"Yu Gothic UI", "Noto Sans CJK JP"};
    QVERIFY2(wanted.contains(font.families().value(0)), qPrintable(font.families().join(", ")));
    QVERIFY2(wanted.contains(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
}

void WindowLayoutTest::colours_and_cursor() {
    QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), QColor(0xBE, 0xBE, 0xBE));
    QCOMPARE(window_->log_link->palette().color(QPalette::WindowText), QColor(0x2b, 0x6c, 0xb0));
    QCOMPARE(window_->log_link->cursor().shape(), Qt::PointingHandCursor);
    // The fill, sampled beside the text where no glyph reaches.
    QCOMPARE(window_->btn_start->grab().toImage().pixelColor(12, 6), QColor(0x2b, 0x6c, 0xb0));
    QCOMPARE(window_->btn_close->grab().toImage().pixelColor(12, 6), QColor(0x71, 0x80, 0x96));
}

void WindowLayoutTest::sizes_and_paddings() {
    QCOMPARE(window_->src_entry->height(), 32);
    QCOMPARE(window_->tgt_entry->height(), 32);
    for (QPushButton* browse : window_->findChildren<QPushButton*>()) {
        if (browse->text() == BROWSE) QCOMPARE(browse->size(), QSize(90, 32));
    }
    const QRect log = rect_in_window(window_->log_textbox);
    QCOMPARE(log.size(), QSize(580, 130));
    QCOMPARE(log.left(), 20);

    const QRect start = rect_in_window(window_->btn_start);
    const QRect close = rect_in_window(window_->btn_close);
    QCOMPARE(start.height(), 44);
    QCOMPARE(close.height(), 44);
    QCOMPARE(start.left(), 20);
    // QRect::right() is left + width - 1, hence the + 1. The close button ends at 600, which
    // leaves 20 pixels on the right of the 620-wide window, matching the 20 on the left.
    QCOMPARE(close.right() + 1, 600);
    QCOMPARE(close.left() - (start.right() + 1), 10);
    // The buttons end at 455, which leaves 15 pixels below them.
    QCOMPARE(start.bottom() + 1, 470 - 15);
    // The two share the row's spare width equally, beyond what each needs.
    const int start_spare = start.width() - window_->btn_start->sizeHint().width();
    const int close_spare = close.width() - window_->btn_close->sizeHint().width();
    // A tolerance of one pixel allows for an odd spare pixel that cannot be split evenly.
    QVERIFY2(std::abs(start_spare - close_spare) <= 1, qPrintable(QString("%1 vs %2").arg(start_spare).arg(close_spare)));

    const QRect title = rect_in_window(labelled(TITLE));
    // 310 is half the window's width of 620, so the title is centred to within one pixel.
    QVERIFY(std::abs(title.center().x() - 310) <= 1);
    QCOMPARE(title.top(), 15);
}

void WindowLayoutTest::nothing_is_clipped_or_overlapping() {
    QList<QWidget*> leaves = texts_in_reading_order();
    // The fields and the log view have no text, so they are added by hand to the widgets checked
    // for bounds and overlap.
    leaves << window_->src_entry << window_->tgt_entry << window_->log_textbox;
    const QRect window_rect(QPoint(0, 0), window_->size());
    for (const QWidget* widget : leaves) {
        const QRect rect = rect_in_window(widget);
        // The class name stands in for the failure label when a widget has no text.
        const QString name = text_of(widget).isEmpty() ? widget->metaObject()->className() : text_of(widget);
        QVERIFY2(window_rect.contains(rect), qPrintable(name));
        const QFontMetrics metrics(widget->font());
        // The font's line height must fit inside the contents rectangle, and text width is checked
        // only for widgets that have a text.
        QVERIFY2(metrics.height() <= widget->contentsRect().height(), qPrintable(name));
        if (!text_of(widget).isEmpty())
            QVERIFY2(metrics.horizontalAdvance(text_of(widget)) <= widget->contentsRect().width(), qPrintable(name));
        // Labels and the two action buttons get all they ask for; the browse
        // buttons have a fixed size and the fields take the width there is.
        if (!text_of(widget).isEmpty() && text_of(widget) != BROWSE)
            QVERIFY2(widget->size().expandedTo(widget->sizeHint()) == widget->size(), qPrintable(name));
        // Every pair is compared, so each pair is checked twice, once from each side.
        for (const QWidget* other : leaves) {
            if (other != widget)
                QVERIFY2(!rect.intersects(rect_in_window(other)), qPrintable(name + " / " + text_of(other)));
        }
    }
}

void WindowLayoutTest::first_line_is_the_startup_line() {
    // The whole log must be one line: a [hh:mm:ss] stamp, the escaped startup text and a single
    // line break, with nothing after it.
    const QRegularExpression line(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] ") + QRegularExpression::escape(STARTUP_LINE) +
                                  QStringLiteral("\\n$"));
    QVERIFY2(line.match(window_->log_textbox->toPlainText()).hasMatch(), qPrintable(window_->log_textbox->toPlainText()));
    QVERIFY(!window_->log_textbox->isReadOnly());
}

void WindowLayoutTest::log_message_appends_a_timed_line_and_shows_the_end() {
    const QString before = window_->log_textbox->toPlainText();
    // Forty lines are enough to overflow the log view, so the scroll position check below means
    // something.
    for (int i = 1; i <= 40; ++i) window_->log_message(QStringLiteral("line %1").arg(i));

    const QString text = window_->log_textbox->toPlainText();
    QVERIFY(text.startsWith(before));
    // Each added line ends with a line break, so splitting gives 41 parts with an empty last one.
    // Index 39 holds the fortieth line.
    const QStringList added = text.mid(before.size()).split('\n');
    QCOMPARE(added.size(), 41);  // forty lines, each ended by a line break
    QVERIFY(added.last().isEmpty());
    QVERIFY(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] line 40$").match(added.at(39)).hasMatch());
    const QScrollBar* scroll = window_->log_textbox->verticalScrollBar();
    // A maximum above zero shows the view really scrolls, and a value at the maximum shows it is
    // at the end.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
}

void WindowLayoutTest::fields_hold_the_saved_paths_or_the_defaults() {
    // The scratch folder has no paths file yet, so the fields hold the defaults.
    QCOMPARE(window_->src_entry->text(), QStringLiteral("D:\\"));
    QCOMPARE(window_->tgt_entry->text(), QStringLiteral("E:\\"));
    QCOMPARE(window_->source_path(), QStringLiteral("D:\\"));

    // The window is closed first so that the reopened window reads the newly written file when it
    // is built.
    window_.reset();
    velmora::app::write_folder_paths(QString::fromUtf8(velmora::app::CONFIG_FILE), "/data/photos", "/backup/photos");
    open_window();
    QCOMPARE(window_->src_entry->text(), QStringLiteral("/data/photos"));
    QCOMPARE(window_->tgt_entry->text(), QStringLiteral("/backup/photos"));

    // The text values and the fields are one.
    window_->set_target_path("/elsewhere");
    QCOMPARE(window_->tgt_entry->text(), QStringLiteral("/elsewhere"));
    window_->src_entry->setText("/typed");
    QCOMPARE(window_->source_path(), QStringLiteral("/typed"));
}

void WindowLayoutTest::log_link_acts_on_the_left_button_press() {
    BoxAnswerer answerer;
    // A right-button press does nothing.
    QTest::mousePress(window_->log_link, Qt::RightButton);
    QCOMPARE(answerer.count(), 0);
    // The press alone opens the log; with no log yet, the box says so.
    QTest::mousePress(window_->log_link, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, WAIT_MS);
    QCOMPARE(answerer.boxes()[0].title, QStringLiteral("お知らせ"));
    QCOMPARE(answerer.boxes()[0].text, QStringLiteral("まだログファイル (kiroku.txt) が作成されていません。"));
    QTest::mouseRelease(window_->log_link, Qt::LeftButton);
    QCOMPARE(answerer.count(), 1);
}

void WindowLayoutTest::browse_buttons_fill_and_save_their_field_data() {
    // The index refers to the browse buttons in reading order, so 0 is the one on the source
    // caption's row.
    QTest::addColumn<int>("which");  // 0: the source's browse button, 1: the target's
    QTest::addColumn<QString>("title");
    QTest::newRow("source") << 0 << QStringLiteral("コピー元のフォルダを選択");
    QTest::newRow("target") << 1 << QStringLiteral("コピー先のフォルダを選択");
}

void WindowLayoutTest::browse_buttons_fill_and_save_their_field() {
    QFETCH(int, which);
    QFETCH(QString, title);
    const QString folder = scratch_->file("chosen");
    QVERIFY(QDir().mkpath(folder));
    // Collecting the buttons in reading order is what ties index 0 to the source field and index 1
    // to the target field.
    const QList<QWidget*> order = texts_in_reading_order();
    QList<QPushButton*> browse;
    for (QWidget* widget : order) {
        if (text_of(widget) == BROWSE) browse.append(qobject_cast<QPushButton*>(widget));
    }
    QCOMPARE(browse.size(), 2);

    BoxAnswerer answerer;
    // The answerer records the folder chooser as a box with its title, points it at the prepared
    // folder and accepts it.
    answerer.answer_chooser = [&](QFileDialog* chooser) {
        chooser->setDirectory(folder);
        static_cast<QDialog*>(chooser)->accept();
    };
    QTest::mouseClick(browse[which], Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, WAIT_MS);
    QCOMPARE(answerer.boxes()[0].title, title);

    QLineEdit* field = which == 0 ? window_->src_entry : window_->tgt_entry;
    // In the platform's own form: backslashes on Windows.
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QDir::toNativeSeparators(folder), WAIT_MS);
    const velmora::app::FolderPaths saved =
        velmora::app::read_folder_paths(QString::fromUtf8(velmora::app::CONFIG_FILE));
    // The paths file must hold both fields' texts, including the field that was not changed.
    QCOMPARE(saved.source, window_->src_entry->text());
    QCOMPARE(saved.target, window_->tgt_entry->text());
}

void WindowLayoutTest::cancelled_browse_changes_nothing() {
    BoxAnswerer answerer;  // cancels the chooser
    // Each of the two browse buttons opens a chooser that is cancelled, so two boxes are counted.
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button->text() == BROWSE) QTest::mouseClick(button, Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 2, WAIT_MS);
    QCOMPARE(window_->src_entry->text(), QStringLiteral("D:\\"));
    QCOMPARE(window_->tgt_entry->text(), QStringLiteral("E:\\"));
    // A cancelled chooser writes no paths file, and the fields keep their defaults.
    QVERIFY(!QFile::exists(QString::fromUtf8(velmora::app::CONFIG_FILE)));
}

// QTEST_MAIN creates the application and runs every test slot. The moc file included below is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
