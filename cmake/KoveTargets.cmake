# Helpers shared by every folder's CMakeLists.txt.

# kove_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DISPLAY] [SERIAL])
# Builds a GoogleTest executable and registers its cases with CTest.
# DISPLAY marks cases that need an X display (label "display"). SERIAL runs them with
# no other test at the same time: for tests that read what the screen shows, which
# another test's window could cover.
function(kove_add_test name)
  cmake_parse_arguments(ARG "DISPLAY;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  # No message box and no sound, also when a test program is run directly.
  list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/QuietEnvironment.cpp)
  if(ARG_DISPLAY)
    # Display tests fail unless they ran on a real X display.
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/DisplayCheck.cpp)
    list(APPEND ARG_LIBS plat_os)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test pieces (temporary folders, image fixtures).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    KOVE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KOVE_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KOVE_GAME_DIR="${PROJECT_SOURCE_DIR}/game")
  set(labels logic)
  if(ARG_DISPLAY)
    set(labels display)
  endif()
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES
      LABELS "${labels}"
      ENVIRONMENT "KOVE_NO_MESSAGEBOX=1;ALSOFT_DRIVERS=null"
      RUN_SERIAL ${serial}
      TIMEOUT 120)
endfunction()

# kove_glob_tests(LIBS <targets...> [SERIAL <stems...>])
# Every <stem>_test.cpp in the current folder becomes its own test program;
# <stem>_display_test.cpp ones carry the "display" label; the stems listed after
# SERIAL run alone.
function(kove_glob_tests)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;SERIAL" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(options)
    if(stem MATCHES "_display_test$")
      list(APPEND options DISPLAY)
    endif()
    if(stem IN_LIST ARG_SERIAL)
      list(APPEND options SERIAL)
    endif()
    kove_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${ARG_LIBS} ${options})
  endforeach()
endfunction()
