# Outside libraries of the whole stack; scripts/packages.txt installs them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Test DBus Network)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
# The program tests find, grab, click and close the programs' windows on the
# X server.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswscale libswresample)

# libmp3lame ships no pkg-config file on every release: find it directly.
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
add_library(MP3LAME::MP3LAME UNKNOWN IMPORTED)
set_target_properties(MP3LAME::MP3LAME PROPERTIES
    IMPORTED_LOCATION "${MP3LAME_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MP3LAME_INCLUDE_DIR}")
