# The program's start with 100,000 records, on the real program: the frame shown, the record
# list painted and usable. The probe is preloaded into the program and links nothing of ours,
# so the same probe times any build. Needs a display: run under xvfb-run.
if(HW_BUILD_BENCH)
  add_library(start_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/src/start_probe.cpp)
  # The loop's turns are watched through a header of the kit's: nothing of ours is linked.
  target_include_directories(start_probe PRIVATE ${CMAKE_SOURCE_DIR}/platform/kit/include)
  target_link_libraries(start_probe PRIVATE wx::core PkgConfig::HW_GLIB)
  target_link_options(start_probe PRIVATE ${HW_SHARED_NO_UNDEFINED})
  set_target_properties(start_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/src/start_bench.cpp)
  target_link_libraries(start_bench PRIVATE os os_testing settings records records_db)
  set_target_properties(start_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(start_bench start_probe)
endif()
