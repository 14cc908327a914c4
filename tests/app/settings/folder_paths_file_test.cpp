/*
 * Tests the two-line folder settings file. parse_folder_paths turns bytes into a source and a
 * target. read_folder_paths falls back to both defaults whenever the file does not yield two
 * lines. write_folder_paths and format_folder_paths produce source, LINE_END and target, with no
 * trailing line end. Reading must stay silent on standard output, while a failed or refused save
 * must print exactly one line starting with SAVE_FAILURE_PREFIX. StdoutCapture catches that
 * output, and each test works in dir_, a temporary folder owned by the test object.
 */
#include "app/settings/folder_paths_file.h"

#include "common/line_end.h"
#include "stdout_capture.h"
#include "support/qt_files.h"

#include <QDir>
#include <QTest>

namespace velmora::app {
namespace {

// Expected file contents are built from LINE_END itself, so the tests match whatever line end the
// writer uses.
const QByteArray EOL(LINE_END.data(), static_cast<qsizetype>(LINE_END.size()));
const QString DEFAULT_SOURCE = QString::fromLatin1(DEFAULT_SOURCE_PATH);
const QString DEFAULT_TARGET = QString::fromLatin1(DEFAULT_TARGET_PATH);
// The printed line is compared with this prefix byte for byte as UTF-8. The reason after the
// prefix is only checked to be present.
const QByteArray SAVE_FAILURE_PREFIX = QByteArrayLiteral("設定の保存に失敗しました: ");

}  // namespace

class FolderPathsFileTest : public QObject {
    Q_OBJECT

private slots:
    void parses_first_two_lines_data();
    void parses_first_two_lines();
    void reads_defaults_silently_data();
    void reads_defaults_silently();
    void reads_saved_paths();
    void writes_exact_bytes_data();
    void writes_exact_bytes();
    void replaces_longer_file();
    void reports_failed_save_data();
    void reports_failed_save();
    void keeps_the_file_for_a_path_with_a_line_break_data();
    void keeps_the_file_for_a_path_with_a_line_break();

private:
    // All test functions of this object share one temporary folder. Tests therefore pick distinct
    // file names, or rely on each write replacing CONFIG_FILE.
    test::QtTempFolder dir_;
};

void FolderPathsFileTest::parses_first_two_lines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");

    QTest::newRow("LF") << QByteArray("D:\\Photos\nE:\\Backup") << "D:\\Photos" << "E:\\Backup";
    QTest::newRow("CR LF") << QByteArray("D:\\Photos\r\nE:\\Backup") << "D:\\Photos" << "E:\\Backup";
    QTest::newRow("CR alone") << QByteArray("D:\\Photos\rE:\\Backup") << "D:\\Photos" << "E:\\Backup";
    // "\n\r" is an LF followed by a lone CR, which makes two breaks. The second line is therefore
    // empty, and "E:\\Backup" becomes the ignored third line.
    QTest::newRow("LF CR is two breaks") << QByteArray("D:\\Photos\n\rE:\\Backup") << "D:\\Photos" << "";
    QTest::newRow("line break after line 2") << QByteArray("D:\\Photos\nE:\\Backup\r\n") << "D:\\Photos" << "E:\\Backup";
    QTest::newRow("further lines ignored") << QByteArray("a\nb\nc\n") << "a" << "b";
    // "D:\\Photos\n\n" splits into "D:\\Photos", "" and an empty tail. That is two lines, so the
    // target is empty rather than defaulted.
    QTest::newRow("one path and two line breaks") << QByteArray("D:\\Photos\n\n") << "D:\\Photos" << "";
    QTest::newRow("empty first line") << QByteArray("\nE:\\Backup") << "" << "E:\\Backup";
    QTest::newRow("two empty lines") << QByteArray("\r\n\r\n") << "" << "";
    // No trimming is done: spaces and tabs at either end stay part of the path.
    QTest::newRow("lines kept as they stand") << QByteArray("  D:\\a b \t\nE:\\ ") << "  D:\\a b \t" << "E:\\ ";
    // Only LF and CR split lines. The Unicode line separator, NEL, vertical tab and form feed all
    // stay inside the path.
    QTest::newRow("other line breaks are text")
        << QByteArray("a\u2028b\u0085c\x0b" "d\x0c" "e\nf") << QString::fromUtf8("a\u2028b\u0085c\x0b" "d\x0c" "e") << "f";
    QTest::newRow("non-ASCII") << QByteArray("D:\\写真\nE:\\バックアップ") << QString::fromUtf8("D:\\写真")
                               << QString::fromUtf8("E:\\バックアップ");
    // The UTF-8 byte-order mark is not stripped. It becomes U+FEFF at the start of the source, and
    // the writer puts it back unchanged.
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF" "D:\\Photos\nE:\\") << QString(QChar(0xFEFF)) + "D:\\Photos" << "E:\\";
}

void FolderPathsFileTest::parses_first_two_lines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, source);
    QFETCH(QString, target);

    const std::optional<FolderPaths> paths = parse_folder_paths(bytes);
    QVERIFY(paths.has_value());
    QCOMPARE(paths->source, source);
    QCOMPARE(paths->target, target);
}

// Every file that does not yield two lines gives both defaults, and nothing
// on standard output.
void FolderPathsFileTest::reads_defaults_silently_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("folder_instead");

    // A null bytes value skips the write, so "no file" really has no file, while "empty file"
    // creates a zero-length one.
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("folder in its place") << QByteArray() << true;
    QTest::newRow("empty file") << QByteArray("") << false;
    QTest::newRow("one line") << QByteArray("D:\\Photos") << false;
    QTest::newRow("one line and a line break") << QByteArray("D:\\Photos\r\n") << false;
    QTest::newRow("a line break alone") << QByteArray("\n") << false;
    // Any invalid UTF-8, including overlong forms, encoded surrogates and a sequence cut off at
    // the end, sends the whole file to the defaults, not just the bad line.
    QTest::newRow("invalid UTF-8") << QByteArray("D:\\\xFF\nE:\\Backup") << false;
    QTest::newRow("overlong encoding") << QByteArray("D:\\\xC0\xAF\nE:\\Backup") << false;
    QTest::newRow("encoded surrogate") << QByteArray("D:\\\xED\xA0\x80\nE:\\Backup") << false;
    QTest::newRow("truncated at the end") << QByteArray("D:\\Photos\nE:\\\xE3\x81") << false;
    // The explicit length 12 is needed because the literal holds zero bytes, which would otherwise
    // end the array early. UTF-16 falls back to the defaults rather than being decoded.
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE" "D\0:\0\n\0E\0:\0", 12) << false;
}

void FolderPathsFileTest::reads_defaults_silently() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder_instead);

    // The row's tag names the file, so each row uses its own path in the shared folder.
    const QString path = dir_.file(QString::fromLatin1(QTest::currentDataTag()));
    if (folder_instead) {
        QVERIFY(QDir().mkpath(path));
    } else if (!bytes.isNull()) {
        test::write_file(path, bytes);
    }

    test::StdoutCapture out;
    const FolderPaths paths = read_folder_paths(path);
    // Falling back to the defaults must print nothing at all.
    QCOMPARE(out.take(), QByteArray());
    QCOMPARE(paths.source, DEFAULT_SOURCE);
    QCOMPARE(paths.target, DEFAULT_TARGET);
}

void FolderPathsFileTest::reads_saved_paths() {
    const QString path = dir_.file(QString::fromLatin1(CONFIG_FILE));
    // Round trip: what write_folder_paths saves, read_folder_paths returns unchanged, non-ASCII
    // characters included.
    write_folder_paths(path, QString::fromUtf8("D:\\写真"), "E:\\Backup\\Photos");

    const FolderPaths paths = read_folder_paths(path);
    QCOMPARE(paths.source, QString::fromUtf8("D:\\写真"));
    QCOMPARE(paths.target, QString("E:\\Backup\\Photos"));
}

void FolderPathsFileTest::writes_exact_bytes_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("two paths") << "D:\\Photos" << "E:\\Backup\\Photos"
                               << QByteArray("D:\\Photos") + EOL + "E:\\Backup\\Photos";
    QTest::newRow("defaults") << "D:\\" << "E:\\" << QByteArray("D:\\") + EOL + "E:\\";
    // Two empty paths still produce the single line end between them.
    QTest::newRow("empty paths") << "" << "" << EOL;
    QTest::newRow("UTF-8 without a mark") << QString::fromUtf8("D:\\写真") << "E:\\"
                                          << QByteArray("D:\\写真") + EOL + "E:\\";
    QTest::newRow("a kept mark goes back as it came")
        << QString(QChar(0xFEFF)) + "D:\\" << "E:\\" << QByteArray("\xEF\xBB\xBF" "D:\\") + EOL + "E:\\";
}

void FolderPathsFileTest::writes_exact_bytes() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QByteArray, bytes);

    const QString path = dir_.file(QString::fromLatin1(CONFIG_FILE));
    test::StdoutCapture out;
    write_folder_paths(path, source, target);
    QCOMPARE(out.take(), QByteArray());
    QCOMPARE(test::read_file(path), bytes);
    // format_folder_paths must return exactly the bytes that were written to the file.
    QCOMPARE(format_folder_paths(source, target), bytes);
}

void FolderPathsFileTest::replaces_longer_file() {
    const QString path = dir_.file("replaced.txt");
    // The old file is longer and has a third line. The exact comparison proves the write replaces
    // the whole file rather than overwriting its start.
    test::write_file(path, "D:\\a much longer source path\nE:\\a much longer target path\nthird line");

    write_folder_paths(path, "D:\\", "E:\\");
    QCOMPARE(test::read_file(path), QByteArray("D:\\") + EOL + "E:\\");
}

void FolderPathsFileTest::reports_failed_save_data() {
    QTest::addColumn<QString>("blocker");  // a folder or file that stands in the way
    QTest::addColumn<QString>("file");

    // Two blockers make the save fail: a folder standing at the file's own path, or a regular file
    // standing where a parent folder should be.
    QTest::newRow("folder where the file should be") << "cfg_folder" << "cfg_folder";
    QTest::newRow("path under a regular file") << "cfg_plain_file" << "cfg_plain_file/" + QString(CONFIG_FILE);
}

void FolderPathsFileTest::reports_failed_save() {
    QFETCH(QString, blocker);
    QFETCH(QString, file);

    const QString blocker_path = dir_.file(blocker);
    if (blocker == "cfg_folder") {
        QVERIFY(QDir().mkpath(blocker_path));
    } else {
        test::write_file(blocker_path, "unchanged");
    }

    test::StdoutCapture out;
    write_folder_paths(dir_.file(file), "D:\\Photos", "E:\\Backup");
    const QByteArray printed = out.take();

    QVERIFY2(printed.startsWith(SAVE_FAILURE_PREFIX), printed.constData());
    QVERIFY(printed.endsWith('\n'));
    QCOMPARE(printed.count('\n'), 1);
    // More than the prefix and its newline must be printed, so a reason follows the prefix.
    QVERIFY2(printed.size() > SAVE_FAILURE_PREFIX.size() + 1, "the reason is missing");
    // The blocking file must survive the failed save untouched.
    if (blocker == "cfg_plain_file") QCOMPARE(test::read_file(blocker_path), QByteArray("unchanged"));
}

void FolderPathsFileTest::keeps_the_file_for_a_path_with_a_line_break_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");

    // An LF or CR anywhere in either path, including a CR LF pasted after it, must make the save
    // refuse.
    QTest::newRow("LF in the source") << "/x\ny" << "/t";
    QTest::newRow("CR LF pasted after the source") << "D:\\foo\r\n" << "E:\\bar";
    QTest::newRow("CR in the target") << "/s" << "/t\rmore";
}

// Written as it stands, such a path would read back as two lines and the
// next start would find other paths than either of the two.
void FolderPathsFileTest::keeps_the_file_for_a_path_with_a_line_break() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    const QString path = dir_.file("kept.txt");
    test::write_file(path, "D:\\old\nE:\\old");

    test::StdoutCapture out;
    write_folder_paths(path, source, target);
    const QByteArray printed = out.take();

    // The old bytes stay as they were, and the refusal is reported in the same one-line form as
    // any other failed save.
    QCOMPARE(test::read_file(path), QByteArray("D:\\old\nE:\\old"));
    QVERIFY2(printed.startsWith(SAVE_FAILURE_PREFIX), printed.constData());
    QCOMPARE(printed.count('\n'), 1);
}

}  // namespace velmora::app

QTEST_GUILESS_MAIN(velmora::app::FolderPathsFileTest)
#include "folder_paths_file_test.moc"
