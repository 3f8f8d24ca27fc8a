# camdrive-bench.exe under Wine keeps its writes and its run's copy where
# they belong, through the Windows seams (real paths, the copy's files):
#  - an OUT_FOLDER inside the train folder written in other letter case
#    (TRAIN\out for train) is refused, and nothing is made there;
#  - a file over 256 MiB that camdrive does not read is refused by name
#    and not copied;
#  - a name that climbs past the top of the drive (Z:\) stops the run
#    before camdrive loads, naming the file and line;
#  - a train file named with a % that reads like an escape (100%0A.txt)
#    still lets the next run into the same OUT_FOLDER go ahead.
#
#   cmake -DBENCH=camdrive-bench.exe -DPLUGIN=camdrive.dll -DEXAMPLE_TRAIN=... -DSCENARIO=...
#         -DWORK_DIR=... -P windows_run_folder.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${WORK_DIR}/train)
set(failures "")

# `camdrive-bench.exe run --no-audio TRAIN SCENARIO OUT --plugin camdrive.dll`
# with Windows paths (Wine's drive Z: is the root); sets <prefix>_result and
# <prefix>_output.
function(run_bench prefix train out)
  string(REPLACE "/" "\\" train "Z:${train}")
  string(REPLACE "/" "\\" scenario "Z:${SCENARIO}")
  string(REPLACE "/" "\\" out "Z:${out}")
  string(REPLACE "/" "\\" plugin "Z:${PLUGIN}")
  execute_process(COMMAND wine ${BENCH} run --no-audio ${train} ${scenario} ${out} --plugin ${plugin}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 240)
  set(${prefix}_result "${result}" PARENT_SCOPE)
  set(${prefix}_output "${output}${errors}" PARENT_SCOPE)
endfunction()

function(expect prefix what)
  foreach(wanted IN LISTS ARGN)
    string(FIND "${${prefix}_output}" "${wanted}" at)
    if(at EQUAL -1)
      set(failures "${failures}${what}: the output does not say \"${wanted}\":\n${${prefix}_output}\n" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# OUT_FOLDER inside the train, in other letter case.
run_bench(inside ${WORK_DIR}/train ${WORK_DIR}/TRAIN/out)
if(inside_result EQUAL 0 OR EXISTS ${WORK_DIR}/train/out)
  string(APPEND failures "run into TRAIN\\out exits ${inside_result} and leaves train/out:\n${inside_output}\n")
endif()
expect(inside "run into TRAIN\\out" "it lies in the train folder" "give another OUT_FOLDER")

# A large file camdrive does not read: sparse, so it costs no room here.
file(MAKE_DIRECTORY ${WORK_DIR}/train/video)
file(TOUCH ${WORK_DIR}/train/video/cab.mp4)
execute_process(COMMAND truncate -s 268435457 ${WORK_DIR}/train/video/cab.mp4 RESULT_VARIABLE truncated)
if(NOT truncated EQUAL 0)
  message(FATAL_ERROR "cannot make a sparse file with truncate")
endif()
run_bench(large ${WORK_DIR}/train ${WORK_DIR}/out-large)
file(GLOB_RECURSE copied "${WORK_DIR}/out-large/run/*cab.mp4")
if(NOT large_result EQUAL 1 OR copied)
  string(APPEND failures "run of a train with a 257 MiB video exits ${large_result} and copied [${copied}]:\n${large_output}\n")
endif()
expect(large "the 257 MiB video" "cab.mp4 is larger than 256 MiB (257 MiB) and camdrive does not read it"
  "move it out of the train folder")
file(REMOVE_RECURSE ${WORK_DIR}/train/video)

# A name past the top of the drive and down again.
string(REGEX REPLACE "^/" "" motor "${WORK_DIR}/train/motor/motor.wav")
string(REPLACE "/" "\\" motor "${motor}")
string(REPEAT "..\\" 40 up)
file(READ ${WORK_DIR}/train/AtsMotorConfig.txt config)
file(WRITE ${WORK_DIR}/train/AtsMotorConfig.txt "[Sound]\r\n0 = ${up}${motor}\r\n")
run_bench(past ${WORK_DIR}/train ${WORK_DIR}/out-past)
if(NOT past_result EQUAL 1 OR EXISTS ${WORK_DIR}/out-past/trace.csv)
  string(APPEND failures "run of a train naming a sound past Z:\\ exits ${past_result}:\n${past_output}\n")
endif()
expect(past "the sound past Z:\\" "AtsMotorConfig.txt(2): [Sound] 0 names" "past the top of its drive"
  "the run stops before camdrive loads")
file(WRITE ${WORK_DIR}/train/AtsMotorConfig.txt "${config}")

# Two runs into one OUT_FOLDER of a train with a % in a file name.
file(WRITE "${WORK_DIR}/train/100%0A.txt" "notes")
foreach(round 1 2)
  run_bench(again ${WORK_DIR}/train ${WORK_DIR}/out-again)
  if(NOT again_result EQUAL 0)
    string(APPEND failures "run ${round} into out-again exits ${again_result}:\n${again_output}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
