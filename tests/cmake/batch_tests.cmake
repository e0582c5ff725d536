# Writes the CTest file of one test program whose tests run a few to a process (VISTREL_TEST_BATCH):
#   cmake -D PROGRAM=EXE -D OUT=FILE -D BATCH=N -D LABELS=L -D WORKDIR=DIR -D TIMEOUT=S -P batch_tests.cmake
# Run by CTest before the tests, whenever the program is newer than FILE. Each test suite's tests go, in
# the order the program lists them, into processes of at most N tests, named SUITE when one process
# takes them all and SUITE:KofM otherwise; each is given its tests by name (--gtest_filter=A.x:A.y).
# A test named ReleaseOnly... keeps a process of its own under its own name, so that `ctest -E
# '[.]ReleaseOnly'` leaves it out as it does in a tree of one test a process. Disabled tests are not run.
cmake_minimum_required(VERSION 3.20)
foreach(var PROGRAM OUT BATCH LABELS WORKDIR TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "batch_tests.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 300
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# The listing: "Suite.  # TypeParam = ..." then "  Test  # GetParam() = ..." for each of its tests.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT line MATCHES "^  +([^ ]+)$" OR suite STREQUAL "")
    continue()
  endif()
  set(test "${CMAKE_MATCH_1}")
  if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
    continue()
  endif()
  if(test MATCHES "^ReleaseOnly")
    string(MAKE_C_IDENTIFIER "alone_${suite}.${test}" key)
    list(APPEND suites "${key}")
    set(name_${key} "${suite}.${test}")
    set(tests_${key} "${suite}.${test}")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "suite_${suite}" key)
  if(NOT seen_${key})
    set(seen_${key} TRUE)
    list(APPEND suites "${key}")
    set(name_${key} "${suite}")
  endif()
  list(APPEND tests_${key} "${suite}.${test}")
endforeach()

set(script "")
foreach(key IN LISTS suites)
  list(LENGTH tests_${key} count)
  math(EXPR parts "(${count} + ${BATCH} - 1) / ${BATCH}")
  foreach(part RANGE 1 ${parts})
    math(EXPR first "(${part} - 1) * ${BATCH}")
    math(EXPR size "${count} - ${first}")
    if(size GREATER BATCH)
      set(size ${BATCH})
    endif()
    list(SUBLIST tests_${key} ${first} ${size} chunk)
    list(JOIN chunk ":" filter)
    set(name "${name_${key}}")
    if(parts GREATER 1)
      string(APPEND name ":${part}of${parts}")
    endif()
    # A test's time-out is a bound for a hang, not for its time: a process of several has three
    # tests' worth at most (a hung one still ends the run well within CI's limit).
    set(times ${size})
    if(times GREATER 3)
      set(times 3)
    endif()
    math(EXPR timeout "${TIMEOUT} * ${times}")
    string(APPEND script "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
           "LABELS [==[${LABELS}]==] TIMEOUT ${timeout})\n")
  endforeach()
endforeach()
file(WRITE "${OUT}" "${script}")
