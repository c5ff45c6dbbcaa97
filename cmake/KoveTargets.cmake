# Helpers shared by every folder's CMakeLists.txt.

# kove_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DISPLAY])
# Builds a GoogleTest executable and registers its cases with CTest.
# DISPLAY marks cases that need an X display (label "display").
function(kove_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KOVE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KOVE_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KOVE_GAME_DIR="${PROJECT_SOURCE_DIR}/game")
  set(labels logic)
  if(ARG_DISPLAY)
    set(labels display)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES
      LABELS "${labels}"
      ENVIRONMENT "KOVE_NO_MESSAGEBOX=1;ALSOFT_DRIVERS=null"
      TIMEOUT 120)
endfunction()
