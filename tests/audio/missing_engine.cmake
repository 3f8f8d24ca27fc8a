# Under Wine with xaudio2_8.dll switched off, as on a Windows without it: the
# program still runs, and the start-up log ends with the engine's failure.
#
#   cmake -DPROGRAM=... -DSOUNDS=<folder> -DWORK_DIR=... -P missing_engine.cmake

set(ENV{WINEDLLOVERRIDES} "$ENV{WINEDLLOVERRIDES};xaudio2_8=d")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOUNDS}/ DESTINATION ${WORK_DIR})
execute_process(COMMAND wine ${PROGRAM} ${WORK_DIR} kamujiku/start1.wav
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result}): ${errors}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/log_lines.cmake)
require_crlf_lines("${WORK_DIR}/XAudio2初期化ログ.txt")
file(READ "${WORK_DIR}/XAudio2初期化ログ.txt" log)
string(REGEX REPLACE "^[0-9]+年[0-9]+月[0-9]+日[0-9]+時[0-9]+分[0-9]+秒[0-9]+" "<time>" masked "${log}")
# 0x8007007e: the module was not found.
set(expected "<time>\nXAudio2初期化開始\nXAudio2作成失敗\nエラー:0x8007007e\n")
if(NOT masked STREQUAL expected)
  message(FATAL_ERROR "unexpected start-up log:\n${log}")
endif()
