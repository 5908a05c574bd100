# Space creation: the operation and its decisions.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/create.cpp ${CMAKE_CURRENT_LIST_DIR}/create_tail.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/create_plan.cpp)
