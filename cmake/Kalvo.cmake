# kalvo_subsystem(<name> [DEPENDS <targets>...])
# One static library per subsystem folder, made of every source file in it.
# New units join by being added to the folder; nobody edits a list.
function(kalvo_subsystem name)
  cmake_parse_arguments(K "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(kalvo_${name} STATIC ${srcs})
  target_include_directories(kalvo_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kalvo_${name} PUBLIC ${K_DEPENDS})
endfunction()

# kalvo_test_suite(<subsystem> [DEPENDS <targets>...] [GUI] [SHARDS <n>] [COST <seconds>])
# Every tests/<subsystem>/*.cpp goes into one test program, test_<subsystem>.
# SHARDS splits its cases into n ctest entries (test_<subsystem>_0 ...), which ctest
# runs side by side: one process of the window suite would otherwise hold the whole
# run up on a machine of two cores. Each window entry runs under an X server of its own.
# COST is the suite's rough length: a fresh machine has no timings of an earlier run,
# and ctest starts the most costly entries first, so that none is left to run alone.
function(kalvo_test_suite sub)
  cmake_parse_arguments(K "GUI" "SHARDS;COST" "DEPENDS" ${ARGN})
  if(NOT K_COST)
    set(K_COST 1)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${sub} ${srcs} ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp)
  target_include_directories(test_${sub} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${sub} PRIVATE ${K_DEPENDS} GTest::gtest GTest::gmock)
  target_compile_definitions(test_${sub} PRIVATE
    KALVO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KALVO_SYSTEM_DIR="${PROJECT_SOURCE_DIR}/System")
  add_dependencies(test_${sub} kalvo_system_data)
  set(command test_${sub} --gtest_color=no)
  if(K_GUI)
    target_compile_definitions(test_${sub} PRIVATE KALVO_GUI_TESTS)
    target_link_libraries(test_${sub} PRIVATE Qt6::Widgets Qt6::Test)
    # GL needs a real X server; Qt's offscreen platform has no OpenGL.
    # llvmpipe's worker threads and the shader-cache thread stay alive until exit,
    # and LeakSanitizer's thread tracer has crashed on them now and then; rendering
    # in the calling thread keeps the leak check at exit reliable.
    set(platform "QT_QPA_PLATFORM=xcb;LP_NUM_THREADS=0;MESA_SHADER_CACHE_DISABLE=true")
    set(command ${CMAKE_CURRENT_SOURCE_DIR}/xvfb-test.sh $<TARGET_FILE:test_${sub}> --gtest_color=no)
  else()
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  # intercept_tls_get_addr=0: this compiler's sanitizer runtime takes a dynamic
  # TLS block that happens to sit at a certain page offset for an old glibc
  # header, reads a bogus range from before it, and the leak checker's tracer
  # then crashes at exit after every test has passed, now and then, by layout.
  set(environment
    "${platform};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # A test that hangs (a modal dialog nobody answers) fails after 20 minutes instead of
  # holding the whole run up; the slowest entry takes a few minutes on two cores.
  set(timeout 1200)
  # Otherwise one test process per suite: starting a sanitized Qt process per test
  # case costs about a second each, far more than the tests themselves.
  if(NOT K_SHARDS)
    add_test(NAME test_${sub} COMMAND ${command} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(test_${sub} PROPERTIES ENVIRONMENT "${environment}" COST ${K_COST} TIMEOUT ${timeout})
    return()
  endif()
  math(EXPR last "${K_SHARDS} - 1")
  math(EXPR cost "${K_COST} / ${K_SHARDS}")
  foreach(i RANGE ${last})
    add_test(NAME test_${sub}_${i} COMMAND ${command} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(test_${sub}_${i} PROPERTIES
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${K_SHARDS};GTEST_SHARD_INDEX=${i}"
      COST ${cost} TIMEOUT ${timeout})
  endforeach()
endfunction()
