# Repairing a space, the arrays it repairs, and the deactivation of faulty disks.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/repair.cpp ${CMAKE_CURRENT_LIST_DIR}/repair_array.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/faulty_disks.cpp)
