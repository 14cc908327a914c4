// A label that acts when the left mouse button goes down on it, as the log
// link does: on the press, not on the release.
#pragma once

#include <QLabel>

namespace velmora::app {

class PressLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace velmora::app
