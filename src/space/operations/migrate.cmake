# RAID-level migration: the dispatcher, the RAID1 to RAID5 road and the two-member RAID1, with their pure decisions.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/migrate.cpp ${CMAKE_CURRENT_LIST_DIR}/migrate_plan.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/migrate_raid1_to_5.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/raid1_two_members.cpp)
