// Captures what is written to the process's standard output (file
// descriptor 1) while the object lives, for checking diagnostic lines.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace velmora::test {

class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        file_.open();
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns everything written meanwhile.
    QByteArray take() {
        restore();
        QFile written(file_.fileName());
        written.open(QIODevice::ReadOnly);
        return written.readAll();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace velmora::test
