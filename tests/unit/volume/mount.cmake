# Mounting volumes: the option string, the mount sequence, the mount of all volumes and remounting.
orva_unit_test(
  volume_mount_test
  ${CMAKE_CURRENT_LIST_DIR}/mount_world.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_all_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remount_test.cpp)
