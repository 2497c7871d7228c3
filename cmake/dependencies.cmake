# Every library comes from Debian's packages (scripts/bootstrap.sh installs them).
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS filesystem)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
# Window captures are encoded as PNG or JPEG by the desktop worker.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# PAM checks the desktop user's password before the automatic logon is set up.
find_path(PAM_INCLUDE_DIR security/pam_appl.h REQUIRED)
find_library(PAM_LIBRARY pam REQUIRED)
pkg_check_modules(ESEDB REQUIRED IMPORTED_TARGET libesedb)
# The desktop worker drives an X11 session: windows and pixels through Xlib, input through
# XTest, accessibility through AT-SPI2 and text recognition through Tesseract; the usage
# worker reads the server's idle time through the SYNC extension (Xext). XCB asks the
# server many questions in one round trip where Xlib would wait for each answer.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst xext xcb)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
# logind's view of sessions: a process's session (sd-login) and its locked screen (sd-bus).
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# The small GTK application the desktop tests drive (tests/support/fixture_notes).
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
if(MVD_TESTS)
  find_package(GTest REQUIRED)
  include(${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake)
endif()
if(MVD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
