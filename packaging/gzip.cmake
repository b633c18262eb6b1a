# cmake -DIN=file -DOUT=file.gz -P gzip.cmake: compresses as Debian wants it,
# at the highest level and without the name and time stamp of the input, so
# that the same input always gives the same bytes.
execute_process(COMMAND gzip -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip ${IN}: ${failed}")
endif()
