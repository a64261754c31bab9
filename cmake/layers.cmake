# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of the tree (platform <- engine <- plugins <- ui, host) as include roots.
#
# No target sees the source root. Each layer's folder is reachable only through a root of
# its own in the build tree (layers/<folder>/<folder>, a link to the source folder), and a
# target gets a layer's root only by linking that layer's target. So "engine/..." does not
# resolve in a platform file, nor "ui/..." in a host file: an upward include fails to build.

set(KELVANU_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layers)

# kelvanu_layer_root(TARGET FOLDER): TARGET's files and its dependants see FOLDER/... headers.
function(kelvanu_layer_root target folder)
  set(root ${KELVANU_LAYER_ROOTS}/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
