target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/records.cpp ${CMAKE_CURRENT_LIST_DIR}/read.cpp ${CMAKE_CURRENT_LIST_DIR}/read_rules.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/sysfs.cpp)
