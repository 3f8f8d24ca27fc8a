# The example train with every motor sound's pitch below 1 (frequency curves
# from 0.5 to 0.8), through the built plug-in in the test host: frames whose
# speed is not a number (no ratio is sent then) and ordinary frames. A voice
# left at the engine's starting ratio of 1 plays above its limit, and FAudio
# (also inside Wine's XAudio2) then writes past its resampling buffer.
#
#   cmake -DTESTHOST=... -DPLUGIN=... -DTRAIN=<example train> -DWORK_DIR=...
#         [-DEMULATOR=wine] [-DVALGRIND=valgrind] [-DRUNS=n] -P low_pitch_train.cmake

if(NOT RUNS)
  set(RUNS 1)
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${TRAIN}/ DESTINATION ${WORK_DIR})
file(COPY ${PLUGIN} DESTINATION ${WORK_DIR})
get_filename_component(plugin_name ${PLUGIN} NAME)
foreach(state power brake neutral)
  file(WRITE ${WORK_DIR}/motor/${state}_frequency.csv "km/h,motor,gear,blower\n0,0.5,0.5,0.5\n120,0.8,0.8,0.8\n")
endforeach()
file(WRITE ${WORK_DIR}/run.scn "spec 8\ninitialize\nreverser 1\npower 3\n"
  "frames 300 step=16 speed=nan current=0\n"
  "frames 300 step=17 speed=20 current=250\n"
  "frames 100 step=16 speed=nan current=-100\n"
  "frames 100 step=16 speed=60 current=0\n")

set(command ${TESTHOST} ${WORK_DIR}/${plugin_name} ${WORK_DIR}/run.scn ${WORK_DIR}/run.trace)
if(EMULATOR)
  list(PREPEND command ${EMULATOR})
endif()
if(VALGRIND)
  list(PREPEND command ${VALGRIND} -q --error-exitcode=99)
endif()
foreach(run RANGE 1 ${RUNS})
  file(REMOVE ${WORK_DIR}/run.trace)
  execute_process(COMMAND ${command} RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "run ${run} of ${RUNS} failed (${result}):\n${errors}")
  endif()
  file(READ ${WORK_DIR}/run.trace trace)
  string(REGEX MATCHALL "frame [0-9]+ time=" frames "${trace}")
  list(LENGTH frames frame_count)
  if(frame_count LESS 800)
    message(FATAL_ERROR "run ${run}: only ${frame_count} frames ran:\n${errors}")
  endif()
endforeach()
# The motor voices were made, so the runs played them.
file(READ "${WORK_DIR}/XAudio2初期化ログ.txt" log)
string(REGEX MATCHALL "ソースボイスの作成成功\r?\nファイル名：[^\r\n]*motor[/\\\\](motor|gear|blower)\\.wav" motors "${log}")
list(LENGTH motors motor_count)
if(NOT motor_count EQUAL 3)
  message(FATAL_ERROR "the motor voices were not all made:\n${log}")
endif()
