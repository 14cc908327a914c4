// The program's look: the system's light or dark setting, and a blue theme
// in each of the two.
#pragma once

class QApplication;

namespace velmora::app {

enum class ColourScheme { light, dark };

// The system's light or dark setting, as the platform reports it.
ColourScheme system_colour_scheme();

// Sets the style, palette and theme colours of the whole application; call
// it before any window exists.
void apply_appearance(QApplication& app, ColourScheme scheme);

}  // namespace velmora::app
