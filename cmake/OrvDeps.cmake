# Every dependency comes from a Debian 12 package; a missing one stops the configure step
# with the name of the package to install (scripts/packages.txt has the full list).
find_package(PkgConfig REQUIRED)

function(orv_require_pkg var module debian)
  pkg_check_modules(${var} IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "Missing ${module}: install the Debian package '${debian}' (or run scripts/setup.sh)")
  endif()
endfunction()

function(orv_require_lib var name header debian)
  find_library(${var}_LIBRARY NAMES ${name})
  find_path(${var}_INCLUDE_DIR NAMES ${header} PATH_SUFFIXES libnova libindi)
  if(NOT ${var}_LIBRARY OR NOT ${var}_INCLUDE_DIR)
    message(FATAL_ERROR "Missing lib${name}: install the Debian package '${debian}' (or run scripts/setup.sh)")
  endif()
endfunction()

find_package(Threads REQUIRED)

set(wxWidgets_CONFIG_OPTIONS --toolkit=gtk3)
find_package(wxWidgets 3.2 COMPONENTS gl core base xml)
if(NOT wxWidgets_FOUND)
  message(FATAL_ERROR "Missing wxWidgets 3.2: install the Debian package 'libwxgtk3.2-dev'")
endif()
# wxWidgets split into a GUI-free part and the GUI, so that logic can be tested without a display.
add_library(orv_wx_base INTERFACE)
add_library(orv_wx_gui INTERFACE)
execute_process(COMMAND wx-config --toolkit=gtk3 --cxxflags base OUTPUT_VARIABLE _wx_base_cxx OUTPUT_STRIP_TRAILING_WHITESPACE)
# wxCommandEvent and wxEVT_TEXT (the carriers of every worker-thread notice) live in the core
# library, so the display-free side links it too and is compiled with the full flags: a mix of
# wxUSE_GUI=0 and GUI code in one target would not build. Nothing here opens a display.
execute_process(COMMAND wx-config --toolkit=gtk3 --libs core,base,xml OUTPUT_VARIABLE _wx_base_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "-DwxUSE_GUI=0" "" _wx_base_cxx "${_wx_base_cxx}")
separate_arguments(_wx_base_cxx UNIX_COMMAND "${_wx_base_cxx}")
separate_arguments(_wx_base_libs UNIX_COMMAND "${_wx_base_libs}")
target_compile_options(orv_wx_base INTERFACE ${_wx_base_cxx})
target_link_libraries(orv_wx_base INTERFACE ${_wx_base_libs})
target_compile_options(orv_wx_gui INTERFACE ${wxWidgets_CXX_FLAGS})
target_compile_definitions(orv_wx_gui INTERFACE ${wxWidgets_DEFINITIONS})
target_include_directories(orv_wx_gui SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_link_libraries(orv_wx_gui INTERFACE ${wxWidgets_LIBRARIES})

find_package(OpenCV 4 QUIET COMPONENTS core imgproc video calib3d xphoto)
if(NOT OpenCV_FOUND)
  message(FATAL_ERROR "Missing OpenCV 4 with contrib: install 'libopencv-dev' and 'libopencv-contrib-dev'")
endif()
add_library(orv_opencv INTERFACE)
target_include_directories(orv_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(orv_opencv INTERFACE ${OpenCV_LIBS})

orv_require_pkg(SQLITE3 sqlite3 libsqlite3-dev)
orv_require_pkg(CFITSIO cfitsio libcfitsio-dev)
orv_require_pkg(TIFF libtiff-4 libtiff-dev)
orv_require_pkg(PNG libpng libpng-dev)
orv_require_pkg(TURBOJPEG libturbojpeg libturbojpeg0-dev)
orv_require_pkg(LIBRAW libraw_r libraw-dev)
orv_require_pkg(GPHOTO2 libgphoto2 libgphoto2-dev)
orv_require_pkg(LIBSSH libssh libssh-dev)
orv_require_pkg(CRYPTOPP libcrypto++ libcrypto++-dev)
orv_require_pkg(JSONCPP jsoncpp libjsoncpp-dev)
orv_require_pkg(FTGL ftgl libftgl-dev)
orv_require_pkg(FREETYPE freetype2 libfreetype-dev)
orv_require_pkg(LIBUNWIND libunwind libunwind-dev)
orv_require_pkg(LIBUSB libusb-1.0 libusb-1.0-0-dev)
orv_require_pkg(X11 x11 libx11-dev)

find_package(OpenGL REQUIRED)

# libindi's client library: the static client lives in libindiclient.a with headers in /usr/include/libindi.
orv_require_lib(INDI indiclient baseclient.h libindi-dev)
add_library(orv_indi INTERFACE)
target_include_directories(orv_indi SYSTEM INTERFACE ${INDI_INCLUDE_DIR})
target_link_libraries(orv_indi INTERFACE ${INDI_LIBRARY} Threads::Threads z)

# libnova ships no pkg-config file.
orv_require_lib(NOVA nova libnova.h libnova-dev)
add_library(orv_nova INTERFACE)
get_filename_component(_nova_parent ${NOVA_INCLUDE_DIR} DIRECTORY)
target_include_directories(orv_nova SYSTEM INTERFACE ${_nova_parent})
target_link_libraries(orv_nova INTERFACE ${NOVA_LIBRARY})

find_package(Boost 1.74 COMPONENTS filesystem)
if(NOT Boost_FOUND)
  message(FATAL_ERROR "Missing Boost: install 'libboost-dev' and 'libboost-filesystem-dev'")
endif()
