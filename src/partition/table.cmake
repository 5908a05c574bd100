target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/table_command.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp
               ${CMAKE_CURRENT_LIST_DIR}/table_system.cpp)
