// The toolkit's font engine, chosen before the application object exists.
#pragma once

namespace velmora::app {

// Under Wine, Qt 6.4's native Windows font engine crashes at start-up: its
// font fallback reaches a colour emoji font for which Wine's
// GetOutlineTextMetricsW fails, and Qt uses the result unchecked. There the
// FreeType engine draws the same fonts. Elsewhere, and where the toolkit's
// platform is already set, nothing changes.
void choose_font_engine();

}  // namespace velmora::app
