/*
 * A horizontal QLayout that owns its items in a list: Qt adds, counts, reads and takes items
 * through the four list overrides, and the destructor deletes any still held. sizeHint sums the
 * items' hinted widths and gaps, minimumSize is that same size, and setGeometry lays the items out
 * left to right, each at its hinted width plus its share of the spare width.
 */
#include "app/spare_sharing_row.h"

#include <algorithm>

namespace velmora::app {

SpareSharingRow::SpareSharingRow(QWidget* parent, int gap) : QLayout(parent), gap_(gap) {
    setContentsMargins(0, 0, 0, 0);
}

SpareSharingRow::~SpareSharingRow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void SpareSharingRow::addItem(QLayoutItem* item) { items_.append(item); }

int SpareSharingRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* SpareSharingRow::itemAt(int index) const { return items_.value(index); }

QLayoutItem* SpareSharingRow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize SpareSharingRow::sizeHint() const {
    // Only the gaps between neighbours count: three items give two gaps, and max keeps an empty
    // row at width 0 rather than minus one gap.
    QSize size(std::max(0, count() - 1) * gap_, 0);
    for (const QLayoutItem* item : items_) {
        size.rwidth() += item->sizeHint().width();
        size.setHeight(std::max(size.height(), item->sizeHint().height()));
    }
    return size;
}

QSize SpareSharingRow::minimumSize() const { return sizeHint(); }

Qt::Orientations SpareSharingRow::expandingDirections() const { return Qt::Horizontal; }

void SpareSharingRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.isEmpty()) return;
    // Example: rect 305 wide, hint 300, three items: spare 5, share 1, extra 2, so the items grow
    // by 2, 2 and 1 pixels.
    const int spare = rect.width() - sizeHint().width();
    const int share = spare / count();
    int extra = spare - share * count();  // a remainder of a pixel or two goes to the first items
    int x = rect.x();
    for (QLayoutItem* item : items_) {
        const int width = item->sizeHint().width() + share + (extra > 0 ? 1 : 0);
        if (extra > 0) --extra;
        // Items sit at the top of the row; an item taller than the rect is cut to its height.
        item->setGeometry(QRect(x, rect.y(), width, std::min(rect.height(), item->sizeHint().height())));
        x += width + gap_;
    }
}

}  // namespace velmora::app
