# Warnings and sanitizers shared by every target of the project.
add_library(kx_compile_options INTERFACE)
target_compile_options(kx_compile_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
if(KX_WERROR)
  target_compile_options(kx_compile_options INTERFACE -Werror)
endif()
if(KX_SANITIZE)
  target_compile_options(kx_compile_options INTERFACE -fsanitize=${KX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kx_compile_options INTERFACE -fsanitize=${KX_SANITIZE})
endif()

# kx_library(name SOURCES ... LIBS ...): a static library of the project.
function(kx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE kx_compile_options)
  kx_precompiled_headers(${name} LIBS ${ARG_LIBS})
endfunction()

# kx_test(name SOURCES ... LIBS ...): a test executable run by ctest on Qt's offscreen platform,
# with no system-wide locale (tests that need one name their own file).
function(kx_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kx_compile_options)
  kx_precompiled_headers(${name} LIBS ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;KX_SOURCE_DIR=${PROJECT_SOURCE_DIR};KX_SYSTEM_LOCALE_FILES=${CMAKE_CURRENT_BINARY_DIR}/no-system-locale")
  kx_private_state_home()
endfunction()

# Every test of the current folder keeps the programs' recovery journals in the build tree
# (XDG_STATE_HOME), never in the home folder. Tests that look at journals name their own.
function(kx_private_state_home)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    get_test_property(${t} ENVIRONMENT env)
    if(NOT env MATCHES "XDG_STATE_HOME=")
      set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state")
    endif()
  endforeach()
endfunction()

# Precompiled headers: the standard and Qt Core/Gui headers most files include, compiled once per
# build and reused by every library and test that uses Qt (they all compile with the same flags).
# Unoptimised builds (the sanitizer builds) spend most of their compile time parsing these again
# in each file. Off by default: with -O3, GCC 12 then reports false -Warray-bounds in std::string.
option(KX_PCH "Precompile the common standard and Qt headers once per build" OFF)
if(KX_PCH)
  # Position-independent code everywhere, as Qt asks of the targets that use it: GCC refuses a
  # precompiled header built with other code generation options.
  target_compile_options(kx_compile_options INTERFACE -fPIC)
endif()
# Only targets that use Qt take them (they share its definitions); kx_library keeps the list.
function(kx_precompiled_headers name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_property(qt_users GLOBAL PROPERTY KX_QT_USERS)
  set(uses_qt FALSE)
  foreach(lib ${ARG_LIBS})
    if(lib MATCHES "^Qt6::" OR lib IN_LIST qt_users)
      set(uses_qt TRUE)
    endif()
  endforeach()
  if(NOT uses_qt)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_QT_USERS ${name})
  if(NOT KX_PCH)
    return()
  endif()
  if(NOT TARGET kx_pch)
    add_library(kx_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    # Qt Core's definitions (which every user of the headers has), Qt Gui's headers only: GCC
    # refuses a precompiled header built with a definition that its user lacks.
    target_link_libraries(kx_pch PRIVATE Qt6::Core kx_compile_options)
    target_include_directories(kx_pch PRIVATE
      $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
    target_precompile_headers(kx_pch PRIVATE
      <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
      <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <utility>
      <vector>
      <QByteArray> <QCoreApplication> <QDir> <QFile> <QFont> <QImage> <QObject> <QPainter>
      <QPen> <QString> <QStringList> <QTemporaryDir> <QTimer>)
  endif()
  target_precompile_headers(${name} REUSE_FROM kx_pch)
endfunction()
