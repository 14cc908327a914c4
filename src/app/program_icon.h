// Velmora's icon, for its windows.
#pragma once

#include <QIcon>

namespace velmora::app {

// The icon at every size that the build drew from its SVG.
QIcon program_icon();

}  // namespace velmora::app
