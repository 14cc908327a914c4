// Helpers shared by the window's tests: a fresh working directory per test,
// a hand that answers message boxes, and a file system that holds or breaks a
// run at a chosen listing.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "support/listing_filter.h"
#include "support/qt_files.h"

namespace velmora::test {

// How long a test waits for a condition that another thread or the event
// loop brings about: long enough for a loaded machine, reached only when
// something is wrong.
inline constexpr int WAIT_MS = 20000;

// A fresh temporary folder that is the working directory while it lives;
// the window's files (velmora_config.txt, kiroku.txt) land there.
class ScratchWorkingDir {
public:
    ScratchWorkingDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScratchWorkingDir() { QDir::setCurrent(previous_); }
    ScratchWorkingDir(const ScratchWorkingDir&) = delete;
    ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.file(relative); }
    // Where the window under test believes it was started from, so that its
    // position file lands here too.
    QString invocation_path() const { return file(QStringLiteral("velmora")); }
    QString position_file() const { return file(QStringLiteral("velmora_pos.json")); }

private:
    QtTempFolder dir_;
    QString previous_;
};

// A box that the test answered, as it stood.
struct AnsweredBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Watches for modal dialogs on the GUI thread and answers each, so that none
// blocks a test: a message box with OK, a folder chooser as the test says
// (cancelled unless told otherwise). Keeps what each dialog said.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::answer);
        timer_.start();
    }
    const std::vector<AnsweredBox>& boxes() const { return boxes_; }
    int count() const { return static_cast<int>(boxes_.size()); }

    // Runs while each message box is still open, before it is answered.
    std::function<void()> while_open;
    std::function<void(QFileDialog*)> answer_chooser = [](QFileDialog* chooser) { chooser->reject(); };

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == last_) return;
        last_ = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            if (while_open) while_open();
            box->done(QMessageBox::Ok);
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            boxes_.push_back({chooser->windowTitle(), QString(), QMessageBox::NoIcon, {}});
            answer_chooser(chooser);
        }
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::vector<AnsweredBox> boxes_;
};

// Forwards every call to the real file system, except the listing of one
// chosen folder or the removal of one chosen entry: it can be held until the
// test releases it, or made to throw as a nesting too deep would. Listings
// come without their figures, as on Linux.
class GatedFileSystem final : public ListingFilter {
public:
    enum class Mode { hold, fail };

    GatedFileSystem(std::string gated_folder, Mode mode)
        : ListingFilter(without_figures), gated_(std::move(gated_folder)), mode_(mode) {}
    ~GatedFileSystem() override { release(); }

    // How many times a run has reached the gated listing.
    int arrivals() const { return arrivals_.load(); }
    // Lets every held listing, and every later one, go on.
    void release() {
        if (!released_.exchange(true)) gate_.release(1000);
    }

    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override {
        wait_at(path);
        return ListingFilter::list_folder(path, entries);
    }
    // Only the deletion pass removes: a gate on an entry it removes holds
    // the run in that pass on every platform.
    std::error_code remove_entry(const std::string& path, const mirror::FileId& parent) override {
        wait_at(path);
        return inner().remove_entry(path, parent);
    }

private:
    void wait_at(const std::string& path) {
        if (path != gated_) return;
        ++arrivals_;
        if (mode_ == Mode::fail) throw mirror::NestingTooDeep(path);
        gate_.acquire();
    }

    std::string gated_;
    Mode mode_;
    std::atomic<int> arrivals_{0};
    std::atomic<bool> released_{false};
    QSemaphore gate_;
};

}  // namespace velmora::test
