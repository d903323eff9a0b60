# Run after a test program is built: lists its tests and writes one CTest entry per suite, named
# "<program>:<suite>", that runs the suite in one process. A program that takes long to start
# (the sanitizer trees' largest are hundreds of megabytes) pays its start-up once per suite rather
# than once per test; a failing test is still named in the entry's output ("[  FAILED  ] ...").
# In: PROGRAM, NAME, OUT, LABELS (comma-separated), TIMEOUT, LIST_TIMEOUT.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
  TIMEOUT ${LIST_TIMEOUT})
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the tests of ${PROGRAM} failed (${status}):\n${listing}${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" LABELS "${LABELS}")
set(script "")
foreach(line IN LISTS lines)
  # Suites start at the left edge, tests are indented; typed and parameterised suites carry a
  # "  # TypeParam = ..." comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${NAME}:${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${NAME}:${suite}]==] PROPERTIES LABELS [==[${LABELS}]==] "
      "TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
