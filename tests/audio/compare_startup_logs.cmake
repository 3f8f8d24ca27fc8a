# Runs sound_startup_log of this build (under EMULATOR) and of the reference
# build on fresh copies of the same train folder with the same sounds, and
# checks that both start-up logs say the same. Time stamps, the folder and
# the decoders' failure codes may differ between the platforms and are masked.
#
#   cmake -DPROGRAM=... [-DEMULATOR=wine] -DREFERENCE_PROGRAM=... -DSOUNDS=<folder>
#         -DWORK_DIR=... [-DNAMES=<;-list>] [-DREQUIRE_NO_FAILURE=ON] -P compare_startup_logs.cmake
#
# Without NAMES the program runs the whole Load on the folder. With
# REQUIRE_NO_FAILURE the log must not report a single failure.

include(${CMAKE_CURRENT_LIST_DIR}/log_lines.cmake)

function(run_log program emulator dir out_var)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SOUNDS}/ DESTINATION ${dir})
  execute_process(COMMAND ${emulator} ${program} ${dir} ${NAMES}
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} failed (${result}): ${errors}")
  endif()
  require_crlf_lines("${dir}/XAudio2初期化ログ.txt")
  file(READ "${dir}/XAudio2初期化ログ.txt" log)
  string(REGEX REPLACE "[0-9]+年[0-9]+月[0-9]+日[0-9]+時[0-9]+分[0-9]+秒[0-9]+\n" "<time>\n" log "${log}")
  string(REGEX REPLACE "ソースボイスの作成失敗\nエラー:0X[0-9A-F]+\n" "ソースボイスの作成失敗\nエラー:<code>\n" log "${log}")
  # The folder as each platform writes it, with either separator.
  string(REGEX REPLACE "ファイル名：[^\n]*[\\/]train[\\/]" "ファイル名：<folder>/" log "${log}")
  string(REPLACE "\\" "/" log "${log}")
  set(${out_var} "${log}" PARENT_SCOPE)
endfunction()

run_log("${PROGRAM}" "${EMULATOR}" ${WORK_DIR}/actual/train actual)
run_log("${REFERENCE_PROGRAM}" "" ${WORK_DIR}/reference/train reference)

if(REQUIRE_NO_FAILURE AND actual MATCHES "失敗")
  message(FATAL_ERROR "the start-up log reports a failure:\n${actual}")
endif()
if(NOT actual STREQUAL reference)
  file(WRITE ${WORK_DIR}/actual.log "${actual}")
  file(WRITE ${WORK_DIR}/reference.log "${reference}")
  execute_process(COMMAND diff -u ${WORK_DIR}/reference.log ${WORK_DIR}/actual.log OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "the start-up logs differ:\n${difference}")
endif()
message(STATUS "start-up logs agree:\n${actual}")
