# Mounting volumes: the option string, the mount sequence, the mount of all volumes and remounting.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mount_options.cpp ${CMAKE_CURRENT_LIST_DIR}/mount.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/mount_all.cpp ${CMAKE_CURRENT_LIST_DIR}/remount.cpp)
