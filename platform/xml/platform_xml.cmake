# XML reading on expat and our own XML writer, under the XML document layer of core.
find_package(EXPAT REQUIRED)
file(GLOB HW_PLATFORM_XML_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(platform_xml STATIC ${HW_PLATFORM_XML_SOURCES})
target_include_directories(platform_xml PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(platform_xml PUBLIC os PRIVATE EXPAT::EXPAT)

file(GLOB HW_PLATFORM_XML_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(platform_xml_tests SOURCES ${HW_PLATFORM_XML_TESTS} LIBS platform_xml)
