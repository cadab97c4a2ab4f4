# The window toolkit's stock-text translations chosen by LANGID (wx base library only, so it
# needs no display).
add_library(ui_stock_texts STATIC ${CMAKE_CURRENT_LIST_DIR}/src/stock_texts/stock_texts.cpp)
target_include_directories(ui_stock_texts PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ui_stock_texts PUBLIC ui_text PRIVATE wx::base)

hw_add_tests(ui_stock_texts_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stock_texts/stock_texts_test.cpp
             LIBS ui_stock_texts wx::base)
