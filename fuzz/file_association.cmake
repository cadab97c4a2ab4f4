hw_add_fuzz(fuzz_file_association SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_file_association.cpp LIBS Morlin os
            CORPUS file_association
            READERS platform/support/src/file_association.cpp)
