# Registers the CTest tests of a test executable (run at build time, after
# the executable is linked):
#   cmake -DTEST_EXECUTABLE=<exe> -DCTEST_FILE=<out> [-DRERUNS=<runs>] -P DiscoverSuites.cmake
# A process per suite keeps the test run fast under the sanitizers, where
# starting the executable costs more than most tests. A suite of more than
# TESTS_PER_ENTRY tests is cut into entries of that many at most, in the
# order they are listed ("CFFAnalyzerUnit.1of7", ...): a timeout is there to
# catch a hang, and a suite of minutes run beside the others on a busy
# machine passed its timeout with nothing hung. A start costs some 0.15 s of
# the checking build.
#
# RERUNS lists suites run again in an environment of their own, each run
# as "<name>|<VAR=value&VAR=value...>|<suite>,<suite>,...", runs separated
# by "^": each suite whose name begins with one of those, after the name of
# an instantiation of parameters ("EachSignal/VerifierSignals",
# "OutputFileDeathTest"), is registered again under "<name>.<suite>", cut
# the same way, with that environment.
set(TESTS_PER_ENTRY 3)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status})")
endif()
# CMake lists split at ";", which no suite or test name holds.
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, possibly
  # followed by a comment on the type parameter; test lines are indented by
  # two spaces, possibly followed by a comment on the value parameter.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(tests_${key} "")
  elseif(line MATCHES "^  ([^ #][^ ]*)( .*)?$" AND NOT suite STREQUAL "")
    list(APPEND tests_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(content "")
# Registers `suite` under `name`, cut into entries of TESTS_PER_ENTRY tests,
# with the environment `environment` (a CMake list of VAR=value, or empty).
function(register name suite environment)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(tests ${tests_${key}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    return()
  endif()
  set(entries "")
  if(count LESS_EQUAL TESTS_PER_ENTRY)
    list(APPEND entries "${name}=${suite}.*")
  else()
    math(EXPR parts "(${count} + ${TESTS_PER_ENTRY} - 1) / ${TESTS_PER_ENTRY}")
    set(part 0)
    set(index 0)
    while(index LESS count)
      math(EXPR part "${part} + 1")
      set(filter "")
      set(taken 0)
      while(index LESS count AND taken LESS TESTS_PER_ENTRY)
        list(GET tests ${index} test)
        if(filter STREQUAL "")
          set(filter "${suite}.${test}")
        else()
          string(APPEND filter ":${suite}.${test}")
        endif()
        math(EXPR index "${index} + 1")
        math(EXPR taken "${taken} + 1")
      endwhile()
      list(APPEND entries "${name}.${part}of${parts}=${filter}")
    endwhile()
  endif()
  foreach(entry IN LISTS entries)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} entryName)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${entry}" ${from} -1 filter)
    string(APPEND content
      "add_test([=[${entryName}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${filter}]=])\n"
      "set_tests_properties([=[${entryName}]=] PROPERTIES TIMEOUT 600)\n")
    if(NOT environment STREQUAL "")
      string(APPEND content
        "set_tests_properties([=[${entryName}]=] PROPERTIES ENVIRONMENT [=[${environment}]=])\n")
    endif()
  endforeach()
  set(content "${content}" PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS suites)
  register("${suite}" "${suite}" "")
endforeach()

if(DEFINED RERUNS AND NOT RERUNS STREQUAL "")
  string(REPLACE "^" ";" runs "${RERUNS}")
  foreach(run IN LISTS runs)
    string(REPLACE "|" ";" fields "${run}")
    list(GET fields 0 name)
    list(GET fields 1 environment)
    string(REPLACE "&" ";" environment "${environment}")
    list(GET fields 2 rerun)
    string(REPLACE "," ";" rerun "${rerun}")
    foreach(suite IN LISTS suites)
      foreach(named IN LISTS rerun)
        if(suite MATCHES "^([^/]*/)?${named}")
          register("${name}.${suite}" "${suite}" "${environment}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

file(WRITE "${CTEST_FILE}" "${content}")
