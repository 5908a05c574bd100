target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/layout_table.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_parse.cpp
               ${CMAKE_CURRENT_LIST_DIR}/layout_check.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_disk.cpp
               ${CMAKE_CURRENT_LIST_DIR}/layout_enum.cpp)
