# Runs one fuzz target for a bounded time on a fresh copy of its seed corpus.
#   cmake -DFUZZER=... -DSEED_CORPUS=... -DRUN_DIRECTORY=... -DSECONDS=60
#         [-DMAX_LEN=...] [-DDICTIONARY=...] -P run_fuzzer.cmake
# New inputs go into the copy, never into the repository; an input that
# fails a check is kept under RUN_DIRECTORY/artifacts/ for reproduction
# (run the target on that file alone).
foreach(required FUZZER SEED_CORPUS RUN_DIRECTORY SECONDS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${required}=...")
  endif()
endforeach()

set(corpus ${RUN_DIRECTORY}/corpus)
file(REMOVE_RECURSE ${corpus})
file(MAKE_DIRECTORY ${corpus} ${RUN_DIRECTORY}/artifacts)
if(EXISTS ${SEED_CORPUS})
  file(GLOB seeds ${SEED_CORPUS}/*)
  file(COPY ${seeds} DESTINATION ${corpus})
endif()

set(arguments -max_total_time=${SECONDS} -print_final_stats=1 -timeout=20 -rss_limit_mb=2560
              -artifact_prefix=${RUN_DIRECTORY}/artifacts/)
if(DEFINED MAX_LEN AND NOT MAX_LEN STREQUAL "")
  list(APPEND arguments -max_len=${MAX_LEN})
endif()
if(DEFINED DICTIONARY AND EXISTS ${DICTIONARY})
  list(APPEND arguments -dict=${DICTIONARY})
endif()

# The fuzzer's own report goes to fuzz.log, whose final stats the test
# script prints as the run's summary.
execute_process(COMMAND ${FUZZER} ${arguments} ${corpus}
                WORKING_DIRECTORY ${RUN_DIRECTORY}
                RESULT_VARIABLE result
                ERROR_FILE ${RUN_DIRECTORY}/fuzz.log
                OUTPUT_FILE ${RUN_DIRECTORY}/fuzz.out)
file(STRINGS ${RUN_DIRECTORY}/fuzz.log stats REGEX "^stat::")
foreach(line IN LISTS stats)
  message(STATUS "${line}")
endforeach()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the failing input is in ${RUN_DIRECTORY}/artifacts/")
endif()
