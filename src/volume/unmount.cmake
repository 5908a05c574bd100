# Unmounting volumes and the volume-available lock.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/volume_lock.cpp ${CMAKE_CURRENT_LIST_DIR}/unmount.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/unmount_all.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/unmount_group.cpp)
