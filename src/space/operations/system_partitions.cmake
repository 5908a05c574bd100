# The system partitions of data disks and their place in the system arrays.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system_partitions.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/system_join.cpp)
