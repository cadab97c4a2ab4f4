# The card library libPlexmod.so. Its code is built once as a static library (linked whole
# by the shared library and by the tests); the shared library adds the ordinal table, its one
# exported symbol, and hides everything else behind a version script.
file(GLOB HW_PLEXMOD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(plexmod_impl STATIC ${HW_PLEXMOD_SOURCES})
target_include_directories(plexmod_impl PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(plexmod_impl PUBLIC os PRIVATE core)
set_target_properties(plexmod_impl PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(Plexmod SHARED ${CMAKE_CURRENT_LIST_DIR}/src/table/ordinal_table.cpp)
target_include_directories(Plexmod PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(Plexmod PRIVATE plexmod_impl)
set_target_properties(Plexmod PROPERTIES OUTPUT_NAME Plexmod CXX_VISIBILITY_PRESET hidden
                                         VISIBILITY_INLINES_HIDDEN ON)
target_link_options(Plexmod PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/src/table/plexmod.map
                                    ${HW_SHARED_NO_UNDEFINED})
set_property(TARGET Plexmod APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/table/plexmod.map)

file(GLOB HW_PLEXMOD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(plexmod_tests SOURCES ${HW_PLEXMOD_TESTS} ${CMAKE_CURRENT_LIST_DIR}/tests/card_image.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/area_card.cpp
             ${CMAKE_CURRENT_LIST_DIR}/tests/program_preparation.cpp
             LIBS plexmod_impl Plexmod core ${CMAKE_DL_LIBS})
if(TARGET plexmod_tests)
  target_include_directories(plexmod_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(plexmod_tests PRIVATE HW_PLEXMOD_PATH="$<TARGET_FILE:Plexmod>")
  # A card preparation the tests end with SIGKILL at a moment of their choosing.
  add_executable(prepare_kill_driver ${CMAKE_CURRENT_LIST_DIR}/tests/kill_driver/prepare_kill_driver.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/tests/program_preparation.cpp)
  target_include_directories(prepare_kill_driver PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(prepare_kill_driver PRIVATE plexmod_impl core)
  add_dependencies(plexmod_tests prepare_kill_driver)
  target_compile_definitions(plexmod_tests PRIVATE HW_PREPARE_KILL_DRIVER="$<TARGET_FILE:prepare_kill_driver>")
endif()
if(TARGET plexmod_tests AND TARGET os_fake_service)
  add_dependencies(plexmod_tests os_fake_service)
  target_compile_definitions(plexmod_tests PRIVATE HW_FAKE_SERVICE_PATH="$<TARGET_FILE:os_fake_service>")
endif()
