# SPDX-License-Identifier: GPL-3.0-or-later
# Where the Wayland protocol descriptions come from, for the backend and for the test
# tools alike, and how their C glue is made:
#   - the common ones from wayland-protocols (its pkg-config data folder);
#   - the wlroots ones (layer-shell, data-control, virtual pointer) from
#     librust-wayland-protocols-dev, whose folder carries its version: the newest there;
#   - the virtual keyboard's from platform/wayland/protocols/ in this tree.
# KELVANU_WAYLAND_PROTOCOLS_DIR and KELVANU_WLR_PROTOCOLS_DIR may be set to other folders.

if(DEFINED _kelvanu_wayland_protocols_included)
  return()
endif()
set(_kelvanu_wayland_protocols_included TRUE)

find_package(PkgConfig REQUIRED)
find_program(KELVANU_WAYLAND_SCANNER wayland-scanner)

if(NOT KELVANU_WAYLAND_PROTOCOLS_DIR)
  pkg_get_variable(_common_dir wayland-protocols pkgdatadir)
  set(KELVANU_WAYLAND_PROTOCOLS_DIR "${_common_dir}"
      CACHE PATH "Folder of the common Wayland protocol descriptions (Debian package wayland-protocols)" FORCE)
endif()

if(NOT KELVANU_WLR_PROTOCOLS_DIR)
  file(GLOB _wlr_dirs LIST_DIRECTORIES true
       /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
  list(SORT _wlr_dirs COMPARE NATURAL ORDER DESCENDING)
  set(_wlr_dir "")
  if(_wlr_dirs)
    list(GET _wlr_dirs 0 _wlr_dir)
  endif()
  set(KELVANU_WLR_PROTOCOLS_DIR "${_wlr_dir}"
      CACHE PATH "Folder of the wlroots protocol descriptions (Debian package librust-wayland-protocols-dev)" FORCE)
endif()

# kelvanu_wayland_protocol_path(OUT NAME): the description NAME (such as
# "stable/xdg-shell/xdg-shell" or "wlr/wlr-layer-shell-unstable-v1"), or "" where its
# package is missing; OUT_PACKAGE names that package.
function(kelvanu_wayland_protocol_path out name)
  if(name MATCHES "^wlr/(.*)$")
    set(path "${KELVANU_WLR_PROTOCOLS_DIR}/${CMAKE_MATCH_1}.xml")
    set(package librust-wayland-protocols-dev)
  elseif(name MATCHES "^kelvanu/(.*)$")
    set(path "${PROJECT_SOURCE_DIR}/platform/wayland/protocols/${CMAKE_MATCH_1}.xml")
    set(package "this source tree")
  else()
    set(path "${KELVANU_WAYLAND_PROTOCOLS_DIR}/${name}.xml")
    set(package wayland-protocols)
  endif()
  if(NOT EXISTS "${path}")
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
  set(${out}_PACKAGE "${package}" PARENT_SCOPE)
endfunction()

# kelvanu_wayland_protocols(OUT_SOURCES HEADER_DIR NAME...): wayland-scanner's client header
# (HEADER_DIR/<base>-client.h) and code for each description. Stops the configure step with
# the Debian package to install where one is missing, or wayland-scanner is.
function(kelvanu_wayland_protocols out header_dir)
  if(NOT KELVANU_WAYLAND_SCANNER)
    message(FATAL_ERROR "wayland-scanner is missing (Debian package libwayland-bin, which "
                        "libwayland-dev brings in)")
  endif()
  file(MAKE_DIRECTORY ${header_dir})
  set(sources)
  foreach(name ${ARGN})
    kelvanu_wayland_protocol_path(xml ${name})
    if(NOT xml)
      message(FATAL_ERROR "Wayland protocol description ${name}.xml not found; install the "
                          "Debian package ${xml_PACKAGE}, or leave the Wayland backend out "
                          "with -DKELVANU_WAYLAND=OFF")
    endif()
    get_filename_component(base ${xml} NAME_WE)
    set(header ${header_dir}/${base}-client.h)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/${base}-protocol.c)
    add_custom_command(
      OUTPUT ${header} ${code}
      COMMAND ${KELVANU_WAYLAND_SCANNER} client-header ${xml} ${header}
      COMMAND ${KELVANU_WAYLAND_SCANNER} private-code ${xml} ${code}
      DEPENDS ${xml}
      COMMENT "wayland-scanner ${base}"
      VERBATIM)
    list(APPEND sources ${header} ${code})
  endforeach()
  # The generated glue is C, compiled without our warnings.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS -w)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
