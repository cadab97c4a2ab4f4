hw_add_fuzz(fuzz_share_lease SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_share_lease.cpp LIBS os CORPUS share_lease
            READERS platform/os/src/share_lease.cpp)
