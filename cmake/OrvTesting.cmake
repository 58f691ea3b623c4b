# orv_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest executable registered with CTest. Every test runs through
# tests/run_isolated.sh: a private space (HOME, the XDG folders, TMPDIR, no session bus) and an
# X display of its own.
# The system's python3 runs the peers' scripts, for the tests and the benchmarks alike.
find_program(ORV_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(ORV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The tests that take longest (seconds, the longest of the plain, AddressSanitizer and
# ThreadSanitizer runs of a CI run on 8 cores): CTest starts the tests of the highest COST
# first, so that a run does not end with a long test running alone. The tests that must run
# alone (RUN_SERIAL) come first of all: started later, each would wait for every running test
# to end.
set(ORV_TEST_COSTS
  platform_crash_dialog_gui_test 1000  devices_indi_panel_gui_test 999
  widgets_dialogs_gui_test 998  panels_bases_gui_test 997
  devices_indi_camera_server_test_slow_link_small 300  devices_indi_camera_server_test_slow_link_large 299
  dialogs_framework_connection_gui_test 105  dialogs_framework_slow_link_gui_test 104
  panels_mount_frame_test_x_flip 60  panels_mount_frame_test_x_layout 25
  drivers_size_lists_test 98
  mainwindow_window_layout_1600x1000_test 96  mainwindow_window_layout_1920x1200_test 93
  mainwindow_window_layout_1600x1000_largest_test 91
  mainwindow_window_layout_1920x1200_largest_test 90  mainwindow_user_path_test 90
  servers_configurator_indi_gui_test 87  dialogs_capture_dialog_gui_test 75
  panels_mount_frame_test 90  mainwindow_user_layout_test 74  devices_indi_fake_server_test 73
  panels_mount_frame_test_information 72  mainwindow_close_signal_test 71
  mainwindow_capture_options_road_test 70  panels_indigo_device_panels_frame_test 62
  mainwindow_discovery_test 51  devices_indigo_camera_test 51  devices_indigo_base_test 50
  mainwindow_frame_test 49  servers_remote_shell_test 48  mainwindow_capture_road_test 43
  mainwindow_view_option_handlers_test 39  servers_configurator_indigo_gui_test 38
  mainwindow_layout_test 38  solving_astrometry_net_test 37  mainwindow_streaming_controls_test 34
  mainwindow_options_test 34  mainwindow_modal_close_signal_test 34  mainwindow_stream_test 33
  panels_stacking_frame_test 32  dialogs_camera_connection_logic_test 31
  equipment_focus_dialogs_gui_test 29  panels_indigo_flood_frame_test 28  solving_real_solve_test 27
  entry_message_boxes_gui_test 27  drivers_long_exposure_stop_test 26  solving_dialogs_gui_test 25
  panels_mount_gui_test 23  dialogs_camera_connection_gui_test 22
  mainwindow_typed_values_user_test 21  dialogs_astro_equipment_gui_test 21
  mainwindow_long_exposure_close_test 20)

# orv_test_cost(<test>): the test's COST from the table above, if it is there.
function(orv_test_cost name)
  list(FIND ORV_TEST_COSTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET ORV_TEST_COSTS ${at} cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endfunction()

# The flags of the tests' own sources.
function(orv_test_compile_flags target)
  # The test sources themselves need neither optimising nor full debug info: at -O0 with line
  # tables they build in a third of the time of -O2 -g (under a sanitizer, whose checks the
  # optimiser passes over, a window test took 45 s at -O1 and 21 s at -O0). The program's own
  # libraries, where a test's work is done, keep the build's flags.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0 -g1>)
  # Every test program takes a HOME of its own when it was started with another than the one
  # run_isolated.sh made (tests/private_home.cpp): its fixtures clear folders under HOME.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:orv_test_private_home>)
  endif()
  # The tests' shared headers (temp_folder.h, hostile_files.h) by their names.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    ORV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
    ORV_BIN_DIR="${ORV_BIN_DIR}"
    ORV_SYSTEM_PYTHON="${ORV_SYSTEM_PYTHON}")
endfunction()

# Sources many tests compile in, each compiled once into an object library those tests link
# in its place: pairs of the source and its library.
set(ORV_TEST_SHARED_SOURCES "")
if(ORV_BUILD_TESTS)
  add_library(orv_test_private_home OBJECT ${CMAKE_SOURCE_DIR}/tests/private_home.cpp)
  add_library(orv_test_engine_fakes OBJECT ${CMAKE_SOURCE_DIR}/tests/camera/engine_fakes.cpp)
  target_link_libraries(orv_test_engine_fakes PRIVATE orv_camera GTest::gtest)
  add_library(orv_test_wx_environment OBJECT ${CMAKE_SOURCE_DIR}/tests/app/wx_test_environment.cpp)
  target_link_libraries(orv_test_wx_environment PRIVATE orv_wx_base GTest::gtest)
  list(APPEND ORV_TEST_SHARED_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/camera/engine_fakes.cpp orv_test_engine_fakes
    ${CMAKE_SOURCE_DIR}/tests/app/wx_test_environment.cpp orv_test_wx_environment)
  set(_orv_shared orv_test_engine_fakes orv_test_wx_environment)
  if(ORV_SANITIZE MATCHES "thread")
    # Linked into every test under ThreadSanitizer (see the source).
    add_library(orv_test_opencv_threads OBJECT ${CMAKE_SOURCE_DIR}/tests/opencv_thread_count.cpp)
    target_link_libraries(orv_test_opencv_threads PUBLIC orv_opencv)
    list(APPEND _orv_shared orv_test_opencv_threads)
  endif()
  foreach(target IN LISTS _orv_shared)
    orv_test_compile_flags(${target})
  endforeach()
endif()

function(orv_add_test name)
  # Without the tests (a program-only tree) a folder the benchmarks share with the tests, such
  # as tests/peers, still configures: its helpers build, its tests are left out.
  if(NOT ORV_BUILD_TESTS)
    return()
  endif()
  # OWN_SCREEN: the test runs on an X screen of its own (as large as the shared one), for a test
  # that starts a window manager: on the shared display that would manage, move and frame the
  # windows of every test running beside it, and stop under them.
  cmake_parse_arguments(T "OWN_SCREEN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(sources "")
  set(shared "")
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    list(FIND ORV_TEST_SHARED_SOURCES "${path}" at)
    if(at EQUAL -1)
      list(APPEND sources ${source})
    else()
      math(EXPR at "${at} + 1")
      list(GET ORV_TEST_SHARED_SOURCES ${at} object)
      list(APPEND shared ${object})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${shared} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  orv_test_compile_flags(${name})
  if(ORV_SANITIZE MATCHES "thread")
    target_link_libraries(${name} PRIVATE orv_test_opencv_threads)
  endif()
  # The window tests' shared input, waits and screen (tests/window_test).
  if("gui" IN_LIST T_LABELS)
    target_link_libraries(${name} PRIVATE orv_window_test)
  endif()
  # Every test has an X screen of its own (run_isolated.sh starts it): OWN_SCREEN is kept for
  # the tests that name it.
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/run_isolated.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  orv_test_cost(${name})
endfunction()

# orv_split_test(<test> <part> <gtest filter>): the tests of <test> that the filter names run
# as a CTest test of their own, <test>_<part>, and the others stay in <test>: the two halves of
# a long executable then share the processors instead of one ending a run alone. The part has
# the test's labels and time limit (on the run's display), and a target of its name that
# builds the test's executable (the sanitizer script builds each test by its name).
function(orv_split_test name part filter)
  set(whole ${name})
  set(name ${whole}_${part})
  get_test_property(${whole} LABELS labels)
  get_test_property(${whole} TIMEOUT timeout)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/run_isolated.sh $<TARGET_FILE:${whole}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS "${labels}" ENVIRONMENT "GTEST_FILTER=${filter}")
  set_tests_properties(${whole} PROPERTIES ENVIRONMENT "GTEST_FILTER=-${filter}")
  add_custom_target(${name} DEPENDS ${whole})
  orv_test_cost(${name})
endfunction()
