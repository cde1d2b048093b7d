# keld_add_fuzzer(NAME SOURCES src... LIBS lib... CORPUS dir)
#
# With KELD_FUZZ (a clang build) the target is a libFuzzer program listed in
# <build>/fuzzers.txt, which scripts/test runs for a short time on a copy of its corpus.
# Without it the same entry point is linked with a small driver that replays every file
# of the corpus once, registered as a test, so the seeds run in every build.
function(keld_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(KELD_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KELD_FUZZERS "${name}|${F_CORPUS}")
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${name})
  elseif(KELD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${KELD_SOURCE_ROOT}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
  endif()
endfunction()

# Writes <build>/fuzzers.txt: one line per fuzzer, "program corpus-dir".
function(keld_write_fuzzer_list)
  get_property(list GLOBAL PROPERTY KELD_FUZZERS)
  set(text "")
  foreach(entry IN LISTS list)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 corpus)
    string(APPEND text "$<TARGET_FILE:${name}> ${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${text}")
endfunction()
