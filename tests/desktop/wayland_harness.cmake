# SPDX-License-Identifier: GPL-3.0-or-later
# The Wayland desktop harness (wayland_desktop.h, wayland_kelvanu.h) as the library
# kelvanu_wayland_harness, with our virtual-pointer client kelvanu-wayland-pointer. Shared
# by the tests and the whole-process benchmark; defined once, where the Wayland client
# library, its scanner and the wlroots protocol descriptions are installed.
if(TARGET kelvanu_wayland_harness)
  return()
endif()

# The virtual-pointer glue (kelvanu_virtual_pointer_protocol) is also what the XWayland
# panel test's C client links.
pkg_check_modules(KELVANU_HARNESS_WAYLAND IMPORTED_TARGET wayland-client)
kelvanu_wayland_protocol_path(_virtual_pointer_xml wlr/wlr-virtual-pointer-unstable-v1)
if(NOT (KELVANU_HARNESS_WAYLAND_FOUND AND KELVANU_WAYLAND_SCANNER AND _virtual_pointer_xml))
  message(STATUS "Wayland desktop harness left out: it needs wayland-client and "
                 "wayland-scanner (Debian package libwayland-dev) and the wlroots protocol "
                 "descriptions (librust-wayland-protocols-dev)")
  return()
endif()

set(_generated ${PROJECT_BINARY_DIR}/wayland-harness)
kelvanu_wayland_protocols(_virtual_pointer_sources ${_generated} wlr/wlr-virtual-pointer-unstable-v1)
add_library(kelvanu_virtual_pointer_protocol STATIC ${_virtual_pointer_sources})
target_include_directories(kelvanu_virtual_pointer_protocol PUBLIC ${_generated})
target_link_libraries(kelvanu_virtual_pointer_protocol PUBLIC PkgConfig::KELVANU_HARNESS_WAYLAND)

add_executable(kelvanu-wayland-pointer ${CMAKE_CURRENT_LIST_DIR}/wayland_pointer.cpp)
target_link_libraries(kelvanu-wayland-pointer PRIVATE kelvanu_flags kelvanu_virtual_pointer_protocol)
set_target_properties(kelvanu-wayland-pointer PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

add_library(kelvanu_wayland_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/wayland_desktop.cpp
            ${CMAKE_CURRENT_LIST_DIR}/wayland_kelvanu.cpp)
target_link_libraries(kelvanu_wayland_harness PUBLIC kelvanu_flags)
target_compile_definitions(kelvanu_wayland_harness PRIVATE
  KELVANU_WAYLAND_POINTER="$<TARGET_FILE:kelvanu-wayland-pointer>"
  KELVANU_WAYLAND_ENTRY="${CMAKE_CURRENT_LIST_DIR}/wayland_entry.py"
  KELVANU_BUNDLE="$<TARGET_FILE_DIR:kelvanu>")
add_dependencies(kelvanu_wayland_harness kelvanu-wayland-pointer kelvanu)
if(TARGET App)
  add_dependencies(kelvanu_wayland_harness App)
endif()
