# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the message template from the sources: cmake -DXGETTEXT=... -DSOURCE_DIR=...
# -DOUTPUT=... -DVERSION=... -P make_pot.cmake
file(GLOB sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/host/*.cpp ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*/*.cpp
     ${SOURCE_DIR}/engine/*/*.cpp ${SOURCE_DIR}/plugins/*/*.cpp)
list(SORT sources)
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_
          --add-comments=TRANSLATORS: --package-name=kelvanu --package-version=${VERSION}
          --msgid-bugs-address=maintainers@kelvanu.invalid --sort-by-file --add-location=file --no-wrap
          --output=${OUTPUT} ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "xgettext failed")
endif()
