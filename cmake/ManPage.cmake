# SPDX-License-Identifier: GPL-3.0-or-later
# Manual pages made at build time by help2man from a program's own --help and
# --version, compressed as Debian wants them and installed into section 1.
#
#   lfgen_man_page(TARGET NAME "one-line description"
#                  [INCLUDES file.h2m ...])   # extra sections, see help2man(1)
find_program(HELP2MAN_EXECUTABLE help2man)
find_program(GZIP_EXECUTABLE gzip)
if(NOT HELP2MAN_EXECUTABLE OR NOT GZIP_EXECUTABLE)
  message(WARNING "help2man or gzip is missing: no manual pages (scripts/install-deps.sh installs them)")
endif()

function(lfgen_man_page target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "INCLUDES")
  if(NOT HELP2MAN_EXECUTABLE OR NOT GZIP_EXECUTABLE)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  # The C.UTF-8 locale keeps the pages' Cyrillic texts; "C" would turn them into "?".
  set(options --no-info --section=1 --locale=C.UTF-8 "--name=${arg_NAME}" "--output=${page}")
  set(includes)
  foreach(include ${arg_INCLUDES})
    get_filename_component(include ${include} ABSOLUTE)
    list(APPEND includes ${include})
    list(APPEND options "--include=${include}")
  endforeach()
  # The page is dated by the release, not by the day of the build.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${LFGEN_RELEASE_EPOCH}
            ${HELP2MAN_EXECUTABLE} ${options} $<TARGET_FILE:${target}>
    COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
    DEPENDS ${target} ${includes}
    COMMENT "Manual page ${target}(1)"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
