# Helpers shared by every folder's CMakeLists.txt.

# A program every test command runs through, its arguments the test's command line
# (the sanitizer preset's scripts/lsan-tracer-retry); empty for none.
set(KOVE_TEST_LAUNCHER "" CACHE STRING "Program that runs each test command")

# kove_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DISPLAY])
# Builds a GoogleTest executable and registers its cases with CTest.
# DISPLAY marks cases that need an X display (label "display"). They share one
# display, so they run one at a time (logic tests still run beside them): a window
# of one would otherwise take the focus another waits for, or cover the screen
# another reads.
function(kove_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  # The shared test code (tests/support/CMakeLists.txt), compiled once per build: every
  # program keeps quiet and names the exceptions that leave a test; a display test checks
  # its display.
  list(APPEND ARG_LIBS kove_test_support)
  if(ARG_DISPLAY)
    list(APPEND ARG_LIBS kove_test_display_support)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test pieces (temporary folders, image fixtures).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    KOVE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KOVE_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KOVE_GAME_DIR="${PROJECT_SOURCE_DIR}/game")
  set(properties LABELS logic)
  if(ARG_DISPLAY)
    set(properties LABELS display RESOURCE_LOCK display)
  endif()
  if(KOVE_TEST_LAUNCHER)
    # gtest_discover_tests puts a target's emulator before the listing and every case.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KOVE_TEST_LAUNCHER}")
  endif()
  # A program whose cases are long by nature sets KOVE_TEST_TIMEOUT_<name> before.
  set(timeout 120)
  if(DEFINED KOVE_TEST_TIMEOUT_${name})
    set(timeout ${KOVE_TEST_TIMEOUT_${name}})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES
      ${properties}
      TIMEOUT ${timeout})
endfunction()

# kove_glob_tests(LIBS <targets...>)
# Every <stem>_test.cpp in the current folder becomes its own test program;
# <stem>_display_test.cpp ones carry the "display" label.
function(kove_glob_tests)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(options)
    if(stem MATCHES "_display_test$")
      list(APPEND options DISPLAY)
    endif()
    kove_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${ARG_LIBS} ${options})
  endforeach()
endfunction()
