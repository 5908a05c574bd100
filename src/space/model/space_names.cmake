# Display names of storage objects and the notifications that carry them.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/display_name_rules.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/display_names.cpp ${CMAKE_CURRENT_LIST_DIR}/notification.cpp)
