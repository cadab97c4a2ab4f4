# The drop helper: the desktop's handler of record archives, which hands them to the
# running program or starts it with them.
file(GLOB HW_DROPHELPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(drophelper STATIC ${HW_DROPHELPER_SOURCES})
target_include_directories(drophelper PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(drophelper PUBLIC os)

add_executable(Quillet ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Quillet PRIVATE drophelper wx::core)

file(GLOB HW_DROPHELPER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(drophelper_tests SOURCES ${HW_DROPHELPER_TESTS} LIBS drophelper os_testing)
if(TARGET drophelper_tests)
  add_dependencies(drophelper_tests Quillet)
  target_compile_definitions(drophelper_tests PRIVATE HW_QUILLET_PATH="$<TARGET_FILE:Quillet>")
endif()
