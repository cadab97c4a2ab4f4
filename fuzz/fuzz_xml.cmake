# The XML document layer on outside XML text (theme files, language lists, settings).
hw_add_fuzz(fuzz_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xml.cpp LIBS core_xml CORPUS xml DICT xml.dict
            READERS core/src/xml/xml_lite_doc.cpp core/src/xml/xml_lite_node.cpp)
