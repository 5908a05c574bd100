# The layer operations over a space's stack.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/operations_context.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/operations_all.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/operations_one.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/operations_misc.cpp)
