# camdrive loaded by hosting programs whose exports of the names it looks up
# are not what it expects: variables (a program that knows nothing of these
# names), or an audio hook table that is shorter, of another kind, longer or
# nowhere; and, as the simulator, one that exports none of them. Load,
# frames and Dispose go through, the hook is used only when its table is one
# camdrive can use, and the engine is made unless the program's
# HostWithoutAudio function says otherwise.
#
#   cmake -DHOOK_HOST=... -DDATA_HOST=... -DPLAIN_HOST=... -DPLUGIN=... -DWORK_DIR=... [-DEMULATOR=wine] -P host_exports.cmake

# program | case | what the program's hook heard | the engine
set(cases
  "PLAIN_HOST|none|engines created 0, released 0|made"
  "DATA_HOST|data|engines created 0, released 0|made"
  "HOOK_HOST|whole|engines created 1, released 1|made"
  "HOOK_HOST|later|engines created 1, released 1|made"
  "HOOK_HOST|shorter|engines created 0, released 0|made"
  "HOOK_HOST|wrong-magic|engines created 0, released 0|made"
  "HOOK_HOST|nowhere|engines created 0, released 0|made"
  "HOOK_HOST|without-audio|engines created 0, released 0|refused")

file(REMOVE_RECURSE ${WORK_DIR})
get_filename_component(plugin_name ${PLUGIN} NAME)
set(failures "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 case)
  list(GET fields 2 heard_expected)
  list(GET fields 3 engine_expected)
  set(folder ${WORK_DIR}/${case})
  file(MAKE_DIRECTORY ${folder})
  file(COPY ${PLUGIN} DESTINATION ${folder})
  execute_process(COMMAND ${EMULATOR} ${${program}} ${folder}/${plugin_name} ${case}
    RESULT_VARIABLE result OUTPUT_VARIABLE heard ERROR_VARIABLE errors)
  string(STRIP "${heard}" heard)
  set(log "")
  if(EXISTS "${folder}/XAudio2初期化ログ.txt")
    file(READ "${folder}/XAudio2初期化ログ.txt" log)
  endif()
  set(engine "none in the log")
  if(log MATCHES "XAudio2作成成功")
    set(engine made)
  elseif(log MATCHES "XAudio2作成失敗\r?\nエラー:0x80004004")
    set(engine refused)
  endif()
  if(NOT result EQUAL 0 OR NOT heard STREQUAL heard_expected OR NOT engine STREQUAL engine_expected)
    string(APPEND failures "\n${case}: exit ${result}, heard \"${heard}\" (expected \"${heard_expected}\"), "
      "engine ${engine} (expected ${engine_expected})\n${errors}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "camdrive and its host's exports:${failures}")
endif()
