target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rounds.cpp ${CMAKE_CURRENT_LIST_DIR}/round_decisions.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/round_end.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/round_control.cpp)
