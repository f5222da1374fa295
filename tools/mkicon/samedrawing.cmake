# Writes the Windows icon with mkicon and compares it with the checked-in one.
#   cmake -DMKICON=... -DCHECKEDIN=... -DOUT=... -P samedrawing.cmake
execute_process(COMMAND ${MKICON} --ico ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mkicon --ico ${OUT} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${CHECKEDIN} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${CHECKEDIN} is not the icon mkicon draws; regenerate it with: mkicon --ico ${CHECKEDIN}")
endif()
