/*
 * Turns a left-button press into the pressed signal and leaves every other button to QLabel.
 */
#include "app/press_label.h"

#include <QMouseEvent>

namespace velmora::app {

void PressLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit pressed();
        return;
    }
    QLabel::mousePressEvent(event);
}

}  // namespace velmora::app
