# cmake -DTRAIN=example_train -DWORK=dir -P make_fixtures.cmake
# Folders for the report's browser tests:
#   WORK/hostile/<name with markup>: the example train with a key made of
#     markup in BenchHost.txt (the check reports it by its text);
#   WORK/nosound: the station run's page without run.wav beside it.
file(REMOVE_RECURSE "${WORK}/hostile" "${WORK}/nosound")
set(hostile "${WORK}/hostile/<img id=injected src=x onerror=\"window.injected=true\">")
file(MAKE_DIRECTORY "${hostile}")
file(COPY "${TRAIN}/" DESTINATION "${hostile}")
file(APPEND "${hostile}/BenchHost.txt" "\n</script><script>Object.assign(window,{injected:1})</script> = 1\n")
file(MAKE_DIRECTORY "${WORK}/nosound")
file(COPY "${WORK}/station/report.html" DESTINATION "${WORK}/nosound")
