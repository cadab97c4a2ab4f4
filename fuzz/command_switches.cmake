hw_add_fuzz(fuzz_command_switches SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_switches.cpp LIBS shell_start CORPUS command_switches
            READERS shell/src/start/command_switches.cpp)
