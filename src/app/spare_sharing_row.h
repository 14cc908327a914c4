// A row of widgets, each as wide as it asks to be plus an equal share of the
// width left over, with a fixed gap between neighbours. (A box layout would
// make expanding widgets equally wide instead.)
#pragma once

#include <QLayout>
#include <QList>

namespace velmora::app {

class SpareSharingRow : public QLayout {
public:
    explicit SpareSharingRow(QWidget* parent, int gap);
    ~SpareSharingRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> items_;
    int gap_;
};

}  // namespace velmora::app
