// The log link's action: opens "kiroku.txt" in the application the desktop
// associates with it, or says why not.
#pragma once

#include <functional>

class QUrl;
class QWidget;

namespace velmora::runlog {

// Asks the desktop to open "kiroku.txt" of the working directory without
// waiting for it; an error box when that fails, an information box when
// there is no log yet. Both boxes are modal to `parent`.
void open_log_file(QWidget* parent);

// Hands a document to the desktop; false when the request fails.
using DocumentOpener = std::function<bool(const QUrl&)>;

// The same, with the desktop request replaced by `open_document`.
void open_log_file(QWidget* parent, const DocumentOpener& open_document);

}  // namespace velmora::runlog
