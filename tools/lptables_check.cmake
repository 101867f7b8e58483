# Draws the Line Printer tables again and compares them with the checked-in ones.
execute_process(COMMAND ${TOOL} ${FACE} ${OUT} RESULT_VARIABLE drawn)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "xl_mklptables failed: ${drawn}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${CHECKED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "glyphsrc/gen/lptables.cpp differs from what xl_mklptables draws: run it again")
endif()
