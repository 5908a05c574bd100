target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/array_plan.cpp ${CMAKE_CURRENT_LIST_DIR}/array_run.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/array_create.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/array_members.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/array_removal.cpp)
