# The checks and shared steps of the operations that add disks to a space, the writer of a space's descriptions, and
# the services on a space's arrays.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/add_disk_checks.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/add_disk_progress.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/add_disk_internals.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/md_membership.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_meta_writer.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_raid.cpp)
