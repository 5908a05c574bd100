target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wait_rules.cpp ${CMAKE_CURRENT_LIST_DIR}/wait.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/hooks.cpp ${CMAKE_CURRENT_LIST_DIR}/system.cpp)
