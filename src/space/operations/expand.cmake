# Expanding a space: with new disks, with a new array, into unallocated room, and the end of an interrupted hybrid
# expansion.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/expand.cpp ${CMAKE_CURRENT_LIST_DIR}/expand_by_raid.cpp
               ${CMAKE_CURRENT_LIST_DIR}/expand_target.cpp ${CMAKE_CURRENT_LIST_DIR}/expand_unallocated.cpp
               ${CMAKE_CURRENT_LIST_DIR}/expand_unfinished.cpp)
