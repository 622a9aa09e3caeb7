# suite_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [QT])
# Builds one GoogleTest binary and registers each of its tests with CTest.
# The binary links the project's test main, which points HOME, XDG_CONFIG_HOME
# and the temporary folder at a private directory before any thread starts.
function(suite_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testmain_qt GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testmain GTest::gmock)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "LC_ALL=C.UTF-8" ${T_ENV})
  if(T_QT AND NOT "QT_QPA_PLATFORM=xcb" IN_LIST T_ENV)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
