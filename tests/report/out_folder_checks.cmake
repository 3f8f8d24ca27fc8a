# cmake -DBENCH=... -DTRAIN=... -DSCENARIO=... -DWORK=dir -P out_folder_checks.cmake
# run --stems into an OUT_FOLDER whose stems folder is a link to elsewhere
# stops, naming it, and writes nothing there; compare of a folder without
# trace.csv exits 2 naming the file.
file(REMOVE_RECURSE "${WORK}/linked-out" "${WORK}/elsewhere")
file(MAKE_DIRECTORY "${WORK}/linked-out" "${WORK}/elsewhere")
file(CREATE_LINK "${WORK}/elsewhere" "${WORK}/linked-out/stems" SYMBOLIC)
execute_process(COMMAND "${BENCH}" run "${TRAIN}" "${SCENARIO}" "${WORK}/linked-out" --stems
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB written "${WORK}/elsewhere/*")
if(status EQUAL 0 OR NOT err MATCHES "linked-out/stems is in the way" OR written)
  message(FATAL_ERROR "run --stems through a linked stems folder: exit ${status}, wrote [${written}]\n${err}")
endif()

file(REMOVE_RECURSE "${WORK}/no-trace")
file(MAKE_DIRECTORY "${WORK}/no-trace")
execute_process(COMMAND "${BENCH}" compare "${WORK}/no-trace" "${WORK}/no-trace" "${WORK}/compare-none"
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "no-trace/trace.csv: not found: give the OUT_FOLDER of a camdrive-bench run")
  message(FATAL_ERROR "compare without trace.csv: exit ${status}\n${err}")
endif()
