# Shared build helpers: one static library per folder, one test binary per test folder.
include(GoogleTest)

set(LUMTREK_WARNINGS -Wall -Wextra)

# lumtrek_add_library(<name> [SOURCES ...] [DEPS ...])
# Without SOURCES, takes every *.cpp of the current folder (not recursive).
function(lumtrek_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND ARG_SOURCES ${hdrs})
  endif()
  list(FILTER ARG_SOURCES EXCLUDE REGEX "^$")
  set(cpp ${ARG_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # Nothing to compile yet: a header-only place holder.
    add_library(lumtrek_${name} INTERFACE)
    target_include_directories(lumtrek_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(lumtrek_${name} INTERFACE ${ARG_DEPS})
    endif()
  else()
    add_library(lumtrek_${name} STATIC ${ARG_SOURCES})
    target_include_directories(lumtrek_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(lumtrek_${name} PRIVATE ${LUMTREK_WARNINGS})
    if(ARG_DEPS)
      target_link_libraries(lumtrek_${name} PUBLIC ${ARG_DEPS})
    endif()
  endif()
  add_library(lumtrek::${name} ALIAS lumtrek_${name})
endfunction()

# lumtrek_add_test(<name> [GUI] [XSERVER] [SOURCES ...] [LIBS ...] [LABELS ...])
# Without SOURCES, takes every *.cpp of the current folder. GUI tests run offscreen.
# XSERVER tests (label "xserver") need real focus, popups, deferred deletes or
# keyboard layouts: each test process starts a private Xvfb with openbox and
# runs on Qt's xcb platform (see tests/common/XTestSupport.h for the server and
# the real key and mouse helpers). The binary's main is guitest::RunGuiTests.
function(lumtrek_add_test name)
  cmake_parse_arguments(ARG "GUI;XSERVER" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LUMTREK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumtrek_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    LUMTREK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMTREK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props "")
  set(labels ${ARG_LABELS})
  if(ARG_XSERVER)
    # One label only: the discovery script cannot pass a list of them.
    list(APPEND labels xserver)
    target_link_libraries(${name} PRIVATE lumtrek_xtestsupport)
    target_compile_definitions(${name} PRIVATE LUMTREK_TEST_XSERVER=1)
  elseif(ARG_GUI)
    list(APPEND labels gui)
    set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    list(APPEND labels lib)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" ${props})
endfunction()
