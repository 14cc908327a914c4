#include "app/font_engine.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velmora::app {

namespace {

bool running_under_wine() {
#ifdef Q_OS_WIN
    // Wine's ntdll exports its version; Windows' does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace

void choose_font_engine() {
    // Wine passes no QT_* variable of the host through, so the program sets
    // it itself.
    if (running_under_wine() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("windows:fontengine=freetype"));
    }
}

}  // namespace velmora::app
