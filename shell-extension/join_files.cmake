# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DOUT=FILE -DPARTS="A|B|C" -P join_files.cmake: writes FILE as A, B and C one
# after the other (written only when it changes, so nothing rebuilds needlessly).
string(REPLACE "|" ";" parts "${PARTS}")
set(text "")
foreach(part ${parts})
  file(READ ${part} piece)
  string(APPEND text "${piece}")
endforeach()
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
