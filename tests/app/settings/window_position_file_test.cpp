/*
 * Tests the window position file, a JSON object whose top-level members x and y give the window's
 * corner. parse_window_position accepts only a strictly valid document, nested no deeper than
 * MAX_JSON_DEPTH, whose x and y are whole non-negative numbers within int; anything else gives an
 * empty optional. read_window_position and write_window_position add the file handling and print
 * nothing, even on failure. position_file_path places the file beside the program named by argv0.
 * Each test uses its own file name inside dir_, a temporary folder shared by the whole object.
 */
#include "app/settings/window_position_file.h"

#include "stdout_capture.h"
#include "support/qt_files.h"

#include <QDir>
#include <QTest>

namespace velmora::app {
namespace {

// An object with x 1 and y 2 whose member "d" holds arrays nested so that
// the whole document is `depth` levels deep.
QByteArray nested_to_depth(int depth) {
    // For example, depth 3 gives {"x": 1, "y": 2, "d": [[]]}, where the object itself is the first
    // level.
    return R"({"x": 1, "y": 2, "d": )" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

}  // namespace

class WindowPositionFileTest : public QObject {
    Q_OBJECT

private slots:
    void uses_position_data();
    void uses_position();
    void rejects_position_data();
    void rejects_position();
    void reads_file();
    void ignores_unreadable_file_data();
    void ignores_unreadable_file();
    void writes_exact_bytes_data();
    void writes_exact_bytes();
    void fails_silently_data();
    void fails_silently();
    void places_file_beside_program_data();
    void places_file_beside_program();

private:
    test::QtTempFolder dir_;
};

void WindowPositionFileTest::uses_position_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QPoint>("corner");

    // Member order, whitespace and a trailing line end do not matter. Values far off every screen
    // are returned as they stand.
    QTest::newRow("own format") << QByteArray(R"({"x": 312, "y": 148})") << QPoint(312, 148);
    QTest::newRow("origin") << QByteArray(R"({"x": 0, "y": 0})") << QPoint(0, 0);
    QTest::newRow("far off every screen") << QByteArray(R"({"x": 90000, "y": 70000})") << QPoint(90000, 70000);
    QTest::newRow("largest int") << QByteArray(R"({"x": 2147483647, "y": 1})") << QPoint(2147483647, 1);
    QTest::newRow("compact, reversed, with a line end") << QByteArray("{\"y\":148,\"x\":312}\r\n") << QPoint(312, 148);
    QTest::newRow("other members") << QByteArray(R"({"x": 1, "scale": 1.5, "y": 2, "on": true})") << QPoint(1, 2);
    // Only top-level members count. An x or y inside a nested object or inside a string is
    // ignored, even when it holds a value the top level would reject.
    QTest::newRow("nested x is not the member")
        << QByteArray(R"({"inner": {"x": 1.5, "y": -1}, "x": 3, "y": 4})") << QPoint(3, 4);
    QTest::newRow("look-alikes inside a text")
        << QByteArray(R"({"note": "\"x\": 1e3, {", "x": 5, "y": 6})") << QPoint(5, 6);
    QTest::newRow("escaped member name") << QByteArray(R"({"\u0078": 7, "y": 8})") << QPoint(7, 8);
    // With duplicate members the last one wins. An earlier fraction is therefore harmless here,
    // while a later fraction rejects the file.
    QTest::newRow("last duplicate counts") << QByteArray(R"({"x": 1.5, "x": 9, "y": 10})") << QPoint(9, 10);
    // -0 is a whole number and reads as 0. By contrast, -0.0 is written as a fraction and is
    // rejected.
    QTest::newRow("negative zero is 0") << QByteArray(R"({"x": -0, "y": -0})") << QPoint(0, 0);
    // Other members may hold any JSON value, but each is still checked, so the whole document must
    // be valid.
    QTest::newRow("every form of value elsewhere")
        << QByteArray("{\"n\":\t[-0, 0.25, -1.5E+3, 2e-2, 10, null, false, true, {}, []],\r\n\"x\": 1, \"y\": 2}")
        << QPoint(1, 2);
    QTest::newRow("every escape, UTF-8 and DEL in a text")
        << QByteArray("{\"s\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD834\\uDD1E \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\x7F\", "
                      "\"x\": 1, \"y\": 2}")
        << QPoint(1, 2);
    // Exactly MAX_JSON_DEPTH levels are allowed; one level more is rejected.
    QTest::newRow("nesting at the limit") << nested_to_depth(MAX_JSON_DEPTH) << QPoint(1, 2);
}

void WindowPositionFileTest::uses_position() {
    QFETCH(QByteArray, json);
    QFETCH(QPoint, corner);

    const std::optional<QPoint> parsed = parse_window_position(json);
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, corner);
}

void WindowPositionFileTest::rejects_position_data() {
    QTest::addColumn<QByteArray>("json");

    // Only whole numbers from 0 to 2147483647 written without a point or exponent are accepted.
    // Forms such as 312.0 or 3e2 are refused even though their values are whole.
    QTest::newRow("negative x") << QByteArray(R"({"x": -8, "y": 100})");
    QTest::newRow("negative y") << QByteArray(R"({"x": 8, "y": -1})");
    QTest::newRow("negative zero fraction") << QByteArray(R"({"x": -0.0, "y": 0})");
    QTest::newRow("x missing") << QByteArray(R"({"y": 148})");
    QTest::newRow("y missing") << QByteArray(R"({"x": 312})");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("null") << QByteArray(R"({"x": null, "y": 148})");
    QTest::newRow("text") << QByteArray(R"({"x": "312", "y": 148})");
    QTest::newRow("array") << QByteArray(R"({"x": [312], "y": 148})");
    QTest::newRow("object") << QByteArray(R"({"x": {"v": 312}, "y": 148})");
    QTest::newRow("true") << QByteArray(R"({"x": true, "y": 148})");
    QTest::newRow("false") << QByteArray(R"({"x": 312, "y": false})");
    QTest::newRow("fraction") << QByteArray(R"({"x": 312.5, "y": 148})");
    QTest::newRow("whole fraction") << QByteArray(R"({"x": 312.0, "y": 148})");
    QTest::newRow("exponent") << QByteArray(R"({"x": 3e2, "y": 148})");
    QTest::newRow("bare point") << QByteArray(R"({"x": 312., "y": 148})");
    QTest::newRow("beyond int") << QByteArray(R"({"x": 2147483648, "y": 148})");
    QTest::newRow("huge") << QByteArray(R"({"x": 99999999999999999999999, "y": 148})");
    QTest::newRow("last duplicate is a fraction") << QByteArray(R"({"x": 9, "x": 1.5, "y": 10})");
    // The document must be a single object with only whitespace after it. A leading byte-order
    // mark also rejects it.
    QTest::newRow("top-level array") << QByteArray(R"([{"x": 312, "y": 148}])");
    QTest::newRow("top-level number") << QByteArray("312");
    QTest::newRow("not JSON") << QByteArray("x=312\ny=148");
    QTest::newRow("cut short") << QByteArray(R"({"x": 312, "y": )");
    QTest::newRow("trailing text") << QByteArray(R"({"x": 312, "y": 148} and more)");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"x\": 312, \"y\": 148}");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"x\": 312, \"y\": 148, \"n\": \"\xFF\"}");
    // Not JSON although Qt 6.4 reads it; x and y alone would count.
    QTest::newRow("point without digits after") << QByteArray(R"({"x": 1, "y": 2, "z": 1.})");
    QTest::newRow("point before exponent") << QByteArray(R"({"x": 1, "y": 2, "z": 1.e5})");
    QTest::newRow("point without digits before") << QByteArray(R"({"x": 1, "y": 2, "z": .5})");
    QTest::newRow("negative point without digits before") << QByteArray(R"({"x": 1, "y": 2, "z": -.5})");
    // Control characters below U+0020, tab included, must be escaped inside a string; a raw one
    // rejects the whole document.
    QTest::newRow("raw U+0001 in a text") << QByteArray("{\"x\": 1, \"y\": 2, \"z\": \"a\x01\"}");
    QTest::newRow("raw U+001F in a text") << QByteArray("{\"x\": 1, \"y\": 2, \"z\": \"a\x1F\"}");
    QTest::newRow("raw tab in a text") << QByteArray("{\"x\": 1, \"y\": 2, \"z\": \"a\tb\"}");
    QTest::newRow("unknown escape") << QByteArray(R"({"x": 1, "y": 2, "z": "\q"})");
    QTest::newRow("capital U escape") << QByteArray(R"({"x": 1, "y": 2, "z": "\U0041"})");
    // The grammar alone allows it, but it stands for no character; the reader
    // turns it away, and the program never writes one.
    QTest::newRow("escaped lone surrogate") << QByteArray(R"({"x": 1, "y": 2, "s": "\ud800"})");
    // Beyond the range of a double: the reader gives up rather than keep an
    // infinity.
    QTest::newRow("number beyond a double elsewhere") << QByteArray(R"({"x": 1, "y": 2, "z": 1e400})");
    QTest::newRow("nesting beyond the limit") << nested_to_depth(MAX_JSON_DEPTH + 1);
    // A trailing comma or an unclosed bracket also rejects the document.
    QTest::newRow("trailing comma") << QByteArray(R"({"x":1,"y":2,})");
    QTest::newRow("lone bracket") << QByteArray("[");
}

void WindowPositionFileTest::rejects_position() {
    QFETCH(QByteArray, json);
    QCOMPARE(parse_window_position(json), std::optional<QPoint>());
}

void WindowPositionFileTest::reads_file() {
    const QString path = dir_.file(QString::fromLatin1(POSITION_FILE));
    test::write_file(path, R"({"x": 312, "y": 148})");
    // A file holding the document reads back as the same corner that parsing its bytes gives.
    QCOMPARE(read_window_position(path), std::optional<QPoint>(QPoint(312, 148)));
}

void WindowPositionFileTest::ignores_unreadable_file_data() {
    QTest::addColumn<bool>("folder_instead");
    QTest::newRow("no file") << false;
    QTest::newRow("folder in its place") << true;
}

void WindowPositionFileTest::ignores_unreadable_file() {
    QFETCH(bool, folder_instead);
    const QString path = dir_.file(QString::fromLatin1(QTest::currentDataTag()));
    // A missing file and a folder at the path both give no position and print nothing.
    if (folder_instead) QVERIFY(QDir().mkpath(path));

    test::StdoutCapture out;
    QCOMPARE(read_window_position(path), std::optional<QPoint>());
    QCOMPARE(out.take(), QByteArray());
}

void WindowPositionFileTest::writes_exact_bytes_data() {
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<QByteArray>("bytes");

    // The output is exact: a space after each colon and after the comma, x before y, and no line
    // end.
    QTest::newRow("on screen") << QPoint(312, 148) << QByteArray(R"({"x": 312, "y": 148})");
    QTest::newRow("origin") << QPoint(0, 0) << QByteArray(R"({"x": 0, "y": 0})");
    // The writer does not apply the reader's rules. A negative corner is saved as it is, although
    // reading it back would give no position.
    QTest::newRow("negative saved unchanged") << QPoint(-8, 100) << QByteArray(R"({"x": -8, "y": 100})");
}

void WindowPositionFileTest::writes_exact_bytes() {
    QFETCH(QPoint, corner);
    QFETCH(QByteArray, bytes);

    const QString path = dir_.file(QString::fromLatin1(POSITION_FILE));
    write_window_position(path, corner);
    QCOMPARE(test::read_file(path), bytes);
}

void WindowPositionFileTest::fails_silently_data() {
    QTest::addColumn<QString>("blocker");  // a folder or file that stands in the way
    QTest::addColumn<QString>("file");

    QTest::newRow("folder where the file should be") << "pos_folder" << "pos_folder";
    QTest::newRow("path under a regular file") << "pos_plain_file" << "pos_plain_file/" + QString(POSITION_FILE);
}

void WindowPositionFileTest::fails_silently() {
    QFETCH(QString, blocker);
    QFETCH(QString, file);

    const QString blocker_path = dir_.file(blocker);
    if (blocker == "pos_folder") {
        QVERIFY(QDir().mkpath(blocker_path));
    } else {
        test::write_file(blocker_path, "unchanged");
    }

    test::StdoutCapture out;
    write_window_position(dir_.file(file), QPoint(312, 148));
    // Unlike a failed settings save, a failed position save prints nothing.
    QCOMPARE(out.take(), QByteArray());
    // The blocking file must be left unchanged.
    if (blocker == "pos_plain_file") QCOMPARE(test::read_file(blocker_path), QByteArray("unchanged"));
}

void WindowPositionFileTest::places_file_beside_program_data() {
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<QString>("file");

    // Expected paths for relative argv0 values are built from the directory the test runs in.
    const QString cwd = QDir::currentPath();
    const QString root = QDir::rootPath();  // "/", or the current drive's root on Windows
    // The file is always named velmora_pos.json; only its folder comes from argv0. A bare name or
    // an empty argv0 falls back to the current directory.
    QTest::newRow("absolute") << root + "opt/velmora/velmora" << root + "opt/velmora/velmora_pos.json";
    QTest::newRow("relative with a folder") << "bin/velmora" << cwd + "/bin/velmora_pos.json";
    QTest::newRow("dot slash") << "./velmora" << cwd + "/velmora_pos.json";
    QTest::newRow("name alone") << "velmora" << cwd + "/velmora_pos.json";
    QTest::newRow("empty") << "" << cwd + "/velmora_pos.json";
}

void WindowPositionFileTest::places_file_beside_program() {
    QFETCH(QString, argv0);
    QFETCH(QString, file);
    // The expected paths use forward slashes, so they are converted to native separators before
    // the comparison.
    QCOMPARE(position_file_path(argv0), QDir::toNativeSeparators(file));
}

}  // namespace velmora::app

QTEST_GUILESS_MAIN(velmora::app::WindowPositionFileTest)
#include "window_position_file_test.moc"
