# The one way to declare a test. z32_add_test owns what every test of a kind shares: the Wine
# session, the emulator of a cross build, the timeout, the labels and the environment; a test
# file says only what is its own.
#
#   z32_add_test(NAME <name> COMMAND <target-or-program> [<arg>...]
#                [KIND program|stream|script|session]   program when not given
#                [TIMEOUT <seconds>]                    instead of the kind's
#                [ENVIRONMENT <VAR=value>...]
#                [LABELS <label>...]                    besides the kind and the folder
#                [EMULATOR_OPTION <option>]
#                [PROPERTIES <property> <value>...])    any other test property
#
# Tests that ctest discovers as it runs (GoogleTest cases) get the same through
# z32_discovered_tests, below.
#
# Examples: a program of ours run once more with a setting of its own, and a Python driver that
# runs the built tool itself (under Wine: --emulator=.../wine-run.sh is appended):
#
#   z32_add_test(NAME z32misc_tests_threads_2 COMMAND z32misc_tests --gtest_filter=Resample*
#                ENVIRONMENT Z32MISC_THREADS=2)
#   z32_add_test(NAME z32resize_Info KIND script TIMEOUT 1800 EMULATOR_OPTION --emulator
#                COMMAND ${Z32_TEST_PYTHON} z32resize_test.py --tool $<TARGET_FILE:z32resize> Info)
#
# A COMMAND that names a target is a program of this build: a cross build runs it under its
# emulator (Wine for Windows, qemu-user for other processors), and under Wine the test requires
# the session. Any other command runs on the host; when it starts programs of this build itself,
# EMULATOR_OPTION names the option it takes them by: each word of the emulator is appended as
# <option>=<word> (nothing when the build runs its programs directly), and under Wine the test
# requires the session too. Labels are the kind, the folder the test is declared in ("tests",
# "tests/digest", "fuzz") and "wine" for a test in the session; `ctest -L` selects by them.
#
# No word of COMMAND may be one of the keywords above. Every test must be declared through
# z32_add_test: at the end of the configure step a test added another way is an error, so that
# none runs without the session or its kind's timeout.

# Kinds of test and their timeouts in seconds.
#   program  a test program of ours, run whole or with a filter (GoogleTest programs)
#   stream   a program of ours replaying a fixed stream of calls or inputs (digest, fuzz corpus)
#   script   a host command around the built programs (the Python drivers)
#   session  the Wine session's own setup and cleanup
set(Z32_TEST_KINDS program=900 stream=300 script=600 session=300)

# Debian's interpreter, where python3-pil lives; another python3 may come first on PATH.
set(Z32_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 with Pillow for the tool tests")

# z32_discovered_tests(<test-list-var> [KIND <kind>] [TIMEOUT <seconds>] [LABELS <label>...]):
# the tests ctest discovers when it runs (GoogleTest's discovery in z32_add_gtest, whose
# TEST_LIST names <test-list-var>) get the timeout and labels of their kind, as z32_add_test
# gives them. They run on the host only, so no emulator and no session.
function(z32_discovered_tests list_var)
  cmake_parse_arguments(ARG "" "KIND;TIMEOUT" "LABELS" ${ARGN})
  _z32_test_settings(timeout labels "${ARG_KIND}" "${ARG_TIMEOUT}" FALSE ${ARG_LABELS})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list_var}_properties.cmake)
  file(WRITE ${file} "if(${list_var})\n"
                     "  set_tests_properties(\${${list_var}} PROPERTIES TIMEOUT ${timeout}\n"
                     "                       LABELS \"${labels}\")\n"
                     "endif()\n")
  # After the discovery's own file, which sets the list.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(_z32_test_settings timeout_var labels_var kind timeout in_session)
  if(NOT kind)
    set(kind program)
  endif()
  set(kind_timeout "")
  foreach(entry IN LISTS Z32_TEST_KINDS)
    if(entry MATCHES "^${kind}=([0-9]+)$")
      set(kind_timeout ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(kind_timeout STREQUAL "")
    message(FATAL_ERROR "z32_add_test: unknown KIND '${kind}' (kinds: ${Z32_TEST_KINDS})")
  endif()
  if(NOT timeout)
    set(timeout ${kind_timeout})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(labels ${kind} ${folder} ${ARGN})
  if(in_session)
    list(APPEND labels wine)
  endif()
  list(REMOVE_DUPLICATES labels)
  set(${timeout_var} ${timeout} PARENT_SCOPE)
  set(${labels_var} ${labels} PARENT_SCOPE)
endfunction()

function(z32_add_test)
  cmake_parse_arguments(ARG "" "NAME;KIND;TIMEOUT;EMULATOR_OPTION"
                        "COMMAND;ENVIRONMENT;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "z32_add_test: NAME and COMMAND are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "z32_add_test(${ARG_NAME}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  # A target runs under the emulator by itself (its CROSSCOMPILING_EMULATOR); a host command
  # that starts our programs is given the emulator's words.
  list(GET ARG_COMMAND 0 program)
  set(emulated FALSE)
  if(TARGET ${program})
    set(emulated TRUE)
  elseif(DEFINED ARG_EMULATOR_OPTION)
    set(emulated TRUE)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      list(APPEND ARG_COMMAND ${ARG_EMULATOR_OPTION}=${word})
    endforeach()
  endif()
  set(in_session FALSE)
  if(Z32_WINE AND emulated AND NOT ARG_KIND STREQUAL "session")
    set(in_session TRUE)
  endif()

  _z32_test_settings(timeout labels "${ARG_KIND}" "${ARG_TIMEOUT}" ${in_session} ${ARG_LABELS})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${timeout} LABELS "${labels}")
  if(in_session)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED wine_session)
  endif()
  if(ARG_ENVIRONMENT)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_PROPERTIES)
    set_tests_properties(${ARG_NAME} PROPERTIES ${ARG_PROPERTIES})
  endif()
  set_property(GLOBAL APPEND PROPERTY Z32_DECLARED_TESTS ${ARG_NAME})
endfunction()

# One Wine session (prefix and virtual display) for the whole run: made before the first test
# in it, stopped after the last unless the test command started it. wine-run.sh also starts it
# on demand, for a program run by hand.
if(Z32_WINE AND BUILD_TESTING)
  z32_add_test(NAME wine_session_start KIND session
               COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --start-fixture
               PROPERTIES FIXTURES_SETUP wine_session)
  z32_add_test(NAME wine_session_stop KIND session
               COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --stop-fixture
               PROPERTIES FIXTURES_CLEANUP wine_session)
endif()

# Every test of the project's folders must have come through z32_add_test.
function(_z32_check_test_declarations)
  get_property(declared GLOBAL PROPERTY Z32_DECLARED_TESTS)
  set(folders ${PROJECT_SOURCE_DIR})
  set(undeclared "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${folder} ours)
    if(NOT ours)
      continue()
    endif()
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST declared)
        list(APPEND undeclared ${test})
      endif()
    endforeach()
  endwhile()
  if(undeclared)
    message(SEND_ERROR "Tests added without z32_add_test (cmake/Z32Testing.cmake): "
                       "${undeclared}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _z32_check_test_declarations)
