# Cross-build for 64-bit Windows with Debian's MinGW-w64 compilers (the
# posix-threads variant, which std::thread needs); the tests run under Wine.
# scripts/build-qt-windows.sh builds Qt with it; scripts/build-windows.sh
# (the preset windows of CMakePresets.json) builds Velmora with it against
# that Qt, named by VELMORA_WINDOWS_QT:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DVELMORA_WINDOWS_QT=<Qt prefix>     (or -DVELMORA_WITH_GUI=OFF without Qt)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Libraries and packages come from the MinGW tree and the Windows Qt only;
# headers may also come from the host's header-only packages (utfcpp), unless
# the build asks otherwise (-DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY, as
# scripts/build-qt-windows.sh does for Qt itself).
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${VELMORA_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_INCLUDE)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
endif()

# The C++ runtime, libgcc and winpthread are the compiler's DLLs
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll), as in Qt's own
# DLLs: one copy of each runtime per process, whether a program uses Qt or not.
# The package carries them beside velmora.exe; wine-run.sh finds them for the
# tests.

# Windows programs run under Wine here (scripts/test-windows.sh prepares the
# prefix). Tests are listed when ctest runs rather than at build time, so
# building needs no Wine at all.
set(CMAKE_CROSSCOMPILING_EMULATOR env "VELMORA_WINDOWS_QT=${VELMORA_WINDOWS_QT}"
    bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
