# camdrive-bench.exe run, compare and curves under Wine, against the Linux
# bench. The exe runs from a folder of its own with camdrive.dll beside it,
# as a release ships them, so the run finds its plug-in there.
#  - run --no-audio of a short drive gives the Linux bench's trace.csv byte
#    for byte, and camdrive made no audio engine;
#  - a train folder and an OUT_FOLDER with Japanese names work;
#  - compare finds the Windows and the Linux runs alike and writes its page;
#  - curves lists what the Linux bench lists, and draws no picture;
#  - run --help says that run.wav needs the Linux bench, under WSL;
#  - a run with sound (the default) is paced in real time, plays through
#    Wine's audio and marks camdrive's sounds in trace.csv and the summary.
#
# Both host timerstop (each its own build) as the train's ATS plug-in, so
# that the brake the drive asks for is returned.
#
#   cmake -DBENCH=camdrive-bench.exe -DPLUGIN=camdrive.dll -DTIMERSTOP=timerstop.dll
#         -DREFERENCE_BENCH=.../build/linux/tools/camdrive-bench -DREFERENCE_TIMERSTOP=.../timerstop.so
#         -DEXAMPLE_TRAIN=... -DSCENARIO=... -DPACED_SCENARIO=... -DWORK_DIR=... -P windows_run.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS ${REFERENCE_BENCH})
  message(FATAL_ERROR "no Linux bench at ${REFERENCE_BENCH}: build the linux preset first")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/release)
file(COPY ${BENCH} ${PLUGIN} DESTINATION ${WORK_DIR}/release)
get_filename_component(exe_name ${BENCH} NAME)
set(exe ${WORK_DIR}/release/${exe_name})
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${WORK_DIR}/train)
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${WORK_DIR}/試験列車フォルダー/列車)

set(failures "")

# A path the Windows way: Wine's drive Z: is the root of this file system.
function(windows_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Runs the exe under Wine with Windows paths; sets <prefix>_result and <prefix>_output.
function(run_windows prefix)
  set(arguments "")
  foreach(argument IN LISTS ARGN)
    if(argument MATCHES "^/")
      windows_path(argument "${argument}")
    endif()
    list(APPEND arguments "${argument}")
  endforeach()
  execute_process(COMMAND wine ${exe} ${arguments} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors
    TIMEOUT 240)
  set(${prefix}_result "${result}" PARENT_SCOPE)
  set(${prefix}_output "${output}${errors}" PARENT_SCOPE)
endfunction()

function(expect_file file what)
  if(NOT EXISTS "${file}")
    set(failures "${failures}${what}: no ${file}\n" PARENT_SCOPE)
  endif()
endfunction()

# The start-up log of a run below OUT: camdrive made no engine.
function(expect_no_engine out what)
  file(GLOB_RECURSE logs "${out}/run/*/XAudio2初期化ログ.txt")
  set(found FALSE)
  foreach(log IN LISTS logs)
    file(READ "${log}" text)
    string(FIND "${text}" "XAudio2作成失敗" failed)
    string(FIND "${text}" "エラー:0x80004004" refused)
    string(FIND "${text}" "成功" succeeded)
    if(NOT failed EQUAL -1 AND refused GREATER failed AND succeeded EQUAL -1)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    set(failures "${failures}${what}: camdrive's start-up log does not say the engine was refused (${logs})\n" PARENT_SCOPE)
  endif()
endfunction()

# The Linux bench's run of the same drive.
execute_process(COMMAND ${REFERENCE_BENCH} run --no-audio ${WORK_DIR}/train ${SCENARIO} ${WORK_DIR}/linux
    --sub-plugin ${REFERENCE_TIMERSTOP}
  RESULT_VARIABLE linux_result OUTPUT_VARIABLE linux_output ERROR_VARIABLE linux_errors TIMEOUT 240)
if(NOT linux_result EQUAL 0)
  message(FATAL_ERROR "the Linux bench's run --no-audio failed (${linux_result}):\n${linux_output}${linux_errors}")
endif()

# The Windows bench, once with plain names and once with Japanese ones.
foreach(case "train|windows" "試験列車フォルダー/列車|出力フォルダー・日本語")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 train)
  list(GET case 1 out)
  run_windows(windows run --no-audio ${WORK_DIR}/${train} ${SCENARIO} ${WORK_DIR}/${out} --sub-plugin ${TIMERSTOP})
  if(NOT windows_result EQUAL 0)
    string(APPEND failures "run --no-audio of ${train} into ${out} exits ${windows_result}:\n${windows_output}\n")
    continue()
  endif()
  string(FIND "${windows_output}" "\naudio: none (--no-audio)\n" at)
  if(at EQUAL -1)
    string(APPEND failures "run --no-audio of ${train}: the summary does not say \"audio: none (--no-audio)\":\n${windows_output}\n")
  endif()
  expect_file(${WORK_DIR}/${out}/report.html "run --no-audio of ${train}")
  if(EXISTS ${WORK_DIR}/${out}/run.wav)
    string(APPEND failures "run --no-audio of ${train} wrote run.wav\n")
  endif()
  expect_no_engine(${WORK_DIR}/${out} "run --no-audio of ${train}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/linux/trace.csv ${WORK_DIR}/${out}/trace.csv
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    execute_process(COMMAND diff ${WORK_DIR}/linux/trace.csv ${WORK_DIR}/${out}/trace.csv OUTPUT_VARIABLE difference)
    string(SUBSTRING "${difference}" 0 3000 difference)
    string(APPEND failures "run --no-audio of ${train}: trace.csv differs from the Linux bench's:\n${difference}\n")
  endif()
endforeach()

# compare: the Windows run against the Linux run, on Windows.
run_windows(compare compare ${WORK_DIR}/linux ${WORK_DIR}/出力フォルダー・日本語 ${WORK_DIR}/compared)
if(NOT compare_result EQUAL 0)
  string(APPEND failures "compare of the Linux and the Windows runs exits ${compare_result}:\n${compare_output}\n")
endif()
expect_file(${WORK_DIR}/compared/compare.html "compare")

# curves: the same positions as the Linux bench lists, and no picture.
run_windows(curves curves ${WORK_DIR}/試験列車フォルダー/列車 ${WORK_DIR}/曲線)
execute_process(COMMAND ${REFERENCE_BENCH} curves ${WORK_DIR}/train ${WORK_DIR}/linux_curves
  RESULT_VARIABLE linux_curves_result OUTPUT_VARIABLE linux_curves_output)
string(REGEX REPLACE "plot: [^\n]*\n" "" windows_listing "${curves_output}")
# The Windows bench names the tables with the system's separator.
string(REPLACE "\\" "/" windows_listing "${windows_listing}")
string(REGEX REPLACE "plot: [^\n]*\n" "" linux_listing "${linux_curves_output}")
if(NOT curves_result EQUAL 0 OR NOT windows_listing STREQUAL linux_listing OR linux_listing STREQUAL "")
  string(APPEND failures "curves exits ${curves_result} (Linux ${linux_curves_result}) and lists\n${curves_output}\n"
    "where the Linux bench lists\n${linux_curves_output}\n")
endif()
string(FIND "${curves_output}" "plot:  none, this Windows bench draws no pictures" at)
if(at EQUAL -1 OR EXISTS ${WORK_DIR}/曲線/curves.png)
  string(APPEND failures "curves does not say that it draws no picture:\n${curves_output}\n")
endif()

# run --help says where run.wav comes from.
run_windows(help run --help)
foreach(wanted "run.wav needs the Linux bench's lock-step engine" "under WSL" "/mnt/c/Trains/x" "--no-audio")
  string(FIND "${help_output}" "${wanted}" at)
  if(at EQUAL -1 OR NOT help_result EQUAL 0)
    string(APPEND failures "run --help (exit ${help_result}) does not say \"${wanted}\":\n${help_output}\n")
  endif()
endforeach()

# The paced run: it takes at least the time it drives, and the camshaft's
# step sounds and the motor sound are marked where camdrive started them.
string(TIMESTAMP paced_start "%s" UTC)
run_windows(paced run ${WORK_DIR}/train ${PACED_SCENARIO} ${WORK_DIR}/paced --sub-plugin ${TIMERSTOP})
string(TIMESTAMP paced_end "%s" UTC)
math(EXPR paced_seconds "${paced_end} - ${paced_start}")
if(NOT paced_result EQUAL 0)
  string(APPEND failures "the paced run exits ${paced_result}:\n${paced_output}\n")
elseif(paced_seconds LESS 3)
  string(APPEND failures "the paced run of 4 s took ${paced_seconds} s: it was not paced\n")
else()
  file(STRINGS ${WORK_DIR}/paced/trace.csv rows)
  list(GET rows 0 header)
  string(REPLACE "," ";" header "${header}")
  list(FIND header started started_column)
  set(marked "")
  foreach(row IN LISTS rows)
    string(REPLACE "," ";" fields "${row}")
    list(LENGTH fields count)
    if(count GREATER started_column)
      list(GET fields ${started_column} started)
      if(NOT started STREQUAL "" AND NOT started STREQUAL "started")
        string(APPEND marked "${started}|")
      endif()
    endif()
  endforeach()
  foreach(wanted "kamujiku/" "motor")
    string(FIND "${marked}" "${wanted}" at)
    if(at EQUAL -1)
      string(APPEND failures "the paced run's trace.csv marks no ${wanted} sound (marked: ${marked}):\n${paced_output}\n")
    endif()
  endforeach()
  string(REGEX MATCH "sounds played \\(starts\\):\n(  [^\n]*\n)*  kamujiku/" listed "${paced_output}")
  if(listed STREQUAL "")
    string(APPEND failures "the paced run's summary lists no camshaft sound:\n${paced_output}\n")
  endif()
  string(FIND "${paced_output}" "\nrun speed: paced in real time (" at)
  if(at EQUAL -1)
    string(APPEND failures "the paced run's summary does not say it was paced in real time:\n${paced_output}\n")
  endif()
  if(EXISTS ${WORK_DIR}/paced/run.wav)
    string(APPEND failures "the paced run wrote run.wav, which only the Linux bench renders\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
