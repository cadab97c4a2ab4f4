# The workstation program.
file(GLOB HW_CARDOVEX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/app/*.cpp)
add_executable(Cardovex ${HW_CARDOVEX_SOURCES})
target_link_libraries(Cardovex PRIVATE shell_ui)
# Plug-ins link against the program: it carries the plug-in bases and exports their table.
target_link_libraries(Cardovex PRIVATE shell_plugin)
