# SPDX-License-Identifier: GPL-3.0-or-later
# The Wayland desktop harness (wayland_desktop.h, wayland_kelvanu.h) as the library
# kelvanu_wayland_harness, with our virtual-pointer client kelvanu-wayland-pointer. Shared
# by the tests and the whole-process benchmark; defined once, where the Wayland client
# library, its scanner and the wlroots protocol descriptions are installed.
if(TARGET kelvanu_wayland_harness)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVANU_HARNESS_WAYLAND IMPORTED_TARGET wayland-client)
find_program(KELVANU_WAYLAND_SCANNER wayland-scanner)
set(KELVANU_WLR_PROTOCOL_DIR
    /usr/share/cargo/registry/wayland-protocols-0.29.4/wlr-protocols/unstable
    CACHE PATH "Where the wlroots protocol descriptions are (librust-wayland-protocols-dev)")
set(_virtual_pointer_xml ${KELVANU_WLR_PROTOCOL_DIR}/wlr-virtual-pointer-unstable-v1.xml)
if(NOT (KELVANU_HARNESS_WAYLAND_FOUND AND KELVANU_WAYLAND_SCANNER AND EXISTS ${_virtual_pointer_xml}))
  message(STATUS "Wayland desktop harness left out: wayland-client, wayland-scanner or "
                 "${_virtual_pointer_xml} is missing")
  return()
endif()

enable_language(C)
set(_generated ${PROJECT_BINARY_DIR}/wayland-harness)
file(MAKE_DIRECTORY ${_generated})
add_custom_command(
  OUTPUT ${_generated}/wlr-virtual-pointer-unstable-v1-client-protocol.h
         ${_generated}/wlr-virtual-pointer-unstable-v1-protocol.c
  COMMAND ${KELVANU_WAYLAND_SCANNER} client-header ${_virtual_pointer_xml}
          ${_generated}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  COMMAND ${KELVANU_WAYLAND_SCANNER} private-code ${_virtual_pointer_xml}
          ${_generated}/wlr-virtual-pointer-unstable-v1-protocol.c
  DEPENDS ${_virtual_pointer_xml}
  COMMENT "Generating the virtual-pointer protocol code")
add_executable(kelvanu-wayland-pointer ${CMAKE_CURRENT_LIST_DIR}/wayland_pointer.cpp
               ${_generated}/wlr-virtual-pointer-unstable-v1-client-protocol.h
               ${_generated}/wlr-virtual-pointer-unstable-v1-protocol.c)
target_include_directories(kelvanu-wayland-pointer PRIVATE ${_generated})
target_link_libraries(kelvanu-wayland-pointer PRIVATE kelvanu_flags PkgConfig::KELVANU_HARNESS_WAYLAND)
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
