# The RAID action planner of hybrid spaces, its records, and the failed-disk information it plans by.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/action_plan.cpp ${CMAKE_CURRENT_LIST_DIR}/action_list.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/failed_disks.cpp)
