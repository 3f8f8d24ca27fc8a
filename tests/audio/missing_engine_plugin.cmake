# camdrive.dll itself, loaded by the test host under Wine with the audio
# engine (xaudio2_8) or Media Foundation (mfplat) switched off, as on a
# Windows without it: Load, a run of frames and Dispose go through, and the
# start-up log says what was missing. Wine's xaudio2_8 itself needs Media
# Foundation, so there the engine goes missing with it; on a Windows whose
# engine stays, every sound fails to decode instead: either log passes.
#
#   cmake -DTESTHOST=... -DPLUGIN=... -DSOUNDS=<folder> -DWORK_DIR=... -DMISSING=xaudio2_8|mfplat
#         -P missing_engine_plugin.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOUNDS}/ DESTINATION ${WORK_DIR})
file(COPY ${PLUGIN} DESTINATION ${WORK_DIR})
get_filename_component(plugin_name ${PLUGIN} NAME)
file(WRITE ${WORK_DIR}/run.scn "spec 8\ninitialize\nreverser 1\npower 3\nframe time=0 current=0\n"
  "frames 5 step=16 speed=10 current=300\nframe time=200 speed=12 current=0\nframe time=233\n")
set(ENV{WINEDLLOVERRIDES} "$ENV{WINEDLLOVERRIDES};${MISSING}=d")
execute_process(COMMAND wine ${TESTHOST} ${WORK_DIR}/${plugin_name} ${WORK_DIR}/run.scn ${WORK_DIR}/run.trace
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the test host failed (${result}): ${errors}")
endif()
file(READ ${WORK_DIR}/run.trace trace)
string(REGEX MATCHALL "frame [0-9]+ time=" frames "${trace}")
list(LENGTH frames frame_count)
if(frame_count LESS 8)
  message(FATAL_ERROR "not every frame ran:\n${trace}")
endif()
file(READ "${WORK_DIR}/XAudio2初期化ログ.txt" log)
if(MISSING STREQUAL "xaudio2_8")
  # 0x8007007e: the module was not found; no sound is loaded without an engine.
  if(NOT log MATCHES "XAudio2作成失敗\r?\nエラー:0x8007007e" OR log MATCHES "ソースボイス")
    message(FATAL_ERROR "unexpected start-up log:\n${log}")
  endif()
else()
  set(engine_missing FALSE)
  if(log MATCHES "XAudio2作成失敗\r?\nエラー:0x8007007e" AND NOT log MATCHES "ソースボイス")
    set(engine_missing TRUE)
  endif()
  # Or the engine runs, every sound fails to decode, and the start-up completes.
  set(nothing_decoded FALSE)
  if(log MATCHES "XAudio2作成成功" AND log MATCHES "ソースボイスの作成失敗"
     AND NOT log MATCHES "ソースボイスの作成成功" AND log MATCHES "XAudio2初期化完了")
    set(nothing_decoded TRUE)
  endif()
  if(NOT engine_missing AND NOT nothing_decoded)
    message(FATAL_ERROR "unexpected start-up log:\n${log}")
  endif()
endif()
