target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/space_state.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_state_rules.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_lists.cpp)
