# suite_add_test(NAME name SOURCES ... LIBS ... [LABELS label] [ENV K=V ...] [TIMEOUT s] [RESOURCE_LOCK name]
#                [QT] [THREADED])
# Builds one GoogleTest binary and registers each of its tests with CTest.
# The binary links the project's test main, which points HOME, XDG_CONFIG_HOME
# and the temporary folder at a private directory and sets the C.UTF-8 locale
# before any thread starts. ENV entries are compiled into the binary and set by
# that main, so they hold for CTest's listing run too (QT binaries default to
# QT_QPA_PLATFORM=offscreen; pass ENV QT_QPA_PLATFORM=xcb for real windows).
# The ThreadSanitizer build keeps only the binaries marked THREADED: those
# that exercise the threads of the framework, the SDK engine (and its window
# handles' display readers), the simulated service, or a program's own
# threads beside them (scripts/tsan.supp ignores only the intercepted calls
# that Qt's libraries make, nothing of ours). RESOURCE_LOCK
# serialises the binary's tests with every other test holding that lock (for
# example "process-list" for tests that read or populate the process list).
function(suite_add_test)
  cmake_parse_arguments(T "QT;THREADED" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(SANITIZE STREQUAL "thread" AND NOT T_THREADED)
    return()
  endif()
  set(extra)
  if(T_ENV)
    string(REPLACE "\"" "\\\"" env_text "${T_ENV}")
    set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cpp)
    file(WRITE ${env_file}.in
      "// Generated: the environment this test binary sets before it runs.\n"
      "namespace testenv { const char* SuiteTestEnvironment() { return \"${env_text}\"; } }\n")
    configure_file(${env_file}.in ${env_file} COPYONLY)
    set(extra ${env_file})
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${extra})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testmain_qt GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testmain GTest::gmock)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "suite_add_test(${T_NAME}): one label per test binary")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT} ${lock})
endfunction()

# suite_add_testing_target(NAME name LIB library HEADERS header...)
# An interface target through which other folders' tests (and benchmarks)
# reach this folder's testing friends: it links LIB and puts on the include
# path only the named headers of this folder's tests/ (linked into a folder
# of the build tree of their own), not the rest of tests/.
function(suite_add_testing_target)
  cmake_parse_arguments(T "" "NAME;LIB" "HEADERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_include)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(header ${T_HEADERS})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/tests/${header} ${dir}/${header} SYMBOLIC)
  endforeach()
  add_library(${T_NAME} INTERFACE)
  target_include_directories(${T_NAME} INTERFACE ${dir})
  target_link_libraries(${T_NAME} INTERFACE ${T_LIB})
endfunction()
