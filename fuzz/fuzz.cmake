# Fuzz targets for every reader of outside bytes. Each target defines LLVMFuzzerTestOneInput.
# With HW_BUILD_FUZZ (clang) they are libFuzzer binaries; otherwise each is linked with a
# small driver that replays its seed corpus, and CTest runs that replay, so the targets build
# and their seeds pass in every build.
add_library(fuzz_replay_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)

# hw_add_fuzz(<name> SOURCES ... LIBS ... [CORPUS <folder under fuzz/corpus>])
function(hw_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(HW_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE fuzz_replay_driver)
    if(HW_BUILD_TESTS AND F_CORPUS)
      add_test(NAME ${name}_replay COMMAND ${name} ${CMAKE_CURRENT_LIST_DIR}/corpus/${F_CORPUS})
    endif()
  endif()
endfunction()

hw_add_fuzz(fuzz_evt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_evt.cpp LIBS ecg CORPUS evt)
hw_add_fuzz(fuzz_memfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_memfile.cpp LIBS core)
