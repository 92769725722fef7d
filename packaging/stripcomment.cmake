# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staged files, after CPACK_STRIP_FILES and before packing:
# every ELF file (the program and any library of ours) also loses its .comment
# section, the compilers' version strings, as Debian's own packages do.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_ORVATUNE_OBJCOPY}" --remove-section=.comment "${file}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CPACK_ORVATUNE_OBJCOPY} could not take .comment out of ${file}")
    endif()
  endif()
endforeach()
